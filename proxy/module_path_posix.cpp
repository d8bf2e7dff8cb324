// On POSIX systems a module's instance handle is its load address, the base
// address that dladdr reports for any address inside it.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include "proxy/module_path.h"

namespace kv {

std::string ModulePathOf(HINSTANCE instance) {
  if (instance == nullptr) return {};
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(instance), &info) == 0 || info.dli_fname == nullptr ||
      info.dli_fbase != reinterpret_cast<void*>(instance))
    return {};
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) == nullptr) return info.dli_fname;
  return resolved;
}

}  // namespace kv
