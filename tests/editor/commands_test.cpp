// The editor's commands: CLR, Shift+CLR, MOD, LOAD and SAVE, and the first
// window's settings rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "editor/editor.h"
#include "editor/settings.h"
#include "editor_fakes.h"
#include "instruments/instrument_file.h"

namespace kv::editor::test {
namespace {

using P = Param;
namespace fs = std::filesystem;

TEST(ClearCommand, GivesExactlyTheStartingSound) {
  EditorFixture f;
  for (int32_t& v : f.state.values) v = 77;
  f.synth.bytes[kv::ModWheelTarget] = 33;
  ClearCommand(f.state, f.context);
  EXPECT_EQ(f.state.values, kStartingSound);
  for (int byte = 0; byte < kParamCount; ++byte) {
    EXPECT_EQ(f.synth.bytes[byte], kStartingSound[static_cast<int>(ParamOfPatchByte(byte))]);
  }
  EXPECT_EQ(f.synth.bytes[kv::Voices], 1);
  EXPECT_EQ(f.synth.bytes[kv::Level], 63);
  EXPECT_EQ(f.synth.bytes[kv::ModWheelTarget], 0);
  // The starting sound is the new Synth's sound except Level.
  std::array<uint8_t, kPatchSize> defaults{};
  Patch::Defaults().LoadAll(defaults.data());
  for (int byte = 0; byte < kParamCount; ++byte) {
    if (byte != kv::Level) {
      EXPECT_EQ(f.synth.bytes[byte], defaults[byte]) << "byte " << byte;
    }
  }
}

TEST(ClearCommand, ShiftDrawsARandomSoundKeepingItsFixedValues) {
  bool sawOsc2On = false, sawOsc3On = false;
  for (uint32_t seed = 0; seed < 3000; seed += 1) {
    EditorFixture f;
    f.services.shift = true;
    f.services.seconds = seed * 7919u;
    f.state[P::Reserved19] = 5;
    ClearCommand(f.state, f.context);
    const EditorState& s = f.state;
    ASSERT_EQ(s[P::AutoKeyoff], 0) << seed;
    ASSERT_EQ(s[P::Level], 60) << seed;
    ASSERT_EQ(s[P::Voices], 4) << seed;
    ASSERT_EQ(s[P::Pan], 40) << seed;
    ASSERT_EQ(s[P::MasterTune], 40) << seed;
    ASSERT_EQ(s[P::Osc1Tune], 40) << seed;
    ASSERT_EQ(s[P::Osc1KbdTracking], 1) << seed;
    ASSERT_EQ(s[P::Reserved19], 5) << seed;
    ASSERT_FALSE(s[P::Osc2State] == 0 && s[P::Osc3State] != 0) << seed;
    for (P knob : {P::Osc1PulseWidth, P::AmpAttack, P::FilterCutoff, P::Distortion, P::LfoDepth}) {
      ASSERT_LE(s[knob], 79);
    }
    ASSERT_GE(s[P::EnvDestination], 1);
    ASSERT_LE(s[P::EnvDestination], 6);
    ASSERT_EQ(f.synth.bytes[kv::ModWheelTarget], 0);
    sawOsc2On |= s[P::Osc2State] == 1;
    sawOsc3On |= s[P::Osc3State] == 1;
  }
  EXPECT_TRUE(sawOsc2On && sawOsc3On);
}

TEST(ClearCommand, RandomGeneratorIsTheSameEverywhere) {
  // The classic 15-bit linear congruential sequence for seed 1.
  SoundRandom random(1);
  std::vector<int> draws;
  for (int i = 0; i < 5; ++i) draws.push_back(random.Next());
  EXPECT_EQ(draws, (std::vector<int>{41, 18467, 6334, 26500, 19169}));
  // One seed, one sound.
  EditorState a, b;
  SoundRandom ra(12345), rb(12345);
  DrawRandomSound(a, ra);
  DrawRandomSound(b, rb);
  EXPECT_EQ(a.values, b.values);
  // The first draw picks Osc1Waveform (41 mod 5 + 1), the second Osc1PulseWidth.
  EditorState c;
  SoundRandom rc(1);
  DrawRandomSound(c, rc);
  EXPECT_EQ(c[P::Osc1Waveform], 41 % 5 + 1);
  EXPECT_EQ(c[P::Osc1PulseWidth], 18467 % 80);
  EXPECT_EQ(c[P::Osc1PulseWidthMod], 6334 % 80);
  EXPECT_EQ(c[P::Osc2State], 26500 % 2);
}

TEST(ModWheelCommand, LooksUpAndWritesBackTheTarget) {
  struct Case {
    int target;
    int answer;  // -2: Escape
    int selected, after;
  };
  const Case cases[] = {
      {33, -2, 24, 33},  // "33 - Amplifier - Sustain", closed without a choice
      {64, -2, 56, 64},  // found nowhere: no selection, stays
      {70, -2, 55, 70},  // "70 - Master tune"
      {33, 1, 24, 7},    // "  7 - Level" chosen
      {7, 0, 1, 0},      // "  1 - Modulation (default)" writes 0
      {64, -1, 56, 64},  // Enter with nothing selected
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target << " answer " << c.answer);
    EditorFixture f;
    f.synth.bytes[kv::ModWheelTarget] = static_cast<uint8_t>(c.target);
    f.services.mappingAnswer = c.answer;
    ModWheelCommand(f.state, f.context);
    EXPECT_EQ(f.services.mappingSelected, c.selected);
    EXPECT_EQ(f.services.mappingPosition, (Point{100 + 406, 200 + 30}));
    EXPECT_EQ(f.synth.bytes[kv::ModWheelTarget], c.after);
    EXPECT_EQ(f.synth.CallsStartingWith("set ModWheelTarget").size(), c.selected < 56 ? 1u : 0u);
  }
  EXPECT_STREQ(kMappingItems[24].text, "33 - Amplifier - Sustain");
}

class FileCommands : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              (std::string("kv_editor_") + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_ / "D");
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string In(const std::string& name) const { return (folder_ / name).string(); }

