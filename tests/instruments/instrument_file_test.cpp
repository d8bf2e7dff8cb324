/*
 * Pins the saved form of an instrument by encoding patches, altering bytes of the result and
 * decoding it again. EncodeInstrument turns a patch and a path into bytes, DecodeInstrument turns
 * bytes into an InstrumentLoad, and ApplyTo copies a loaded patch into a caller's buffer. The
 * damage cases start from ValidFile and count offsets from kSound, which is right only while the
 * title has four characters. A last test pins the message texts and icons by number.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/patch.h"
#include "instruments/factory_bank.h"
#include "instruments/instrument_file.h"
#include "instruments/messages.h"

namespace kv {
namespace {

// A Patch whose stored bytes all differ from each other and from the fixed
// values loading supplies, so that a misplaced byte shows.
std::array<uint8_t, kPatchSize> DistinctPatch() {
  std::array<uint8_t, kPatchSize> p{};
  // Byte k holds 100 + k, so byte 20 holds 120 and a copy taken from the neighbouring index fails
  // the comparison.
  for (int k = 0; k < kPatchSize; ++k) p[k] = static_cast<uint8_t>(100 + k);
  p[Osc1Waveform] = 3;
  p[Osc2Waveform] = 2;
  p[Osc3Waveform] = 4;
  // Loading turns a voice count outside 1 to 16 into 1, so 100 + Voices would not survive a round
  // trip; 7 does.
  p[Voices] = 7;
  return p;
}

TEST(InstrumentFile, SavedBassIsSeventySixBytesInFileOrder) {
  const auto patch = DistinctPatch();
  const std::vector<uint8_t> file = EncodeInstrument(patch.data(), "C:\\Sounds\\bass.kvi");
  // 8 signature bytes, 1 length byte, 4 title characters and 63 sound bytes make 76.
  ASSERT_EQ(file.size(), 76u);
  EXPECT_EQ(std::memcmp(file.data(), "KVIns1\r\n", 8), 0);
  EXPECT_EQ(file[8], 4);
  EXPECT_EQ(std::string(file.begin() + 9, file.begin() + 13), "BASS");
  const uint8_t* sound = file.data() + 13;
  for (int k = 0; k <= 18; ++k) EXPECT_EQ(sound[k], patch[k]) << "byte " << k;
  // Position 19 breaks the otherwise matching order: the file stores the voice count there, not
  // patch byte 19.
  EXPECT_EQ(sound[19], patch[Voices]);
  for (int k = 20; k <= 51; ++k) EXPECT_EQ(sound[k], patch[k]) << "byte " << k;
  const std::vector<uint8_t> tail(file.begin() + 13 + 52, file.end());
  // These are sound positions 52 to 62. Position 53 holds Distortion and position 61 the sample
  // flag, which saving writes as 0.
  const std::vector<uint8_t> expectedTail = {
      0, patch[Distortion], 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
  EXPECT_EQ(tail, expectedTail);
}

TEST(InstrumentFile, TitleRules) {
  struct Case {
    std::string path, title;
  };
  // The title is the file name without its folder and last extension, with a..z raised to
  // capitals. It is cut at 255 characters because its length is stored in a single byte. A path
  // ending in a separator gives an empty title, which is still saved.
  const Case cases[] = {
      {"bass.kvi", "BASS"},
      {"C:\\Sounds\\bass.kvi", "BASS"},
      {"/home/me/sounds/Warm Pad.kvi", "WARM PAD"},
      {"C:\\a.b\\My.Sound.kvi", "MY.SOUND"},  // only the last dot, only in the file name
      {"C:\\Sounds\\noext", "NOEXT"},
      {"C:\\Sounds\\", ""},
      {"x1-\xE9.kvi", "X1-\xE9"},  // bytes other than a..z pass unchanged
      {std::string(300, 'a') + ".kvi", std::string(255, 'A')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InstrumentTitle(c.path), c.title) << c.path;
    const std::array<uint8_t, kPatchSize> patch{};
    const std::vector<uint8_t> file = EncodeInstrument(patch.data(), c.path);
    // The title is the only part that varies in size: "BASS" gives 72 + 4 = 76 bytes, the
    // 300-letter name 72 + 255 = 327.
    EXPECT_EQ(file.size(), kInstrumentFixedBytes + c.title.size()) << c.path;
    EXPECT_EQ(file[8], c.title.size()) << c.path;
  }
}

TEST(InstrumentFile, SaveThenLoadReproducesTheStoredBytes) {
  std::vector<std::array<uint8_t, kPatchSize>> patches = {DistinctPatch()};
  for (int i = 0; i < FactoryBank::kCount; ++i) {
    std::array<uint8_t, kPatchSize> p;
    std::memcpy(p.data(), FactoryBank::Record(i).patch, kPatchSize);
    patches.push_back(p);
  }
  // 1 and 16 are the ends of the accepted range, so both must come back unchanged.
  for (int voices : {1, 16}) {
    auto p = DistinctPatch();
    p[Voices] = static_cast<uint8_t>(voices);
    patches.push_back(p);
  }
  for (const auto& patch : patches) {
    const InstrumentLoad load = DecodeInstrument(EncodeInstrument(patch.data(), "x.kvi"));
    ASSERT_EQ(load.status, InstrumentStatus::Loaded);
    EXPECT_EQ(load.message, 0);
    EXPECT_FALSE(load.sampleFlag);
    for (int k = 0; k <= 52; ++k) {
      // This byte has no place in the file, since its position carries the voice count.
      if (k != Reserved19) {
        EXPECT_EQ(load.patch[k], patch[k]) << "byte " << k;
      }
    }
    EXPECT_EQ(load.patch[Voices], patch[Voices]);
    // The file does not carry these four bytes; loading supplies the same values whatever the
    // saved patch held.
    EXPECT_EQ(load.patch[Level], 60);
    EXPECT_EQ(load.patch[Pan], 40);
    EXPECT_EQ(load.patch[MasterTune], 40);
    EXPECT_EQ(load.patch[ModWheelTarget], 0);
  }
}

TEST(InstrumentFile, LoadSetsTheFixedValuesAndKeepsTheUnstoredBytes) {
  const auto saved = DistinctPatch();
  const InstrumentLoad load = DecodeInstrument(EncodeInstrument(saved.data(), "x.kvi"));
  ASSERT_EQ(load.status, InstrumentStatus::Loaded);

  std::array<uint8_t, kPatchSize> synth;
  // 77 is neither a value loading supplies nor one DistinctPatch stores, so finding it afterwards
  // means the byte was not written.
  synth.fill(77);
  load.ApplyTo(synth.data(), kPatchSize);
  EXPECT_EQ(synth[Reserved19], 77);
  EXPECT_EQ(synth[MeterLeft], 77);
  EXPECT_EQ(synth[MeterRight], 77);
  EXPECT_EQ(synth[Level], 60);
  EXPECT_EQ(synth[Pan], 40);
  EXPECT_EQ(synth[MasterTune], 40);
  EXPECT_EQ(synth[ModWheelTarget], 0);
  EXPECT_EQ(synth[Osc1Tune], saved[Osc1Tune]);

  // The editor's copy holds bytes 0..56 only: nothing is written past it.
  std::array<uint8_t, kPatchSize> editor;
  editor.fill(77);
  load.ApplyTo(editor.data(), 57);
  EXPECT_EQ(editor[Voices], saved[Voices]);
  // The full copy above sets this byte to 0, so 77 here shows that the size argument limits the
  // copy.
  EXPECT_EQ(editor[ModWheelTarget], 77);
}

// A valid file of a plain sound with `name`, to be altered by the cases below.
// With the default name (title "TEST") the sound bytes start at offset 13.
constexpr size_t kSound = 13;
std::vector<uint8_t> ValidFile(const char* name = "TEST.kvi") {
  const std::array<uint8_t, kPatchSize> patch = [] {
    std::array<uint8_t, kPatchSize> p{};
    std::memcpy(p.data(), FactoryBank::Record(0).patch, kPatchSize);
    return p;
  }();
  return EncodeInstrument(patch.data(), name);
}

TEST(InstrumentFile, ForeignSignaturesAreRefused) {
  std::vector<std::vector<uint8_t>> files;
  auto lineFeedOnly = ValidFile();
  // Removing the CR also moves the later bytes down by one, as in a file whose line ends were
  // converted.
  lineFeedOnly.erase(lineFeedOnly.begin() + 6);  // "KVIns1" LF, then N
  files.push_back(lineFeedOnly);
  // Each pair changes one signature byte and leaves the length intact, so only the signature can
  // cause the refusal.
  for (const auto& [at, value] : std::vector<std::pair<int, uint8_t>>{
           {0, 'k'}, {5, '2'}, {6, '\n'}, {7, '\r'}, {7, 0}}) {
    auto f = ValidFile();
    f[at] = value;
    files.push_back(f);
  }
  files.push_back({});
  // The signature alone is correct but no length byte follows it.
  files.push_back({'K', 'V', 'I', 'n', 's', '1', '\r', '\n'});
  for (const auto& file : files) {
    const InstrumentLoad load = DecodeInstrument(file);
    EXPECT_EQ(load.status, InstrumentStatus::Unsupported);
    EXPECT_EQ(load.message, kStringUnsupported);
    std::array<uint8_t, kPatchSize> synth, untouched;
    synth.fill(77);
    untouched.fill(77);
    // Applying a refused load must change nothing, so the sound already in the buffer stays.
    load.ApplyTo(synth.data(), kPatchSize);
    EXPECT_EQ(synth, untouched);
  }
}

TEST(InstrumentFile, AFileCutShortIsRefusedAndTrailingBytesAreIgnored) {
  const std::vector<uint8_t> file = ValidFile("LONGER NAME.kvi");
  ASSERT_EQ(file.size(), 72u + 11u);
  // Tries every shorter size from 0 to 82, including cuts inside the title, where the length byte
  // promises more characters than remain.
  for (size_t size = 0; size < file.size(); ++size) {
    const std::vector<uint8_t> cut(file.begin(), file.begin() + size);
    EXPECT_EQ(DecodeInstrument(cut).status, InstrumentStatus::Unsupported) << size;
  }
  std::vector<uint8_t> longer = file;
  longer.insert(longer.end(), {1, 2, 3});
  EXPECT_EQ(DecodeInstrument(longer).status, InstrumentStatus::Loaded);
  EXPECT_EQ(DecodeInstrument(file).status, InstrumentStatus::Loaded);
}

TEST(InstrumentFile, SampledWaveformsLoadAsSine) {
  for (const int waveform : {Osc1Waveform, Osc2Waveform, Osc3Waveform}) {
    // The flag does not decide the replacement: waveform 6 becomes 1 even with flag 0. It decides
    // only whether the user is told, and 0x80 shows that nonzero values other than 1 count as set.
    for (const uint8_t flag : {0, 1, 0x80}) {
      SCOPED_TRACE(testing::Message() << "byte " << waveform << " flag " << int(flag));
      auto file = ValidFile();
      file[kSound + waveform] = 6;
      file[kSound + 61] = flag;
      const InstrumentLoad load = DecodeInstrument(file);
      ASSERT_EQ(load.status, InstrumentStatus::Loaded);
      EXPECT_EQ(load.patch[waveform], 1);
      EXPECT_EQ(load.sampleFlag, flag != 0);
      EXPECT_EQ(load.message, flag != 0 ? kStringSampleReplaced : 0);
    }
  }
  // Other out-of-range waveforms are taken as stored; their readers clamp them.
  auto file = ValidFile();
  file[kSound + Osc1Waveform] = 7;
  EXPECT_EQ(DecodeInstrument(file).patch[Osc1Waveform], 7);
}

TEST(InstrumentFile, VoicesOutsideOneToSixteenLoadAsOne) {
  // Values outside the range are not moved to the nearest end: 17 loads as 1, not 16.
  const std::pair<uint8_t, uint8_t> cases[] = {{0, 1}, {1, 1}, {16, 16}, {17, 1}, {255, 1}};
  for (const auto& [stored, loaded] : cases) {
    auto file = ValidFile();
    file[kSound + 19] = stored;
    EXPECT_EQ(DecodeInstrument(file).patch[Voices], loaded) << int(stored);
  }
}

TEST(InstrumentFile, FixedBytesAreNotExamined) {
  auto file = ValidFile();
  for (size_t i = kSound + 52; i <= kSound + 60; ++i) {
    if (i != kSound + 53) file[i] = 0x5A;  // filler, the 1, the six FF (not Distortion)
  }
  // Position 61 is skipped because it is the sample flag, which loading does read.
  file[kSound + 62] = 0x5A;
  const InstrumentLoad load = DecodeInstrument(file);
  EXPECT_EQ(load.status, InstrumentStatus::Loaded);
  EXPECT_EQ(load.message, 0);
}

TEST(Messages, TextsOfTheFileCommands) {
  EXPECT_STREQ(MessageText(kStringCaption), "Korvane DXi");
  EXPECT_STREQ(MessageText(5),
               "This file contains sample(s) which has/have been replaced with sine wave.");
  EXPECT_STREQ(MessageText(6), "ERROR\nFailed to open file!");
  EXPECT_STREQ(MessageText(7), "ERROR\nNot supported instrument file format!");
  EXPECT_STREQ(MessageText(8), "ERROR\nFile or disk error!");
  EXPECT_STREQ(MessageText(9), "ERROR\nFailed to create file!");
  // A number without a text gives null, so callers must check before using the result.
  EXPECT_EQ(MessageText(4), nullptr);
  EXPECT_EQ(MessageIconOf(5), MessageIcon::Information);
  for (int warning : {6, 7, 8, 9}) EXPECT_EQ(MessageIconOf(warning), MessageIcon::Warning);
}

}  // namespace
}  // namespace kv
