// The installer's main sequence over a small interface to the system: the two
// dialogs, files, the registration tool, the registry and message boxes.
// SetupKVDXi.exe answers it with Win32 (setup/win32/); the tests with a
// recording fake. Runs once, on the program's only thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "setup/system_keys.h"

namespace kv::setup {

// The files the installer carries, by resource number.
enum class EmbeddedFile : int {
  Uninstaller = 130,  // kvdxirmv.exe, into the Windows folder
  Proxy = 131,        // BKDXPX1.dll
  Plugin = 132,       // KVDXi.dll
  Help = 133,         // KVDXi.hlp
  Licence = 137,      // shown in the licence dialog, never written
};

enum class FolderResult { Created, AlreadyExists, Failed };
enum class WriteResult { Written, CannotCreate, DiskFull, OtherError };

// The longest path the program hands to the system, without its terminating
// zero: the system's path buffers hold 260 characters with it.
inline constexpr size_t kMaxPathLength = 259;
// The longest short (8.3) form of the destination that is used.
inline constexpr size_t kMaxShortPathLength = 1023;

inline constexpr const char* kInstallerCaption = "Korvane DXi INSTALLER";
// The registration failure message's caption: the program's own name.
inline constexpr const char* kProgramName = "SetupKVDXi";
inline constexpr const char* kDiskFullMessage = "Installation aborted. Disk full!";
inline constexpr const char* kFileErrorMessage = "Installation aborted. File/disk error!";
inline constexpr const char* kRegistrationFailedMessage = "SUX";
inline constexpr const char* kCompletedMessage = "Installation completed, no restart required.";

class InstallerSystem : public KeyOpener {
 public:
  // The licence dialog; true when it ended with "Yes, I accept it!".
  virtual bool AcceptLicence() = 0;
  // The destination dialog; the path edit's text when it ended with "Install".
  virtual std::optional<std::string> ChooseDestination() = 0;
  // The Windows folder, or nullopt when the system cannot give it.
  virtual std::optional<std::string> WindowsFolder() = 0;
  // Creates one folder, whose parent must exist.
  virtual FolderResult CreateFolder(const std::string& path) = 0;
  // The short form of an existing path; empty when it cannot be obtained.
  virtual std::string ShortPath(const std::string& path) = 0;
  // Creates or truncates `path` and writes the whole of `file` in one write.
  virtual WriteResult WriteFile(const std::string& path, EmbeddedFile file) = 0;
  // Starts `program` through the shell's "open" verb with a normally shown
  // window, without waiting; false when the shell cannot start it.
  virtual bool StartProgram(const std::string& program, const std::string& parameters,
                            const std::string& workingFolder) = 0;
  // Whether `parent` has a subkey `name`, whatever access it allows.
  virtual bool KeyExists(KeyHandle parent, const std::string& name) = 0;
  // Creates (or opens) the subkey `name` of `parent`, or kNoKey.
  virtual KeyHandle CreateKey(KeyHandle parent, const std::string& name) = 0;
  virtual bool SetString(KeyHandle key, const std::string& name, const std::string& text) = 0;
  virtual bool SetBinary(KeyHandle key, const std::string& name, const uint8_t* data,
                         size_t size) = 0;
  // A message box without owner, with OK and no icon.
  virtual void Message(const std::string& text, const std::string& caption) = 0;
};

// The uninstall command the system's program list runs: Windows folder +
// "\kvdxirmv.exe " + destination, in upper case, unquoted.
std::string UninstallCommand(std::string_view windowsFolder, std::string_view destination);

// Why the installer refuses a destination before writing anything, or
// nullopt when it takes it: an empty text (it would put the files at the root
// of the current drive) or one too long for the files' paths to fit the
// system's path buffers (the system would cut or refuse them part way).
enum class DestinationRefusal { Empty, TooLong };
std::optional<DestinationRefusal> CheckDestination(std::string_view destination);

// The whole installation, from the licence dialog to the completion message.
// Every end, silent or not, is a return.
void RunInstaller(InstallerSystem& system);

}  // namespace kv::setup
