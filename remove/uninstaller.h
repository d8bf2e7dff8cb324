// The uninstaller's steps over a small interface to the system: files,
// folders, the registry, the registration tool, a wait and message boxes.
// kvdxirmv.exe answers it with Win32 (remove/win32/); the tests with a
// recording fake. Runs once, on the program's only thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "setup/system_keys.h"

namespace kv::remove {

using setup::KeyHandle;

inline constexpr const char* kCaption = "Add/Remove Programs";
inline constexpr const char* kConfirmation =
    "WARNING!\nYour are about to remove Korvane DXi from your system!\n"
    "Be sure to exit any running applications before proceeding.\nUninstall now?";
inline constexpr const char* kClosingMessage = "Korvane DXi has been removed from your system!";
// How long the registration tool gets to unregister the plug-in.
inline constexpr unsigned kUnregisterWaitMs = 1500;

class UninstallerSystem : public setup::KeyOpener {
 public:
  // Whether `path` names an existing file (not a folder).
  virtual bool FileExists(const std::string& path) = 0;
  // A Yes/No box with the question icon; true for Yes.
  virtual bool AskYes(const std::string& text, const std::string& caption) = 0;
  // An OK box with the information icon.
  virtual void Inform(const std::string& text, const std::string& caption) = 0;
  // The Windows folder, or empty text when the system cannot give it.
  virtual std::string WindowsFolder() = 0;
  // Deletes the subkey `name` of `parent` with everything below it.
  virtual bool DeleteKeyTree(KeyHandle parent, const std::string& name) = 0;
  // Names of the files in `folder` that match `pattern` ("*.kvi"), without
  // the entries "." and "..".
  virtual std::vector<std::string> MatchingFiles(const std::string& folder,
                                                 const std::string& pattern) = 0;
  virtual bool RemoveFile(const std::string& path) = 0;
  // The short form of an existing path; empty when it cannot be obtained.
  virtual std::string ShortPath(const std::string& path) = 0;
  // Starts `program` through the shell's "open" verb, without waiting.
  virtual bool StartProgram(const std::string& program, const std::string& parameters,
                            const std::string& workingFolder) = 0;
  virtual void Wait(unsigned milliseconds) = 0;
  // Removes a folder; only an empty one can go.
  virtual bool RemoveFolder(const std::string& path) = 0;
};

// The installation folder from the program's whole command line: everything
// after the program name (quoted or not) and the blanks that follow it,
// unchanged, blanks inside included.
std::string InstallationFolder(std::string_view commandLine);

// Every step, from the plug-in check to the closing message.
void RunUninstaller(UninstallerSystem& system, const std::string& folder);

}  // namespace kv::remove
