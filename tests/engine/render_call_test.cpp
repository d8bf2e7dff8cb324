// The render call: frame-count check, accumulation into the host buffer, the
// carry of samples rendered ahead, the gain ramp, the loop rules, live timing,
// blocks longer than the event slots, and independence from the block size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "engine/synth_engine.h"

namespace kv {
namespace {

constexpr float kScale = 5.9604645e-08f;  // output per mix unit

struct Placed {
  int voice;
  int64_t at;  // rendered samples before the slot, counted from the fixture's start
  uint8_t type, key, previousKey, word, value;
  auto Tie() const { return std::tie(at, voice, type, key, previousKey, word, value); }
  bool operator==(const Placed& o) const { return Tie() == o.Tie(); }
};

// What the stand-in voice render writes into the mix.
enum class Mix { kSilent, kNumbered, kFullScale };

struct RenderLog {
  Mix mix = Mix::kSilent;
  std::vector<uint32_t> counts;
  std::vector<Placed> placed;
  int64_t rendered = 0;
};
RenderLog* g_log = nullptr;

// Stands in for the voice render: reads and empties the slots the voices would
// consume, and fills the mix (numbered: rendered sample r holds (r + 1) * 64).
void StandInRender(SynthEngine& s, uint32_t count) {
  const int playing = ActiveVoiceCount(s.patch.Load(Voices));
  for (int v = 0; v < playing; ++v) {
    EventSlots& e = s.voices[v].slots;
    for (uint32_t i = 0; i < count; ++i) {
      if (e.type[i] == kSlotEmpty) continue;
      g_log->placed.push_back(
          {v, g_log->rendered + i, e.type[i], e.key[i], e.previousKey[i], e.word[i], e.value[i]});
      e.type[i] = e.key[i] = e.previousKey[i] = e.word[i] = e.value[i] = 0;
    }
  }
  for (uint32_t i = 0; i < count + 4; ++i) {
    int32_t x = 0;
    if (i < count && g_log->mix == Mix::kNumbered) x = static_cast<int32_t>((g_log->rendered + i + 1) * 64);
    if (i < count && g_log->mix == Mix::kFullScale) x = 1 << 24;
    s.mixBuffer[i] = x;
  }
  g_log->counts.push_back(count);
  g_log->rendered += count;
}

WaveFormat FloatStereo(uint32_t rate) { return WaveFormat{3, 2, rate, rate * 8, 8, 32, 0}; }

std::unique_ptr<SynthEngine> NewEngine(uint32_t rate = 44100) {
  auto s = std::make_unique<SynthEngine>();
  s->SetFormat(FloatStereo(rate));
  s->Reset();
  s->TransportStart();
  return s;
}

class RenderCall : public ::testing::Test {
 protected:
  void SetUp() override {
    synth = NewEngine();
    synth->voiceRenderer = StandInRender;
    log = RenderLog{};
    g_log = &log;
    position = 0;
    out.clear();
  }
  void TearDown() override { g_log = nullptr; }

  // Renders `frames` at the running position and appends the output.
  void Block(int32_t frames) {
    std::vector<float> buffer(2 * static_cast<size_t>(frames), 0.0f);
    ASSERT_TRUE(synth->Render(position, buffer.data(), frames));
    out.insert(out.end(), buffer.begin(), buffer.end());
    position += frames;
  }
  void RenderUntil(int64_t until, int32_t blockSize = 256) {
    while (position < until) Block(static_cast<int32_t>(std::min<int64_t>(blockSize, until - position)));
  }
  std::vector<Placed> OfType(uint8_t type) const {
    std::vector<Placed> r;
    for (const Placed& p : log.placed) {
      if (p.type == type) r.push_back(p);
    }
    std::stable_sort(r.begin(), r.end(),
                     [](const Placed& a, const Placed& b) { return a.at < b.at; });
    return r;
  }

