// Win32 side of platform/module.h: LoadLibraryExW, GetProcAddress, FreeLibrary and
// GetModuleFileNameW. Paths cross this interface as UTF-8 and the system as UTF-16.
#include "platform/module.h"

#include <windows.h>

#include <string>
#include <vector>

namespace kv {
namespace {

std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                      length);
  return wide;
}

std::string Narrow(const wchar_t* text, int length) {
  if (length <= 0) return {};
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, narrow.data(), bytes, nullptr, nullptr);
  return narrow;
}

// The system's text for an error code, on one line.
std::string SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = Narrow(text, static_cast<int>(length));
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  for (char& c : message) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  if (message.empty()) message = "system error " + std::to_string(code);
  return message;
}

}  // namespace

// The libraries a module imports are looked for in the module's own folder first,
// as the system does for an in-process server: the path is made absolute for that.
ModuleHandle* LoadModule(const std::string& path, std::string& error) {
  const std::wstring given = Widen(path);
  std::wstring full(MAX_PATH, L'\0');
  DWORD length = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(),
                                  nullptr);
  if (length >= full.size()) {
    full.resize(length);
    length = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(),
                              nullptr);
  }
  if (length == 0 || length >= full.size()) {
    error = SystemMessage(GetLastError());
    return nullptr;
  }
  full.resize(length);
  HMODULE handle = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (handle == nullptr) {
    error = SystemMessage(GetLastError());
    return nullptr;
  }
  return reinterpret_cast<ModuleHandle*>(handle);
}

void* FindModuleSymbol(ModuleHandle* module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(module), name));
}

void UnloadModule(ModuleHandle* module) {
  if (module != nullptr) FreeLibrary(reinterpret_cast<HMODULE>(module));
}

std::string ExecutableFolder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      std::wstring path(buffer.data(), length);
      const size_t separator = path.find_last_of(L"\\/");
      if (separator == std::wstring::npos) return {};
      // A drive's root keeps its separator: "C:\".
      const size_t keep = (separator == 2 && path[1] == L':') ? 3 : separator;
      return Narrow(path.data(), static_cast<int>(keep));
    }
    buffer.resize(buffer.size() * 2);  // the path was cut: try a larger buffer
  }
}

const char* ModuleFileName() { return "KVDXi.dll"; }

}  // namespace kv
