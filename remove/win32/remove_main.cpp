// kvdxirmv.exe: the Win32 side of the uninstaller. UninstallerSystem answered
// by the system: files, folders, the shell, the registry and message boxes.
// The steps are remove/uninstaller.cpp.
#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <string>
#include <vector>

#include "remove/uninstaller.h"
#include "setup/win32/system_win32.h"

namespace kv::remove {
namespace {

// Keeps no state. System failures come back as false, empty text or kNoKey, and RunUninstaller
// ignores the results of its deletes, so a missing key or a locked file does not stop the later
// steps.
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

  // A failure becomes empty text. RunUninstaller uses the result only as the working folder of the
  // registration tool, so it goes on without one.
  std::string WindowsFolder() override { return setup::win32::WindowsFolder().value_or(""); }

  KeyHandle OpenKey(KeyHandle parent, const std::string& name) override {
    return setup::win32::OpenKey(parent, name);
  }

  void CloseKey(KeyHandle key) override { setup::win32::CloseKey(key); }

  bool DeleteKeyTree(KeyHandle parent, const std::string& name) override {
    // The whole tree: the file type has its icon key below it, the settings
    // their section.
    return SHDeleteKeyA(setup::win32::RawKey(parent), name.c_str()) == ERROR_SUCCESS;
  }

  std::vector<std::string> MatchingFiles(const std::string& folder,
                                         const std::string& pattern) override {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    // The first match is already in `found` when this returns, hence the do-while. The names are
    // collected and the search closed before the caller deletes anything.
    HANDLE search = FindFirstFileA((folder + "\\" + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
  }

  bool RemoveFile(const std::string& path) override { return DeleteFileA(path.c_str()) != 0; }

  std::string ShortPath(const std::string& path) override { return setup::win32::ShortPath(path); }

  bool StartProgram(const std::string& program, const std::string& parameters,
                    const std::string& workingFolder) override {
    return setup::win32::StartProgram(program, parameters, workingFolder);
  }

  void Wait(unsigned milliseconds) override { Sleep(milliseconds); }

  // Fails on a folder that still holds something. RunUninstaller relies on this when it also tries
  // the parent: "C:\PROGRAM FILES" stays as long as anything else is in it.
  bool RemoveFolder(const std::string& path) override {
    return RemoveDirectoryA(path.c_str()) != 0;
  }
};

}  // namespace
}  // namespace kv::remove

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  kv::remove::Win32Uninstaller system;
  // The whole command line is needed, because InstallationFolder drops the first word as the
  // program name. WinMain's own argument lacks that name, so "C:\PROGRAM FILES\KORVANE DXI" would
  // shrink to "FILES\KORVANE DXI".
  kv::remove::RunUninstaller(system, kv::remove::InstallationFolder(GetCommandLineA()));
  return 0;
}
