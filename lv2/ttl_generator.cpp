// kv_lv2_ttl: writes the Turtle files of the korvane.lv2 bundle (manifest.ttl,
// korvane.ttl, presets.ttl) from the port table and the factory bank, so the
// description can never drift from the code. Run at build time.
//
// Usage: kv_lv2_ttl OUTPUT_FOLDER [--ui-binary=FILE]
// With a FILE the plug-in's X11 UI (ui:X11UI in FILE, inside the bundle) is
// described too, see WriteUiDescription; an empty FILE describes none.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "engine/patch.h"
#include "instruments/factory_bank.h"
#include "lv2/ports.h"

namespace {

using namespace kv;
using namespace kv::lv2;

// Put at the top of each generated file, as Turtle prefixes hold only within one document. The kv:
// prefix has to expand to the same base as kInstrumentPropertyUri and kPatchPropertyUri in
// ports.h, because kv:instrument below must be the very property the plug-in's code knows.
constexpr const char* kPrefixes =
    "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix kv:    <urn:korvane:dxi#> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix midi:  <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
    "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix rsz:   <http://lv2plug.in/ns/ext/resize-port#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix work:  <http://lv2plug.in/ns/ext/worker#> .\n\n";

// Room in the atom ports for a patch:Set with a long file path.
constexpr int kAtomPortBytes = 16384;

// Gives a Turtle string literal, quotes included. Only the double quote and the backslash are
// escaped, so the text must be a non-null single line: a raw line break is not allowed in this
// form of literal. The three characters a"b come out as six, with a backslash before the inner
// quote.
std::string Quoted(const char* text) {
  std::string out = "\"";
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == '"' || *c == '\\') out += '\\';
    out += *c;
  }
  return out + "\"";
}

// Gives a prefixed name, so program 5 is kv:program05 and needs no angle brackets. The manifest
// and presets.ttl both call this, and must, since a host connects the two descriptions of a preset
// by this name.
std::string ProgramUri(int program) {
  char name[32];
  std::snprintf(name, sizeof name, "kv:program%02d", program);
  return name;
}

// Ties a program group of the factory bank to the preset bank that stands for it: the symbol is
// the kv: node name that presets refer to, the label is what a host displays.
struct Bank {
  ProgramGroup group;
  const char* symbol;
  const char* label;
};
// The manifest declares every entry. The first one also serves as the fallback in BankOf, so the
// order matters there.
constexpr Bank kBanks[] = {
    {ProgramGroup::Plain, "bank_waveforms", "Waveforms"}, {ProgramGroup::Bass, "bank_bass", "Bass"},
    {ProgramGroup::Synth, "bank_synth", "Synth"},         {ProgramGroup::Organ, "bank_organ", "Organ"},
    {ProgramGroup::Pad, "bank_pad", "Pad"},               {ProgramGroup::Percussion, "bank_percussion", "Percussion"},
    {ProgramGroup::Effect, "bank_effect", "Effect"},
};

// The reference points into the static kBanks, so callers may keep it.
const Bank& BankOf(int program) {
  for (const Bank& bank : kBanks)
    if (bank.group == FactoryBank::Group(program)) return bank;
  // A group without an entry in kBanks lands in the first bank, so each preset's pset:bank names a
  // node that the manifest declares.
  return kBanks[0];
}

// The UI's entry in the manifest: the plug-in names its UI, and the UI its
// binary and the ports it listens to. The X11 UI's own requirements (features,
// extension data) go here too.
void WriteUiDescription(std::ostream& out, const std::string& uiBinary) {
  // Turtle allows a subject to appear again, so this adds ui:ui to the plug-in that WriteManifest
  // has already described. The port symbols must be spelled as in WritePlugin. The meters are
  // delivered as plain floats, the notify port as whole atoms. The binary's name goes between
  // angle brackets as it is, relative to the bundle, so it may hold only characters that are valid
  // in a URI reference.
  out << "<" << kPluginUri << ">\n    ui:ui <" << kUiUri << "> .\n\n"
      << "<" << kUiUri << ">\n    a ui:X11UI ;\n    ui:binary <" << uiBinary << "> ;\n"
      << "    lv2:requiredFeature urid:map ;\n"
      << "    lv2:optionalFeature ui:parent , ui:resize , ui:idleInterface ;\n"
      << "    lv2:extensionData ui:idleInterface ;\n"
      << "    ui:portNotification [ ui:plugin <" << kPluginUri << "> ; lv2:symbol \"meter_left\" ; "
         "ui:protocol ui:floatProtocol ] ,\n"
      << "        [ ui:plugin <" << kPluginUri << "> ; lv2:symbol \"meter_right\" ; "
         "ui:protocol ui:floatProtocol ] ,\n"
      << "        [ ui:plugin <" << kPluginUri << "> ; lv2:symbol \"notify\" ; "
         "ui:protocol <http://lv2plug.in/ns/ext/atom#eventTransfer> ] .\n\n";
}

