/*
 * Carries out the installation as one line of steps over InstallerSystem and returns at the first
 * step that must not fail. The destination and the Windows folder are checked before anything is
 * created; then come the files, the registration and the registry entries. The registry helpers
 * give up quietly, so a refused key does not hold back the completion message. Nothing is rolled
 * back: what was written before an early end stays.
 */
#include "setup/installer.h"

#include <cstring>

#include "instruments/factory_bank.h"
#include "setup/destination.h"

namespace kv::setup {

namespace {

// The longest name the installer appends to the destination folder.
constexpr size_t kLongestFileName = std::char_traits<char>::length("\\BKDXPX1.dll");
constexpr const char* kUninstallerFile = "\\kvdxirmv.exe";

// Writes one embedded file; false when the program is to end (after the
// abort message for a failed write, silently when the file cannot be created).
bool Write(InstallerSystem& system, const std::string& path, EmbeddedFile file) {
  switch (system.WriteFile(path, file)) {
    case WriteResult::Written:
      return true;
    case WriteResult::CannotCreate:
      return false;
    case WriteResult::DiskFull:
      system.Message(kDiskFullMessage, kInstallerCaption);
      return false;
    case WriteResult::OtherError:
      system.Message(kFileErrorMessage, kInstallerCaption);
      return false;
  }
  // Reached only by a value outside the enumeration, which counts as a failure.
  return false;
}

// The system's program list entry: its name and the command that removes it.
void WriteUninstallEntry(InstallerSystem& system, const std::string& command) {
  const KeyHandle uninstall = OpenLevels(system, kLocalMachine, kUninstallLevels);
  if (uninstall == kNoKey) return;
  const KeyHandle entry = system.CreateKey(uninstall, kUninstallEntry);
  if (entry != kNoKey) {
    // The command is written only once the display name is in place.
    if (system.SetString(entry, "DisplayName", "Korvane DXi")) {
      system.SetString(entry, "UninstallString", command);
    }
    system.CloseKey(entry);
  }
  system.CloseKey(uninstall);
}

// The instrument file type with the plug-in's second icon, unless another
// program already owns the extension.
void WriteFileType(InstallerSystem& system, const std::string& shortForm) {
  if (system.KeyExists(kClassesRoot, kFileExtension)) return;
  const KeyHandle extension = system.CreateKey(kClassesRoot, kFileExtension);
  if (extension == kNoKey) return;
  // The empty value name addresses the key's default value, which for an extension key names its
  // file type.
  const bool named = system.SetString(extension, "", kFileTypeName);
  system.CloseKey(extension);
  if (!named) return;
  const KeyHandle type = system.CreateKey(kClassesRoot, kFileTypeName);
  if (type == kNoKey) return;
  if (system.SetString(type, "", kFileTypeName)) {
    const KeyHandle icon = system.CreateKey(type, "DefaultIcon");
    if (icon != kNoKey) {
      // Icon indexes count from zero, so ",1" is the second icon in the DLL.
      system.SetString(icon, "", shortForm + "\\KVDXi.dll,1");
      system.CloseKey(icon);
    }
  }
  system.CloseKey(type);
}

// The 95 factory records in the host's preset store, when the host is there.
void WritePresets(InstallerSystem& system) {
  const KeyHandle presets = OpenLevels(system, kCurrentUser, kPresetLevels);
  if (presets == kNoKey) return;
  const KeyHandle synth = system.CreateKey(presets, kSynthClassId);
  if (synth != kNoKey) {
    for (int program = 0; program < FactoryBank::kCount; ++program) {
      const PresetRecord& record = FactoryBank::Record(program);
      // The record is stored as its raw bytes, so the memory layout of PresetRecord is the stored
      // format. The first failed write ends the loop; records already written stay.
      if (!system.SetBinary(synth, FactoryBank::Name(program),
                            reinterpret_cast<const uint8_t*>(&record), sizeof record)) {
        break;
      }
    }
    system.CloseKey(synth);
  }
  system.CloseKey(presets);
}

}  // namespace

std::string UninstallCommand(std::string_view windowsFolder, std::string_view destination) {
  // "C:\WINDOWS" and "c:\program files\Korvane DXi" give "C:\WINDOWS\KVDXIRMV.EXE C:\PROGRAM
  // FILES\KORVANE DXI". The uninstaller takes all the text after the program name as the folder,
  // so the blanks in the destination need no quotes.
  return UpperCase(std::string(windowsFolder) + kUninstallerFile + " " + std::string(destination));
}

std::optional<DestinationRefusal> CheckDestination(std::string_view destination) {
  if (destination.empty()) return DestinationRefusal::Empty;
  // The longest name has 12 characters with its backslash, so a destination of 247 characters is
  // accepted and one of 248 refused.
  if (destination.size() + kLongestFileName > kMaxPathLength) return DestinationRefusal::TooLong;
  return std::nullopt;
}

void RunInstaller(InstallerSystem& system) {
  if (!system.AcceptLicence()) return;
  const std::optional<std::string> destination = system.ChooseDestination();
  // CheckDestination returns a value when it refuses, so a filled optional ends the run here.
  if (!destination || CheckDestination(*destination)) return;
  const std::optional<std::string> windows = system.WindowsFolder();
  if (!windows || windows->empty() ||
      windows->size() + std::strlen(kUninstallerFile) > kMaxPathLength) {
    return;
  }
  if (system.CreateFolder(*destination) == FolderResult::Failed) return;
  // Has to follow CreateFolder, since only an existing path has a short form. Without one the
  // installation goes on, but skips the registration and the file type.
  std::string shortForm = system.ShortPath(*destination);
  if (shortForm.size() > kMaxShortPathLength) shortForm.clear();
  const bool haveShortForm = !shortForm.empty();

  // Written in this order, stopping at the first failure. Both DLLs must be in place before the
  // registration tool starts.
  if (!Write(system, *destination + "\\BKDXPX1.dll", EmbeddedFile::Proxy) ||
      !Write(system, *destination + "\\KVDXi.dll", EmbeddedFile::Plugin) ||
      !Write(system, *destination + "\\KVDXi.hlp", EmbeddedFile::Help)) {
    return;
  }
  if (haveShortForm &&
      !system.StartProgram("regsvr32.exe", "/s " + shortForm + "\\KVDXI.DLL", *windows)) {
    system.Message(kRegistrationFailedMessage, kProgramName);
    return;
  }
  // The uninstaller is in place before the program list gets a command that points to it.
  if (!Write(system, *windows + kUninstallerFile, EmbeddedFile::Uninstaller)) return;

  WriteUninstallEntry(system, UninstallCommand(*windows, *destination));
  if (haveShortForm) WriteFileType(system, shortForm);
  WritePresets(system);
  system.Message(kCompletedMessage, kInstallerCaption);
}

}  // namespace kv::setup
