// MIDI handling: queue entries from sequenced and live input, key and velocity
// adjustment, voice allocation and stealing, sustain, controllers and wheels,
// and where their events land on the voices' event slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/synth_engine.h"

namespace kv {
namespace {

// One event the render call placed on a voice, read back in place of the voice
// render. `at` counts rendered samples since the fixture started.
struct Placed {
  int voice;
  int64_t at;
  uint8_t type, key, previousKey, word, value;
};

std::vector<Placed>* g_placed = nullptr;
int64_t g_rendered = 0;

// Stands in for the voice render: reads and empties the slots the voices would
// consume (polyphony voices, offsets below count) and leaves a silent mix.
void TakeSlots(SynthEngine& s, uint32_t count) {
  const int playing = ActiveVoiceCount(s.patch.Load(Voices));
  for (int v = 0; v < playing; ++v) {
    EventSlots& e = s.voices[v].slots;
    for (uint32_t i = 0; i < count; ++i) {
      if (e.type[i] == kSlotEmpty) continue;
      g_placed->push_back(
          {v, g_rendered + i, e.type[i], e.key[i], e.previousKey[i], e.word[i], e.value[i]});
      e.type[i] = e.key[i] = e.previousKey[i] = e.word[i] = e.value[i] = 0;
    }
  }
  std::fill_n(s.mixBuffer, count + 4, 0);
  g_rendered += count;
}

class Midi : public ::testing::Test {
 protected:
  void SetUp() override {
    synth = std::make_unique<SynthEngine>();
    synth->SetFormat(WaveFormat{3, 2, 44100, 352800, 8, 32, 0});
    synth->Reset();
    synth->TransportStart();
    synth->voiceRenderer = TakeSlots;
    g_placed = &placed;
    g_rendered = 0;
  }
  void TearDown() override { g_placed = nullptr; }

  void SetVoices(int n) { synth->SetByte(Voices, static_cast<uint8_t>(n)); }

  // Renders up to `until` (absolute sample position) in blocks of 256.
  void RenderUntil(int64_t until) {
    std::vector<float> out(2 * 256);
    while (position < until) {
      const int frames = static_cast<int>(std::min<int64_t>(256, until - position));
      ASSERT_TRUE(synth->Render(position, out.data(), frames));
      position += frames;
    }
  }

  // The placed events of one slot type in time order, voice by voice.
  std::vector<Placed> OfType(uint8_t type) const {
    std::vector<Placed> r;
    for (const Placed& p : placed) {
      if (p.type == type) r.push_back(p);
    }
    std::stable_sort(r.begin(), r.end(), [](const Placed& a, const Placed& b) {
      return a.at != b.at ? a.at < b.at : a.voice < b.voice;
    });
    return r;
  }
  std::vector<Placed> NoteOns() const { return OfType(kSlotSequencedNoteOn); }
  std::vector<Placed> NoteOffs() const { return OfType(kSlotNoteOff); }

  // A sequenced note whose note-on lands at `on` (start is 4 ms = 176 later).
  void Note(int64_t on, int64_t off, uint8_t midiKey = 60, uint8_t channel = 0,
            uint8_t velocity = 100) {
    synth->QueueNote(channel, midiKey, velocity, 64, on + 176, off);
  }

