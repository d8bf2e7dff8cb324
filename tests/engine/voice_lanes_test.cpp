// The render of sounding voices side by side in lanes against the walk of one
// voice at a time: with the same patch, events and block sizes both must give
// the same output bit for bit and leave every voice and the Patch in the same
// state. Random patches reach every waveform (noise, which stays with its
// voice, included), FM, sync, ring modulation, all filter types, every
// modulation-envelope and LFO destination and the distortion; controller
// events change them while notes sound, so voices move between lane shapes,
// into and out of their lanes, and through steals, releases and silence.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

#include "engine/patch.h"
#include "engine/synth_engine.h"
#include "engine/voice.h"
#include "support/processor.h"
#include "support/sound_state.h"

namespace kv {
namespace {

std::unique_ptr<SynthEngine> NewEngine(uint32_t rate, bool walkOnly) {
  auto synth = std::make_unique<SynthEngine>();
  synth->SetFormat(WaveFormat{3, 2, rate, rate * 8, 8, 32, 0});
  synth->Reset();
  synth->TransportStart();
  synth->walkVoicesOnly = walkOnly;
  return synth;
}

// Mostly in the parameter's range, sometimes any byte or an edge.
uint8_t RandomByte(std::mt19937& rng, int field) {
  const ParameterRow& p = kParameterRows[field];
  const uint32_t pick = rng() % 20;
  if (pick == 0) return static_cast<uint8_t>(rng() % 256);
  if (pick == 1) return rng() % 2 == 0 ? p.minimum : p.maximum;
  return static_cast<uint8_t>(p.minimum + rng() % (p.maximum - p.minimum + 1u));
}

struct Pair {
  std::unique_ptr<SynthEngine> lanes;
  std::unique_ptr<SynthEngine> alone;
};

Pair NewPair(uint32_t rate) {
  return {NewEngine(rate, false), NewEngine(rate, true)};
}

// A comparison proves something only where the lanes ran in the one engine
// and never in the other. True where they ran; a patch whose voices all play
// noise keeps them out of the lanes, so tests of random patches require the
// lanes in at least half of their trials, not in each.
bool LanesRanInOneOnly(const Pair& pair) {
  EXPECT_EQ(pair.alone->voicePathCounts.laneCalls, 0u) << "the walk took voices into lanes";
  EXPECT_EQ(pair.alone->voicePathCounts.laneBlocks, 0u);
  return pair.lanes->voicePathCounts.laneBlocks > 0;
}

template <typename F>
void Both(Pair& pair, F&& f) {
  f(*pair.lanes);
  f(*pair.alone);
}

// Renders both engines block by block; false at the first difference.
bool RenderAndCompare(Pair& pair, std::mt19937& rng, int64_t& position, int64_t frames,
                      std::vector<float>& a, std::vector<float>& b) {
  for (int64_t done = 0; done < frames;) {
    const uint32_t pick = rng() % 8;
    int32_t block = pick == 0 ? static_cast<int32_t>(1 + rng() % 7)
                              : static_cast<int32_t>(4 * (1 + rng() % 512));
    block = static_cast<int32_t>(std::min<int64_t>(block, frames - done));
    std::fill(a.begin(), a.end(), 0.0f);
    std::fill(b.begin(), b.end(), 0.0f);
    pair.lanes->Render(position, a.data(), block);
    pair.alone->Render(position, b.data(), block);
    if (std::memcmp(a.data(), b.data(), 2 * sizeof(float) * static_cast<size_t>(block)) != 0) {
      ADD_FAILURE() << "output differs in the block of " << block << " frames at " << position;
      return false;
    }
    position += block;
    done += block;
  }
  return true;
}

void ExpectSameState(const SynthEngine& a, const SynthEngine& b) {
  for (int v = 0; v < kMaxVoices; ++v) {
    EXPECT_EQ(std::memcmp(&a.voices[v], &b.voices[v], sizeof(Voice)), 0) << "voice " << v;
  }
  EXPECT_EQ(test::SoundStateDifference(a.sound, b.sound), "");
  for (int i = 0; i < kPatchSize; ++i) EXPECT_EQ(a.patch.Load(i), b.patch.Load(i)) << "byte " << i;
}

TEST(VoiceLanes, RandomPatchesAndEventsMatchTheWalkOfOneVoiceAtATime) {
  if (!test::ProcessorHasLanes()) GTEST_SKIP() << "no vector lanes on this processor";
  std::mt19937 rng(20261222);
  std::vector<float> a(2 * 4096), b(2 * 4096);
  const uint32_t rates[] = {44100, 48000, 22050, 96000};
  constexpr int kTrials = 40;
  int withLanes = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    Pair pair = NewPair(rates[trial % 4]);
    for (int f = 0; f < Voices; ++f) {
      if (f == Reserved19) continue;
      const uint8_t value = RandomByte(rng, f);
      Both(pair, [&](SynthEngine& s) { s.SetByte(static_cast<PatchField>(f), value); });
    }
    const uint8_t voices = static_cast<uint8_t>(trial % 5 == 0 ? 2 + rng() % 14 : 16);
    Both(pair, [&](SynthEngine& s) { s.SetByte(Voices, voices); });

    int64_t position = 0;
    for (int phrase = 0; phrase < 6; ++phrase) {
      // A phrase of notes, chords and controller changes ahead of the render.
      const int64_t length = 8192 + rng() % 16384;
      for (int64_t t = position; t < position + length; t += 64 + rng() % 1500) {
        const int chord = 1 + rng() % 6;
        for (int n = 0; n < chord; ++n) {
          const uint8_t key = static_cast<uint8_t>(24 + rng() % 84);
          const uint8_t velocity = static_cast<uint8_t>(1 + rng() % 127);
          const int64_t end = t + 100 + rng() % 20000;
          Both(pair, [&](SynthEngine& s) { s.QueueNote(0, key, velocity, 64, t, end); });
        }
        if (rng() % 3 == 0) {
          // A sound controller from the map, the mod wheel or the sustain pedal.
          const uint32_t which = rng() % 10;
          const uint8_t controller =
              static_cast<uint8_t>(which == 0 ? 1 : which == 1 ? 64 : 12 + rng() % 52);
          const uint8_t value = static_cast<uint8_t>(rng() % 128);
          const int64_t at = t + rng() % 200;
          Both(pair, [&](SynthEngine& s) { s.QueueController(0, at, controller, value); });
        }
        if (rng() % 5 == 0) {
          const int32_t wheel = static_cast<int32_t>(rng() % 16384) - 8192;
          Both(pair, [&](SynthEngine& s) { s.QueuePitchWheel(0, t + 7, wheel); });
        }
      }
      if (!RenderAndCompare(pair, rng, position, length, a, b)) return;
    }
    // Let everything ring out and fall silent.
    if (!RenderAndCompare(pair, rng, position, 44100, a, b)) return;
    ExpectSameState(*pair.lanes, *pair.alone);
    withLanes += LanesRanInOneOnly(pair) ? 1 : 0;
  }
  EXPECT_GE(2 * withLanes, kTrials)
      << "the lanes ran in " << withLanes << " trials of " << kTrials;
}

// Long held chords, the case the lanes are for: every voice in its lane for
// thousands of blocks, through control blocks, LFO updates and envelope stages.
TEST(VoiceLanes, HeldChordsMatchTheWalkOfOneVoiceAtATime) {
  if (!test::ProcessorHasLanes()) GTEST_SKIP() << "no vector lanes on this processor";
  std::mt19937 rng(7);
  std::vector<float> a(2 * 4096), b(2 * 4096);
  constexpr int kTrials = 12;
  int withLanes = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    Pair pair = NewPair(44100);
    for (int f = 0; f < Voices; ++f) {
      if (f == Reserved19) continue;
      const uint8_t value = RandomByte(rng, f);
      Both(pair, [&](SynthEngine& s) { s.SetByte(static_cast<PatchField>(f), value); });
    }
    Both(pair, [&](SynthEngine& s) {
      s.SetByte(Voices, 16);
      s.SetByte(AmpGain, 60);
      s.SetByte(AmpSustain, 60);
      s.SetByte(AutoKeyoff, 0);
    });
    const int notes = 2 + trial % 15;
    for (int n = 0; n < notes; ++n) {
      const uint8_t key = static_cast<uint8_t>(36 + 3 * n);
      Both(pair, [&](SynthEngine& s) { s.QueueNote(0, key, 100, 64, 0, 88200); });
    }
    int64_t position = 0;
    if (!RenderAndCompare(pair, rng, position, 132300, a, b)) return;
    ExpectSameState(*pair.lanes, *pair.alone);
    withLanes += LanesRanInOneOnly(pair) ? 1 : 0;
  }
  EXPECT_GE(2 * withLanes, kTrials)
      << "the lanes ran in " << withLanes << " trials of " << kTrials;
}

