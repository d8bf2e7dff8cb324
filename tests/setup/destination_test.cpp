// The destination dialog's rules: the folder list's names, the opening
// proposal, and the proposals after choosing a drive, selecting a folder and
// entering one.
#include <gtest/gtest.h>

#include "setup/destination.h"

namespace kv::setup {
namespace {

TEST(DestinationRules, FolderListShowsFoldersInUpperCaseWithoutTheCurrentOne) {
  const std::vector<FolderEntry> entries = {
      {".", true},           {"..", true},         {"Program Files", true}, {"readme.txt", false},
      {"windows", true},     {"Mixed Ümlaut", true}, {"music.kvi", false},
  };
  EXPECT_EQ(FolderListNames(entries),
            (std::vector<std::string>{"..", "PROGRAM FILES", "WINDOWS", "MIXED ÜMLAUT"}));
  EXPECT_TRUE(FolderListNames({{"a.txt", false}}).empty());
}

TEST(DestinationRules, OpeningSelectsTheFirstProgramFilesFolder) {
  struct Case {
    std::vector<std::string> names;
    std::optional<std::string> selected;
  };
  const Case cases[] = {
      {{"PROGRAM FILES (X86)", "PROGRAM FILES", "WINDOWS"}, "PROGRAM FILES"},
      {{"WINDOWS", "program files old"}, "program files old"},
      {{"USERS", "WINDOWS", "PROGRAMS"}, std::nullopt},  // the path edit stays empty
      {{"MY PROGRAM FILES"}, std::nullopt},                 // only a name that begins with it
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.names));
    EXPECT_EQ(OpeningSelection(c.names), c.selected);
  }
  EXPECT_STREQ(kOpeningProposal, "c:\\program files\\Korvane DXi");
}

// Choosing drive d proposes d:\Korvane; selecting WINDOWS proposes
// d:\WINDOWS\Korvane DXi; entering it proposes the same and moves there.
TEST(DestinationRules, DriveSelectAndEnterWalkTheFolders) {
  DestinationState state;
  EXPECT_EQ(state.currentFolder, "c:\\");
  EXPECT_EQ(state.currentDrive, "[-c-]");

  EXPECT_EQ(ChooseDrive(state, "[-d-]"), "d:\\Korvane");
  EXPECT_EQ(state.currentFolder, "d:\\");
  EXPECT_EQ(state.currentDrive, "[-d-]");
  EXPECT_EQ(SelectFolder(state, "WINDOWS"), "d:\\WINDOWS\\Korvane DXi");
  EXPECT_EQ(EnterFolder(state, "WINDOWS"), "d:\\WINDOWS\\Korvane DXi");
  EXPECT_EQ(state.currentFolder, "d:\\WINDOWS\\");
  EXPECT_EQ(EnterFolder(state, "SYSTEM32"), "d:\\WINDOWS\\SYSTEM32\\Korvane DXi");

  // ".." is nothing to select; entering it goes up one level at a time.
  EXPECT_EQ(SelectFolder(state, ".."), std::nullopt);
  EXPECT_EQ(EnterFolder(state, ".."), "d:\\WINDOWS\\Korvane DXi");
  EXPECT_EQ(state.currentFolder, "d:\\WINDOWS\\");
  EXPECT_EQ(EnterFolder(state, ".."), "d:\\Korvane DXi");
  EXPECT_EQ(state.currentFolder, "d:\\");
  // A root has nothing above it.
  EXPECT_EQ(EnterFolder(state, ".."), "d:\\Korvane DXi");
  EXPECT_EQ(state.currentFolder, "d:\\");
}

TEST(DestinationRules, ADriveTextTooShortChangesNothing) {
  DestinationState state;
  for (const char* text : {"", "[", "[-"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ChooseDrive(state, text), std::nullopt);
    EXPECT_EQ(state.currentFolder, "c:\\");
    EXPECT_EQ(state.currentDrive, "[-c-]");
  }
}

}  // namespace
}  // namespace kv::setup
