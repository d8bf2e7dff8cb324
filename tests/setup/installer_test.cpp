// The installer's main sequence against a recording fake of the system: the
// order of its steps, where each failure ends it and with which message, the
// registry entries it makes, and the factory records it writes.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "instruments/factory_bank.h"
#include "setup/installer.h"
#include "support/fake_system_keys.h"

namespace kv::setup {
namespace {

// Drives RunInstaller through a fake whose public fields decide what each call answers, so a test
// sets up one failure by changing a field before the run. The steps land in a log that is compared
// with kFullRun, either whole, cut after the failing step, or with single steps taken out.
// Registry contents are kept in a separate fake and checked there. Preset records are counted and
// stored but not logged, so their number has to be checked through binaryValues.
const char* const kUninstallKey =
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char* const kPresetKey = "HKCU\\Software\\Brennock Music Software\\ActiveMovie\\Presets";
const std::string kSynthPresets = std::string(kPresetKey) + "\\" + kSynthClassId;

// Answers like a system on which everything works, unless a test says
// otherwise; writes down every step that reaches the outside.
class RecordingInstaller final : public InstallerSystem {
 public:
  // These two keys stand for what Windows and the host have already made. The installer does not
  // create them itself: without one, the step that needs it is skipped.
  RecordingInstaller() {
    registry.Add(kUninstallKey);
    registry.Add(kPresetKey);
  }
  // Also checks the runs that stop half way, where a key opened before the failure must still be
  // closed.
  ~RecordingInstaller() override { EXPECT_TRUE(registry.open.empty()) << "a key left open"; }

  bool AcceptLicence() override {
    log.push_back("licence");
    return acceptLicence;
  }
  std::optional<std::string> ChooseDestination() override {
    log.push_back("destination");
    return destination;
  }
  // Leaves no log line, so a failure here shows the same two steps as a refused destination.
  std::optional<std::string> WindowsFolder() override { return windows; }
  FolderResult CreateFolder(const std::string& path) override {
    log.push_back("create folder " + path);
    return folderResult;
  }
  std::string ShortPath(const std::string& path) override {
    log.push_back("short form of " + path);
    return shortForm;
  }
  WriteResult WriteFile(const std::string& path, EmbeddedFile file) override {
    // The enum value is logged next to the path, so a file written with the wrong content fails
    // the comparison even if its name is right.
    log.push_back("write " + path + " from " + std::to_string(static_cast<int>(file)));
    // Results are looked up by exact path, case included; a path without an entry counts as
    // written.
    const auto result = writeResults.find(path);
    return result == writeResults.end() ? WriteResult::Written : result->second;
  }
  bool StartProgram(const std::string& program, const std::string& parameters,
                    const std::string& workingFolder) override {
    log.push_back("start " + program + " [" + parameters + "] in " + workingFolder);
    return startWorks;
  }
  KeyHandle OpenKey(KeyHandle parent, const std::string& name) override {
    return registry.Open(parent, name);
  }
  void CloseKey(KeyHandle key) override { registry.Close(key); }
  bool KeyExists(KeyHandle parent, const std::string& name) override {
    // Asks by full path without opening anything, so there is no handle to close.
    return registry.Has(registry.Path(parent) + "\\" + name);
  }
  KeyHandle CreateKey(KeyHandle parent, const std::string& name) override {
    return registry.Create(parent, name);
  }
  bool SetString(KeyHandle key, const std::string& name, const std::string& text) override {
    // Logged before the value is stored, so an attempt that the registry refuses would still
    // appear.
    log.push_back("set " + registry.Path(key) + " [" + name + "] = " + text);
    // Stores the characters only, without a terminating zero.
    return registry.Set(key, name, {text.begin(), text.end()});
  }
  bool SetBinary(KeyHandle key, const std::string& name, const uint8_t* data,
                 size_t size) override {
    // Counts attempts, not successes, which lets a test tell a refused value from one that was
    // never tried.
    ++binaryValues;
    return registry.Set(key, name, {data, data + size});
  }
  void Message(const std::string& text, const std::string& caption) override {
    log.push_back("message " + caption + ": " + text);
  }

  bool acceptLicence = true;
  std::optional<std::string> destination = "c:\\program files\\Korvane DXi";
  std::optional<std::string> windows = "C:\\WINDOWS";
  FolderResult folderResult = FolderResult::Created;
  std::string shortForm = "C:\\PROGRA~1\\KORVAN~1";
  std::map<std::string, WriteResult> writeResults;
  bool startWorks = true;
  int binaryValues = 0;