  std::unique_ptr<SynthEngine> synth;
  std::vector<Placed> placed;
  int64_t position = 0;
};

TEST_F(Midi, NoteOnIsQueuedFourMillisecondsEarlyButNotBeforeZero) {
  struct Case {
    uint32_t rate;
    int64_t start, end, expectedOn;
  };
  const Case cases[] = {
      {44100, 1000, 2000, 824}, {44100, 100, 2000, 0}, {48000, 1000, 2000, 808},
      {22050, 1000, 1500, 912},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    auto s = std::make_unique<SynthEngine>();
    s->SetFormat(WaveFormat{3, 2, c.rate, c.rate * 8, 8, 32, 0});
    s->QueueNote(5, 72, 99, 33, c.start, c.end);
    ASSERT_EQ(s->sequenced.count, 2u);
    const QueuedEvent& on = s->sequenced.entries[0];
    const QueuedEvent& off = s->sequenced.entries[1];
    EXPECT_EQ(on.type, kQueuedNoteOn);
    EXPECT_EQ(on.time, c.expectedOn);
    EXPECT_EQ(on.key, 60);
    EXPECT_EQ(on.value, 99);
    EXPECT_EQ(off.type, kQueuedNoteOff);
    EXPECT_EQ(off.time, c.end);  // not shifted
    EXPECT_EQ(off.value, 33);
    EXPECT_EQ(on.channel, 5);
    EXPECT_EQ(on.word, off.word);
    EXPECT_EQ(s->noteIdCounter, 1);
  }
}

TEST_F(Midi, NoteIdentifiersRunFrom0To254AndWrap) {
  std::vector<int> ids;
  for (int i = 0; i < 256; ++i) {
    synth->QueueNote(0, 60, 100, 0, 1000 + i, 2000 + i);
    ids.push_back(synth->sequenced.entries[synth->sequenced.count - 1].word);
  }
  EXPECT_EQ(ids[0], 0);
  EXPECT_EQ(ids[254], 254);
  EXPECT_EQ(ids[255], 0);
  synth->QueueLiveMessage(0, 0x90, 60, 100, 0);  // live notes share the counter
  EXPECT_EQ(synth->live.entries[0].word, 1);
}

TEST_F(Midi, KeysAndVelocitiesAreAdjustedAndClamped) {
  // ChannelSettings kinds: 2/3 velocity offsets, 4/5 key offsets.
  struct Case {
    uint8_t channel, midiKey, velocity;
    int8_t keyA, keyB, velA, velB;
    uint8_t key, velocityOut;
  };
  const Case cases[] = {
      {0, 10, 100, 0, 0, 0, 0, 0, 100},        // below the shifted range
      {0, 127, 100, 0, 0, 0, 0, 115, 100},     // MIDI key - 12
      {1, 100, 100, 100, 0, 0, 0, 127, 100},   // offsets clamp, never wrap
      {3, 72, 100, -12, 0, 0, 0, 48, 100},     // an octave lower
      {4, 60, 100, -100, -100, 0, 0, 0, 100},
      {5, 30, 100, 5, 7, 0, 0, 30, 100},
      {6, 60, 100, 0, 0, 50, 0, 48, 127},
      {7, 60, 10, 0, 0, -20, 5, 48, 0},
  };
  SetVoices(16);
  int64_t on = 300;
  for (const Case& c : cases) {
    synth->ChannelSettings(4, c.channel, c.keyA, 0);
    synth->ChannelSettings(5, c.channel, c.keyB, 0);
    synth->ChannelSettings(2, c.channel, c.velA, 0);
    synth->ChannelSettings(3, c.channel, c.velB, 0);
    Note(on, on + 100, c.midiKey, c.channel, c.velocity);
    on += 300;
  }
  RenderUntil(on);
  const std::vector<Placed> ons = NoteOns();
  ASSERT_EQ(ons.size(), std::size(cases));
  for (size_t i = 0; i < ons.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ons[i].key, cases[i].key);
    EXPECT_EQ(ons[i].value, cases[i].velocityOut);
  }
  // The note-off carries the adjusted key as well.
  EXPECT_EQ(NoteOffs()[3].key, 48);
}

TEST_F(Midi, ChannelSettingsReplaceMaskedMuteBitsAndIgnoreBadRecords) {
  synth->ChannelSettings(1, 9, 0x0F, 0xFF);
  synth->ChannelSettings(1, 9, 0x10, 0x03);
  EXPECT_EQ(synth->channels[9].muteBits, 0x1C);
  synth->ChannelSettings(4, 256, 5, 0);
  synth->ChannelSettings(4, -1, 5, 0);
  synth->ChannelSettings(6, 9, 5, 0);
  synth->ChannelSettings(0, 9, 5, 0);
  for (const ChannelState& c : synth->channels) {
    EXPECT_EQ(c.keyOffsetA + c.keyOffsetB + c.velocityOffsetA + c.velocityOffsetB, 0);
  }
}

TEST_F(Midi, OneVoiceStealsAndTheStolenNoteOffDoesNothing) {
  SetVoices(1);
  Note(1000, 3000, 60);  // A, stolen at 2000
  Note(2000, 6000, 64);  // B
  RenderUntil(4096);
  EXPECT_EQ(synth->voices[0].noteId, 1);  // A's note-off at 3000 found no voice
  RenderUntil(8192);
  const std::vector<Placed> ons = NoteOns();
  ASSERT_EQ(ons.size(), 2u);
  EXPECT_EQ(ons[0].voice, 0);
  EXPECT_EQ(ons[1].voice, 0);
  EXPECT_EQ(ons[1].at, 2000);
  EXPECT_EQ(ons[1].word, 1);
  EXPECT_EQ(ons[1].previousKey, 48);  // for portamento from A
  const std::vector<Placed> offs = NoteOffs();
  ASSERT_EQ(offs.size(), 1u);
  EXPECT_EQ(offs[0].at, 6000);
  EXPECT_EQ(offs[0].word, 1);
  EXPECT_EQ(synth->voices[0].noteId, -1);
}

TEST_F(Midi, FourVoicesStealTheOldestAndPreferAFreeVoice) {
  SetVoices(4);
  for (int i = 0; i < 4; ++i) Note(1000 + 100 * i, i == 3 ? 1550 : 9000);
  Note(1400, 9000);  // all four owned: steals voice 0, the oldest
  Note(1500, 9000);  // steals voice 1
  Note(1700, 9000);  // index at 2 (owned), voice 3 was freed at 1550: takes it
  RenderUntil(2048);
  const std::vector<Placed> ons = NoteOns();
  ASSERT_EQ(ons.size(), 7u);
  const int expected[] = {0, 1, 2, 3, 0, 1, 3};
  for (size_t i = 0; i < ons.size(); ++i) EXPECT_EQ(ons[i].voice, expected[i]) << i;
  EXPECT_EQ(synth->roundRobin, 0);  // chosen voice + 1, wrapped at Voices
}

TEST_F(Midi, SustainHoldsNotesUntilThePedalRises) {
  SetVoices(4);
  synth->QueueController(0, 500, 64, 127);
  Note(1000, 2000, 60);
  Note(1100, 2100, 62);
  Note(1200, 2200, 64);
  synth->QueueController(0, 3000, 64, 10);
  RenderUntil(2560);
  EXPECT_TRUE(NoteOffs().empty());
  EXPECT_EQ(synth->sustainedCount, 3u);
  for (int v = 0; v < 3; ++v) EXPECT_EQ(synth->voices[v].noteId, v);  // still owned
  RenderUntil(4096);
  const std::vector<Placed> offs = NoteOffs();
  ASSERT_EQ(offs.size(), 3u);
  for (int v = 0; v < 3; ++v) {
    EXPECT_EQ(offs[v].voice, v);
    EXPECT_EQ(offs[v].at, 3000);
    EXPECT_EQ(offs[v].word, v);
    EXPECT_EQ(synth->voices[v].noteId, -1);
  }
  EXPECT_EQ(synth->sustainDown, 0u);
  EXPECT_EQ(synth->sustainedCount, 0u);
  EXPECT_EQ(synth->heldCount, 0u);  // their note-offs are rendered: no longer held
}

TEST_F(Midi, LiveNoteOffEndsEveryLiveNoteOnItsKey) {
  SetVoices(4);
  synth->QueueLiveMessage(0, 0x90, 60, 100, 0);
  synth->QueueLiveMessage(0, 0x91, 60, 90, 0);  // the channel nibble is ignored
  RenderUntil(256);
  const std::vector<Placed> ons = OfType(kSlotLiveNoteOn);
  ASSERT_EQ(ons.size(), 2u);
  EXPECT_EQ(ons[0].voice, 0);
  EXPECT_EQ(ons[1].voice, 1);
  EXPECT_EQ(ons[1].at, 0);
  EXPECT_EQ(ons[0].key, 48);
  EXPECT_EQ(synth->heldCount, 0u);  // live notes are not held for the loop

  synth->QueueLiveMessage(0, 0x80, 60, 40, 10);
  EXPECT_EQ(synth->live.count, 2u);
  RenderUntil(512);
  const std::vector<Placed> offs = NoteOffs();
  ASSERT_EQ(offs.size(), 2u);
  EXPECT_EQ(offs[0].at, 256 + 10);
  EXPECT_EQ(offs[0].word, 0);
  EXPECT_EQ(offs[1].word, 1);
  EXPECT_EQ(synth->voices[0].noteId, -1);
  EXPECT_EQ(synth->voices[1].noteId, -1);
  EXPECT_EQ(synth->liveKeys[0], 0xFF);
  EXPECT_EQ(synth->liveKeys[1], 0xFF);

  // A note-on with velocity 0 is a note-off with release velocity 0.
  synth->QueueLiveMessage(0, 0x90, 61, 100, 0);
  synth->QueueLiveMessage(0, 0x90, 61, 0, 0);
  ASSERT_EQ(synth->live.count, 2u);
  EXPECT_EQ(synth->live.entries[1].type, kQueuedNoteOff);
  EXPECT_EQ(synth->live.entries[1].value, 0);
}

TEST_F(Midi, LiveNoteOnsIgnoreMuteWhileSequencedOnesAreDropped) {
  SetVoices(4);
  Note(1000, 3000, 60, 2);           // A: before the mute
  synth->QueueMute(2, 2000, 0xFF, 1);
  Note(2500, 2800, 62, 2);           // B: muted, dropped; its note-off finds no voice
  Note(2600, 2900, 64, 1);           // another channel plays
  RenderUntil(4096);
  EXPECT_EQ(synth->channels[2].muteBits, 1);
  const std::vector<Placed> ons = NoteOns();
  ASSERT_EQ(ons.size(), 2u);
  EXPECT_EQ(ons[0].at, 1000);
  EXPECT_EQ(ons[1].at, 2600);
  const std::vector<Placed> offs = NoteOffs();
  ASSERT_EQ(offs.size(), 2u);
  EXPECT_EQ(offs[0].at, 2900);
  EXPECT_EQ(offs[1].at, 3000);  // A still ends

  synth->QueueLiveMessage(2, 0x90, 60, 100, 5);
  RenderUntil(4096 + 256);
  EXPECT_EQ(OfType(kSlotLiveNoteOn).size(), 1u);
}

TEST_F(Midi, BendRangeComesOnlyFromLiveRegisteredParameterZero) {
  auto live = [&](uint8_t cc, uint8_t v) { synth->QueueLiveMessage(0, 0xB0, cc, v, 0); };
  live(101, 0);
  live(100, 0);
  live(6, 12);
  EXPECT_EQ(synth->bendRange, 12u << 25);
  EXPECT_EQ(synth->live.count, 0u);
  EXPECT_EQ(synth->rpnState, 0u);

  live(101, 0);
  live(100, 0);
  live(6, 100);  // 64 semitones and more do not fit the signed scale
  EXPECT_EQ(synth->bendRange, 63u << 25);

  live(101, 0);
  live(100, 1);  // another parameter
  live(6, 5);
  EXPECT_EQ(synth->bendRange, 63u << 25);

  live(101, 0);
  live(100, 0);
  live(6, 0);
  EXPECT_EQ(synth->bendRange, 0u);  // an inert wheel
  EXPECT_EQ(synth->live.count, 0u);

  // Out of sequence they are ordinary controllers.
  live(100, 0);
  live(6, 12);
  EXPECT_EQ(synth->live.count, 2u);
  EXPECT_EQ(synth->bendRange, 0u);

  // In a sequenced batch the three pass to the voices as controllers.
  SetVoices(2);
  synth->QueueController(0, 100, 101, 0);
  synth->QueueController(0, 200, 100, 0);
  synth->QueueController(0, 300, 6, 24);
  RenderUntil(512);
  EXPECT_EQ(synth->bendRange, 0u);
  const std::vector<Placed> controllers = OfType(kSlotController);
  ASSERT_EQ(controllers.size(), 4u + 6u);  // the two live ones, then three on two voices
  EXPECT_EQ(controllers.back().word, 6);
  EXPECT_EQ(controllers.back().value, 24);
}

TEST_F(Midi, ModWheelDrivesVibratoOrImpersonatesItsTarget) {
  SetVoices(2);
  synth->QueueController(0, 100, 1, 100);
  RenderUntil(256);
  std::vector<Placed> wheel = OfType(kSlotWheelVibrato);
  ASSERT_EQ(wheel.size(), 2u);
  EXPECT_EQ(wheel[1].voice, 1);
  EXPECT_EQ(wheel[1].value, 100);

  synth->SetByte(ModWheelTarget, 37);  // the controller of FilterCutoff
  const uint8_t wheelValues[] = {0, 8, 9, 64, 127};
  const uint8_t slotValues[] = {0, 0, 1, 59, 127};
  for (size_t i = 0; i < std::size(wheelValues); ++i) {
    synth->QueueController(0, 300 + 10 * static_cast<int>(i), 1, wheelValues[i]);
  }
  RenderUntil(512);
  const std::vector<Placed> controllers = OfType(kSlotController);
  ASSERT_EQ(controllers.size(), 2 * std::size(wheelValues));
  for (size_t i = 0; i < std::size(wheelValues); ++i) {
    EXPECT_EQ(controllers[2 * i].word, 37);
    EXPECT_EQ(controllers[2 * i].value, slotValues[i]) << int{wheelValues[i]};
  }
  // What the voice makes of it: full wheel is full cutoff, the dead zone is 0.
  uint8_t bytes[kPatchSize] = {};
  ApplyController(bytes, 37, controllers.back().value);
  EXPECT_EQ(bytes[FilterCutoff], 80);
  ApplyController(bytes, 37, controllers[2].value);  // wheel 8
  EXPECT_EQ(bytes[FilterCutoff], 0);
}

// Through the real voice render: the controller change reaches the Patch.
TEST(ModWheel, ImpersonatedCutoffIsCommittedToThePatch) {
  auto synth = std::make_unique<SynthEngine>();
  synth->SetFormat(WaveFormat{3, 2, 44100, 352800, 8, 32, 0});
  synth->Reset();
  synth->TransportStart();
  synth->SetByte(ModWheelTarget, 37);
  std::vector<float> out(2 * 256);
  synth->QueueController(0, 10, 1, 5);
  ASSERT_TRUE(synth->Render(0, out.data(), 256));
  EXPECT_EQ(synth->GetByte(FilterCutoff), 0);
  synth->QueueController(0, 300, 1, 127);
  ASSERT_TRUE(synth->Render(256, out.data(), 256));
  EXPECT_EQ(synth->GetByte(FilterCutoff), 80);
}

TEST_F(Midi, PitchWheelReachesEveryPlayingVoiceWithFullResolution) {
  SetVoices(3);
  synth->QueuePitchWheel(0, 100, -8192);
  synth->QueuePitchWheel(0, 200, 0);
  synth->QueuePitchWheel(0, 300, 8191);
  synth->QueuePitchWheel(0, 400, 20000);  // out of the host's range: clamped
  RenderUntil(512);
  synth->QueueLiveMessage(0, 0xE0, 0x7F, 0x7F, 0);
  RenderUntil(768);
  const std::vector<Placed> wheel = OfType(kSlotPitchWheel);
  ASSERT_EQ(wheel.size(), 15u);
  const int positions[] = {0, 8192, 16383, 16383, 16383};
  for (size_t i = 0; i < wheel.size(); ++i) {
    EXPECT_EQ(wheel[i].voice, static_cast<int>(i % 3));
    EXPECT_EQ(wheel[i].word + 256 * wheel[i].value, positions[i / 3]) << i;
  }
}

// An event pushed past a block's last sample is not lost: it lands in the next
// block on the sample a longer block would have given it.
TEST_F(Midi, CollidingEventsMoveOnIntoTheNextBlock) {
  SetVoices(2);
  synth->QueueController(0, 100, 37, 1);
  synth->QueueController(0, 100, 37, 2);
  Note(200, 255, 60);                       // voice 0 at 200
  synth->QueueController(0, 200, 37, 3);    // voice 0 at 201, so voice 1 scans from 201
  synth->QueueController(0, 255, 37, 4);    // voice 0's last slot has the note-off: 256,
  synth->QueueController(0, 256, 37, 5);    // and voice 1 scans on from there; then 257
  RenderUntil(512);
  const std::vector<Placed> controllers = OfType(kSlotController);
  std::vector<std::pair<int, int64_t>> where;
  for (const Placed& p : controllers) where.push_back({p.voice, p.at});
  const std::vector<std::pair<int, int64_t>> expected = {
      {0, 100}, {1, 100}, {0, 101}, {1, 101}, {0, 201}, {1, 201},
      {0, 256}, {1, 256}, {0, 257}, {1, 257}};
  EXPECT_EQ(where, expected);
  EXPECT_EQ(NoteOffs().size(), 1u);
}

TEST_F(Midi, NoteOffPushedPastTheBlockEndEndsItsNoteInTheNextBlock) {
  SetVoices(1);
  Note(100, 255, 60);
  synth->QueueController(0, 254, 37, 1);
  synth->QueueController(0, 254, 37, 2);  // pushed onto 255, the block's last slot
  RenderUntil(256);
  EXPECT_TRUE(NoteOffs().empty());
  EXPECT_EQ(synth->voices[0].noteId, -1);  // free from the note-off's own time
  RenderUntil(512);
  ASSERT_EQ(NoteOffs().size(), 1u);
  EXPECT_EQ(NoteOffs()[0].at, 256);
  EXPECT_EQ(synth->heldCount, 0u);
}

// A flood of events at one sample keeps a bounded number for the next block
// (per voice), drops the rest, and never writes beyond the voice's slots.
TEST_F(Midi, SpilledEventsAreBoundedAndClearedByTransport) {
  SetVoices(1);
  for (int i = 0; i < 100; ++i) synth->QueueController(0, 255, 37, static_cast<uint8_t>(i));
  RenderUntil(256);
  RenderUntil(260);  // a four-frame block passes the rest on again
  RenderUntil(1024);
  const std::vector<Placed> controllers = OfType(kSlotController);
  ASSERT_EQ(controllers.size(), 33u);  // 255 itself and the 32 kept beyond it
  for (size_t i = 0; i < controllers.size(); ++i) EXPECT_EQ(controllers[i].at, 255 + static_cast<int64_t>(i));

  placed.clear();
  synth->QueueController(0, 1279, 37, 1);
  synth->QueueController(0, 1279, 37, 2);
  RenderUntil(1280);
  synth->TransportStop();
  synth->TransportStart();
  RenderUntil(1536);
  EXPECT_EQ(OfType(kSlotController).size(), 1u);
}

TEST_F(Midi, FullQueuesOverwriteTheirLastSlot) {
  for (int i = 0; i < kQueueCapacity + 10; ++i) {
    synth->QueueController(0, i, 37, static_cast<uint8_t>(i & 0x7F));
    synth->QueueLiveMessage(0, 0xB0, 37, static_cast<uint8_t>(i & 0x7F), 0);
  }
  for (const EventQueue* q : {&synth->sequenced, &synth->live}) {
    EXPECT_EQ(q->count, static_cast<uint32_t>(kQueueCapacity - 1));
    EXPECT_EQ(q->entries[kQueueCapacity - 1].value, (kQueueCapacity + 9) & 0x7F);
    EXPECT_EQ(q->entries[kQueueCapacity - 2].value, (kQueueCapacity - 2) & 0x7F);
  }
}

}  // namespace
}  // namespace kv
