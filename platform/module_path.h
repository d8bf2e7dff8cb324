// The file of a loaded module, from its instance handle. One interface; the
// POSIX side is module_path_posix.cpp, the Win32 side module_path_win32.cpp.
#pragma once

#include <string>

namespace kv {

// The absolute path (UTF-8) of the module whose instance handle is `instance`
// (its module handle on Windows, its load address elsewhere); empty when the
// system knows no such module.
std::string ModulePathOf(const void* instance);

}  // namespace kv