// A host reads the manifest to discover what a bundle holds and follows rdfs:seeAlso for the rest,
// so only types and links go here. The two file names it refers to must match the ones main
// writes.
void WriteManifest(std::ostream& out, const std::string& uiBinary) {
  out << kPrefixes;
  out << "<" << kPluginUri << ">\n    a lv2:Plugin , lv2:InstrumentPlugin ;\n"
      << "    lv2:binary <" << kBinaryName << "> ;\n    rdfs:seeAlso <korvane.ttl> .\n\n";
  for (const Bank& bank : kBanks)
    out << "kv:" << bank.symbol << "\n    a pset:Bank ;\n    rdfs:label " << Quoted(bank.label)
        << " ;\n    rdfs:seeAlso <presets.ttl> .\n\n";
  // Type and lv2:appliesTo are enough for a host to find the presets of this plug-in; labels,
  // banks and values wait in presets.ttl.
  for (int p = 0; p < FactoryBank::kCount; ++p)
    out << ProgramUri(p) << "\n    a pset:Preset ;\n    lv2:appliesTo <" << kPluginUri
        << "> ;\n    rdfs:seeAlso <presets.ttl> .\n\n";
  if (!uiBinary.empty()) WriteUiDescription(out, uiBinary);
}

// Writes only the inside of one port's node; WritePlugin supplies the brackets and the commas
// between ports. Each optional part below begins with its own comma or semicolon, so the text is
// complete whichever of them are left out.
void WriteControlPort(std::ostream& out, uint32_t index, const ParameterPort& port) {
  out << "        a lv2:InputPort , lv2:ControlPort ;\n"
      << "        lv2:index " << index << " ;\n"
      << "        lv2:symbol \"" << port.symbol << "\" ;\n"
      << "        lv2:name " << Quoted(port.name) << " ;\n"
      << "        pg:group kv:" << GroupOf(port.group).symbol << " ;\n"
      << "        lv2:default " << PortDefault(port) << " ;\n"
      << "        lv2:minimum " << PortMinimum(port) << " ;\n"
      << "        lv2:maximum " << PortMaximum(port) << " ;\n"
      << "        lv2:portProperty lv2:integer";
  // These continue the object list of lv2:portProperty with a comma, so they have to follow it
  // directly, before anything that starts with a semicolon. Continuous and Count ports stay with
  // lv2:integer alone.
  if (port.kind == ParameterKind::Toggle) out << " , lv2:toggled";
  if (port.kind == ParameterKind::Enumeration) out << " , lv2:enumeration";
  // Without this test a port with no points would get an lv2:scalePoint with no object, which is a
  // syntax error that spoils the whole file.
  if (!port.points.empty()) {
    out << " ;\n        lv2:scalePoint";
    // The value goes through int because a uint8_t is streamed as a character: 1 would come out as
    // a control character instead of a digit.
    for (size_t i = 0; i < port.points.size(); ++i)
      out << (i == 0 ? " " : " ,\n            ") << "[ rdfs:label " << Quoted(port.points[i].label)
          << " ; rdf:value " << int{port.points[i].value} << " ]";
  }
  const char* controller = kParameterRows[port.byte].controllerText;
  // Parameters with a null text get no comment line. The joined string is a temporary, but it
  // lives until the end of the statement, so the pointer handed to Quoted is still good when it is
  // read.
  if (controller != nullptr) {
    // The MIDI controller that drives the parameter, as the host's controller list shows it.
    out << " ;\n        rdfs:comment " << Quoted((std::string("MIDI controller ") + controller).c_str());
  }
  out << "\n";
}

