// kvdxi panel [--program N|NAME | --kvi FILE] [--scale 1|2] -o FILE.png
//
// The sound is the one a new Synth holds after selecting the factory program
// (bytes 0..18 and 20..56 of its record over the defaults) or after loading
// the instrument file; without either, the sound of a new Synth. The picture
// is the editor's own frame composer output at that scale, with the meters
// dark and no button pressed.
#include "host/panel_command.h"

#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "editor/composer.h"
#include "engine/patch.h"
#include "host/panel_png.h"
#include "instruments/factory_bank.h"
#include "instruments/instrument_file.h"

namespace kv {

namespace {

struct PanelArguments {
  std::string program;
  std::string kvi;
  int scale = 1;
  std::string output;
};
PanelArguments arguments;

int Fail(const std::string& subject, const std::string& problem) {
  std::cerr << "kvdxi: " << (subject.empty() ? "" : subject + ": ") << problem << "\n";
  return 1;
}

// The factory program named or numbered by `text`, or -1.
int FindProgram(const std::string& text) {
  for (int i = 0; i < FactoryBank::kCount; ++i) {
    if (text == FactoryBank::Name(i) || text == std::to_string(i)) return i;
  }
  return -1;
}

}  // namespace

CLI::App* AddPanelCommand(CLI::App& app) {
  auto* command = app.add_subcommand("panel", "draw the editor panel showing a sound into a PNG file");
  auto* program = command->add_option("--program", arguments.program, "factory program: number or name");
  command->add_option("--kvi", arguments.kvi, "instrument file")->excludes(program);
  command->add_option("--scale", arguments.scale, "1 (630 x 193) or 2 (1260 x 386)")
      ->check(CLI::IsMember({1, 2}));
  command->add_option("-o,--output", arguments.output, "the PNG file to write")->required();
  return command;
}

int RunPanelCommand() {
  std::array<uint8_t, kPatchSize> patch{};
  Patch::Defaults().LoadAll(patch.data());
  if (!arguments.program.empty()) {
    const int program = FindProgram(arguments.program);
    if (program < 0) return Fail("--program " + arguments.program, "no such factory program (0..94 or a name from kvdxi programs)");
    const PresetRecord& record = FactoryBank::Record(program);
    for (int i = 0; i <= Voices; ++i) {
      if (i != Reserved19) patch[i] = record.patch[i];
    }
  } else if (!arguments.kvi.empty()) {
    std::ifstream file(arguments.kvi, std::ios::binary);
    if (!file) return Fail(arguments.kvi, "cannot be opened");
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const InstrumentLoad load = DecodeInstrument(bytes);
    if (load.status != InstrumentStatus::Loaded) return Fail(arguments.kvi, "not an instrument file");
    load.ApplyTo(patch.data(), kPatchSize);
  }

  const editor::Skin* skin = editor::BuiltInSkin(arguments.scale);
  if (!skin) return Fail("", "this kvdxi was built without the editor skin");
  editor::EditorState state;
  for (int i = 0; i < editor::kParamCount; ++i) {
    state.values[i] = patch[editor::PatchByteOf(static_cast<editor::Param>(i))];
  }
  editor::Frame frame;
  editor::ComposeFrame(*skin, state, {}, frame);
  std::string error;
  if (!WritePalettePng(arguments.output, frame, error)) return Fail(arguments.output, error);
  return 0;
}

}  // namespace kv