  std::unique_ptr<SynthEngine> synth;
  RenderLog log;
  int64_t position = 0;
  std::vector<float> out;
};

TEST_F(RenderCall, RefusesFrameCountsOutsideOneTo65536AndTouchesNothing) {
  synth->QueueController(0, 0, 37, 1);
  synth->lastFrames = 123;
  synth->previousPosition = 777;
  std::vector<float> buffer(2 * 65537 + 2, 0.25f);
  for (int32_t frames : {0, -1, 65537, INT32_MIN}) {
    EXPECT_FALSE(synth->Render(0, buffer.data(), frames)) << frames;
  }
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](float x) { return x == 0.25f; }));
  EXPECT_TRUE(log.counts.empty());
  EXPECT_EQ(synth->sequenced.count, 1u);
  EXPECT_EQ(synth->lastFrames, 123u);
  EXPECT_EQ(synth->previousPosition, 777);
  EXPECT_TRUE(synth->Render(0, buffer.data(), 65536));
  EXPECT_TRUE(synth->Render(65536, buffer.data(), 1));
}

TEST_F(RenderCall, AddsToWhatTheBufferHolds) {
  ASSERT_GT(synth->targetLeft, 0.0f);
  std::vector<float> buffer(2 * 64, 0.5f);
  ASSERT_TRUE(synth->Render(0, buffer.data(), 64));  // silence leaves the buffer as it was
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](float x) { return x == 0.5f; }));

  log.mix = Mix::kFullScale;
  ASSERT_TRUE(synth->Render(64, buffer.data(), 64));
  EXPECT_EQ(synth->currentLeft, synth->targetLeft);  // no ramp after a transport start
  for (int f = 0; f < 64; ++f) {
    EXPECT_EQ(buffer[2 * f], 0.5f + synth->targetLeft);
    EXPECT_EQ(buffer[2 * f + 1], 0.5f + synth->targetRight);
  }
}

// Each output frame must carry the next rendered sample, whatever the block
// sizes: the carry holds the 1..3 samples rendered beyond a block.
TEST_F(RenderCall, CarryKeepsTheRenderedStreamContinuous) {
  struct Case {
    std::vector<int32_t> blocks;
    std::vector<uint32_t> counts;  // expected voice render lengths, when given
    uint32_t carry;                // carry count at the end
  };
  const Case cases[] = {
      {{10, 10}, {12, 8}, 0},
      {{10, 1}, {12}, 1},  // frames 1 with carry 2: no render, one sample out
      {{10, 1, 1, 1, 5}, {12, 4, 4}, 2},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1}, {4, 4, 4}, 3},
      {{3, 5, 7, 2, 13}, {}, 2},
      {{65536, 3, 65533, 16385, 2},
       {16384, 16384, 16384, 16384, 4, 16384, 16384, 16384, 16380, 16384, 4},
       1},
      {{16383, 16385, 65535}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.blocks));
    SetUp();
    log.mix = Mix::kNumbered;
    for (int32_t frames : c.blocks) Block(frames);
    if (!c.counts.empty()) {
      EXPECT_EQ(log.counts, c.counts);
    }
    for (uint32_t n : log.counts) {
      EXPECT_EQ(n % 4, 0u);
      EXPECT_LE(n, static_cast<uint32_t>(kSlotCount));
    }
    EXPECT_EQ(synth->carryCount, c.carry);
    const size_t frames = out.size() / 2;
    size_t wrong = 0;
    for (size_t k = 0; k < frames; ++k) {
      const float expected = static_cast<float>((k + 1) * 64) * kScale * synth->targetLeft;
      if (out[2 * k] != expected && wrong++ < 3) ADD_FAILURE() << "frame " << k;
    }
    EXPECT_EQ(wrong, 0u);
  }
}

