#include "setup/win32/system_win32.h"

#include <shellapi.h>

#include "setup/installer.h"

namespace kv::setup::win32 {

HKEY RawKey(KeyHandle key) {
  switch (key) {
    case kClassesRoot: return HKEY_CLASSES_ROOT;
    case kCurrentUser: return HKEY_CURRENT_USER;
    case kLocalMachine: return HKEY_LOCAL_MACHINE;
    default: return reinterpret_cast<HKEY>(key);
  }
}

KeyHandle OpenKey(KeyHandle parent, const std::string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(RawKey(parent), name.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    return kNoKey;
  }
  return reinterpret_cast<KeyHandle>(key);
}

void CloseKey(KeyHandle key) {
  if (key > kLocalMachine) RegCloseKey(RawKey(key));
}

std::optional<std::string> WindowsFolder() {
  char folder[MAX_PATH];
  const UINT length = GetWindowsDirectoryA(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::nullopt;
  return std::string(folder, length);
}

std::string ShortPath(const std::string& path) {
  std::string shortForm(kMaxShortPathLength + 1, '\0');
  const DWORD length = GetShortPathNameA(path.c_str(), shortForm.data(),
                                         static_cast<DWORD>(shortForm.size()));
  // A result that does not fit comes back as the size it needs.
  if (length == 0 || length >= shortForm.size()) return {};
  shortForm.resize(length);
  return shortForm;
}

bool StartProgram(const std::string& program, const std::string& parameters,
                  const std::string& workingFolder) {
  // A failure is the caller's to report, so the shell shows no box of its own.
  SHELLEXECUTEINFOA start{};
  start.cbSize = sizeof start;
  start.fMask = SEE_MASK_FLAG_NO_UI;
  start.lpVerb = "open";
  start.lpFile = program.c_str();
  start.lpParameters = parameters.c_str();
  start.lpDirectory = workingFolder.c_str();
  start.nShow = SW_SHOWNORMAL;
  return ShellExecuteExA(&start) && reinterpret_cast<INT_PTR>(start.hInstApp) > 32;
}

}  // namespace kv::setup::win32
