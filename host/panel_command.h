// kvdxi panel: draws the editor window as it would show one sound, into a PNG.
#pragma once

namespace CLI {
class App;
}

namespace kv {

// Registers the "panel" subcommand on `app`; returns it so the caller can
// ask whether it was given.
CLI::App* AddPanelCommand(CLI::App& app);

// Runs the parsed panel subcommand; the exit code of kvdxi (0, or 1 with one
// line on standard error).
int RunPanelCommand();

}  // namespace kv