TEST_F(RenderCall, PanChangeRampsTheGainsInStepsOf002Every65Samples) {
  synth->SetByte(Pan, 80);
  log.mix = Mix::kFullScale;  // each output frame is the current gain itself
  const float startLeft = synth->currentLeft;
  RenderUntil(65 * 80, 100);
  ASSERT_NE(synth->targetLeft, startLeft);
  std::vector<size_t> changes;
  for (size_t k = 1; k < out.size() / 2; ++k) {
    const float before = out[2 * (k - 1)], now = out[2 * k];
    if (now == before) continue;
    changes.push_back(k);
    if (now != synth->targetLeft) {
      EXPECT_NEAR(before - now, 0.02f, 1e-6f) << k;
    }
  }
  ASSERT_GE(changes.size(), 3u);
  EXPECT_EQ(changes[0], 2u);  // the counter starts at 1 after a reset
  for (size_t i = 1; i < changes.size(); ++i) EXPECT_EQ(changes[i] - changes[i - 1], 65u);
  EXPECT_EQ(out[out.size() - 2], synth->targetLeft);
  EXPECT_EQ(out[out.size() - 1], synth->targetRight);
  EXPECT_EQ(synth->currentRight, synth->targetRight);
}

// While the gains rest at their targets only the ramp counter runs on, so the
// steps of a later change keep the beat of 65 samples from the reset (blocks
// of multiples of 4: no sample is carried outside the count).
TEST_F(RenderCall, GainStepsKeepTheirBeatWhileTheGainsRest) {
  log.mix = Mix::kFullScale;
  RenderUntil(1000, 36);
  synth->SetByte(Pan, 80);
  RenderUntil(1000 + 65 * 80, 100);
  int steps = 0;
  for (size_t k = 1001; k < out.size() / 2; ++k) {
    if (out[2 * k] == out[2 * (k - 1)]) continue;
    EXPECT_EQ((k - 2) % 65, 0u) << k;
    ++steps;
  }
  EXPECT_GE(steps, 3);
}

TEST_F(RenderCall, LoopKeepsEventsInsideAndEndsHeldNotesAtTheWrap) {
  synth->SetByte(Voices, 4);
  synth->loopActive = 1;
  synth->loopStart = 1000;
  synth->loopEnd = 5000;
  synth->QueueController(0, 999, 37, 1);
  synth->QueueController(0, 5000, 37, 2);
  synth->QueueController(0, 1200, 37, 3);
  synth->QueueController(0, 4999, 37, 4);
  EXPECT_EQ(synth->sequenced.count, 2u);

  synth->QueueNote(0, 60, 100, 0, 2000, 6000);  // A: sounds past the loop end
  synth->QueueNote(0, 64, 100, 0, 3000, 3500);  // B
  synth->QueueNote(0, 67, 100, 0, 1000, 5000);  // C: starts on the loop start
  // A and C get no note-off; every note still has its own identifier.
  ASSERT_EQ(synth->sequenced.count, 2u + 4u);
  EXPECT_EQ(synth->sequenced.entries[2].word, 0);
  EXPECT_EQ(synth->sequenced.entries[3].word, 1);
  EXPECT_EQ(synth->sequenced.entries[5].word, 2);
  EXPECT_EQ(synth->sequenced.entries[5].time, 1000);  // not 4 ms before the loop start

  position = 1000;
  RenderUntil(5000, 500);
  std::vector<Placed> ons = OfType(kSlotSequencedNoteOn);
  ASSERT_EQ(ons.size(), 3u);
  EXPECT_EQ(ons[0].at, 0);     // C, at the loop start
  EXPECT_EQ(ons[1].at, 824);   // A at 1824
  EXPECT_EQ(ons[2].at, 1824);  // B at 2824
  const int voiceA = ons[1].voice;
  ASSERT_EQ(OfType(kSlotNoteOff).size(), 1u);  // only B's
  EXPECT_EQ(synth->voices[voiceA].noteId, 0);  // B's note-off did not end A
  EXPECT_EQ(synth->heldCount, 2u);

  // The host wraps to the loop start: A and C end right there.
  const int64_t wrapAt = log.rendered;
  position = 1000;
  Block(500);
  std::vector<Placed> offs = OfType(kSlotNoteOff);
  ASSERT_EQ(offs.size(), 3u);
  EXPECT_EQ(offs[1].at, wrapAt);
  EXPECT_EQ(offs[2].at, wrapAt);
  EXPECT_EQ(synth->heldCount, 0u);
  EXPECT_EQ(synth->voices[voiceA].noteId, 0);  // still owned until a note-off or a steal
  bool endedA = false;
  for (const Placed& p : offs) endedA |= p.voice == voiceA && p.word == 0 && p.key == 48;
  EXPECT_TRUE(endedA);
}

