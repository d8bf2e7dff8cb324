// The file of a loaded module, from its instance handle. One interface; the
// POSIX side is module_path_posix.cpp, the Win32 side module_path_win32.cpp.
#pragma once

#include <string>

#include "plugin/com_basics.h"

namespace kv {

// The absolute path (UTF-8) of the module whose instance handle is `instance`;
// empty when the system knows no such module.
std::string ModulePathOf(HINSTANCE instance);

}  // namespace kv