// Sounding voices stay in their lanes through their control blocks, which
// smooth settings toward controller changes: every smoothed setting must reach
// the lanes (a pulse chord, so the pulse width is heard).
TEST(VoiceLanes, ControlBlocksCarryControllerChangesIntoTheLanes) {
  if (!test::ProcessorHasLanes()) GTEST_SKIP() << "no vector lanes on this processor";
  std::mt19937 rng(3);
  std::vector<float> a(2 * 4096), b(2 * 4096);
  const PatchField smoothed[] = {Osc1PulseWidth, Osc1Tune,     Osc2Volume,      Osc3Volume,
                                 FilterCutoff,   FilterResonance, LfoRate,      LfoDepth,
                                 Distortion};
  Pair pair = NewPair(44100);
  const std::pair<PatchField, uint8_t> sound[] = {
      {Osc1Waveform, 4}, {Osc2State, 1},   {Osc2Waveform, 3}, {Osc3State, 1},
      {Osc3Waveform, 1}, {FilterState, 1}, {FilterType, 1},   {LfoState, 1},
      {AmpSustain, 70},  {Voices, 16},
  };
  for (const auto& setting : sound) {
    Both(pair, [&](SynthEngine& s) { s.SetByte(setting.first, setting.second); });
  }
  for (int n = 0; n < 16; ++n) {
    const uint8_t key = static_cast<uint8_t>(40 + 2 * n);
    Both(pair, [&](SynthEngine& s) { s.QueueNote(0, key, 100, 64, 0, 200000); });
  }
  for (int i = 0; i < 60; ++i) {
    const uint8_t controller = kParameterRows[smoothed[i % std::size(smoothed)]].controller;
    const uint8_t value = static_cast<uint8_t>(rng() % 128);
    Both(pair, [&](SynthEngine& s) { s.QueueController(0, 8000 + 3000 * i, controller, value); });
  }
  int64_t position = 0;
  if (!RenderAndCompare(pair, rng, position, 200000, a, b)) return;
  ExpectSameState(*pair.lanes, *pair.alone);
  EXPECT_TRUE(LanesRanInOneOnly(pair)) << "the lanes never ran";
}

}  // namespace
}  // namespace kv
