// On Windows a module's instance handle is its module handle, whose file the
// system names.
#include <windows.h>

#include <vector>

#include "platform/module_path.h"

namespace kv {

std::string ModulePathOf(const void* instance) {
  if (instance == nullptr) return {};
  std::vector<wchar_t> path(MAX_PATH);
  DWORD length = 0;
  for (;;) {
    length = GetModuleFileNameW(static_cast<HMODULE>(const_cast<void*>(instance)), path.data(),
                                static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) break;
    path.resize(path.size() * 2);  // the path was cut: try a larger buffer
  }
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(length),
                                        nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(length), text.data(), bytes,
                      nullptr, nullptr);
  return text;
}

}  // namespace kv