TEST_F(RenderCall, WrapNoteOffsLandInTheStretchHoldingTheirOffset) {
  synth->loopActive = 1;
  synth->loopStart = 40000;
  synth->loopEnd = 200000;
  synth->QueueNote(0, 60, 100, 0, 41000, 300000);
  position = 40000;
  Block(4096);
  ASSERT_EQ(synth->heldCount, 1u);
  const int64_t before = log.rendered;
  position = 0;  // back before the loop start, in one long block
  Block(65536);
  const std::vector<Placed> offs = OfType(kSlotNoteOff);
  ASSERT_EQ(offs.size(), 1u);
  EXPECT_EQ(offs[0].at, before + 40000);
}

TEST_F(RenderCall, LongBlocksPlaceEveryEventAtItsOffset) {
  std::vector<int64_t> times;
  for (int64_t t = 0; t < 2 * 65536; t += 997) {
    synth->QueueController(0, t, 37, 1);
    times.push_back(t);
  }
  synth->QueueLiveMessage(0, 0x90, 60, 100, 30000);
  Block(65536);
  EXPECT_EQ(log.counts, (std::vector<uint32_t>{16384, 16384, 16384, 16384}));
  synth->QueueLiveMessage(0, 0x90, 62, 100, 65530);  // far into the next block
  Block(65533);
  Block(3);
  EXPECT_EQ(log.rendered, 2 * 65536);  // 65533 frames are rendered too
  const std::vector<Placed> controllers = OfType(kSlotController);
  ASSERT_EQ(controllers.size(), times.size());
  for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(controllers[i].at, times[i]);
  const std::vector<Placed> live = OfType(kSlotLiveNoteOn);
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live[0].at, 30000);
  EXPECT_EQ(live[1].at, 65536 + 65530);
  EXPECT_EQ(synth->live.count, 0u);
}

// Two voices, both owned when B arrives at 500; A's note-off at 1000 lies in
// the same block. B must steal the oldest voice as it would with short blocks,
// not take A's voice because A's note-off was queued before B's note-on.
TEST_F(RenderCall, ANoteOffLaterInTheBlockDoesNotFreeItsVoiceEarly) {
  for (int32_t blockSize : {64, 2048}) {
    SCOPED_TRACE(blockSize);
    SetUp();
    synth->SetByte(Voices, 2);
    synth->QueueNote(0, 60, 100, 0, 100 + 176, 9000);   // X, voice 0
    synth->QueueNote(0, 62, 100, 0, 200 + 176, 1000);   // A, voice 1
    synth->QueueNote(0, 64, 100, 0, 500 + 176, 9000);   // B
    RenderUntil(2048, blockSize);
    const std::vector<Placed> ons = OfType(kSlotSequencedNoteOn);
    ASSERT_EQ(ons.size(), 3u);
    EXPECT_EQ(ons[2].voice, 0);
    EXPECT_EQ(synth->voices[1].noteId, -1);  // A ended at 1000
    EXPECT_EQ(synth->voices[0].noteId, 2);
  }
}

