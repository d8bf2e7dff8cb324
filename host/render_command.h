// `kvdxi render` and `kvdxi demo`: a MIDI song to a sound file.
#pragma once

#include "host/cli_support.h"

namespace kv {

// Registers the render and demo subcommands; `modulePath` is shared with the
// other subcommands' --module.
void AddRenderCommands(CLI::App& app, Commands& commands);

}  // namespace kv
