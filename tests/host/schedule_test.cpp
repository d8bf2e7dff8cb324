/*
 * Checks how a MIDI song becomes input for a hosted instrument: the byte layout of event records,
 * the schedule built for one channel, and the factory program a channel starts with. Times enter
 * in seconds and leave as milliseconds, stored both beside the record and inside it, so the
 * schedule test compares the two. The program tests share the list from BankNames, whose positions
 * double as program numbers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_objects.h"
#include "host/program_choice.h"
#include "host/song_render.h"
#include "instruments/factory_bank.h"

namespace kv {
namespace {

TEST(HostEventRecord, NoteRecordIsPacked17BytesLittleEndian) {
  // The byte patterns of time and duration differ, so a swapped byte order or swapped fields would
  // show. Time fills bytes 0 to 3, six zero bytes follow, key, velocity and release velocity sit
  // at 10 to 12, and duration ends the record at byte 16.
  const HostEventRecord note = NoteRecord(0x01020304, 0x0A0B0C0D, 69, 100, 64);
  const HostEventRecord expected = {0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0, 0, 0,
                                    69, 100, 64, 0x0D, 0x0C, 0x0B, 0x0A};
  EXPECT_EQ(note, expected);
  // Negative values must survive as two's complement: time -1 gives 0xFF bytes, and the lowest
  // wheel value, -8192, is 0xE000 in 16 bits, stored as 0x00 then 0xE0.
  const HostEventRecord wheel = PitchWheelRecord(-1, -8192);
  EXPECT_EQ(wheel[0], 0xFF);
  EXPECT_EQ(wheel[3], 0xFF);
  EXPECT_EQ(wheel[host_event::kType], host_event::kPitchWheel);
  EXPECT_EQ(wheel[host_event::kWheel], 0x00);
  EXPECT_EQ(wheel[host_event::kWheel + 1], 0xE0);

  // The list is reference counted. The test owns the one reference that comes with new and gives
  // it up through Release, which must report 0, so there is no delete here.
  auto* list = new HostEventList;
  list->Add(note);
  int32_t count = 0;
  uint8_t record[host_event::kSize] = {};
  EXPECT_EQ(list->GetCount(&count), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(list->GetEvent(0, record), S_OK);
  EXPECT_EQ(record[host_event::kData1], 69);
  EXPECT_EQ(list->GetEvent(1, record), E_INVALIDARG);
  EXPECT_EQ(list->GetEvent(-1, record), E_INVALIDARG);
  EXPECT_EQ(list->Release(), 0u);
}

TEST(ChannelSchedule, MergesInTimeOrderAndDropsBankAndParameterData) {
  MidiSong song;
  song.notes = {{0.5, 0.25, 0, 60, 100, 0}, {0.75, 0.0, 1, 62, 90, 0}, {1.0, 1.0, 0, 64, 80, 7}};
  using K = MidiEventKind;
  song.events = {
      {0.0, K::Controller, 0, 0, 1, 0},     // bank select: dropped
      {0.0, K::Controller, 0, 32, 2, 0},    // its fine part: dropped
      {0.0, K::ProgramChange, 0, 5, 0, 0},  // programs are not sent
      {0.25, K::Controller, 0, 32, 40, 0},  // controller 32 on its own drives a sound parameter
      {0.5, K::Controller, 0, 7, 90, 0},    // before the note at the same time
      {0.6, K::PitchWheel, 0, 0, 0, 100},
      {0.7, K::Controller, 0, 101, 0, 0},   // registered parameter number: dropped
      {0.7, K::Controller, 0, 100, 0, 0},
      {0.7, K::Controller, 0, 6, 12, 0},    // its data entry: dropped
      {0.7, K::Controller, 0, 38, 0, 0},
      {0.8, K::Controller, 1, 10, 0, 0},    // another channel
  };
  const auto schedule = ChannelSchedule(song, 0);
  // endMs is the note's start plus its length, for example 500 + 250 = 750, and -1 for events that
  // have no end.
  struct Expected {
    int32_t timeMs;
    int32_t type;
    uint8_t data1;
    int32_t endMs;
  };
  const std::vector<Expected> expected = {
      {250, host_event::kController, 32, -1}, {500, host_event::kController, 7, -1},
      {500, host_event::kNote, 60, 750},      {600, host_event::kPitchWheel, 100, -1},
      {1000, host_event::kNote, 64, 2000},
  };
  ASSERT_EQ(schedule.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& record = schedule[i].record;
    EXPECT_EQ(schedule[i].timeMs, expected[i].timeMs) << i;
    // Only the low two bytes of the stored time are read, which is enough for times up to 65535
    // ms; 1000 is 0xE8 | 3 << 8.
    EXPECT_EQ(record[0] | record[1] << 8, expected[i].timeMs) << i;
    EXPECT_EQ(record[host_event::kType], expected[i].type) << i;
    EXPECT_EQ(record[host_event::kData1], expected[i].data1) << i;
    EXPECT_EQ(schedule[i].endMs, expected[i].endMs) << i;
  }
  EXPECT_EQ(schedule[4].record[host_event::kData3], 7);  // release velocity
  EXPECT_EQ(schedule[4].record[host_event::kDuration], 1000 & 0xFF);
  EXPECT_EQ(schedule[4].record[host_event::kDuration + 1], 1000 >> 8);
  EXPECT_EQ(ChannelSchedule(song, 1).size(), 2u);  // the zero-length note and the pan
}

// Keeps bank order, so an index found in this list can go straight to FactoryBank::Group or back
// into the list.
std::vector<std::string> BankNames() {
  std::vector<std::string> names;
  for (int i = 0; i < FactoryBank::kCount; ++i) names.emplace_back(FactoryBank::Name(i));
  return names;
}

TEST(ProgramChoice, EveryStandInIsAFactoryProgram) {
  const auto names = BankNames();
  for (int gm = 0; gm < 128; ++gm) EXPECT_TRUE(FindProgram(names, GmProgramName(gm))) << gm;
  const auto percussion = FindProgram(names, PercussionProgramName());
  ASSERT_TRUE(percussion);
  EXPECT_EQ(FactoryBank::Group(*percussion), ProgramGroup::Percussion);
  // Basses stand in for basses, pads for pads.
  for (int gm = 32; gm < 40; ++gm) {
    EXPECT_EQ(FactoryBank::Group(*FindProgram(names, GmProgramName(gm))), ProgramGroup::Bass) << gm;
  }
  for (int gm = 88; gm < 96; ++gm) {
    EXPECT_EQ(FactoryBank::Group(*FindProgram(names, GmProgramName(gm))), ProgramGroup::Pad) << gm;
  }
}

// A known instrument name wins, even on a channel other than 9. Without one, channel 9 takes the
// percussion program and ignores its program change, and other channels use theirs. Channel 2 has
// neither and ends up with General MIDI program 0.
TEST(ProgramChoice, InstrumentNameThenPercussionThenProgramChange) {
  const auto names = BankNames();
  MidiSong song;
  song.instrumentName[0] = "Pad: 02-Warm";
  song.instrumentName[1] = "Grand Piano";  // not a factory name: ignored
  song.firstProgram[1] = 38;
  song.firstProgram[9] = 38;               // a drum kit, not an instrument
  song.instrumentName[10] = "Percussion: 09-Hihats";
  const struct {
    int channel;
    std::string program;
  } cases[] = {
      {0, "Pad: 02-Warm"},
      {1, GmProgramName(38)},
      {2, GmProgramName(0)},
      {9, PercussionProgramName()},
      {10, "Percussion: 09-Hihats"},
  };
  for (const auto& c : cases) {
    const auto program = DefaultProgram(song, c.channel, names);
    ASSERT_TRUE(program) << c.channel;
    EXPECT_EQ(names[static_cast<size_t>(*program)], c.program) << c.channel;
  }
}

}  // namespace
}  // namespace kv
