// The editor's stored settings in the current user's registry.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "editor/settings.h"
#include "editor/editor.h"
#include "editor_fakes.h"
#include "platform/registry.h"

namespace kv::editor {
namespace {

namespace fs = std::filesystem;

// A private registry folder (the file-backed registry) and its own application
// name, so the tests touch no user's settings.
class SettingsTest : public testing::Test {
 protected:
  static constexpr const char* kApplication = "KVDXiEditorTest";

  // Outside Windows the folder is emptied and the environment variable set before the registry is
  // first touched, so the file-backed registry lands there. The key is then deleted as well, which
  // on Windows clears what an interrupted run left behind.
  void SetUp() override {
#ifndef _WIN32
    folder_ = fs::temp_directory_path() / "kv_editor_settings_test";
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
#endif
    DeleteRegistryKey(RegistryHive::CurrentUser, SettingsKeyPath(kApplication));
  }
  void TearDown() override {
    // The key is deleted while the variable still points to the private folder; after unsetting
    // it, the same call would go to the user's own registry folder.
    DeleteRegistryKey(RegistryHive::CurrentUser, SettingsKeyPath(kApplication));
#ifndef _WIN32
    unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(folder_);
#endif
  }
  // Opens the key afresh on each call and gives nullopt when it does not exist, so the tests see
  // what is stored and not what is in memory.
  std::optional<RegistryKey> Key() {
    return RegistryKey::Open(RegistryHive::CurrentUser, SettingsKeyPath(kApplication));
  }

  // Set and used only outside Windows.
  fs::path folder_;
};

TEST_F(SettingsTest, KeyPathIsUnderTheMakerAndApplication) {
  EXPECT_EQ(SettingsKeyPath(), "Software\\Quillfen\\KVDXi\\Settings");
}

TEST_F(SettingsTest, MissingKeyGivesTheDefaultsAndIsCreated) {
  // None of these values is a default, so loading must replace all three and not merely leave them
  // alone.
  Settings() = {"stale", 7, 7};
  LoadSettings(kApplication);
  EXPECT_EQ(Settings().instrumentsFolder, "");
  EXPECT_EQ(Settings().eulaUnderstood, 0u);
  EXPECT_EQ(Settings().showGettingStarted, 1u);
  EXPECT_TRUE(Key().has_value());
}

TEST_F(SettingsTest, RoundTripAndUnchangedWriteBack) {
  Settings() = {"/home/me/Sounds", 1, 0};
  SaveSettings(kApplication);
  auto key = Key();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->GetString("Instruments Folder"), "/home/me/Sounds");
  EXPECT_EQ(key->GetDword("EULA Understood"), 1u);
  EXPECT_EQ(key->GetDword("Show Getting Started"), 0u);

  // The memory is reset between saving and loading, so the values below can come only from the
  // registry.
  Settings() = {};
  LoadSettings(kApplication);
  EXPECT_EQ(Settings().instrumentsFolder, "/home/me/Sounds");
  EXPECT_EQ(Settings().eulaUnderstood, 1u);
  EXPECT_EQ(Settings().showGettingStarted, 0u);
  // A module that opens no editor writes back what it read.
  SaveSettings(kApplication);
  EXPECT_EQ(Key()->GetString("Instruments Folder"), "/home/me/Sounds");
  EXPECT_EQ(Key()->GetDword("Show Getting Started"), 0u);
}

// The defaults ask for the help on the first start. Initialising the editor opens it and changes
// both flags in memory; only the save stores them, and the second start then reads 0 and stays
// quiet.
TEST_F(SettingsTest, FirstStartOpensTheHelpOnceAndStoresTheFlags) {
  LoadSettings(kApplication);
  test::RecordingServices first;
  EditorState firstState;
  // No Synth is attached, so initialising must also work with a null one.
  InitialiseEditor(firstState, {first, nullptr});
  EXPECT_EQ(first.log, (std::vector<std::string>{"help"}));
  SaveSettings(kApplication);
  EXPECT_EQ(Key()->GetDword("Show Getting Started"), 0u);
  EXPECT_EQ(Key()->GetDword("EULA Understood"), 1u);

  LoadSettings(kApplication);  // the host's next start
  test::RecordingServices services;
  EditorState state;
  InitialiseEditor(state, {services, nullptr});
  EXPECT_TRUE(services.log.empty());
}

TEST_F(SettingsTest, ValuesOfTheOtherTypeAreReadByTheirRawContent) {
  auto key = RegistryKey::Create(RegistryHive::CurrentUser, SettingsKeyPath(kApplication));
  ASSERT_TRUE(key);
  // The number is stored with its low byte first, so its four bytes read as text give three
  // letters and their own terminator.
  key->SetDword("Instruments Folder", 0x00434241);  // bytes 'A' 'B' 'C' 0
  // The stored text is shorter than a four-byte number, and the bytes it lacks count as 0, so the
  // result is 1.
  key->SetString("EULA Understood", "\x01");         // byte 1 and the terminator
  key->SetString("Show Getting Started", "");
  LoadSettings(kApplication);
  EXPECT_EQ(Settings().instrumentsFolder, "ABC");
  EXPECT_EQ(Settings().eulaUnderstood, 1u);
  EXPECT_EQ(Settings().showGettingStarted, 0u);
}

}  // namespace
}  // namespace kv::editor