// A dense sequence whose events are at least 5 samples apart (so no two meet
// on one voice): notes, cutoff and resonance, mod wheel, sustain pedal, pitch
// wheel. Queued at once, as a host may deliver a whole batch ahead.
void QueueDenseSequence(SynthEngine& s, uint32_t seed, int64_t total) {
  std::mt19937 rng(seed);
  std::vector<bool> used(static_cast<size_t>(total), false);
  auto isFree = [&](int64_t t) {
    if (t < 4 || t >= total - 8) return false;
    for (int64_t d = -4; d <= 4; ++d) {
      if (used[static_cast<size_t>(t + d)]) return false;
    }
    return true;
  };
  auto mark = [&](int64_t t) { used[static_cast<size_t>(t)] = true; };
  auto draw = [&](int64_t lo, int64_t hi) { return lo + static_cast<int64_t>(rng() % (hi - lo)); };
  for (int64_t n = 0; n < total / 400; ++n) {
    const int64_t start = draw(180, total - 1000);
    const int64_t end = std::min(start + draw(40, 12000), total - 16);
    if (!isFree(start - 176) || !isFree(end)) continue;
    mark(start - 176);
    mark(end);
    s.QueueNote(0, static_cast<uint8_t>(36 + rng() % 48), static_cast<uint8_t>(20 + rng() % 100),
                64, start, end);
  }
  bool pedal = false;
  for (int64_t n = 0; n < total / 600; ++n) {
    const int64_t t = draw(0, total);
    if (!isFree(t)) continue;
    mark(t);
    const uint8_t v = static_cast<uint8_t>(rng() % 128);
    switch (rng() % 5) {
      case 0: s.QueueController(0, t, 37, v); break;
      case 1: s.QueueController(0, t, 38, v); break;
      case 2: s.QueueController(0, t, 1, v); break;
      case 3: s.QueueController(0, t, 64, (pedal = !pedal) ? 127 : 0); break;
      default: s.QueuePitchWheel(0, t, static_cast<int32_t>(rng() % 16384) - 8192); break;
    }
  }
}

