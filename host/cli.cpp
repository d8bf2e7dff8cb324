#include "host/cli.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "host/midi_file.h"
#include "host/panel_command.h"
#include "host/play_command.h"
#include "host/program_choice.h"
#include "host/progress.h"
#include "host/song_render.h"
#include "host/synth_module.h"
#include "instruments/instrument_file.h"
#include "instruments/messages.h"
#include "platform/module.h"

#ifndef KV_DEMO_SONG
#define KV_DEMO_SONG ""
#endif

namespace kv {
namespace {

constexpr const char* kDemoFileName = "demo.mid";

// A failure toward the user: "kvdxi: SUBJECT: PROBLEM" on one line.
int Fail(const std::string& subject, const std::string& problem) {
  std::cerr << "kvdxi: " << (subject.empty() ? "" : subject + ": ") << problem << "\n";
  return 1;
}

struct RenderArguments {
  std::string input;
  std::string output;
  int rate = 44100;
  int block = 512;
  std::optional<int> program;
  std::vector<std::string> maps;
  std::string kvi;
  std::string format = "float";
  std::optional<double> tail;
  std::string modulePath;
};

// The module and one Synth to ask for program names and the Patch.
struct Session {
  std::unique_ptr<SynthModule> module;
  std::optional<SynthInstance> probe;
  std::vector<std::string> names;
};

bool OpenSession(const std::string& modulePath, Session& session, int& exitCode) {
  const std::string path = modulePath.empty() ? DefaultModulePath() : modulePath;
  std::string error;
  session.module = SynthModule::Load(path, error);
  if (!session.module) {
    exitCode = Fail(path, error);
    return false;
  }
  session.probe = session.module->Create(error);
  if (!session.probe) {
    exitCode = Fail(path, error);
    return false;
  }
  const int count = session.probe->ProgramCount();
  for (int i = 0; i < count; ++i) session.names.push_back(session.probe->ProgramName(i));
  return true;
}

std::string ProgramRangeText(const Session& session) {
  return "the factory programs are 0 to " + std::to_string(static_cast<int>(session.names.size()) - 1);
}

bool CheckProgram(const Session& session, int program, const std::string& subject, int& exitCode) {
  if (program < 0 || program >= static_cast<int>(session.names.size())) {
    exitCode = Fail(subject, "no such program (" + ProgramRangeText(session) + ")");
    return false;
  }
  return true;
}

bool ReadBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  std::error_code code;
  if (!std::filesystem::exists(path, code)) {
    error = "no such file";
    return false;
  }
  if (std::filesystem::is_directory(path, code)) {
    error = "is a folder";
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot open the file";
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (file.bad()) {
    error = "cannot read the file";
    return false;
  }
  return true;
}

// The Patch an instrument file gives a Synth whose Patch is `base`.
bool LoadInstrument(const std::string& path, const PatchBytes& base, PatchBytes& patch, int& exitCode) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadBytes(path, bytes, error)) {
    exitCode = Fail(path, error);
    return false;
  }
  const InstrumentLoad load = DecodeInstrument(bytes);
  if (load.status != InstrumentStatus::Loaded) {
    exitCode = Fail(path, "not a supported instrument file (no KVIns1 signature, or cut short)");
    return false;
  }
  patch = base;
  load.ApplyTo(patch.data(), static_cast<int>(patch.size()));
  if (load.message != 0 && load.message != kStringUnsupported) {
    if (const char* text = MessageText(load.message)) std::cerr << "kvdxi: " << path << ": " << text << "\n";
  }
  return true;
}

// Writes `bytes` so that `path` is either complete or untouched.
bool WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  std::error_code code;
  if (fs::is_directory(target, code)) {
    error = "is a folder";
    return false;
  }
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  if (!fs::is_directory(folder, code)) {
    error = "the folder " + folder.string() + " does not exist";
    return false;
  }
  const fs::path temporary = folder / ("." + target.filename().string() + ".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      error = "cannot create the file";
      return false;
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      fs::remove(temporary, code);
      error = "cannot write the file";
      return false;
    }
  }
  fs::rename(temporary, target, code);
  if (code) {
    fs::remove(temporary, code);
    error = "cannot move the finished file into place";
    return false;
  }
  return true;
}

std::string FormatName(WavFormat format) {
  switch (format) {
    case WavFormat::Float32: return "32-bit float";
    case WavFormat::Pcm24: return "24-bit";
    case WavFormat::Pcm16: return "16-bit";
  }
  return "";
}

