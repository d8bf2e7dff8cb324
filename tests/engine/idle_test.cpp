// The render call's shortcut for stretches in which no voice has work
// (engine/idle.h) against the full voice render: the same random sessions,
// with notes and idle stretches between them, sequenced controllers and wheels
// arriving while nothing sounds, live notes, changes of polyphony, level and
// pan, transport stops, starts and loop wraps, in random block sizes, must give
// the same output bit for bit and leave the voices (their block counters
// included) and their sound state, the Patch with its meters, the output
// filter, the carry, the gains and the path counters in the same state, on the
// walk and on the lanes, whether the shortcut is allowed or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/idle.h"
#include "engine/patch.h"
#include "engine/synth_engine.h"
#include "engine/voice.h"
#include "support/sound_state.h"

namespace kv {
namespace {

struct Engines {
  std::unique_ptr<SynthEngine> shortcut;  // may take the shortcut
  std::unique_ptr<SynthEngine> full;      // always renders the voices
};

Engines NewEngines(uint32_t rate, bool walkOnly) {
  Engines e{std::make_unique<SynthEngine>(), std::make_unique<SynthEngine>()};
  for (SynthEngine* s : {e.shortcut.get(), e.full.get()}) {
    s->SetFormat(WaveFormat{3, 2, rate, rate * 8, 8, 32, 0});
    s->Reset();
    s->TransportStart();
    s->walkVoicesOnly = walkOnly;
    s->clock = [](void*) { return uint32_t{1000}; };  // live offsets alike in both engines
    s->SetByte(Voices, 8);
    s->SetByte(Osc2State, 1);
    s->SetByte(FilterState, 1);
    s->SetByte(LfoState, 1);
  }
  e.full->restShortcut = false;
  return e;
}

template <typename F>
void Both(Engines& e, F&& f) {
  f(*e.shortcut);
  f(*e.full);
}

void ExpectSameState(const SynthEngine& a, const SynthEngine& b, int64_t position) {
  SCOPED_TRACE(testing::Message() << "after position " << position);
  for (int v = 0; v < kMaxVoices; ++v) {
    EXPECT_EQ(std::memcmp(&a.voices[v], &b.voices[v], sizeof(Voice)), 0) << "voice " << v;
  }
  EXPECT_EQ(test::SoundStateDifference(a.sound, b.sound), "");
  EXPECT_EQ(std::memcmp(a.slotReach, b.slotReach, sizeof a.slotReach), 0);
  for (int i = 0; i < kPatchSize; ++i) EXPECT_EQ(a.patch.Load(i), b.patch.Load(i)) << "byte " << i;
  EXPECT_EQ(std::memcmp(a.working, b.working, sizeof a.working), 0);
  EXPECT_EQ(std::memcmp(a.commitCopy, b.commitCopy, sizeof a.commitCopy), 0);
  EXPECT_EQ(std::memcmp(a.combHistory, b.combHistory, sizeof a.combHistory), 0);
  EXPECT_EQ(a.combIndex, b.combIndex);
  EXPECT_EQ(a.stageA, b.stageA);
  EXPECT_EQ(a.stageB, b.stageB);
  EXPECT_EQ(a.carryCount, b.carryCount);
  EXPECT_EQ(std::memcmp(a.carry, b.carry, sizeof a.carry), 0);
  EXPECT_EQ(std::memcmp(a.mixBuffer, b.mixBuffer, sizeof a.mixBuffer), 0);
  EXPECT_EQ(a.currentLeft, b.currentLeft);
  EXPECT_EQ(a.currentRight, b.currentRight);
  EXPECT_EQ(a.rampCounter, b.rampCounter);
  EXPECT_EQ(a.voicePathCounts.walkCalls, b.voicePathCounts.walkCalls);
  EXPECT_EQ(a.voicePathCounts.laneCalls, b.voicePathCounts.laneCalls);
  EXPECT_EQ(a.voicePathCounts.laneBlocks, b.voicePathCounts.laneBlocks);
}

// Renders `frames` frames from `position` in random blocks through both
// engines into buffers that start out alike (negative zeros among them);
// false at the first difference. Adds the output's energy to `energy`.
bool RenderBoth(Engines& e, std::mt19937& rng, int64_t& position, int64_t frames, double& energy) {
  std::vector<float> a(2 * kMaxFrames), b(2 * kMaxFrames);
  for (int64_t done = 0; done < frames;) {
    const uint32_t pick = rng() % 16;
    int32_t block = pick == 0   ? static_cast<int32_t>(1 + rng() % 7)
                    : pick == 1 ? static_cast<int32_t>(16380 + rng() % 8)
                                : static_cast<int32_t>(1 + rng() % 1024);
    block = static_cast<int32_t>(std::min<int64_t>(block, frames - done));
    const size_t n = 2 * static_cast<size_t>(block);
    for (size_t i = 0; i < n; ++i) a[i] = b[i] = i % 5 == 0 ? -0.0f : 0.0f;
    e.shortcut->Render(position, a.data(), block);
    e.full->Render(position, b.data(), block);
    if (std::memcmp(a.data(), b.data(), n * sizeof(float)) != 0) {
      size_t first = 0;
      while (std::memcmp(&a[first], &b[first], sizeof(float)) == 0) ++first;
      ADD_FAILURE() << "output differs in the block of " << block << " frames at " << position
                    << ", first at frame " << first / 2 << ": " << a[first] << " against " << b[first]
                    << " (shortcut stretches so far " << e.shortcut->restStretches << ")";
      return false;
    }
    for (size_t i = 0; i < n; ++i) energy += static_cast<double>(a[i]) * a[i];
    position += block;
    done += block;
  }
  return true;
}

struct SessionCase {
  uint32_t rate;  // 44100: the output filter runs; 22050: it does not
  bool walkOnly;
  uint32_t seed;
};

class IdleShortcut : public testing::TestWithParam<SessionCase> {};

TEST_P(IdleShortcut, RandomSessionsMatchTheFullRender) {
  const SessionCase c = GetParam();
  std::mt19937 rng(c.seed);
  Engines e = NewEngines(c.rate, c.walkOnly);
  const int64_t second = c.rate;
  int64_t position = 0;
  double energy = 0;
  for (int segment = 0; segment < 60; ++segment) {
    const uint32_t action = rng() % 8;
    const int64_t at = position + static_cast<int64_t>(rng() % 2000);
    int64_t length = second / 4 + static_cast<int64_t>(rng() % static_cast<uint32_t>(second));
    switch (action) {
      case 0:
      case 1: {  // a few sequenced notes
        const int notes = 1 + static_cast<int>(rng() % 5);
        for (int n = 0; n < notes; ++n) {
          const int64_t start = at + static_cast<int64_t>(rng() % 3000);
          const int64_t end = start + second / 20 + static_cast<int64_t>(rng() % (second / 2));
          const auto key = static_cast<uint8_t>(36 + rng() % 48);
          Both(e, [&](SynthEngine& s) { s.QueueNote(0, key, 100, 64, start, end); });
        }
        break;
      }
      case 2: {  // controllers and wheels arriving while nothing sounds
        const auto controller = static_cast<uint8_t>(1 + rng() % 70);
        const auto value = static_cast<uint8_t>(rng() % 128);
        const auto wheel = static_cast<int32_t>(rng() % 16384) - 8192;
        Both(e, [&](SynthEngine& s) {
          s.QueueController(0, at, controller, value);
          s.QueuePitchWheel(0, at + 100, wheel);
        });
        break;
      }
      case 3: {  // a live note, ended a little later
        const auto key = static_cast<uint8_t>(40 + rng() % 40);
        Both(e, [&](SynthEngine& s) { s.QueueLiveMessage(0, 0x90, key, 90, s.LiveOffset()); });
        if (!RenderBoth(e, rng, position, second / 8, energy)) return;
        Both(e, [&](SynthEngine& s) { s.QueueLiveMessage(0, 0x80, key, 0, s.LiveOffset()); });
        break;
      }
      case 4: {  // polyphony, level and pan; the meters read
        const auto voices = static_cast<uint8_t>(1 + rng() % 16);
        const auto level = static_cast<uint8_t>(rng() % 128);
        const auto pan = static_cast<uint8_t>(rng() % 81);
        Both(e, [&](SynthEngine& s) {
          s.SetByte(Voices, voices);
          s.SetByte(Level, level);
          s.SetByte(Pan, pan);
          s.SetByte(MeterLeft, 0);  // as a host reading the meters
          s.SetByte(MeterRight, 0);
        });
        break;
      }
      case 5:  // transport stop and start, maybe amid a note: the output filter
               // rings on into silence; the meters read
        Both(e, [](SynthEngine& s) {
          s.TransportStop();
          s.TransportStart();
          s.SetByte(MeterLeft, 0);
          s.SetByte(MeterRight, 0);
        });
        break;
      case 6: {  // a note held over a loop wrap back to the loop start
        const int64_t start = at;
        const int64_t loopMs = start * 1000 / second;
        const auto key = static_cast<uint8_t>(48 + rng() % 24);
        Both(e, [&](SynthEngine& s) {
          s.TransportLoop(loopMs, loopMs + 2000);
          s.QueueNote(0, key, 100, 64, start + 10, start + 4 * second);
        });
        if (!RenderBoth(e, rng, position, at - position + second / 2, energy)) return;
        position = e.full->MillisecondsToSamples(loopMs);
        break;
      }
      default:  // a long idle stretch
        length = 2 * second + static_cast<int64_t>(rng() % static_cast<uint32_t>(second));
        break;
    }
    if (!RenderBoth(e, rng, position, length, energy)) return;
    ExpectSameState(*e.shortcut, *e.full, position);
    if (testing::Test::HasFailure()) return;
  }
  EXPECT_GT(energy, 0.0) << "the session never sounded";
  EXPECT_EQ(e.full->restStretches, 0u);
  // Most of the time between the notes goes through the shortcut.
  EXPECT_GT(e.shortcut->restStretches, 200u);
}

INSTANTIATE_TEST_SUITE_P(Sessions, IdleShortcut,
                         testing::Values(SessionCase{44100, false, 1}, SessionCase{44100, false, 2},
                                         SessionCase{44100, true, 3}, SessionCase{22050, false, 4},
                                         SessionCase{22050, true, 5},
                                         SessionCase{96000, false, 6}));

// Notes that never sound (no amplifier gain, velocity 1) leave voices 0..7 at
// rest while they hold them; the note-offs arrive while only two voices play
// and wait in the slots of the six others, which must not rest when the
// polyphony comes back.
TEST(RestingVoices, EventsLeftBeyondThePolyphonyPlayWhenItReturns) {
  std::mt19937 rng(7);
  Engines e = NewEngines(44100, false);
  int64_t position = 0;
  double energy = 0;
  Both(e, [](SynthEngine& s) {
    s.SetByte(AmpGain, 0);
    for (int k = 0; k < 8; ++k) s.QueueNote(0, static_cast<uint8_t>(60 + k), 1, 64, 100, 88200);
  });
  ASSERT_TRUE(RenderBoth(e, rng, position, 44100, energy));
  Both(e, [](SynthEngine& s) { s.SetByte(Voices, 2); });
  ASSERT_TRUE(RenderBoth(e, rng, position, 88200, energy));
  for (int v = 2; v < 8; ++v) ASSERT_NE(e.full->slotReach[v], 0) << v;  // their note-offs wait
  Both(e, [](SynthEngine& s) { s.SetByte(Voices, 8); });
  ASSERT_TRUE(RenderBoth(e, rng, position, 44100, energy));
  ExpectSameState(*e.shortcut, *e.full, position);
  for (int v = 0; v < kMaxVoices; ++v) EXPECT_EQ(e.full->slotReach[v], 0) << v;
  EXPECT_GT(e.shortcut->restStretches, 0u);
}

// The check looks at the voices that play: a sounding voice, a pending note
// or an event placed in the slots of any of them, and only those, keep it
// from resting.
TEST(VoicesAtRest, SeesWorkOnlyInThePlayingVoices) {
  struct Work {
    const char* what;
    void (*put)(SynthEngine&, int voice);
  };
  const Work works[] = {
      {"sounding", [](SynthEngine& s, int v) { s.sound.fadeGain[v] = 1; }},
      {"note pending", [](SynthEngine& s, int v) { s.sound.countdown[v] = 1; }},
      {"event placed", [](SynthEngine& s, int v) { s.slotReach[v] = 1; }},
  };
  for (const Work& w : works) {
    for (int voice : {0, 5, 15}) {
      SCOPED_TRACE(testing::Message() << w.what << " on voice " << voice);
      auto s = std::make_unique<SynthEngine>();
      EXPECT_TRUE(VoicesAtRest(*s, kMaxVoices));
      w.put(*s, voice);
      EXPECT_FALSE(VoicesAtRest(*s, voice + 1));
      if (voice > 0) {
        EXPECT_TRUE(VoicesAtRest(*s, voice));
      }
    }
  }
}

}  // namespace
}  // namespace kv
