// Shared libraries loaded at run time, and the folder of the running program.
// One interface; the POSIX side (dlopen) is module_posix.cpp, the Win32 side
// (LoadLibrary) module_win32.cpp. Paths are UTF-8.
#pragma once

#include <string>

namespace kv {

// An opaque handle of a loaded library; null means none.
struct ModuleHandle;

// Loads the library at `path`. Returns null on failure and then puts the
// system's reason (one line) into `error`.
ModuleHandle* LoadModule(const std::string& path, std::string& error);

// The address of the exported symbol `name`, or null when the library has none.
void* FindModuleSymbol(ModuleHandle* module, const char* name);

// Unloads a library loaded by LoadModule; null is allowed and does nothing.
void UnloadModule(ModuleHandle* module);

// The folder that holds the running executable, without a trailing separator;
// empty when the system cannot tell.
std::string ExecutableFolder();

// The file name of a plug-in module on this system: "KVDXi.so" or "KVDXi.dll".
const char* ModuleFileName();

// Owns one loaded library and unloads it at the end of its life.
class Module {
 public:
  Module() = default;
  explicit Module(ModuleHandle* handle) : handle_(handle) {}
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  Module(Module&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  Module& operator=(Module&& other) noexcept {
    if (this != &other) {
      UnloadModule(handle_);
      handle_ = other.handle_;
      other.handle_ = nullptr;
    }
    return *this;
  }
  ~Module() { UnloadModule(handle_); }

  // Loads `path`; on failure the result is empty and `error` says why.
  static Module Load(const std::string& path, std::string& error) {
    return Module(LoadModule(path, error));
  }

  explicit operator bool() const { return handle_ != nullptr; }

  // The exported symbol `name` as a pointer of type T, or null.
  template <typename T>
  T Symbol(const char* name) const {
    return reinterpret_cast<T>(FindModuleSymbol(handle_, name));
  }

 private:
  ModuleHandle* handle_ = nullptr;
};

}  // namespace kv
