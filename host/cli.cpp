/*
 * Builds the command line, picks the chosen subcommand and runs it. Registration fills a list that
 * pairs a CLI11 subcommand with the function to run, and that list drives the help texts in
 * errors, the lookup of a named command and the final dispatch. Parsing only stores option values
 * in shared argument objects; the module is loaded later, when a run function opens its own
 * session. Run functions return the process exit code, which is passed on unchanged.
 */
#include "host/cli.h"

#include <CLI/CLI.hpp>

#include <cstring>
#include <iostream>
#include <memory>

#include "host/cli_support.h"
#include "host/render_command.h"
#include "host/wav_common.h"
#include "host/panel_command.h"
#include "host/play_command.h"
#include "instruments/instrument_file.h"

#ifndef KV_VERSION
#define KV_VERSION ""
#endif

namespace kv {
namespace {

// programs, patch and kvi-save: the factory bank and instrument files.
void AddProgramCommands(CLI::App& app, Commands& commands) {
  // One string receives --module for all three subcommands, which works because a single run
  // chooses just one of them. CLI11 keeps a reference to it, and the lambdas' shared pointers keep
  // it alive after this function returns.
  auto modulePath = std::make_shared<std::string>();
  auto* programsCommand = app.add_subcommand("programs", "list the factory programs: number, a tab, the name");
  programsCommand->add_option("--module", *modulePath, "the plug-in module (default: beside kvdxi)");
  commands.push_back({programsCommand, [modulePath] {
                        Session session;
                        int exitCode = kExitFailure;
                        if (!OpenSession(*modulePath, session, exitCode)) return exitCode;
                        for (size_t i = 0; i < session.names.size(); ++i) {
                          std::cout << i << "\t" << session.names[i] << "\n";
                        }
                        return 0;
                      }});

  // patch and kvi-save: the sound a new Synth has after the program or file.
  struct SoundArguments {
    std::string command;
    std::optional<std::string> program;
    std::string kvi;
    std::string file;
  };
  // Returns 0 with `patch` filled, or the exit code of an error already reported, so callers just
  // pass a nonzero result on. The order matters: the program is selected before the state is
  // copied out, and an instrument file is then laid over that copy.
  const auto sound = [modulePath](const SoundArguments& args, std::optional<PatchBytes>& patch) {
    Session session;
    int exitCode = kExitFailure;
    if (!OpenSession(*modulePath, session, exitCode)) return exitCode;
    if (args.program) {
      const auto program = ProgramArgument(session, args.command, "--program " + *args.program, *args.program, exitCode);
      if (!program) return exitCode;
      session.probe->SelectProgram(*program);
    }
    patch = session.probe->CopyStateOut();
    if (!patch) return Fail("", "the Synth does not give out its Patch");
    if (!args.kvi.empty()) {
      // LoadInstrument reads its base while writing its result, so the result goes into a separate
      // object and replaces the Patch only on success.
      PatchBytes loaded;
      if (!LoadInstrument(args.kvi, *patch, loaded, exitCode)) return exitCode;
      patch = loaded;
    }
    return 0;
  };

  auto patchArgs = std::make_shared<SoundArguments>();
  patchArgs->command = "patch";
  auto* patchCommand = app.add_subcommand("patch", "print the 60 Patch bytes of a program or an instrument file");
  auto* patchProgram = patchCommand->add_option("--program", patchArgs->program, "factory program (number or name)");
  // CLI11 refuses --kvi together with --program, so here the file is always applied to the sound
  // of a new Synth.
  patchCommand->add_option("--kvi", patchArgs->kvi, "instrument file")->excludes(patchProgram);
  patchCommand->add_option("--module", *modulePath, "the plug-in module (default: beside kvdxi)");
  commands.push_back({patchCommand, [patchArgs, sound] {
                        std::optional<PatchBytes> patch;
                        if (const int exitCode = sound(*patchArgs, patch); exitCode != 0) return exitCode;
                        for (size_t i = 0; i < patch->size(); ++i) {
                          // The cast prints each byte as a decimal number; a character type would
                          // be streamed as a raw character.
                          std::cout << (i ? " " : "") << static_cast<int>((*patch)[i]);
                        }
                        std::cout << "\n";
                        return 0;
                      }});

  auto kviArgs = std::make_shared<SoundArguments>();
  kviArgs->command = "kvi-save";
  auto* kviCommand = app.add_subcommand("kvi-save", "write a factory program as an instrument file");
  kviCommand->add_option("file", kviArgs->file, "the instrument file to write (.kvi)")->required();
  kviCommand->add_option("--program", kviArgs->program,
                         "factory program, number or name (default: the sound of a new Synth)");
  kviCommand->add_option("--module", *modulePath, "the plug-in module (default: beside kvdxi)");
  commands.push_back({kviCommand, [kviArgs, sound] {
                        std::optional<PatchBytes> patch;
                        // `kvi` stays empty for this subcommand, so the sound comes from the
                        // program or, without --program, from the new Synth.
                        if (const int exitCode = sound(*kviArgs, patch); exitCode != 0) return exitCode;
                        std::string error;
                        const std::string& path = kviArgs->file;
                        if (!WriteFileWhole(path, EncodeInstrument(patch->data(), path), error)) return Fail(path, error);
                        return 0;
                      }});
}

// The subcommand named on the command line, if any.
const Command* NamedCommand(const Commands& commands, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    for (const Command& command : commands) {
      if (command.app->get_name() == argv[i]) return &command;
    }
  }
  return nullptr;
}

}  // namespace

int RunKvdxi(int argc, char** argv) {
  CLI::App app{"kvdxi: render MIDI files with the Korvane DXi synthesizer module"};
  // Exactly one subcommand must be given; otherwise parse throws, and the handler below words the
  // message.
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("kvdxi ") + KV_VERSION);

  // Each subcommand registers itself here: a function that adds its CLI11
  // part to `app` and its Command (what runs when it is chosen) to `commands`.
  Commands commands;
  AddRenderCommands(app, commands);
  AddProgramCommands(app, commands);

  commands.push_back({AddPanelCommand(app), RunPanelCommand});
  // The options live on the heap because CLI11 writes into them during parsing and the lambda
  // reads them afterwards.
  auto play = std::make_shared<PlayArguments>();
  commands.push_back({AddPlayCommand(app, *play), [play] { return RunPlay(*play); }});

  // Built after all registrations, so the error messages list every command without a second list
  // to maintain.
  std::string names;
  for (const Command& command : commands) names += (names.empty() ? "" : ", ") + command.app->get_name();
  // Catches a mistyped command before CLI11 does, so the message can name the word and list the
  // choices. A first argument starting with '-' is left to the parser, since it may be --help or
  // --version.
  if (argc > 1 && argv[1][0] != '-' && NamedCommand(commands, 2, argv) == nullptr) {
    return Usage("", argv[1], "unknown command (the commands are " + names + ")");
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    const Command* named = NamedCommand(commands, argc, argv);
    std::string message = e.what();
    // CLI11 throws RequiredError both for a missing subcommand and for a missing required option.
    // Only when no command was named is the text replaced: `kvdxi kvi-save` without a file keeps
    // CLI11's own message and points to the help of kvi-save.
    if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && named == nullptr) {
      message = "no command given (the commands are " + names + ")";
    }
    return Usage(named ? named->app->get_name() : "", "", message);
  }
  for (const Command& command : commands) {
    if (command.app->parsed()) return command.run();
  }
  return Usage("", "", "no command given (the commands are " + names + ")");
}

}  // namespace kv
