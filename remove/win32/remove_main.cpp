// kvdxirmv.exe: the Win32 side of the uninstaller. UninstallerSystem answered
// by the system: files, folders, the shell, the registry and message boxes.
// The steps are remove/uninstaller.cpp.
#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <string>
#include <vector>

#include "remove/uninstaller.h"

namespace kv::remove {
namespace {

using setup::kClassesRoot;
using setup::kCurrentUser;
using setup::kLocalMachine;
using setup::kNoKey;

HKEY Raw(KeyHandle key) {
  switch (key) {
    case kClassesRoot: return HKEY_CLASSES_ROOT;
    case kCurrentUser: return HKEY_CURRENT_USER;
    case kLocalMachine: return HKEY_LOCAL_MACHINE;
    default: return reinterpret_cast<HKEY>(key);
  }
}

class Win32Uninstaller final : public UninstallerSystem {
 public:
  bool FileExists(const std::string& path) override {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  bool AskYes(const std::string& text, const std::string& caption) override {
    return MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
  }

  void Inform(const std::string& text, const std::string& caption) override {
    MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONINFORMATION);
  }

  std::string WindowsFolder() override {
    char folder[MAX_PATH];
    const UINT length = GetWindowsDirectoryA(folder, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(folder, length) : std::string();
  }

  KeyHandle OpenKey(KeyHandle parent, const std::string& name) override {
    HKEY key = nullptr;
    if (RegOpenKeyExA(Raw(parent), name.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
      return kNoKey;
    }
    return reinterpret_cast<KeyHandle>(key);
  }

  void CloseKey(KeyHandle key) override {
    if (key > kLocalMachine) RegCloseKey(Raw(key));
  }

  bool DeleteKeyTree(KeyHandle parent, const std::string& name) override {
    // The whole tree: the file type has its icon key below it, the settings
    // their section.
    return SHDeleteKeyA(Raw(parent), name.c_str()) == ERROR_SUCCESS;
  }

  std::vector<std::string> MatchingFiles(const std::string& folder,
                                         const std::string& pattern) override {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\" + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
  }

  bool RemoveFile(const std::string& path) override { return DeleteFileA(path.c_str()) != 0; }

  std::string ShortPath(const std::string& path) override {
    std::string shortForm(1024, '\0');
    const DWORD length = GetShortPathNameA(path.c_str(), shortForm.data(),
                                           static_cast<DWORD>(shortForm.size()));
    if (length == 0 || length >= shortForm.size()) return {};
    shortForm.resize(length);
    return shortForm;
  }

  bool StartProgram(const std::string& program, const std::string& parameters,
                    const std::string& workingFolder) override {
    // The shell's "open" verb, without its own error box: a failure is the
    // caller's to report.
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

  void Wait(unsigned milliseconds) override { Sleep(milliseconds); }

  bool RemoveFolder(const std::string& path) override {
    return RemoveDirectoryA(path.c_str()) != 0;
  }
};

}  // namespace
}  // namespace kv::remove

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  kv::remove::Win32Uninstaller system;
  kv::remove::RunUninstaller(system, kv::remove::InstallationFolder(GetCommandLineA()));
  return 0;
}
