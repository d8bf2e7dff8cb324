// The uninstaller's steps against a recording fake of the system: the order
// of the removals, the two checks that stop it, failures that do not, and the
// installation folder taken from the command line.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "remove/uninstaller.h"
#include "support/fake_system_keys.h"

namespace kv::remove {
namespace {

// Runs the removal on an in-memory machine, a set of file paths and a fake registry, so nothing
// real is touched. A test first adjusts the fake's fields, then calls RunUninstaller, then
// compares the log, the files and the keys with what it expects. Calls that ask, change or start
// something write their line before they answer, so refused attempts show too, while look-ups such
// as FileExists and OpenKey leave no line. InstallationFolder is tested without the fake, since it
// only takes text.
const char* const kFolder = "C:\\PROGRAM FILES\\KORVANE DXI";
const char* const kUninstallKey =
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char* const kPresetKey = "HKCU\\Software\\Brennock Music Software\\ActiveMovie\\Presets";

// The cast to unsigned char is needed because std::tolower is undefined for the negative values a
// plain char can hold.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A system with a complete installation, whose files are names in a set.
class RecordingUninstaller final : public UninstallerSystem {
 public:
  RecordingUninstaller() {
    for (const char* key : {"HKCR\\.kvi", "HKCR\\Korvane Instrument\\DefaultIcon",
                            "HKCU\\Software\\Quillfen\\KVDXI\\Settings"}) {
      registry.Add(key);
    }
    registry.Add(std::string(kUninstallKey) + "\\Korvane DXi");
    registry.Add(std::string(kPresetKey) + "\\" + setup::kSynthClassId);
    registry.Add(std::string(kPresetKey) + "\\{OTHER-SYNTH}");
    // "b.KVI" makes the run show that the pattern ignores case, and "notes.txt" that text files go
    // as well. The set itself compares exactly, so lookups must spell a path just as it is stored
    // here.
    for (const char* name : {"KVDXi.dll", "BKDXPX1.dll", "KVDXi.hlp", "KVDXi.gid", "a.kvi",
                             "b.KVI", "notes.txt"}) {
      files.insert(std::string(kFolder) + "\\" + name);
    }
  }
  // Runs for each fake, also after a run that ends early, so the early exits have to close their
  // keys too.
  ~RecordingUninstaller() override { EXPECT_TRUE(registry.open.empty()) << "a key left open"; }

  bool FileExists(const std::string& path) override { return files.count(path) != 0; }
  bool AskYes(const std::string& text, const std::string& caption) override {
    log.push_back("ask " + caption + ": " + text);
    return answerYes;
  }
  void Inform(const std::string& text, const std::string& caption) override {
    log.push_back("inform " + caption + ": " + text);
  }
  std::string WindowsFolder() override { return "C:\\WINDOWS"; }
  KeyHandle OpenKey(KeyHandle parent, const std::string& name) override {
    return registry.Open(parent, name);
  }
  void CloseKey(KeyHandle key) override { registry.Close(key); }
  bool DeleteKeyTree(KeyHandle parent, const std::string& name) override {
    log.push_back("delete key " + registry.Path(parent) + "\\" + name);
    return registry.DeleteTree(parent, name);
  }
  std::vector<std::string> MatchingFiles(const std::string& folder,
                                         const std::string& pattern) override {
    // The system's patterns match without regard to case; "." and ".." come
    // with every folder listing.
    std::vector<std::string> names = {".", ".."};
    // Drops the leading star, so "*.kvi" leaves ".kvi". The pattern must not be empty, or substr
    // throws.
    const std::string tail = pattern.substr(1);  // ".kvi"
    for (const std::string& path : files) {
      // The length check has to come before the subtraction below: for a path shorter than the
      // tail the unsigned difference would wrap and substr would throw.
      if (path.rfind(folder + "\\", 0) != 0 || path.size() < tail.size()) continue;
      if (Lower(path.substr(path.size() - tail.size())) == Lower(tail)) {
        // Cuts off the folder and its backslash but keeps the case, so the full path of "b.KVI" is
        // returned as "b.KVI".
        names.push_back(path.substr(folder.size() + 1));
      }
    }
    return names;
  }
  bool RemoveFile(const std::string& path) override {
    log.push_back("delete " + path);
    // A locked file stays in the set, so it also makes the later RemoveFolder fail.
    if (locked.count(path)) return false;
    return files.erase(path) == 1;
  }
  std::string ShortPath(const std::string& path) override {
    return path == kFolder ? shortForm : std::string();
  }
  bool StartProgram(const std::string& program, const std::string& parameters,
                    const std::string& workingFolder) override {
    log.push_back("start " + program + " [" + parameters + "] in " + workingFolder);
    return true;
  }
  void Wait(unsigned milliseconds) override { log.push_back("wait " + std::to_string(milliseconds)); }
  bool RemoveFolder(const std::string& path) override {
    log.push_back("remove folder " + path);
    // Succeeds only when no known file lies below the path, as Windows removes only empty folders.
    // Folders themselves are not tracked, so success changes no state.
    for (const std::string& file : files) {
      if (file.rfind(path + "\\", 0) == 0) return false;
    }
    return true;
  }

