// Writes the two generated parts of the help file, in Halibut markup:
//   program-list.but  the factory programs by group, with a line on each sound;
//   midi-chart.but    the MIDI controller chart and the value bands of the
//                     controllers that choose among named values;
//   sound-bytes.but   the 60 bytes of a sound, for instrument files and
//                     `kvdxi patch`.
// Both come from the data the synthesizer itself uses (the factory bank and
// the parameter table), so the manual cannot drift from the code.
//
// Usage: kv_help_tables OUTPUT_FOLDER
// Runs at build time on the build machine (under the cross build's emulator
// for Windows); standard library only besides the two tables.
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/patch.h"
#include "instruments/factory_bank.h"

namespace {

using kv::ControllerKind;

// Text for Halibut: backslash and braces are its markup characters.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '{' || c == '}') out += '\\';
    out += c;
  }
  return out;
}

// Names of the values of the bytes that choose among named settings, as the
// panel labels them (value 1 first).
struct ValueNames {
  int field;
  std::vector<const char*> names;
};
const std::array<ValueNames, 7> kValueNames = {{
    {kv::Osc1Waveform, {"sine", "triangle", "sawtooth", "pulse", "noise"}},
    {kv::Osc2Waveform, {"sine", "triangle", "sawtooth", "square", "noise"}},
    {kv::Osc3Waveform, {"sine", "triangle", "sawtooth", "square", "noise"}},
    {kv::FilterType,
     {"LP1 (12 dB low-pass)", "LP2 (24 dB low-pass)", "HP (high-pass)", "BP (band-pass)",
      "FMT (formant)"}},
    {kv::LfoDestination, {"O1 (oscillator 1 pitch)", "O2 (oscillator 2 pitch)", "PW (pulse width)",
                          "FLT (filter cutoff)"}},
    {kv::LfoWaveform, {"sine", "sawtooth", "square", "random"}},
    {kv::EnvDestination,
     {"FM (FM amount)", "PW (pulse width)", "O1 (oscillator 1 pitch)", "O2 (oscillator 2 pitch)",
      "V2 (oscillator 2 volume)", "FLT (filter cutoff)"}},
}};

const ValueNames* NamesOf(int field) {
  for (const ValueNames& v : kValueNames) {
    if (v.field == field) return &v;
  }
  return nullptr;
}

// Short name of value `value` of `field` (the part before a parenthesis).
std::string ShortName(int field, int value) {
  const ValueNames* names = NamesOf(field);
  if (!names || value < 1 || value > static_cast<int>(names->names.size())) return "?";
  std::string name = names->names[value - 1];
  const size_t paren = name.find(" (");
  return paren == std::string::npos ? name : name.substr(0, paren);
}

// Long name of a value: the part in parentheses when there is one.
std::string LongName(int field, int value) {
  const ValueNames* names = NamesOf(field);
  if (!names || value < 1 || value > static_cast<int>(names->names.size())) return "?";
  std::string name = names->names[value - 1];
  const size_t open = name.find(" (");
  return open == std::string::npos ? name : name.substr(open + 2, name.size() - open - 3);
}

// "Oscillator 1 - Waveform" from "12 - Oscillator 1 - Waveform".
std::string ParameterName(const kv::ParameterRow& parameter) {
  std::string text = parameter.controllerText;
  const size_t dash = text.find(" - ");
  return dash == std::string::npos ? text : text.substr(dash + 3);
}

bool IsCentred(int field) {
  return kv::kParameterRows[field].kind == ControllerKind::Centred || field == kv::Pan ||
         field == kv::MasterTune;
}

// The range of a parameter, as the chart shows it.
std::string RangeText(int field) {
  const kv::ParameterRow& parameter = kv::kParameterRows[field];
  if (parameter.kind == ControllerKind::Switch) return "off/on";
  if (const ValueNames* names = NamesOf(field)) return std::to_string(names->names.size()) + " choices";
  std::string text = std::to_string(parameter.minimum) + "-" + std::to_string(parameter.maximum);
  if (IsCentred(field)) text += ", centre " + std::to_string((parameter.minimum + parameter.maximum) / 2);
  return text;
}