// Like WriteControlPort, this fills a node whose brackets the caller writes. The extra text is
// pasted right after lv2:integer, so it must be empty, start with a comma to add a port property,
// or start with a semicolon to begin another predicate. Symbol and name are not escaped and must
// be free of quotes and backslashes.
void WriteOutputControl(std::ostream& out, uint32_t index, const char* symbol, const char* name,
                        int maximum, const char* extra) {
  out << "        a lv2:OutputPort , lv2:ControlPort ;\n"
      << "        lv2:index " << index << " ;\n"
      << "        lv2:symbol \"" << symbol << "\" ;\n"
      << "        lv2:name \"" << name << "\" ;\n"
      << "        lv2:default 0 ;\n        lv2:minimum 0 ;\n        lv2:maximum " << maximum << " ;\n"
      << "        lv2:portProperty lv2:integer" << extra << "\n";
}

// Writes the parameter and group nodes, then the plug-in as one long statement whose lv2:port list
// stays open until the last line. The helpers write port bodies; the separators between them are
// written here, so a port added to the list needs its own closing and opening bracket.
void WritePlugin(std::ostream& out) {
  out << kPrefixes;
  out << "kv:instrument\n    a lv2:Parameter ;\n    rdfs:label \"Instrument file\" ;\n"
      << "    rdfs:comment \"A Korvane instrument file (.kvi) to load.\" ;\n"
      << "    rdfs:range atom:Path .\n\n";
  // Declares the nodes that the pg:group of each control input points to. The loop relies on the
  // PortGroup values running from 0 to kGroupCount - 1 without a gap.
  for (int g = 0; g < kGroupCount; ++g) {
    const GroupInfo group = GroupOf(static_cast<PortGroup>(g));
    out << "kv:" << group.symbol << "\n    a pg:Group ;\n    lv2:symbol \"" << group.symbol
        << "\" ;\n    lv2:name \"" << group.name << "\" .\n\n";
  }
  out << "<" << kPluginUri << ">\n"
      << "    a lv2:Plugin , lv2:InstrumentPlugin ;\n"
      << "    doap:name \"Korvane DXi\" ;\n"
      << "    rdfs:comment \"Polyphonic subtractive synthesizer: three oscillators, resonant "
         "multi-mode filter, three envelopes, LFO, vibrato and portamento.\" ;\n"
      << "    lv2:minorVersion 2 ;\n    lv2:microVersion 0 ;\n"
      << "    lv2:requiredFeature urid:map ;\n"
      << "    lv2:optionalFeature lv2:hardRTCapable , work:schedule ;\n"
      << "    lv2:extensionData state:interface , work:interface ;\n"
      << "    patch:writable kv:instrument ;\n"
      << "    lv2:port [\n"
      << "        a lv2:InputPort , atom:AtomPort ;\n"
      << "        atom:bufferType atom:Sequence ;\n"
      << "        atom:supports midi:MidiEvent , patch:Message ;\n"
      << "        lv2:designation lv2:control ;\n"
      << "        rsz:minimumSize " << kAtomPortBytes << " ;\n"
      << "        lv2:index " << kPortControl << " ;\n"
      << "        lv2:symbol \"control\" ;\n        lv2:name \"Control\"\n    ] , [\n"
      << "        a lv2:OutputPort , atom:AtomPort ;\n"
      << "        atom:bufferType atom:Sequence ;\n"
      << "        atom:supports patch:Message ;\n"
      << "        lv2:designation lv2:control ;\n"
      << "        rsz:minimumSize " << kAtomPortBytes << " ;\n"
      << "        lv2:index " << kPortNotify << " ;\n"
      << "        lv2:symbol \"notify\" ;\n        lv2:name \"Notify\"\n    ] , [\n"
      << "        a lv2:OutputPort , lv2:AudioPort ;\n"
      << "        lv2:index " << kPortOutLeft << " ;\n"
      << "        lv2:symbol \"out_left\" ;\n        lv2:name \"Left\"\n    ] , [\n"
      << "        a lv2:OutputPort , lv2:AudioPort ;\n"
      << "        lv2:index " << kPortOutRight << " ;\n"
      << "        lv2:symbol \"out_right\" ;\n        lv2:name \"Right\"\n    ] , [\n";
  // 4096 is the declared upper bound of the reported latency. LatencyFrames gives 195 at 48000 Hz
  // (192 + 3) and 771 at 192000 Hz (768 + 3), well below it. In the extra text the comma adds a
  // second port property and the semicolons then start the designation and the unit.
  WriteOutputControl(out, kPortLatency, "latency", "Latency", 4096,
                     " , lv2:reportsLatency ;\n        lv2:designation lv2:latency ;\n"
                     "        units:unit units:frame");
  out << "    ] , [\n";
  WriteOutputControl(out, kPortMeterLeft, "meter_left", "Meter left", kMeterPortMax, "");
  out << "    ] , [\n";
  WriteOutputControl(out, kPortMeterRight, "meter_right", "Meter right", kMeterPortMax, "");
  const auto ports = ParameterPorts();
  // The index is derived from the position just as in kPortOfByte: the first input is port 7 and
  // the last one 7 + 56 = 63, one below kPortCount.
  for (size_t i = 0; i < ports.size(); ++i) {
    out << "    ] , [\n";
    WriteControlPort(out, kFirstParameterPort + static_cast<uint32_t>(i), ports[i]);
  }
  out << "    ] .\n";
}