// Renders `input` with the sounds the arguments choose.
int Render(const RenderArguments& args) {
  WavFormat format;
  if (!ParseWavFormat(args.format, format)) {
    return Fail("--format " + args.format, "unknown format (float, 24 or 16)");
  }
  std::string error;
  auto song = ReadMidiFile(args.input, error);
  if (!song) return Fail(args.input, error);

  Session session;
  int exitCode = 1;
  if (!OpenSession(args.modulePath, session, exitCode)) return exitCode;
  if (args.program && !CheckProgram(session, *args.program, "--program " + std::to_string(*args.program), exitCode)) {
    return exitCode;
  }
  std::map<int, int> mapped;  // channel 0..15 -> program
  for (const std::string& map : args.maps) {
    const std::string subject = "--map " + map;
    const size_t equals = map.find('=');
    int channel = 0, program = 0;
    try {
      if (equals == std::string::npos) throw std::invalid_argument("no =");
      size_t used = 0;
      channel = std::stoi(map.substr(0, equals), &used);
      if (used != equals) throw std::invalid_argument("channel");
      const std::string programText = map.substr(equals + 1);
      program = std::stoi(programText, &used);
      if (used != programText.size()) throw std::invalid_argument("program");
    } catch (const std::exception&) {
      return Fail(subject, "expected CHANNEL=PROGRAM, for example 10=75");
    }
    if (channel < 1 || channel > 16) return Fail(subject, "the channel must be 1 to 16");
    if (!CheckProgram(session, program, subject, exitCode)) return exitCode;
    mapped[channel - 1] = program;
  }
  std::optional<PatchBytes> instrument;
  if (!args.kvi.empty()) {
    const auto base = session.probe->CopyStateOut();
    if (!base) return Fail("", "the Synth does not give out its Patch");
    PatchBytes patch;
    if (!LoadInstrument(args.kvi, *base, patch, exitCode)) return exitCode;
    instrument = patch;
  }

  std::vector<ChannelSound> sounds;
  for (int channel = 0; channel < 16; ++channel) {
    if ((song->channelsUsed >> channel & 1) == 0) continue;
    ChannelSound sound;
    sound.channel = channel;
    if (auto it = mapped.find(channel); it != mapped.end()) {
      sound.program = it->second;
    } else if (instrument) {
      sound.patch = instrument;
    } else if (args.program) {
      sound.program = args.program;
    } else {
      sound.program = DefaultProgram(*song, channel, session.names);
      if (!sound.program) return Fail("", "the module's program list lacks the default programs");
    }
    sounds.push_back(sound);
  }
  session.probe.reset();

  SongRenderOptions options;
  options.sampleRate = args.rate;
  options.blockFrames = args.block;
  options.format = format;
  options.tailSeconds = args.tail;
  options.progress = ProgressBar::StderrIsTerminal();
  SongRenderReport report;
  options.songName = args.input;
  if (!RenderSong(*song, *session.module, sounds, options, args.output, report, error)) {
    return Fail("", error);
  }
  const double seconds = static_cast<double>(report.frames) / args.rate;
  std::ostringstream line;
  line.setf(std::ios::fixed);
  line.precision(1);
  line << args.output << ": " << seconds << " s, " << args.rate << " Hz, " << FormatName(format) << ", "
       << report.instances << (report.instances == 1 ? " Synth" : " Synths");
  if (report.cpuSeconds > 0) line << ", " << seconds / report.cpuSeconds << " s of audio per CPU second";
  std::cout << line.str() << "\n";
  if (report.peak > 1.0f && format != WavFormat::Float32) {
    std::cerr << "kvdxi: " << args.output << ": the mix peaks above full scale and was clipped\n";
  }
  if (report.droppedEvents > 0) {
    std::cerr << "kvdxi: " << args.input << ": " << report.droppedEvents
              << " events dropped (more than a Synth's queue holds at once)\n";
  }
  return 0;
}

std::string DemoSongPath() {
  const std::string folder = ExecutableFolder();
  std::error_code code;
  if (!folder.empty()) {
    const std::string beside = folder + "/" + kDemoFileName;
    if (std::filesystem::is_regular_file(beside, code)) return beside;
  }
  return KV_DEMO_SONG;
}

void AddOutputOptions(CLI::App* command, RenderArguments& args) {
  command->add_option("--rate", args.rate, "sample rate in Hz (default 44100)")->check(CLI::Range(8000, 192000));
  command->add_option("--block", args.block, "frames per render call (default 512)")
      ->check(CLI::Range(1, kMaxBlockFrames));
  command->add_option("--format", args.format, "sample format: float (default), 24 or 16");
  command->add_option("--tail", args.tail,
                      "seconds rendered after the last event (default: until silence, at most 10)")
      ->check(CLI::Range(0.0, 600.0));
  command->add_option("--module", args.modulePath, "the plug-in module (default: beside kvdxi)");
}

}  // namespace

