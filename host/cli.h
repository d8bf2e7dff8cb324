// The kvdxi command line: render, demo, programs, patch, kvi-save.
#pragma once

namespace kv {

// Runs kvdxi with the program's arguments and returns its exit code: 0 on
// success, 1 when an input, an output or the module fails (one line on standard
// error naming the file and the problem), 2 for a malformed command line.
int RunKvdxi(int argc, char** argv);

}  // namespace kv
