// On POSIX systems a module's instance handle is its load address, the base
// address that dladdr reports for any address inside it.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include "platform/module_path.h"

namespace kv {

std::string ModulePathOf(const void* instance) {
  if (instance == nullptr) return {};
  Dl_info info{};
  if (dladdr(instance, &info) == 0 || info.dli_fname == nullptr ||
      info.dli_fbase != instance)
    return {};
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) == nullptr) return info.dli_fname;
  return resolved;
}

}  // namespace kv
