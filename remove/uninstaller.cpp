#include "remove/uninstaller.h"

namespace kv::remove {

using namespace setup;

namespace {

// The longest path the program hands to the system, without its terminating
// zero, and the longest short form it uses.
constexpr size_t kMaxPathLength = 259;
constexpr size_t kMaxShortPathLength = 1023;
// The longest name appended to the folder (the file patterns are shorter).
constexpr size_t kLongestFileName = std::char_traits<char>::length("\\BKDXPX1.dll");

bool Blank(char c) { return c == ' ' || c == '\t'; }

// Deletes `name` below the key `levels` lead to, when they all open.
void DeleteBelow(UninstallerSystem& system, KeyHandle root, std::span<const char* const> levels,
                 const char* name) {
  const KeyHandle parent = OpenLevels(system, root, levels);
  if (parent == kNoKey) return;
  system.DeleteKeyTree(parent, name);
  system.CloseKey(parent);
}

void DeleteMatching(UninstallerSystem& system, const std::string& folder, const char* pattern) {
  for (const std::string& name : system.MatchingFiles(folder, pattern)) {
    if (name == "." || name == "..") continue;
    system.RemoveFile(folder + "\\" + name);
  }
}

}  // namespace

std::string InstallationFolder(std::string_view commandLine) {
  size_t at = 0;
  if (at < commandLine.size() && commandLine[at] == '"') {
    const size_t close = commandLine.find('"', 1);
    at = close == std::string_view::npos ? commandLine.size() : close + 1;
  } else {
    while (at < commandLine.size() && !Blank(commandLine[at])) ++at;
  }
  while (at < commandLine.size() && Blank(commandLine[at])) ++at;
  return std::string(commandLine.substr(at));
}

void RunUninstaller(UninstallerSystem& system, const std::string& folder) {
  // No folder would make every step below work on the root of the current
  // drive (its "*.txt" files among them); a folder too long for its files'
  // paths cannot hold an installation. Both end silently.
  if (folder.empty() || folder.size() + kLongestFileName > kMaxPathLength) return;
  if (!system.FileExists(folder + "\\KVDXi.dll")) return;
  if (!system.AskYes(kConfirmation, kCaption)) return;
  const std::string windows = system.WindowsFolder();

  system.DeleteKeyTree(kClassesRoot, kFileExtension);
  system.DeleteKeyTree(kClassesRoot, kFileTypeName);
  DeleteBelow(system, kCurrentUser, kSettingsLevels, kSettingsKey);
  DeleteBelow(system, kLocalMachine, kUninstallLevels, kUninstallEntry);
  DeleteBelow(system, kCurrentUser, kPresetLevels, kSynthClassId);

  DeleteMatching(system, folder, "*.kvi");
  DeleteMatching(system, folder, "*.txt");

  // Without a short form the registration tool would be handed "\KVDXI.DLL"
  // at the root of the current drive, another file than ours: not started.
  const std::string shortForm = system.ShortPath(folder);
  if (!shortForm.empty() && shortForm.size() <= kMaxShortPathLength) {
    system.StartProgram("regsvr32.exe", "/s /u " + shortForm + "\\KVDXI.DLL", windows);
    system.Wait(kUnregisterWaitMs);
  }

  for (const char* file : {"\\KVDXi.dll", "\\BKDXPX1.dll", "\\KVDXi.hlp", "\\KVDXi.gid"}) {
    if (system.FileExists(folder + file)) system.RemoveFile(folder + file);
  }
  system.RemoveFolder(folder);
  const size_t cut = folder.rfind('\\');
  if (cut != std::string::npos) system.RemoveFolder(folder.substr(0, cut));

  system.Inform(kClosingMessage, kCaption);
}

}  // namespace kv::remove
