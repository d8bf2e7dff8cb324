/*
 * Pins the contents of the factory bank to literals written out here, so an accidental change to a
 * name or a patch byte fails a test. Names are compared for the whole bank, while full patches are
 * spelled out for six programs and derived from program 0 for programs 1 to 5. The remaining
 * programs are covered by rules that hold across the bank: fixed bytes, voices per group,
 * parameter ranges and no repeated sound. The tests share no state and only read the bank, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/patch.h"
#include "instruments/factory_bank.h"

namespace kv {
namespace {

// Reads whitespace-separated integers until extraction fails, at the end of the text or at a token
// that is not a number. A typing slip therefore gives a short list rather than an error, and the
// caller has to check the size.
std::vector<int> Numbers(const char* text) {
  std::vector<int> values;
  std::istringstream in(text);
  for (int v; in >> v;) values.push_back(v);
  return values;
}

// Adds no range check of its own; callers pass program numbers from 0 to kCount - 1.
const uint8_t* Bytes(int program) { return FactoryBank::Record(program).patch; }

TEST(FactoryBank, NamesInOrder) {
  // The array has kCount slots whatever the number of initializers: one too many does not compile,
  // and a missing one leaves a null pointer at the end that fails the comparison below.
  const char* const names[FactoryBank::kCount] = {
      "01-Sine", "02-Triangle", "03-Sawtooth", "04-Square", "05-Pulse", "06-Noise",
      "Bass: 01-Soft Bass", "Bass: 02-Picked Bass", "Bass: 03-Dry dist. Bass",
      "Bass: 04-Commodore Bass", "Bass: 05-Sawtooth Bass 1", "Bass: 06-Sawtooth Bass 2",
      "Bass: 07-Distorted Resonance", "Bass: 08-FM Synth Bass", "Bass: 09-Tech Bass 1",
      "Bass: 10-Tech Bass 2", "Bass: 11-Amnesia", "Bass: 12-Visitors",
      "Bass: 13-Portamento Bass", "Bass: 14-Synth Bass 1", "Bass: 15-Synth Bass 2",
      "Bass: 16-Synth Bass 3", "Bass: 17-Synth Bass 4", "Bass: 18-Deep Bass",
      "Bass: 19-Bass Soft Synth", "Bass: 20-Hard Synched Bass", "Bass: 21-Throat",
      "Bass: 22-Strange Bass", "Bass: 23-Highpass Reso", "Bass: 24-Acid Bass",
      "Synth: 01-Solo 1", "Synth: 02-Solo 2", "Synth: 03-Solo 3", "Synth: 04-Lead 1",
      "Synth: 05-Lead 2", "Synth: 06-Lead 3", "Synth: 07-Lead 4", "Synth: 08-Lead 5",
      "Synth: 09-Brass", "Synth: 10-Ensemble", "Synth: 11-Strings", "Synth: 12-Blown",
      "Synth: 13-Elektrik", "Synth: 14-Duckles", "Synth: 15-Marimba", "Synth: 16-Rhodes",
      "Synth: 17-Clavinet", "Synth: 18-Plucked", "Synth: 19-Sweeping Keys",
      "Synth: 20-Analogic 1", "Synth: 21-Analogic 2", "Synth: 22-Portamento",
      "Synth: 23-Transistor", "Synth: 24-Square Thing", "Synth: 25-Strange Wurlitzer",
      "Synth: 26-Vibra Stuff", "Synth: 27-Simple Solo", "Synth: 28-Softsynth",
      "Synth: 29-Fake Harpsi", "Synth: 30-Hitsound",
      "Organ: 01-Electric", "Organ: 02-Jazz", "Organ: 03-Percussive", "Organ: 04-That's It!",
      "Organ: 05-Church",
      "Pad: 01-Shaking", "Pad: 02-Warm", "Pad: 03-Sweep", "Pad: 04-Chord", "Pad: 05-Spiked",
      "Pad: 06-Filter", "Pad: 07-Space", "Pad: 08-Thin Rez", "Pad: 09-Soft", "Pad: 10-Pulse",
      "Percussion: 01-Bassdrum", "Percussion: 02-Kick 1", "Percussion: 03-Kick 2",
      "Percussion: 04-Hardcore Kick", "Percussion: 05-Electro Snare 1",
      "Percussion: 06-Electro Snare 2", "Percussion: 07-Electro Tom", "Percussion: 08-Shaker",
      "Percussion: 09-Hihats", "Percussion: 10-Lazer Zap",
      "Effect: 01-Deep Space", "Effect: 02-Radio Noise", "Effect: 03-Rain", "Effect: 04-Wind",
      "Effect: 05-Phone", "Effect: 06-Sound Asylum", "Effect: 07-Robo Talk",
      "Effect: 08-Spacy Sine", "Effect: 09-Filter", "Effect: 10-Stick",
  };
  for (int i = 0; i < FactoryBank::kCount; ++i) {
    // Fatal on purpose, since strlen below must not be given a null pointer.
    ASSERT_NE(FactoryBank::Name(i), nullptr) << i;
    EXPECT_STREQ(FactoryBank::Name(i), names[i]) << i;
    // The limit excludes the terminating zero. "Percussion: 05-Electro Snare 1" reaches it
    // exactly: 12 characters of prefix, 3 of number and 15 of name.
    EXPECT_LE(std::strlen(FactoryBank::Name(i)), 30u) << i;
  }
  EXPECT_STREQ(FactoryBank::Name(0), "01-Sine");
  EXPECT_STREQ(FactoryBank::Name(94), "Effect: 10-Stick");
  // One step outside either end of the valid range 0 to 94 must give null.
  EXPECT_EQ(FactoryBank::Name(-1), nullptr);
  EXPECT_EQ(FactoryBank::Name(95), nullptr);
}

TEST(FactoryBank, TellingRowsByteForByte) {
  struct Row {
    int program;
    // Patch bytes in index order, in decimal. Where a row is split over two literals, the space
    // before the break keeps the neighbouring numbers from joining into one.
    const char* bytes;
  };
  const Row rows[] = {
      {0, "1 40 80 0 1 0 1 40 40 1 0 0 0 80 0 1 40 40 80 0 0 0 80 0 0 0 1 0 0 0 0 0 0 0 0 0 "
          "1 1 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 63 40 40 4 0 3 3"},
      {6, "3 40 80 0 1 1 3 40 30 1 0 0 0 80 1 4 40 46 29 0 0 27 80 0 0 1 2 20 14 0 24 6 0 17 "
          "0 0 1 1 0 0 0 0 0 0 0 0 1 0 0 0 0 0 32 63 40 40 2 0 0 0"},
      {40, "4 60 0 80 1 1 3 40 31 1 0 0 0 80 1 3 40 47 80 0 39 41 66 51 0 0 1 80 0 0 0 0 0 0 "
           "0 0 1 1 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 63 40 40 8 0 0 0"},
      {65, "1 40 80 0 1 1 1 40 49 1 8 0 0 80 1 1 40 49 80 0 8 67 0 46 0 0 1 80 0 0 0 0 0 0 0 "
           "1 1 1 80 1 1 0 49 0 49 23 1 0 0 0 0 0 0 63 40 40 8 0 0 0"},
      {75, "1 23 80 0 0 0 1 40 40 1 0 0 0 80 0 1 40 40 80 0 0 27 0 0 80 0 1 80 0 0 0 0 0 0 0 "
           "0 1 1 0 0 1 0 12 0 0 19 3 0 0 0 0 0 14 63 40 40 1 0 0 0"},
      {90, "4 71 63 63 1 1 1 12 46 1 3 1 0 72 0 1 42 40 80 0 53 45 30 52 52 0 1 0 0 0 0 0 0 0 "
           "0 1 2 3 5 56 1 48 23 61 58 6 3 56 52 53 6 0 41 63 40 40 1 0 0 0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(FactoryBank::Name(row.program));
    const std::vector<int> expected = Numbers(row.bytes);
    // Must stop the test on a mismatch, because the loop indexes expected up to kPatchSize.
    ASSERT_EQ(expected.size(), static_cast<size_t>(kPatchSize));
    for (int k = 0; k < kPatchSize; ++k) {
      EXPECT_EQ(Bytes(row.program)[k], expected[k]) << "byte " << k;
    }
  }
}

TEST(FactoryBank, PlainProgramsDeriveFromTheSine) {
  struct Derived {
    uint8_t waveform, pulseWidth, meter;
  };
  // Entry 0 belongs to program 1. Programs 3 and 4 share waveform 4 and differ in pulse width, 80
  // against 40, and in their meter value.
  const Derived derived[] = {{2, 80, 4}, {3, 80, 4}, {4, 80, 1}, {4, 40, 3}, {5, 80, 0}};
  for (int program = 1; program <= 5; ++program) {
    SCOPED_TRACE(FactoryBank::Name(program));
    const Derived& d = derived[program - 1];
    for (int k = 0; k < kPatchSize; ++k) {
      // Starts from program 0's byte and overrides just the four listed fields, so a difference
      // anywhere else fails.
      uint8_t expected = Bytes(0)[k];
      if (k == Osc1Waveform) expected = d.waveform;
      if (k == Osc1PulseWidth) expected = d.pulseWidth;
      if (k == MeterLeft || k == MeterRight) expected = d.meter;
      EXPECT_EQ(Bytes(program)[k], expected) << "byte " << k;
    }
  }
}

TEST(FactoryBank, BankWideValues) {
  const uint8_t header[24] = {0x30, 0, 0x30, 0, 0x30, 0, 0x30, 0, 0x30, 0, 0x30, 0,
                              0x30, 0, 0x30, 0, 0x30, 0, 0x30, 0, 0x30, 0, 0x20, 0};
  const char* const prefixes[] = {"", "Bass: ", "Synth: ", "Organ: ", "Pad: ",
                                  "Percussion: ", "Effect: "};
  // Indexed, like prefixes, by the integer value of the program's group; both arrays must keep the
  // order of the ProgramGroup values.
  const int groupVoices[] = {4, 2, 8, 8, 8, 1, 1};
  // Bass programs with one voice instead of the group's two, by program number: 17 is "Bass:
  // 12-Visitors".
  const std::set<int> monoBasses = {17, 26, 28, 29};
  int numberInGroup = 0;
  for (int i = 0; i < FactoryBank::kCount; ++i) {
    SCOPED_TRACE(FactoryBank::Name(i));
    const PresetRecord& record = FactoryBank::Record(i);
    const uint8_t* p = record.patch;
    EXPECT_EQ(std::memcmp(record.header, header, sizeof header), 0);
    EXPECT_EQ(p[Reserved19], 0);
    EXPECT_EQ(p[Level], i == 28 ? 60 : 63);
    EXPECT_EQ(p[Pan], 40);
    EXPECT_EQ(p[MasterTune], 40);
    EXPECT_EQ(p[ModWheelTarget], 0);
    // The range loop below stops before MeterLeft, so the meters are bounded here, the right one
    // through its equality with the left.
    EXPECT_EQ(p[MeterLeft], p[MeterRight]);
    EXPECT_LE(p[MeterLeft], 6);

    const int group = static_cast<int>(FactoryBank::Group(i));
    const int voices = (group == 1 && monoBasses.count(i)) ? 1 : groupVoices[group];
    EXPECT_EQ(p[Voices], voices);

    // The name carries its group's prefix and its two-digit number in the group.
    numberInGroup = (i == 0 || FactoryBank::Group(i - 1) != FactoryBank::Group(i))
                        ? 1 : numberInGroup + 1;
    char number[16];
    std::snprintf(number, sizeof number, "%02d-", numberInGroup);
    // rfind with position 0 can match only at the start, which makes this a starts-with test.
    // Program 30 opens its group, so its name must begin with "Synth: 01-".
    EXPECT_EQ(std::string(FactoryBank::Name(i)).rfind(std::string(prefixes[group]) + number, 0),
              0u);

    // Every sound byte lies in its range, and oscillator 3 never plays without 2.
    for (int k = 0; k < MeterLeft; ++k) {
      // Row k of the parameter table describes patch byte k, so table and patch must keep the same
      // order.
      EXPECT_GE(p[k], kParameterRows[k].minimum) << kParameterRows[k].field;
      EXPECT_LE(p[k], kParameterRows[k].maximum) << kParameterRows[k].field;
    }
    if (p[Osc3State]) {
      EXPECT_EQ(p[Osc2State], 1);
    }
  }
  // The loop handles groups as plain integers; these checks tie them to the enumerators at the
  // Bass to Synth boundary and at the last program.
  EXPECT_EQ(FactoryBank::Group(29), ProgramGroup::Bass);
  EXPECT_EQ(FactoryBank::Group(30), ProgramGroup::Synth);
  EXPECT_EQ(FactoryBank::Group(94), ProgramGroup::Effect);
}

TEST(FactoryBank, EveryProgramIsADifferentSound) {
  std::set<std::string> sounds;
  for (int i = 0; i < FactoryBank::kCount; ++i) {
    const auto* p = reinterpret_cast<const char*>(Bytes(i));
    // The string is built from a pointer range because patches contain zero bytes, at which a C
    // string would end. Programs that differ only from byte 57 on count as repeats.
    EXPECT_TRUE(sounds.insert(std::string(p, p + 57)).second)
        << FactoryBank::Name(i) << " repeats an earlier program's bytes 0..56";
  }
}

}  // namespace
}  // namespace kv