std::string DefaultText(int field) {
  const kv::ParameterRow& parameter = kv::kParameterRows[field];
  if (parameter.kind == ControllerKind::Switch) return parameter.defaultValue ? "on" : "off";
  if (NamesOf(field)) return ShortName(field, parameter.defaultValue);
  return std::to_string(parameter.defaultValue);
}

// What a byte is, for the bytes that no controller names.
std::string ByteName(int field) {
  const kv::ParameterRow& parameter = kv::kParameterRows[field];
  if (parameter.controllerText) return ParameterName(parameter);
  switch (field) {
    case kv::Reserved19: return "(reserved, 0)";
    case kv::Voices: return "Voices";
    case kv::ModWheelTarget: return "Modulation wheel mapping";
    case kv::MeterLeft: return "Meter, left (display)";
    case kv::MeterRight: return "Meter, right (display)";
    default: return parameter.field;
  }
}

std::string Pad(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// The controllers in ascending number, with the bytes they drive.
std::vector<std::pair<int, int>> ControllersInOrder() {
  std::vector<std::pair<int, int>> list;
  for (int cc = 0; cc < 128; ++cc) {
    for (const kv::ControllerTarget& entry : kv::kControllerMap) {
      if (entry.controller == 0) break;
      if (entry.controller == cc) {
        list.emplace_back(cc, entry.byte);
        break;  // first match wins, as in the synthesizer
      }
    }
  }
  return list;
}

std::string Number(int value, int width) {
  std::string text = std::to_string(value);
  return std::string(text.size() < static_cast<size_t>(width) ? width - text.size() : 0, ' ') + text;
}

void WriteMidi(std::ostream& out) {
  out << "\\# Generated at build time from the parameter table; do not edit.\n\n";
  out << "\\H{midi-chart} Controller chart\n\n";
  out << "\\cw{CC} is the controller number and \\q{Range} the parameter's own range: a "
         "controller's value 0 to 127 is scaled onto it, so 0 gives the lowest value, 127 the "
         "highest and 64 the centre of a centred knob. Switches are off for 0 to 63 and on for 64 "
         "to 127; the controllers that choose are in \\k{midi-bands}. \\q{New} is the value of a "
         "newly loaded synthesizer. \\q{Envelope} is the USER ENVELOPE of the panel. Controllers 1 "
         "and 64 are described in \\k{midi-wheel} and \\k{midi-sustain}.\n\n";
  out << "\\c " << Pad("CC", 5) << Pad("Parameter", 31) << Pad("Range", 17) << "New\n";
  out << "\\c " << Pad(" 1", 5) << Pad("Modulation wheel", 31) << Pad("vibrato, or MOD", 17) << "vibrato\n";
  for (const auto& [cc, field] : ControllersInOrder()) {
    out << "\\c " << Pad(Number(cc, 2), 5) << Pad(Escape(ParameterName(kv::kParameterRows[field])), 31)
        << Pad(RangeText(field), 17) << Escape(DefaultText(field)) << "\n";
    if (cc == 63) {
      out << "\\c " << Pad("64", 5) << Pad("Sustain pedal", 31) << Pad("up/down", 17) << "up\n";
    }
  }
  out << "\n";

  out << "\\S{midi-bands} Controllers that choose\n\n";
  out << "These controllers pick one of a few settings; each setting answers to a band "
         "of controller values.\n\n";
  for (const auto& [cc, field] : ControllersInOrder()) {
    const kv::ParameterRow& parameter = kv::kParameterRows[field];
    if (!NamesOf(field)) continue;
    out << "\\dt \\cw{" << cc << "} " << Escape(ParameterName(parameter)) << "\n\n\\dd ";
    int start = 0;
    bool first = true;
    for (int v = 0; v <= 127; ++v) {
      const int value = kv::ConvertControllerValue(parameter.kind, static_cast<uint8_t>(v));
      const bool last = v == 127 || kv::ConvertControllerValue(parameter.kind, static_cast<uint8_t>(v + 1)) != value;
      if (!last) continue;
      out << (first ? "" : ", ") << start << "-" << v << " " << Escape(LongName(field, value));
      first = false;
      start = v + 1;
    }
    out << ".\n\n";
  }
}

// A byte's values as numbers, for the table of the sound's bytes.
std::string ByteRangeText(int field) {
  const kv::ParameterRow& parameter = kv::kParameterRows[field];
  if (parameter.minimum == parameter.maximum) return std::to_string(parameter.minimum);
  if (parameter.kind == ControllerKind::Switch) return "0 off, 1 on";
  std::string text = std::to_string(parameter.minimum) + "-" + std::to_string(parameter.maximum);
  if (IsCentred(field)) text += ", centre " + std::to_string((parameter.minimum + parameter.maximum) / 2);
  return text;
}

void WriteSoundBytes(std::ostream& out) {
  out << "\\# Generated at build time from the parameter table; do not edit.\n\n";
  out << "\\H{kvi-bytes} The 60 bytes of a sound\n\n";
  out << "A sound is 60 bytes, in this order; \\c{kvdxi patch} prints them, the host saves "
         "them with a project, and instrument files store most of them. \\q{New} is the value "
         "of a newly loaded synthesizer, \\q{CC} the byte's MIDI controller.\n\n";
  out << "\\c " << Pad("Byte", 6) << Pad("Parameter", 31) << Pad("Values", 17) << Pad("New", 9) << "CC\n";
  for (int field = 0; field < kv::kPatchSize; ++field) {
    const kv::ParameterRow& parameter = kv::kParameterRows[field];
    out << "\\c " << Pad(Number(field, 2), 6) << Pad(Escape(ByteName(field)), 31)
        << Pad(ByteRangeText(field), 17) << Pad(std::to_string(parameter.defaultValue), 9)
        << (parameter.controller ? std::to_string(parameter.controller) : "-") << "\n";
  }
  out << "\n";
  out << "The bytes that choose among settings count them from 1:\n\n";
  for (const ValueNames& names : kValueNames) {
    out << "\\dt Byte " << names.field << ", " << Escape(ParameterName(kv::kParameterRows[names.field])) << "\n\n\\dd ";
    for (size_t i = 0; i < names.names.size(); ++i) {
      out << (i ? ", " : "") << i + 1 << " = " << Escape(LongName(names.field, static_cast<int>(i) + 1));
    }
    out << ".\n\n";
  }
  out << "Byte 57 is 0 while the modulation wheel gives vibrato, otherwise the number of the "
         "controller it stands in for (\\k{commands-mod}). Bytes 58 and 59 only feed the "
         "panel's meters.\n\n";
}

const char* GroupTitle(kv::ProgramGroup group) {
  switch (group) {
    case kv::ProgramGroup::Plain: return "Plain waveforms";
    case kv::ProgramGroup::Bass: return "Bass";
    case kv::ProgramGroup::Synth: return "Synth";
    case kv::ProgramGroup::Organ: return "Organ";
    case kv::ProgramGroup::Pad: return "Pad";
    case kv::ProgramGroup::Percussion: return "Percussion";
    case kv::ProgramGroup::Effect: return "Effect";
  }
  return "";
}

const char* GroupId(kv::ProgramGroup group) {
  switch (group) {
    case kv::ProgramGroup::Plain: return "programs-plain";
    case kv::ProgramGroup::Bass: return "programs-bass";
    case kv::ProgramGroup::Synth: return "programs-synth";
    case kv::ProgramGroup::Organ: return "programs-organ";
    case kv::ProgramGroup::Pad: return "programs-pad";
    case kv::ProgramGroup::Percussion: return "programs-percussion";
    case kv::ProgramGroup::Effect: return "programs-effect";
  }
  return "";
}

// One line on what a program's sound is made of.
std::string Describe(const uint8_t* p) {
  std::ostringstream text;
  const int voices = p[kv::Voices];
  text << voices << (voices == 1 ? " voice" : " voices") << "; ";
  std::string oscillators = ShortName(kv::Osc1Waveform, p[kv::Osc1Waveform]);
  if (p[kv::Osc1Waveform] == 4) {
    if (p[kv::Osc1PulseWidthMod] > 0) {
      oscillators += " with pulse-width sweep";
    } else if (p[kv::Osc1PulseWidth] >= kv::kParamMax) {
      oscillators = "square";  // the pulse at its widest
    }
  }
  if (p[kv::Osc2State]) {
    oscillators += " + " + ShortName(kv::Osc2Waveform, p[kv::Osc2Waveform]);
    std::vector<std::string> links;
    if (p[kv::Osc2FmAmount] > 0) links.push_back("FM");
    if (p[kv::Osc2Sync]) links.push_back("sync");
    if (p[kv::Osc2RingMod]) links.push_back("ring");
    for (size_t i = 0; i < links.size(); ++i) oscillators += (i ? ", " : " (") + links[i];
    if (!links.empty()) oscillators += ")";
    if (p[kv::Osc3State]) oscillators += " + " + ShortName(kv::Osc3Waveform, p[kv::Osc3Waveform]);
  }
  text << oscillators;
  if (p[kv::FilterState]) {
    text << "; " << LongName(kv::FilterType, p[kv::FilterType]) << " filter";
    if (p[kv::FilterGain] > 0) text << " with envelope";
  }
  if (p[kv::LfoState] && p[kv::LfoDepth] > 0) {
    text << "; " << ShortName(kv::LfoWaveform, p[kv::LfoWaveform]) << " LFO on "
         << LongName(kv::LfoDestination, p[kv::LfoDestination]);
  }
  if (p[kv::EnvState] && p[kv::EnvGain] > 0) {
    text << "; user envelope on " << LongName(kv::EnvDestination, p[kv::EnvDestination]);
  }
  if (p[kv::VibratoDepth] > 0) text << "; vibrato";
  if (p[kv::Portamento] > 0) text << "; portamento";
  if (p[kv::AutoKeyoff] > 0) text << "; auto key-off";
  if (p[kv::Distortion] > 0) text << "; distortion";
  text << ".";
  return text.str();
}

void WritePrograms(std::ostream& out) {
  out << "\\# Generated at build time from the factory bank; do not edit.\n\n";
  bool open = false;
  kv::ProgramGroup current{};
  for (int n = 0; n < kv::FactoryBank::kCount; ++n) {
    const kv::ProgramGroup group = kv::FactoryBank::Group(n);
    if (!open || group != current) {
      int last = n;
      while (last + 1 < kv::FactoryBank::kCount && kv::FactoryBank::Group(last + 1) == group) ++last;
      out << "\\H{" << GroupId(group) << "} " << GroupTitle(group) << " (" << n << " to " << last << ")\n\n";
      open = true;
      current = group;
    }
    out << "\\dt \\cw{" << n << "} " << Escape(kv::FactoryBank::Name(n)) << "\n\n";
    out << "\\dd " << Escape(Describe(kv::FactoryBank::Record(n).patch)) << "\n\n";
  }
}

bool WriteFile(const std::string& path, void (*write)(std::ostream&)) {
  std::ostringstream text;
  write(text);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text.str();
  file.close();
  if (!file) {
    std::cerr << "kv_help_tables: cannot write " << path << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: kv_help_tables OUTPUT_FOLDER\n";
    return 2;
  }
  const std::string folder = argv[1];
  const bool ok = WriteFile(folder + "/program-list.but", WritePrograms) &&
                  WriteFile(folder + "/midi-chart.but", WriteMidi) &&
                  WriteFile(folder + "/sound-bytes.but", WriteSoundBytes);
  return ok ? 0 : 1;
}