  bool answerYes = true;
  std::string shortForm = "C:\\PROGRA~1\\KORVAN~1";
  std::set<std::string> files;
  // Full paths whose deletion is refused; a path listed here must also be in `files` to act as an
  // existing file in use.
  std::set<std::string> locked;
  test::FakeSystemKeys registry;
  std::vector<std::string> log;
};

const std::string kAsk = std::string("ask Add/Remove Programs: ") + kConfirmation;
const std::string kIn = std::string(kFolder) + "\\";

// The order matters: regsvr32 has to load KVDXi.dll to unregister it, so it is started and given
// 1500 ms before that file is deleted. The folder follows its files, and then its parent is tried.
// The class id is written out, so a changed constant would break the comparison.
const std::vector<std::string> kFullRun = {
    kAsk,
    "delete key HKCR\\.kvi",
    "delete key HKCR\\Korvane Instrument",
    "delete key HKCU\\Software\\Quillfen\\KVDXI",
    "delete key " + std::string(kUninstallKey) + "\\Korvane DXi",
    "delete key " + std::string(kPresetKey) + "\\{5C1E9A40-3B2D-4F6A-9D18-2E7B4C6A0F51}",
    "delete " + kIn + "a.kvi",
    "delete " + kIn + "b.KVI",
    "delete " + kIn + "notes.txt",
    "start regsvr32.exe [/s /u C:\\PROGRA~1\\KORVAN~1\\KVDXI.DLL] in C:\\WINDOWS",
    "wait 1500",
    "delete " + kIn + "KVDXi.dll",
    "delete " + kIn + "BKDXPX1.dll",
    "delete " + kIn + "KVDXi.hlp",
    "delete " + kIn + "KVDXi.gid",
    "remove folder C:\\PROGRAM FILES\\KORVANE DXI",
    "remove folder C:\\PROGRAM FILES",
    "inform Add/Remove Programs: Korvane DXi has been removed from your system!",
};

TEST(Uninstaller, RemovesEverythingInOrder) {
  RecordingUninstaller system;
  RunUninstaller(system, kFolder);
  EXPECT_EQ(system.log, kFullRun);
  EXPECT_TRUE(system.files.empty());
  // Only the keys the installation made are gone: the host's other presets stay.
  EXPECT_EQ(system.registry.keys,
            (std::set<std::string>{"HKCU\\Software", "HKCU\\Software\\Brennock Music Software",
                                   "HKCU\\Software\\Brennock Music Software\\ActiveMovie",
                                   kPresetKey, std::string(kPresetKey) + "\\{OTHER-SYNTH}",
                                   "HKCU\\Software\\Quillfen", "HKLM\\Software",
                                   "HKLM\\Software\\Microsoft", "HKLM\\Software\\Microsoft\\Windows",
                                   "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion",
                                   kUninstallKey}));
}

TEST(Uninstaller, EndsSilentlyWithoutThePlugInOrAFolder) {
  struct Case {
    const char* what;
    std::string folder;
    bool pluginThere;
  };
  // The long folder has 3 + 250 = 253 characters; "\KVDXi.dll" adds 10 and makes 263, more than
  // the 259 a classic Windows path can hold.
  const Case cases[] = {
      {"no command line: would work on the drive's root", "", true},
      {"no plug-in in the folder", "C:\\ELSEWHERE", false},
      {"folder too long for its files", "C:\\" + std::string(250, 'X'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingUninstaller system;
    // With the plug-in in place, its absence cannot be what ends the run, so the empty or overlong
    // folder has to be.
    if (c.pluginThere) system.files.insert(c.folder + "\\KVDXi.dll");
    system.files.insert(c.folder + "\\notes.txt");
    // Copied after the inserts above, so the comparison below covers the added files too.
    const auto files = system.files;
    const auto keys = system.registry.keys;
    RunUninstaller(system, c.folder);
    EXPECT_TRUE(system.log.empty());
    EXPECT_EQ(system.files, files);
    EXPECT_EQ(system.registry.keys, keys);
  }
}

TEST(Uninstaller, AnsweringNoRemovesNothing) {
  RecordingUninstaller system;
  system.answerYes = false;
  const auto files = system.files;
  const auto keys = system.registry.keys;
  RunUninstaller(system, kFolder);
  // The question comes before the first change, so a refusal leaves exactly one line.
  EXPECT_EQ(system.log, std::vector<std::string>{kAsk});
  EXPECT_EQ(system.files, files);
  EXPECT_EQ(system.registry.keys, keys);
}

// Failures never stop the removal: missing keys and levels, a user's file
// that keeps the folder, a plug-in file still in use, no short form.
TEST(Uninstaller, FailuresAreIgnoredAndTheClosingMessageShown) {
  RecordingUninstaller system;
  // Without their parent keys, the deletions under HKCU and HKLM are not even attempted. The two
  // under HKCR sit directly below a root and still appear in the log.
  system.registry.keys.clear();  // not one key left
  system.files.insert(kIn + "my song.mid");
  system.locked.insert(kIn + "KVDXi.dll");
  // A missing .gid file gets no delete line at all, unlike the locked plug-in, whose failed
  // attempt is logged.
  system.files.erase(kIn + "KVDXi.gid");
  // Without a short form there is no path for regsvr32, so both the start and the wait drop out.
  system.shortForm.clear();
  RunUninstaller(system, kFolder);
  const std::vector<std::string> expected = {
      kAsk,
      "delete key HKCR\\.kvi",
      "delete key HKCR\\Korvane Instrument",
      "delete " + kIn + "a.kvi",
      "delete " + kIn + "b.KVI",
      "delete " + kIn + "notes.txt",
      "delete " + kIn + "KVDXi.dll",
      "delete " + kIn + "BKDXPX1.dll",
      "delete " + kIn + "KVDXi.hlp",
      "remove folder C:\\PROGRAM FILES\\KORVANE DXI",
      "remove folder C:\\PROGRAM FILES",
      kFullRun.back(),
  };
  EXPECT_EQ(system.log, expected);
  // The song matches none of the removed patterns and the plug-in is locked; either one keeps the
  // folder, yet the parent folder is still tried.
  EXPECT_EQ(system.files, (std::set<std::string>{kIn + "KVDXi.dll", kIn + "my song.mid"}));
}

TEST(Uninstaller, AFolderEndingInABackslashIsRemovedTwice) {
  RecordingUninstaller system;
  const std::string folder = std::string(kFolder) + "\\";
  // The extra backslash is deliberate: files are looked up as folder, backslash, name, so these
  // paths contain two in a row.
  for (const char* name : {"KVDXi.dll", "x.txt"}) system.files.insert(folder + "\\" + name);
  RunUninstaller(system, folder);
  // Guards the indexes below, where a shorter log would make the unsigned subtraction wrap.
  ASSERT_GE(system.log.size(), 3u);
  EXPECT_EQ(system.log[system.log.size() - 3], "remove folder " + folder);
  // The parent is found by cutting at the last backslash, which here removes only the trailing
  // one. The second attempt therefore names the same folder, and "C:\PROGRAM FILES" is not tried.
  EXPECT_EQ(system.log[system.log.size() - 2], "remove folder " + std::string(kFolder));
}

TEST(Uninstaller, InstallationFolderIsTheRestOfTheCommandLine) {
  struct Case {
    const char* commandLine;
    const char* folder;
  };
  // The program name ends at its closing quote or, unquoted, at the first blank. Blanks and tabs
  // after it are skipped and the rest is kept as it is, inner and trailing blanks included. An
  // unclosed quote takes in the whole line and leaves no folder.
  const Case cases[] = {
      {"C:\\WINDOWS\\KVDXIRMV.EXE C:\\PROGRAM FILES\\KORVANE DXI", "C:\\PROGRAM FILES\\KORVANE DXI"},
      {"\"C:\\My Windows\\kvdxirmv.exe\" D:\\Synth  Folder ", "D:\\Synth  Folder "},
      {"kvdxirmv.exe\t  C:\\X", "C:\\X"},
      {"C:\\WINDOWS\\KVDXIRMV.EXE", ""},
      {"C:\\WINDOWS\\KVDXIRMV.EXE   ", ""},
      {"\"unclosed quote C:\\X", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    EXPECT_EQ(InstallationFolder(c.commandLine), c.folder);
  }
}

}  // namespace
}  // namespace kv::remove