  test::FakeSystemKeys registry;
  std::vector<std::string> log;
};

// Other tests pick steps by index, 0 for the licence up to 14 for the closing message, so adding
// or moving a step means correcting their numbers. The files are written before regsvr32 starts,
// because it has to load the plug-in. It gets the short path, which has no blanks that would split
// the unquoted parameter.
const std::vector<std::string> kFullRun = {
    "licence",
    "destination",
    "create folder c:\\program files\\Korvane DXi",
    "short form of c:\\program files\\Korvane DXi",
    "write c:\\program files\\Korvane DXi\\BKDXPX1.dll from 131",
    "write c:\\program files\\Korvane DXi\\KVDXi.dll from 132",
    "write c:\\program files\\Korvane DXi\\KVDXi.hlp from 133",
    "start regsvr32.exe [/s C:\\PROGRA~1\\KORVAN~1\\KVDXI.DLL] in C:\\WINDOWS",
    "write C:\\WINDOWS\\kvdxirmv.exe from 130",
    "set " + std::string(kUninstallKey) + "\\Korvane DXi [DisplayName] = Korvane DXi",
    "set " + std::string(kUninstallKey) +
        "\\Korvane DXi [UninstallString] = C:\\WINDOWS\\KVDXIRMV.EXE C:\\PROGRAM FILES\\KORVANE DXI",
    "set HKCR\\.kvi [] = Korvane Instrument",
    "set HKCR\\Korvane Instrument [] = Korvane Instrument",
    "set HKCR\\Korvane Instrument\\DefaultIcon [] = C:\\PROGRA~1\\KORVAN~1\\KVDXi.dll,1",
    "message Korvane DXi INSTALLER: Installation completed, no restart required.",
};

// The first `count` steps of the full run.
std::vector<std::string> FirstSteps(size_t count) {
  // `count` must not exceed the 15 steps of kFullRun; a larger one would run past its end.
  return {kFullRun.begin(), kFullRun.begin() + static_cast<std::ptrdiff_t>(count)};
}

TEST(Installer, FullRunInOrderWithEveryFactoryRecord) {
  RecordingInstaller system;
  RunInstaller(system);
  EXPECT_EQ(system.log, kFullRun);

  // 95 binary values of 84 bytes, each named and equal to the bank's record.
  EXPECT_EQ(system.binaryValues, FactoryBank::kCount);
  // The index operator adds an empty entry if nothing was stored, so a missing key shows up as a
  // size of 0 in the next check.
  const auto& presets = system.registry.values[kSynthPresets];
  // Values are stored by name, so two records sharing a name would overwrite each other and leave
  // fewer than 95.
  ASSERT_EQ(presets.size(), static_cast<size_t>(FactoryBank::kCount));
  for (int program = 0; program < FactoryBank::kCount; ++program) {
    SCOPED_TRACE(FactoryBank::Name(program));
    const auto value = presets.find(FactoryBank::Name(program));
    // Has to be an ASSERT, because the lines below dereference the iterator.
    ASSERT_NE(value, presets.end());
    ASSERT_EQ(value->second.size(), 84u);
    EXPECT_EQ(std::memcmp(value->second.data(), &FactoryBank::Record(program), 84), 0);
  }
}

TEST(Installer, AnExistingDestinationFolderIsUsed) {
  RecordingInstaller system;
  // A second installation into the same folder takes this path, and it must not differ from the
  // first in any step.
  system.folderResult = FolderResult::AlreadyExists;
  RunInstaller(system);
  EXPECT_EQ(system.log, kFullRun);
}

// Each failure ends the run where it happens, with its message or none, and
// nothing after it is done.
TEST(Installer, FailuresEndTheRunWhereTheyHappen) {
  const std::string dest = "c:\\program files\\Korvane DXi";
  struct Case {
    const char* what;
    // A plain function pointer accepts only lambdas without captures, which is why the cases write
    // their paths out in full.
    void (*arrange)(RecordingInstaller&);
    // Counts the failing step too if it is logged: a proxy that cannot be written gives 5, with
    // its own write line as the fifth.
    size_t stepsDone;
    const char* message;  // the last step, or nullptr for a silent end
  };
  // The long destination has 248 characters and "\BKDXPX1.dll" adds 12; the long Windows folder
  // has 247 and "\kvdxirmv.exe" adds 13. Both reach 260, one more than allowed, and both are
  // refused before a folder is created.
  const Case cases[] = {
      {"licence refused", [](RecordingInstaller& s) { s.acceptLicence = false; }, 1, nullptr},
      {"destination aborted", [](RecordingInstaller& s) { s.destination.reset(); }, 2, nullptr},
      {"empty destination", [](RecordingInstaller& s) { s.destination = ""; }, 2, nullptr},
      {"destination too long for its files",
       [](RecordingInstaller& s) { s.destination = "c:\\" + std::string(245, 'x'); }, 2, nullptr},
      {"no Windows folder", [](RecordingInstaller& s) { s.windows.reset(); }, 2, nullptr},
      {"Windows folder too long for the uninstaller's path",
       [](RecordingInstaller& s) { s.windows = "C:\\" + std::string(244, 'W'); }, 2, nullptr},
      {"parent folder missing",
       [](RecordingInstaller& s) { s.folderResult = FolderResult::Failed; }, 3, nullptr},
      {"proxy cannot be created",
       [](RecordingInstaller& s) {
         // A file that cannot be created ends the run silently, whereas a full disk or another
         // write error brings a message.
         s.writeResults["c:\\program files\\Korvane DXi\\BKDXPX1.dll"] = WriteResult::CannotCreate;
       },
       5, nullptr},
      {"disk full on the proxy",
       [](RecordingInstaller& s) {
         s.writeResults["c:\\program files\\Korvane DXi\\BKDXPX1.dll"] = WriteResult::DiskFull;
       },
       5, "message Korvane DXi INSTALLER: Installation aborted. Disk full!"},
      {"other error on the plug-in",
       [](RecordingInstaller& s) {
         s.writeResults["c:\\program files\\Korvane DXi\\KVDXi.dll"] = WriteResult::OtherError;
       },
       6, "message Korvane DXi INSTALLER: Installation aborted. File/disk error!"},
      {"disk full on the help file",
       [](RecordingInstaller& s) {
         // Two files are already written at this point. The expected log has no step that takes
         // them back.
         s.writeResults["c:\\program files\\Korvane DXi\\KVDXi.hlp"] = WriteResult::DiskFull;
       },
       7, "message Korvane DXi INSTALLER: Installation aborted. Disk full!"},
      {"registration tool does not start",
       [](RecordingInstaller& s) { s.startWorks = false; }, 8, "message SetupKVDXi: SUX"},
      {"uninstaller cannot be created",
       [](RecordingInstaller& s) {
         // The plug-in is already registered by now, but the run still ends before any registry
         // entry is made.
         s.writeResults["C:\\WINDOWS\\kvdxirmv.exe"] = WriteResult::CannotCreate;
       },
       9, nullptr},
      {"disk full on the uninstaller",
       [](RecordingInstaller& s) {
         s.writeResults["C:\\WINDOWS\\kvdxirmv.exe"] = WriteResult::DiskFull;
       },
       9, "message Korvane DXi INSTALLER: Installation aborted. Disk full!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingInstaller system;
    c.arrange(system);
    RunInstaller(system);
    std::vector<std::string> expected = FirstSteps(c.stepsDone);
    // A silent end adds nothing, so the exact comparison also proves that the completion message
    // did not appear.
    if (c.message) expected.push_back(c.message);
    EXPECT_EQ(system.log, expected);
    // The presets and the uninstall entry come after the last file, so no failure in this table
    // may leave either behind.
    EXPECT_EQ(system.binaryValues, 0);
    EXPECT_FALSE(system.registry.Has(std::string(kUninstallKey) + "\\Korvane DXi"));
  }
  EXPECT_EQ(CheckDestination(""), DestinationRefusal::Empty);
  EXPECT_EQ(CheckDestination("c:\\" + std::string(244, 'x')), std::nullopt);  // 259 with "\BKDXPX1.dll"
  // 248 + 12 = 260, one character over the longest destination accepted above.
  EXPECT_EQ(CheckDestination("c:\\" + std::string(245, 'x')), DestinationRefusal::TooLong);
}

TEST(Installer, WithoutAShortFormNoRegistrationAndNoFileType) {
  // An empty text means that the system gave no short form; one of 1024 characters is treated the
  // same way.
  for (const std::string& shortForm : {std::string(), std::string(1024, 'S')}) {
    SCOPED_TRACE(shortForm.size());
    RecordingInstaller system;
    system.shortForm = shortForm;
    RunInstaller(system);
    // Step 7, the registration, and steps 11 to 13, the file type, are left out because they need
    // the short path. The uninstall entry uses the long folder name and stays.
    const std::vector<std::string> expected = {kFullRun[0], kFullRun[1], kFullRun[2], kFullRun[3],
                                               kFullRun[4], kFullRun[5], kFullRun[6], kFullRun[8],
                                               kFullRun[9], kFullRun[10], kFullRun[14]};
    EXPECT_EQ(system.log, expected);
    EXPECT_FALSE(system.registry.Has("HKCR\\.kvi"));
    EXPECT_EQ(system.binaryValues, FactoryBank::kCount);
  }
}

// Each registry step is skipped on its own first failure; the others and the
// completion message still happen.
TEST(Installer, RegistryStepsSkipOnTheirFirstFailure) {
  auto without = [](std::vector<std::string> log, std::vector<size_t> drop) {
    // Erases from the back so that the smaller indexes stay valid, which requires `drop` in
    // ascending order. For {9, 10}, going forwards would erase step 9 and then the original step
    // 11.
    for (auto it = drop.rbegin(); it != drop.rend(); ++it) log.erase(log.begin() + *it);
    return log;
  };
  struct Case {
    const char* what;
    void (*arrange)(RecordingInstaller&);
    std::vector<size_t> missingSteps;
    int presetWrites;     // attempts
    size_t presetsStored;
  };
  const Case cases[] = {
      {"no Uninstall key", [](RecordingInstaller& s) {
         s.registry.keys.erase("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
       }, {9, 10}, 95, 95},
      {"Software\\Microsoft refuses", [](RecordingInstaller& s) {
         s.registry.refused.insert("HKLM\\Software\\Microsoft");
       }, {9, 10}, 95, 95},
      {"entry cannot be created", [](RecordingInstaller& s) {
         s.registry.refused.insert(std::string(kUninstallKey) + "\\Korvane DXi");
       }, {9, 10}, 95, 95},
      {".kvi owned by another program", [](RecordingInstaller& s) {
         // The mere existence of the key is enough, even without a value, to skip all three file
         // type entries.
         s.registry.Add("HKCR\\.kvi");
       }, {11, 12, 13}, 95, 95},
      {"file type key cannot be created", [](RecordingInstaller& s) {
         // The value of ".kvi" is set before this key is created, so step 11 remains and only 12
         // and 13 are missing.
         s.registry.refused.insert("HKCR\\Korvane Instrument");
       }, {12, 13}, 95, 95},
      {"host not installed: no preset key", [](RecordingInstaller& s) {
         // A missing host is no error: nothing is written for it, and the log is the same as in a
         // full run.
         s.registry.keys.erase(kPresetKey);
       }, {}, 0, 0},
      {"ActiveMovie refuses", [](RecordingInstaller& s) {
         s.registry.refused.insert("HKCU\\Software\\Brennock Music Software\\ActiveMovie");
       }, {}, 0, 0},
      {"synth's preset key cannot be created", [](RecordingInstaller& s) {
         s.registry.refused.insert(kSynthPresets);
       }, {}, 0, 0},
      {"a preset value fails: the rest are skipped", [](RecordingInstaller& s) {
         // Programs count from 0, so this is the fourth record: three are stored, the fourth is
         // tried and refused, and the other 91 are not attempted.
         s.registry.refusedValues.insert(kSynthPresets + ":" + FactoryBank::Name(3));
       }, {}, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingInstaller system;
    c.arrange(system);
    RunInstaller(system);
    EXPECT_EQ(system.log, without(kFullRun, c.missingSteps));
    EXPECT_EQ(system.binaryValues, c.presetWrites);
    EXPECT_EQ(system.registry.values[kSynthPresets].size(), c.presetsStored);
  }
  // An owned ".kvi" keeps its value and no "Korvane Instrument" appears.
  RecordingInstaller system;
  system.registry.Add("HKCR\\.kvi");
  // The empty name is the key's default value, the same one the installer would set to its own
  // file type.
  system.registry.values["HKCR\\.kvi"][""] = {'O', 't', 'h', 'e', 'r'};
  RunInstaller(system);
  EXPECT_EQ(system.registry.Text("HKCR\\.kvi", ""), "Other");
  EXPECT_FALSE(system.registry.Has("HKCR\\Korvane Instrument"));
}

TEST(Installer, UninstallCommandIsUpperCaseAndUnquoted) {
  // The folder contains blanks but gets no quotes. This works because the uninstaller takes
  // everything after its own program name as the folder.
  EXPECT_EQ(UninstallCommand("C:\\WINDOWS", "c:\\program files\\Korvane DXi"),
            "C:\\WINDOWS\\KVDXIRMV.EXE C:\\PROGRAM FILES\\KORVANE DXI");
  EXPECT_EQ(UninstallCommand("c:\\windows", "d:\\Music\\Korvane"),
            "C:\\WINDOWS\\KVDXIRMV.EXE D:\\MUSIC\\KORVANE");
}

}  // namespace
}  // namespace kv::setup
