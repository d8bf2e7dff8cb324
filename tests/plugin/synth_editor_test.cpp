// SynthEditor as the host's page: counting, attaching, the state flag, the
// window through a stand-in window system, refresh, the parameter copy's pull
// and push, and the stored settings.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "engine/patch.h"
#include "platform/registry.h"
#include "plugin/editor_settings.h"
#include "plugin/synth.h"
#include "plugin/synth_editor.h"

namespace kv {
namespace {

// Drives the editor page through its host-facing calls, then the parameter copy, then the stored
// settings. The page tests attach real Synth objects and read back their reference counts, state
// flag and patch bytes, while FakeWindows stands in for window creation and logs the order of
// calls. The settings tests work on the shared value behind Settings() and on one registry key, so
// SettingsStore deletes that key before and after each test. OwnedSynth holds one reference for
// its scope, which is why an attached Synth counts 2.
struct OwnedSynth {
  Synth* synth = Synth::Create();
  OwnedSynth() { synth->AddRef(); }
  ~OwnedSynth() { synth->Release(); }
  OwnedSynth(const OwnedSynth&) = delete;
  OwnedSynth& operator=(const OwnedSynth&) = delete;
  uint8_t Byte(int index) const { return synth->engine.GetByte(index); }
  void SetByte(int index, uint8_t value) { synth->engine.SetByte(index, value); }
};

// A window system that hands out made-up handles and records what it is asked.
struct FakeWindows {
  // Static members outlive a test, so a test that relies on them resets both first.
  static inline std::vector<std::string> calls;
  static inline bool fail = false;
  static HWND Create(SynthEditor&, HWND parent) {
    // Logged before the outcome is decided, so a refused creation shows up in the list too.
    calls.push_back("create");
    // The handle is the parent's value plus one, 0x1000 giving 0x1001: non-null and different from
    // the parent.
    return fail ? nullptr : reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(parent) + 1);
  }
  static BOOL Destroy(HWND) {
    calls.push_back("destroy");
    return 1;
  }
  static constexpr EditorWindowSystem kSystem = {Create, Destroy};
};

HWND Parent() { return reinterpret_cast<HWND>(uintptr_t{0x1000}); }

TEST(SynthEditorPage, CountsAndAnswersOnlyThePageIdentifiers) {
  SynthEditor* page = SynthEditor::Create(nullptr);
  ASSERT_NE(page, nullptr);
  // Starts non-null, so the null check after the refused query proves that the page cleared it.
  void* object = &object;
  EXPECT_EQ(page->QueryInterface(IID_ISynthParameters, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  for (const IID* iid : {&IID_IUnknown, &IID_IHostPropertyPage, &IID_IHostPropertyPage2}) {
    ASSERT_EQ(page->QueryInterface(*iid, &object), S_OK);
    EXPECT_EQ(object, static_cast<IHostPropertyPage*>(page));
  }
  // The page is created at count 0 and the three successful queries raise it to 3, so this AddRef
  // answers 4 and the loop then sees 3, 2 and 1.
  EXPECT_EQ(page->AddRef(), 4u);
  for (ULONG left = 3; left > 0; --left) EXPECT_EQ(page->Release(), left);
  EXPECT_EQ(page->Release(), 0u);  // freed
}

TEST(SynthEditorPage, AttachHoldsOneReferenceAndTheFlagFollowsActivation) {
  SynthEditor* page = SynthEditor::Create(nullptr);
  page->AddRef();
  OwnedSynth first, second;
  EXPECT_EQ(page->AttachSynth(nullptr), 0);
  EXPECT_EQ(page->AttachSynth(first.synth->Identity()), 1);
  EXPECT_EQ(page->AttachSynth(nullptr), 0);  // keeps the first
  EXPECT_EQ(first.synth->references, 2u);
  EXPECT_EQ(page->AttachSynth(second.synth->Identity()), 1);
  // Attaching another Synth gives up the reference on the first, which drops from 2 to the one its
  // OwnedSynth holds.
  EXPECT_EQ(first.synth->references, 1u);
  EXPECT_EQ(second.synth->references, 2u);

  // No window: creation fails, the page stays usable, refresh touches nothing.
  second.SetByte(MeterLeft, 5);
  EXPECT_EQ(page->CreateEditorWindow(Parent()), nullptr);
  EXPECT_EQ(page->Activate(), 1);
  EXPECT_EQ(second.synth->stateFlag, 1);
  EXPECT_EQ(second.Byte(MeterLeft), 5);
  EXPECT_EQ(page->Unused5(1, 2, 3, 4), 0);
  // Joining the answers with & needs the low bit set in each of them, and unlike && it makes all
  // three calls even if one answers 0.
  EXPECT_EQ(page->Unused8(0) & page->Unused9() & page->Unused11(0), 1);
  EXPECT_EQ(page->Deactivate(), 1);
  EXPECT_EQ(second.synth->stateFlag, 0);
  // Deactivation clears the flag but keeps the attachment; the page's reference goes with
  // DetachSynth below.
  EXPECT_EQ(second.synth->references, 2u);
  EXPECT_EQ(page->DestroyEditorWindow(), 0);
  EXPECT_EQ(page->DetachSynth(), 1);
  EXPECT_EQ(second.synth->references, 1u);
  // Without a Synth, activation has nothing to flag and still succeeds.
  EXPECT_EQ(page->Activate() & page->Deactivate() & page->RefreshFromSynth(), 1);
  EXPECT_EQ(page->Release(), 0u);
}

TEST(SynthEditorPage, WindowCreatedDestroyedAndRefreshedThroughItsSystem) {
  FakeWindows::calls.clear();
  FakeWindows::fail = false;
  SynthEditor* page = SynthEditor::Create(&FakeWindows::kSystem);
  page->AddRef();
  OwnedSynth synth;
  ASSERT_EQ(page->AttachSynth(synth.synth->Identity()), 1);
  synth.SetByte(MeterLeft, 6);
  synth.SetByte(MeterRight, 9);
  synth.SetByte(FilterCutoff, 17);
  EXPECT_EQ(page->RefreshFromSynth(), 1);  // before the window: meters untouched
  EXPECT_EQ(synth.Byte(MeterLeft), 6);
  EXPECT_NE(page->copy()[FilterCutoff], 17);

  const HWND window = page->CreateEditorWindow(Parent());
  EXPECT_NE(window, nullptr);
  EXPECT_EQ(page->window(), window);
  // With a window open the same call pulls the patch into the copy, cutoff 17 included, and resets
  // both meters in the Synth, 6 and 9 becoming 0.
  EXPECT_EQ(page->RefreshFromSynth(), 1);
  EXPECT_EQ(synth.Byte(MeterLeft), 0);
  EXPECT_EQ(synth.Byte(MeterRight), 0);
  EXPECT_EQ(page->copy()[FilterCutoff], 17);
  EXPECT_NE(page->DestroyEditorWindow(), 0);
  EXPECT_EQ(page->window(), nullptr);
  EXPECT_EQ(page->DestroyEditorWindow(), 0);  // nothing left to destroy

  // A failed creation leaves no window; a page released with its window
  // open destroys it first.
  FakeWindows::fail = true;
  EXPECT_EQ(page->CreateEditorWindow(Parent()), nullptr);
  FakeWindows::fail = false;
  EXPECT_NE(page->CreateEditorWindow(Parent()), nullptr);
  // Detaching leaves the window open, so it is the final Release that has to destroy it.
  page->DetachSynth();
  EXPECT_EQ(page->Release(), 0u);
  // The third "create" is the successful one after the refusal. DestroyEditorWindow without a
  // window adds no entry, and the last "destroy" comes from Release.
  const std::vector<std::string> expected = {"create", "destroy", "create", "create", "destroy"};
  EXPECT_EQ(FakeWindows::calls, expected);
}

// Pull reads bytes 0..56 (zero-extended, MasterTune and Voices by their own
// pairs); push writes them back and never touches the meters or the wheel's
// target.
TEST(ParameterCopy, PullAndPushCoverTheEditedBytesOnly) {
  OwnedSynth synth;
  ISynthParameters* parameters = synth.synth;
  // Starting at 150 keeps the values above 127, so a sign-extending read would show: 150 would
  // come back as -106. The highest, 150 + 59 = 209, still fits a byte.
  for (int byte = 0; byte < kPatchSize; ++byte) synth.SetByte(byte, static_cast<uint8_t>(150 + byte));
  ParameterCopy copy{};
  PullParameters(parameters, copy);
  for (int byte = 0; byte < kEditedBytes; ++byte) EXPECT_EQ(copy[byte], 150 + byte) << byte;
  EXPECT_EQ(copy[MasterTune], 150 + MasterTune);
  EXPECT_EQ(copy[Voices], 150 + Voices);

  // Byte 5 is pushed as 0x105 and stored as 5. That differs from the 155 it held before, so a byte
  // left out of the push would be noticed.
  for (int byte = 0; byte < kEditedBytes; ++byte) copy[byte] = 0x100 + byte;  // low byte stored
  PushParameters(parameters, copy);
  for (int byte = 0; byte < kEditedBytes; ++byte) EXPECT_EQ(synth.Byte(byte), byte) << byte;
  EXPECT_EQ(synth.Byte(MeterLeft), 150 + MeterLeft);
  EXPECT_EQ(synth.Byte(MeterRight), 150 + MeterRight);
  EXPECT_EQ(synth.Byte(ModWheelTarget), 150 + ModWheelTarget);
}

// --- Settings ---------------------------------------------------------------------------

TEST(EditorSettings, KeyIsNamedAfterTheModuleFile) {
  struct Case {
    const char* path;
    const char* key;
  };
  const Case cases[] = {
      {"C:\\Program Files\\Korvane\\KVDXi.dll", "Software\\Quillfen\\KVDXi\\Settings"},
      {"/usr/lib/kvdxi/KVDXi.so", "Software\\Quillfen\\KVDXi\\Settings"},
      {"D:\\plugins\\Other.Name.dll", "Software\\Quillfen\\Other.Name\\Settings"},
      {"", "Software\\Quillfen\\KVDXi\\Settings"},
  };
  // The key takes the file name without its folder and without what follows the last dot, so
  // Other.Name.dll gives Other.Name. Both slash and backslash end a folder.
  for (const Case& c : cases) EXPECT_EQ(SettingsKeyPath(c.path), c.key) << c.path;
}

class SettingsStore : public testing::Test {
 protected:
  void SetUp() override {
#if !defined(_WIN32)
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array. The
    // variable is set before the key is deleted, so that the registry calls run with the temporary
    // folder in force.
    char pattern[] = "/tmp/kvdxi-settings-XXXXXX";
    folder_ = mkdtemp(pattern);
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
#endif
    DeleteRegistryKey(RegistryHive::CurrentUser, kKey);
  }
  void TearDown() override {
    // The key goes first, while XDG_CONFIG_HOME still names the temporary folder.
    DeleteRegistryKey(RegistryHive::CurrentUser, kKey);
#if !defined(_WIN32)
    unsetenv("XDG_CONFIG_HOME");
    std::string command = "rm -rf '" + folder_ + "'";
    EXPECT_EQ(system(command.c_str()), 0);
#endif
  }
  // The module of this test program is not a loaded plug-in module, so the
  // settings fall back to the plug-in's own name.
  static constexpr const char* kKey = "Software\\Quillfen\\KVDXi\\Settings";
  std::string folder_;
};

TEST_F(SettingsStore, DefaultsWithoutAKeyThenWrittenBack) {
  // Values unlike the defaults show that LoadSettings overwrites all three fields when the key is
  // absent, rather than keeping what was in memory.
  Settings() = EditorSettings{"stale", 7, 7};
  LoadSettings();
  EXPECT_EQ(Settings().instrumentsFolder, "");
  EXPECT_EQ(Settings().eulaUnderstood, 0u);
  EXPECT_EQ(Settings().showGettingStarted, 1u);
  EXPECT_TRUE(RegistryKey::Open(RegistryHive::CurrentUser, kKey).has_value());  // created

  Settings() = EditorSettings{"D:\\Sounds", 1, 0};
  SaveSettings();
  const auto key = RegistryKey::Open(RegistryHive::CurrentUser, kKey);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->GetString("Instruments Folder"), "D:\\Sounds");
  EXPECT_EQ(key->GetDword("EULA Understood"), 1u);
  EXPECT_EQ(key->GetDword("Show Getting Started"), 0u);
  // Clears the values in memory, so what the next load returns must come from the key.
  Settings() = EditorSettings{};
  LoadSettings();
  EXPECT_EQ(Settings().instrumentsFolder, "D:\\Sounds");
  EXPECT_EQ(Settings().eulaUnderstood, 1u);
  EXPECT_EQ(Settings().showGettingStarted, 0u);
}

TEST_F(SettingsStore, ValuesOfTheOtherTypeAreReadAsTheirRawContent) {
  const auto key = RegistryKey::Create(RegistryHive::CurrentUser, kKey);
  ASSERT_TRUE(key.has_value());
  // Stored low byte first, the number is the bytes 41 42 43 00, which read as text are the three
  // letters and a terminator.
  key->SetDword("Instruments Folder", 0x00434241);  // "ABC"
  // The text is the byte 01 followed by its terminator, which read as a number gives 1.
  key->SetString("EULA Understood", "\x01");
  key->SetString("Show Getting Started", "");
  LoadSettings();
  EXPECT_EQ(Settings().instrumentsFolder, "ABC");
  EXPECT_EQ(Settings().eulaUnderstood, 1u);
  EXPECT_EQ(Settings().showGettingStarted, 0u);
}

}  // namespace
}  // namespace kv