int RunKvdxi(int argc, char** argv) {
  CLI::App app{"kvdxi: renders MIDI files with the Korvane DXi synthesizer", "kvdxi"};
  app.require_subcommand(1);
  // Paths such as /home/song.mid are arguments on every system, never options.
  app.allow_windows_style_options(false);

  RenderArguments render;
  auto* renderCommand = app.add_subcommand("render", "render a MIDI file to a WAV file");
  renderCommand->add_option("input", render.input, "the MIDI file (format 0 or 1)")->required();
  renderCommand->add_option("-o,--output", render.output, "the WAV file to write")->required();
  renderCommand->add_option("--program", render.program, "factory program for every channel");
  renderCommand->add_option("--map", render.maps, "CHANNEL=PROGRAM: factory program for one channel (1-16)");
  auto* kviOption = renderCommand->add_option("--kvi", render.kvi, "instrument file for every channel");
  renderCommand->get_option("--program")->excludes(kviOption);
  AddOutputOptions(renderCommand, render);

  RenderArguments demo;
  demo.output = "demo.wav";
  auto* demoCommand = app.add_subcommand("demo", "render the demo song with the factory sounds");
  demoCommand->add_option("-o,--output", demo.output, "the WAV file to write (default demo.wav)");
  AddOutputOptions(demoCommand, demo);

  std::string modulePath;
  auto* programsCommand = app.add_subcommand("programs", "list the factory programs");
  programsCommand->add_option("--module", modulePath, "the plug-in module (default: beside kvdxi)");

  std::optional<int> patchProgram;
  std::string patchKvi;
  auto* patchCommand = app.add_subcommand("patch", "print the 60 Patch bytes of a program or an instrument file");
  auto* patchProgramOption = patchCommand->add_option("--program", patchProgram, "factory program");
  patchCommand->add_option("--kvi", patchKvi, "instrument file")->excludes(patchProgramOption);
  patchCommand->add_option("--module", modulePath, "the plug-in module (default: beside kvdxi)");

  std::string kviPath;
  std::optional<int> kviProgram;
  auto* kviCommand = app.add_subcommand("kvi-save", "write a factory program as an instrument file");
  kviCommand->add_option("file", kviPath, "the instrument file to write (.kvi)")->required();
  kviCommand->add_option("--program", kviProgram, "factory program (default: the sound of a new Synth)");
  kviCommand->add_option("--module", modulePath, "the plug-in module (default: beside kvdxi)");

  PlayArguments play;
  auto* playCommand = AddPlayCommand(app, play);
  auto* panelCommand = AddPanelCommand(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help
    std::cerr << "kvdxi: " << e.what() << " (see kvdxi --help)\n";
    return 2;
  }

  if (*playCommand) return RunPlay(play);
  if (*renderCommand) return Render(render);
  if (*panelCommand) return RunPanelCommand();
  if (*demoCommand) {
    demo.input = DemoSongPath();
    if (demo.input.empty()) return Fail(kDemoFileName, "the demo song is missing beside kvdxi");
    return Render(demo);
  }

  Session session;
  int exitCode = 1;
  if (!OpenSession(modulePath, session, exitCode)) return exitCode;

  if (*programsCommand) {
    for (size_t i = 0; i < session.names.size(); ++i) std::cout << i << "\t" << session.names[i] << "\n";
    return 0;
  }

  // patch and kvi-save: the sound a new Synth has after the program or file.
  const std::optional<int> program = *patchCommand ? patchProgram : kviProgram;
  if (program) {
    if (!CheckProgram(session, *program, "--program " + std::to_string(*program), exitCode)) return exitCode;
    session.probe->SelectProgram(*program);
  }
  auto patch = session.probe->CopyStateOut();
  if (!patch) return Fail("", "the Synth does not give out its Patch");
  if (*patchCommand && !patchKvi.empty()) {
    PatchBytes loaded;
    if (!LoadInstrument(patchKvi, *patch, loaded, exitCode)) return exitCode;
    patch = loaded;
  }

  if (*patchCommand) {
    for (size_t i = 0; i < patch->size(); ++i) std::cout << (i ? " " : "") << static_cast<int>((*patch)[i]);
    std::cout << "\n";
    return 0;
  }
  std::string error;
  if (!WriteFileWhole(kviPath, EncodeInstrument(patch->data(), kviPath), error)) return Fail(kviPath, error);
  return 0;
}

}  // namespace kv
