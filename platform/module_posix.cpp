// POSIX side of platform/module.h: dlopen, dlsym, dlclose and /proc/self/exe.
#include "platform/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

namespace kv {

ModuleHandle* LoadModule(const std::string& path, std::string& error) {
  // RTLD_LOCAL keeps the module's symbols out of the global namespace, as a
  // host loads any plug-in; RTLD_NOW reports missing imports here, not later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    error = reason != nullptr ? reason : "cannot load the library";
    return nullptr;
  }
  return static_cast<ModuleHandle*>(handle);
}

void* FindModuleSymbol(ModuleHandle* module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  return dlsym(module, name);
}

void UnloadModule(ModuleHandle* module) {
  if (module != nullptr) dlclose(module);
}

std::string ExecutableFolder() {
  std::vector<char> buffer(PATH_MAX + 1);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<size_t>(length) < buffer.size()) {
      std::string path(buffer.data(), static_cast<size_t>(length));
      const size_t slash = path.find_last_of('/');
      if (slash == std::string::npos) return {};
      return slash == 0 ? std::string("/") : path.substr(0, slash);
    }
    buffer.resize(buffer.size() * 2);  // the link was cut: try a larger buffer
  }
}

const char* ModuleFileName() { return "KVDXi.so"; }

}  // namespace kv