// Each factory program as a preset: the values that selecting the program
// gives the control ports (every port but the modulation wheel's target).
void WritePresets(std::ostream& out) {
  out << kPrefixes;
  for (int p = 0; p < FactoryBank::kCount; ++p) {
    // The bytes of the record are written as they stand, without PortValueToByte, so the factory
    // bank has to keep them within the port ranges given in korvane.ttl.
    const PresetRecord& record = FactoryBank::Record(p);
    out << ProgramUri(p) << "\n    a pset:Preset ;\n    lv2:appliesTo <" << kPluginUri << "> ;\n"
        << "    rdfs:label " << Quoted(FactoryBank::Name(p)) << " ;\n"
        << "    pset:bank kv:" << BankOf(p).symbol << " ;\n    lv2:port";
    // A flag instead of a test on the position, so the commas come out right wherever the skipped
    // port stands in the table.
    bool first = true;
    for (const ParameterPort& port : ParameterPorts()) {
      // Left out of the preset, the port is not set when a host applies it, so the wheel keeps the
      // target it had.
      if (port.byte == ModWheelTarget) continue;
      // Ports are addressed by symbol, not index, so the symbols here must equal those in
      // korvane.ttl; both come from the same table. A byte of 40 is written as 40.0, a Turtle
      // decimal.
      out << (first ? " " : " ,\n        ") << "[ lv2:symbol \"" << port.symbol << "\" ; pset:value "
          << int{record.patch[port.byte]} << ".0 ]";
      first = false;
    }
    out << " .\n\n";
  }
}

// Errors are tested once, at the end: a stream that failed to open or to write stays in the failed
// state and ignores further output, so the writers needn't check anything. The argument is there
// for WriteManifest; the other two writers are wrapped in lambdas that drop it.
bool WriteFile(const std::string& path, void (*write)(std::ostream&, const std::string&),
               const std::string& argument) {
  // Binary mode keeps the line ends as single newlines on every platform, and truncation removes
  // the content of an earlier run.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  write(out, argument);
  // Closing has to come before the test, because the last buffered data is only written out here
  // and a full disk may show up no earlier.
  out.close();
  if (!out) {
    std::cerr << path << ": cannot write the file\n";
    return false;
  }
  return true;
}

}  // namespace

// Exit codes: 0 when all three files were written, 1 when one could not be, 2 when the folder
// argument is missing. The folder must exist, since opening a file does not create it.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: kv_lv2_ttl OUTPUT_FOLDER [--ui-binary=FILE]\n";
    return 2;
  }
  const std::string folder = argv[1];
  std::string uiBinary;
  constexpr const char* kUiOption = "--ui-binary=";
  // The value must be joined to the option by the equals sign. If the option is repeated the last
  // one wins, and with nothing after the sign the name stays empty, which leaves out the UI.
  for (int i = 2; i < argc; ++i)
    if (std::strncmp(argv[i], kUiOption, std::strlen(kUiOption)) == 0) uiBinary = argv[i] + std::strlen(kUiOption);
  // The && chain stops at the first failure, so the files after it are not written in that run.
  // The lambdas capture nothing, which lets them convert to the plain function pointer WriteFile
  // takes.
  const bool ok =
      WriteFile(folder + "/manifest.ttl", WriteManifest, uiBinary) &&
      WriteFile(folder + "/korvane.ttl", [](std::ostream& o, const std::string&) { WritePlugin(o); }, {}) &&
      WriteFile(folder + "/presets.ttl", [](std::ostream& o, const std::string&) { WritePresets(o); }, {});
  return ok ? 0 : 1;
}
