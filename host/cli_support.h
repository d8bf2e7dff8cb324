// What kvdxi's subcommands share: how a subcommand is registered, failure
// messages and exit codes, the module session, option checks and the reading
// of program and instrument arguments.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/synth_module.h"

namespace kv {

inline constexpr int kExitFailure = 1;  // an input, an output, the module or the render failed
inline constexpr int kExitUsage = 2;    // a malformed command line

// A subcommand: its CLI11 part and what runs when it was chosen.
struct Command {
  CLI::App* app = nullptr;
  std::function<int()> run;
};
using Commands = std::vector<Command>;

// "kvdxi: SUBJECT: PROBLEM" on standard error; returns kExitFailure.
int Fail(const std::string& subject, const std::string& problem);
// The same for a malformed command line, pointing to the subcommand's help;
// returns kExitUsage.
int Usage(const std::string& command, const std::string& subject, const std::string& problem);
// "kvdxi: SUBJECT: PROBLEM" as a warning, without changing the exit code.
void Warn(const std::string& subject, const std::string& problem);

// A numeric option's check: a finite number from `low` to `high` (a whole
// number when `whole`), with a plain message otherwise.
CLI::Validator NumberFrom(double low, double high, bool whole = false);

// The module and one Synth to ask for program names and the Patch.
struct Session {
  std::unique_ptr<SynthModule> module;
  std::optional<SynthInstance> probe;
  std::vector<std::string> names;
};
// Loads the module (`modulePath`, or beside kvdxi when empty); on failure
// reports it and returns false with the exit code in `exitCode`.
bool OpenSession(const std::string& modulePath, Session& session, int& exitCode);

// A --program value: a program number, or a program's name in any letter
// case: as `kvdxi programs` lists it, or without its group ("02-Kick 1"), or
// without its number too ("Kick 1") when only one program has that name.
// Reports a usage error of `command` and returns nothing when there is none.
std::optional<int> ProgramArgument(const Session& session, const std::string& command,
                                   const std::string& subject, const std::string& text, int& exitCode);

// The Patch an instrument file gives a Synth whose Patch is `base`.
bool LoadInstrument(const std::string& path, const PatchBytes& base, PatchBytes& patch, int& exitCode);

}  // namespace kv