// Events are placed on the samples the voices render, so every block size
// gives the same slots, also sizes that carry samples into the next call and
// a host that changes its block size from call to call.
TEST_F(RenderCall, EventsLandOnTheSameVoicesAndSamplesForEveryBlockSize) {
  constexpr int64_t kTotal = 2 * 65536;
  auto placedWith = [&](const std::vector<int32_t>& sizes) {
    SetUp();
    synth->SetByte(Voices, 6);
    QueueDenseSequence(*synth, 7, kTotal);
    for (size_t call = 0; position < kTotal; ++call) {
      Block(static_cast<int32_t>(std::min<int64_t>(sizes[call % sizes.size()], kTotal - position)));
    }
    RenderUntil(kTotal + 64, 4);  // lets the carried samples out
    std::vector<Placed> r = log.placed;
    std::stable_sort(r.begin(), r.end(), [](const Placed& a, const Placed& b) {
      return a.voice != b.voice ? a.voice < b.voice : a.at < b.at;
    });
    return r;
  };
  const std::vector<Placed> reference = placedWith({4});
  ASSERT_GT(reference.size(), 1000u);
  const std::vector<int32_t> sizes[] = {
      {8}, {60}, {256}, {1024}, {4096}, {16384}, {16388}, {32768}, {65536},
      {1}, {3}, {7}, {13}, {37}, {255}, {441}, {1023}, {4097}, {16385}, {65533},
      {10, 1, 1, 1, 5, 441, 3, 2, 65535, 37},  // calls that render nothing, and stretches
  };
  for (const std::vector<int32_t>& s : sizes) {
    SCOPED_TRACE(::testing::PrintToString(s));
    const std::vector<Placed> other = placedWith(s);
    ASSERT_EQ(other.size(), reference.size());
    size_t wrong = 0;
    for (size_t i = 0; i < other.size(); ++i) {
      if (!(other[i] == reference[i]) && wrong++ < 3) {
        ADD_FAILURE() << i << ": at " << other[i].at << " instead of " << reference[i].at;
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
}

// An entry queued after the call that rendered its sample (a late batch) plays
// on the first sample rendered next, also through a call that renders nothing;
// one for a time before the call's position stays queued.
TEST_F(RenderCall, AnEntryArrivingAfterItsSampleWasRenderedPlaysOnTheNextRenderedSample) {
  struct Case {
    const char* what;
    int64_t time;
    std::vector<int32_t> after;  // blocks after the entry is queued
    int64_t at;                  // rendered sample of the slot, -1: never placed
  };
  const Case cases[] = {
      {"in the carry", 10, {10}, 12},
      {"in the carry, call renders nothing", 11, {1, 4}, 12},
      {"not yet rendered", 13, {10}, 13},
      {"before the position", 9, {10}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Block(10);  // renders samples 0..11, carries 10 and 11
    synth->QueueController(0, c.time, 37, 5);
    for (int32_t frames : c.after) Block(frames);
    const std::vector<Placed> placed = OfType(kSlotController);
    if (c.at < 0) {
      EXPECT_TRUE(placed.empty());
      EXPECT_EQ(synth->sequenced.count, 1u);
    } else {
      ASSERT_EQ(placed.size(), 1u);
      EXPECT_EQ(placed[0].at, c.at);
      EXPECT_EQ(synth->sequenced.count, 0u);
    }
  }
}

// A pass of a loop that ends with samples carried: at the wrap the held note
// ends and the next pass's first note starts on the first sample rendered,
// and a controller of the next pass lands on its own sample.
TEST_F(RenderCall, LoopWrapWithACarryStartsTheNextPassOnTime) {
  synth->SetByte(Voices, 4);
  synth->loopActive = 1;
  synth->loopStart = 1000;
  synth->loopEnd = 5001;
  synth->QueueNote(0, 60, 100, 0, 1000, 9000);  // held past the loop end
  position = 1000;
  RenderUntil(5001, 37);
  ASSERT_EQ(synth->carryCount, 3u);  // 4001 frames: 4004 rendered
  const int64_t wrapAt = log.rendered;  // rendered sample of output frame 1003 of the next pass
  synth->QueueNote(0, 62, 100, 0, 1000, 3000);  // the next pass, queued before the wrap
  synth->QueueController(0, 1010, 37, 5);
  position = 1000;
  Block(37);
  const std::vector<Placed> offs = OfType(kSlotNoteOff);
  ASSERT_EQ(offs.size(), 1u);
  EXPECT_EQ(offs[0].at, wrapAt);
  const std::vector<Placed> ons = OfType(kSlotSequencedNoteOn);
  ASSERT_EQ(ons.size(), 2u);
  EXPECT_EQ(ons[1].at, wrapAt);
  const std::vector<Placed> controllers = OfType(kSlotController);
  ASSERT_FALSE(controllers.empty());
  EXPECT_EQ(controllers[0].at, wrapAt + 7);
  EXPECT_EQ(synth->sequenced.count, 1u);  // the new note's note-off at 3000
}

// Chords and re-struck keys as General MIDI drum parts have them: several
// notes start at one time, and a key is released and struck again 0.9 ms
// later, so the new note-on (queued 4 ms early) comes before the old
// note-off. Many of them meet on the last sample of 64-frame blocks.
void QueueChordsAndReStrikes(SynthEngine& s, uint32_t seed, int64_t total) {
  std::mt19937 rng(seed);
  constexpr int64_t kLead = 176, kGap = 40;  // 4 ms and 0.9 ms at 44100 Hz
  for (int64_t t = 2048; t + 4000 < total; t += 1000 + static_cast<int64_t>(rng() % 3000)) {
    // The note-ons of half of the chords meet on a 64-frame block's last sample.
    const int64_t start = rng() % 2 ? (t / 64) * 64 + 63 + kLead : t;
    const int notes = 2 + static_cast<int>(rng() % 3);
    for (int n = 0; n < notes; ++n) {
      const uint8_t key = static_cast<uint8_t>(40 + rng() % 30);
      const int64_t length = 300 + static_cast<int64_t>(rng() % 600);
      s.QueueNote(0, key, static_cast<uint8_t>(60 + rng() % 60), 0, start, start + length);
      s.QueueNote(0, key, static_cast<uint8_t>(60 + rng() % 60), 0, start + length + kGap,
                  start + 2 * length);
    }
  }
}

using Sequence = void (*)(SynthEngine&, uint32_t, int64_t);

std::vector<float> RenderInBlocks(int32_t blockSize, uint8_t voices, Sequence queue, int64_t total) {
  auto s = NewEngine();
  const std::pair<PatchField, uint8_t> sound[] = {
      {Osc1Waveform, 3}, {Osc2State, 1}, {Osc2Waveform, 4}, {Osc2Tune, 47},
      {Osc2Finetune, 44}, {FilterState, 1}, {FilterType, 1}, {FilterCutoff, 45},
      {FilterResonance, 40}, {FilterAttack, 8}, {FilterDecay, 30}, {FilterSustain, 20},
      {FilterRelease, 20}, {FilterGain, 60}, {AmpAttack, 6}, {AmpDecay, 40},
      {AmpSustain, 50}, {AmpRelease, 25}, {LfoState, 1}, {LfoDestination, 1},
      {LfoRate, 30}, {LfoDepth, 30}, {VibratoDepth, 12}, {VibratoRate, 40},
      {Portamento, 8}, {Distortion, 20},
  };
  for (const auto& [field, value] : sound) s->SetByte(field, value);
  s->SetByte(Voices, voices);
  queue(*s, 11, total);
  std::vector<float> out;
  std::vector<float> buffer(2 * static_cast<size_t>(blockSize));
  for (int64_t pos = 0; pos < total; pos += blockSize) {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    EXPECT_TRUE(s->Render(pos, buffer.data(), blockSize));
    out.insert(out.end(), buffer.begin(), buffer.end());
  }
  out.resize(2 * static_cast<size_t>(total));
  return out;
}

// The real voice render: identical float output for every block size, also
// the ones that carry samples into the next call, for a dense sequence with
// controllers and wheels and for chords and re-struck keys, also on one voice,
// where colliding note-ons steal the voice on consecutive samples.
TEST(BlockSizeInvariance, SameOutputForEveryBlockSize) {
  constexpr int64_t kTotal = 2 * 65536;
  struct Case {
    const char* name;
    uint8_t voices;
    Sequence queue;
  };
  const Case cases[] = {
      {"dense, 8 voices", 8, QueueDenseSequence},
      {"chords and re-strikes, 1 voice", 1, QueueChordsAndReStrikes},
      {"chords and re-strikes, 3 voices", 3, QueueChordsAndReStrikes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> reference = RenderInBlocks(4, c.voices, c.queue, kTotal);
    float peak = 0.0f;
    for (float x : reference) peak = std::max(peak, x < 0 ? -x : x);
    EXPECT_GT(peak, 0.01f) << "the sequence must sound for the comparison to mean anything";
    for (int32_t blockSize : {8, 60, 64, 256, 512, 1024, 4096, 16384, 16388, 32768, 65536,
                              1, 3, 37, 441, 1023, 4097}) {
      SCOPED_TRACE(blockSize);
      const std::vector<float> other = RenderInBlocks(blockSize, c.voices, c.queue, kTotal);
      const auto diff = std::mismatch(reference.begin(), reference.end(), other.begin());
      EXPECT_TRUE(diff.first == reference.end())
          << "first difference at frame " << (diff.first - reference.begin()) / 2;
    }
  }
}

// The pattern of a drum part that lost a note with some block sizes: two keys
// of a one-voice program released and struck again 0.9 ms later, the two new
// note-ons meeting on the last sample of a 64- and a 512-frame block (and near
// the end of others). The second note-on must steal the voice one sample later
// whatever the block size.
TEST(BlockSizeInvariance, TwoNoteOnsOnAOneVoiceProgramAtABlocksLastSample) {
  constexpr int64_t kOn = 391167;                 // last sample of 64- and 512-frame blocks
  constexpr int64_t kStart = kOn + 176;           // the note-ons are queued 4 ms early
  constexpr int64_t kEnd = kStart + 10000;
  auto render = [](int32_t blockSize) {
    auto s = NewEngine();
    s->SetByte(Voices, 1);
    s->SetByte(AmpRelease, 10);
    s->QueueNote(0, 66, 70, 0, kStart - 10560, kStart - 132);  // released 0.9 ms before
    s->QueueNote(0, 45, 80, 0, kStart - 10560, kStart - 132);
    s->QueueNote(0, 66, 70, 0, kStart, kEnd);
    s->QueueNote(0, 45, 80, 0, kStart, kEnd);
    std::vector<float> buffer(2 * static_cast<size_t>(blockSize));
    std::vector<float> out;
    for (int64_t pos = 0; pos < kEnd + 4096; pos += blockSize) {
      std::fill(buffer.begin(), buffer.end(), 0.0f);
      EXPECT_TRUE(s->Render(pos, buffer.data(), blockSize));
      out.insert(out.end(), buffer.begin(), buffer.end());
    }
    // From 4096 frames before the note-ons to the notes' end.
    return std::vector<float>(out.begin() + 2 * (kOn - 4096), out.begin() + 2 * kEnd);
  };
  const std::vector<float> reference = render(4096);
  float peak = 0.0f;
  for (float x : reference) peak = std::max(peak, x < 0 ? -x : x);
  EXPECT_GT(peak, 0.01f);
  for (int32_t blockSize : {64, 512, 1024, 1, 37, 441}) {
    SCOPED_TRACE(blockSize);
    EXPECT_TRUE(render(blockSize) == reference);
  }
}

// Live timing: the offset into the next block at which live items are placed.
TEST(LiveTiming, OffsetIsTheTimeSinceThePreviousBlockStarted) {
  struct Case {
    uint32_t rate, lastFrames, renderMs, nowMs;
    int64_t offset;
  };
  const Case cases[] = {
      {44100, 4410, 1000, 1030, 1323},   // 30 ms after a 100 ms block started
      {44100, 4410, 1000, 1500, 4365},   // elapsed limited to the block: 99 ms
      {44100, 4410, 1000, 990, 0},       // clock behind: 0
      {44100, 4410, 0xFFFFFFF0u, 5, 926},  // across the clock's wrap: 21 ms
      {44100, 220, 1000, 1003, 0},       // 4 ms block
      {44100, 264, 1000, 1003, 0},       // 5 ms block
      {44100, 265, 1000, 1003, 132},     // 6 ms block
      {11025, 1103, 1000, 1099, 1087},   // at most last frames - 16
      {11025, 15, 1000, 1099, 0},
  };
  struct Clock {
    uint32_t now;
  } clock{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastFrames);
    auto s = NewEngine(c.rate);
    s->clock = [](void* context) { return static_cast<Clock*>(context)->now; };
    s->clockContext = &clock;
    s->voiceRenderer = [](SynthEngine&, uint32_t) {};
    std::vector<float> buffer(2 * static_cast<size_t>(c.lastFrames));
    clock.now = c.renderMs;
    ASSERT_TRUE(s->Render(0, buffer.data(), static_cast<int32_t>(c.lastFrames)));
    EXPECT_EQ(s->lastRenderMs, c.renderMs);
    clock.now = c.nowMs;
    EXPECT_EQ(s->LiveOffset(), c.offset);
  }
}

TEST_F(RenderCall, LiveItemsArePlacedAtTheirOffsetInTheNextBlock) {
  struct Clock {
    uint32_t now = 5000;
  } clock;
  synth->clock = [](void* context) { return static_cast<Clock*>(context)->now; };
  synth->clockContext = &clock;
  Block(4412);  // a multiple of 4: nothing carried, so offsets are rendered samples
  clock.now += 40;
  const int64_t offset = synth->LiveOffset();
  EXPECT_EQ(offset, 1764);
  synth->QueueLiveMessage(0, 0x90, 60, 100, offset);
  synth->QueueLiveMessage(0, 0xB0, 37, 100, offset);
  Block(4412);
  ASSERT_EQ(OfType(kSlotLiveNoteOn).size(), 1u);
  EXPECT_EQ(OfType(kSlotLiveNoteOn)[0].at, 4412 + 1764);
  EXPECT_EQ(OfType(kSlotController)[0].at, 4412 + 1765);  // same voice, next sample
}

}  // namespace
}  // namespace kv