  fs::path folder_;
};

TEST_F(FileCommands, ConfirmedLoadRemembersTheFolderAndRestoresTheDirectory) {
  EditorFixture f;
  const std::string file = In("D/bass.kvi");
  {
    std::array<uint8_t, kParamCount> patch{};
    for (int i = 0; i < kParamCount; ++i) patch[i] = static_cast<uint8_t>(i % 7 + 1);
    patch[kv::Voices] = 9;
    const std::vector<uint8_t> bytes = EncodeInstrument(patch.data(), file);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  f.synth.bytes[kv::ModWheelTarget] = 12;
  f.services.fileAnswers.push_back(file);
  LoadInstrumentCommand(f.state, f.context);
  EXPECT_EQ(Settings().instrumentsFolder, In("D"));
  EXPECT_EQ(f.services.currentDirectory, "/start");
  EXPECT_EQ(f.state[P::Voices], 9);
  EXPECT_EQ(f.state[P::Level], 60);
  EXPECT_EQ(f.synth.bytes[kv::Voices], 9);
  EXPECT_EQ(f.synth.bytes[kv::ModWheelTarget], 0);
  EXPECT_TRUE(f.services.messages.empty());
  const FileDialogRequest& request = f.services.fileRequests.at(0);
  EXPECT_FALSE(request.save);
  EXPECT_STREQ(request.filter, "Korvane Instruments (*.kvi)|*.kvi|");
  EXPECT_STREQ(request.defaultExtension, "kvi");
  EXPECT_STREQ(request.initialName, "*.kvi");
  EXPECT_TRUE(request.hideReadOnly && request.confirmOverwrite);

  // The next dialog opens in D.
  f.services.log.clear();
  LoadInstrumentCommand(f.state, f.context);
  EXPECT_EQ(f.services.log.at(1), "open dialog in " + In("D"));
  EXPECT_EQ(f.services.currentDirectory, "/start");
}

TEST_F(FileCommands, CancelledLoadChangesNothing) {
  EditorFixture f;
  Settings().instrumentsFolder = In("D");
  const auto before = f.state.values;
  LoadInstrumentCommand(f.state, f.context);
  EXPECT_EQ(Settings().instrumentsFolder, In("D"));
  EXPECT_EQ(f.services.currentDirectory, "/start");
  EXPECT_EQ(f.state.values, before);
  EXPECT_TRUE(f.synth.CallsStartingWith("set ").empty());
}

TEST_F(FileCommands, MissingRememberedFolderIsIgnored) {
  EditorFixture f;
  Settings().instrumentsFolder = In("gone");
  f.services.folderExists = false;
  LoadInstrumentCommand(f.state, f.context);
  EXPECT_EQ(f.services.log.at(1), "open dialog in /start");
}

TEST_F(FileCommands, SaveThenLoadGivesTheSoundBack) {
  EditorFixture f;
  SoundRandom random(99);
  DrawRandomSound(f.state, random);
  f.state[P::Voices] = 16;
  const auto saved = f.state.values;
  f.services.fileAnswers.push_back(In("D/My Sound.kvi"));
  SaveInstrumentCommand(f.state, f.context);
  EXPECT_STREQ(f.services.fileRequests.at(0).initialName, "Untitled.kvi");
  EXPECT_TRUE(f.services.fileRequests.at(0).save);
  EXPECT_EQ(Settings().instrumentsFolder, In("D"));
  EXPECT_EQ(fs::file_size(In("D/My Sound.kvi")), 72u + 8u);

  ClearCommand(f.state, f.context);
  LoadInstrument(f.state, f.context, In("D/My Sound.kvi"));
  for (int i = 0; i < kParamCount; ++i) {
    const P p = static_cast<P>(i);
    if (p == P::Level || p == P::Pan || p == P::MasterTune) continue;
    EXPECT_EQ(f.state.values[i], saved[i]) << "value " << i;
  }
}

TEST_F(FileCommands, FailuresAreReportedInMessageBoxes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> content;  // empty: no file
    bool save;
    const char* message;
  };
  std::vector<uint8_t> sampled(80, 0);
  std::copy(kInstrumentSignature.begin(), kInstrumentSignature.end(), sampled.begin());
  sampled[8] = 0;
  sampled[70] = 1;  // the sample flag
  const Case cases[] = {
      {"missing file", {}, false, "Korvane DXi|ERROR\nFailed to open file!|warning"},
      {"foreign file", {'K', 'V', 'I', 'n', 's', '1', '\n', 'x', 0}, false,
       "Korvane DXi|ERROR\nNot supported instrument file format!|warning"},
      {"sampled sound", sampled, false,
       "Korvane DXi|This file contains sample(s) which has/have been replaced with sine wave.|information"},
      {"folder in the way", {}, true, "Korvane DXi|ERROR\nFailed to create file!|warning"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditorFixture f;
    std::string path = In("D/case.kvi");
    fs::remove_all(path);
    if (!c.content.empty()) {
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.content.data()), c.content.size());
    }
    if (c.save) {
      fs::create_directories(path);
      SaveInstrument(f.state, f.context, path);
    } else {
      LoadInstrument(f.state, f.context, path);
    }
    EXPECT_EQ(f.services.messages, (std::vector<std::string>{c.message}));
  }
}

TEST(FirstWindow, EulaFlagAndGettingStartedHelpOnce) {
  EditorFixture f;
  ASSERT_EQ(Settings().showGettingStarted, 1u);
  InitialiseEditor(f.state, f.context);
  EXPECT_EQ(f.services.log, (std::vector<std::string>{"help"}));
  EXPECT_EQ(Settings().eulaUnderstood, 1u);
  EXPECT_EQ(Settings().showGettingStarted, 0u);
  // A second window opens no help.
  EditorFixture second;
  Settings().showGettingStarted = 0;
  Settings().eulaUnderstood = 1;
  InitialiseEditor(second.state, second.context);
  EXPECT_TRUE(second.services.log.empty());
}

}  // namespace
}  // namespace kv::editor::test
