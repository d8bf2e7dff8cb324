/*
 * Checks how patch bytes become oscillator settings and what the block kernel then renders for the
 * three oscillators: pitch, volume, pulse width, waveforms, ring modulation, hard sync and
 * frequency modulation. A test edits `patch`, NewVoice turns it into a voice, and each Block call
 * leaves four samples per oscillator in the voice's lane of `out`. The patch takes effect only in
 * NewVoice or UpdateOscillatorSettings, so editing it between two voices yields a pair that
 * differs in one setting. State that one block hands to the next, such as the sync mask, has to be
 * read before Block runs.
 */
#include "engine/oscillator.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/fixed.h"
#include "engine/patch.h"
#include "engine/tables.h"
#include "engine/voice.h"
#include "engine/voice_sound.h"
#include "kernel_fixture.h"

namespace kv {
namespace {

using testing_kernels::KernelVoice;

// The index counts 1/256 semitones: 14592 is key 57 (57 * 256), and 6144 adds 24 semitones. A
// centred tune contributes 6143, one unit less.
constexpr int32_t kA440 = 6144 + 14592;  // pitch index of 440 Hz

class OscillatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildFixedTables();
    // The expected periods and draw rates below hold for this sample rate only.
    BuildRateTables(44100);
    patch = Patch::Defaults().bytes;
  }

  // A voice whose settings come from `patch` at note start. Its blocks run
  // without modulation envelope, LFO and filter, so the block's effective
  // values are the control-block values.
  std::unique_ptr<KernelVoice> NewVoice(int32_t glidePitch = 0) {
    auto v = std::make_unique<KernelVoice>();
    // Sets the pitch indexes too, so a test that wants its own pitch writes `pitchIndex` after
    // NewVoice returns.
    InitOscillatorSettings(v->Ref(), patch.data(), glidePitch);
    v->Reshape();
    return v;
  }

  // out[] of oscillator k over `blocks` audio blocks.
  static std::vector<int32_t> Run(KernelVoice& v, int k, int blocks) {
    // No control block runs in between, so the settings stay as they were and the result holds 4 *
    // blocks consecutive samples.
    std::vector<int32_t> out;
    for (int b = 0; b < blocks; ++b) {
      v.Block();
      for (int j = 0; j < 4; ++j) out.push_back(v.s.osc[k].out[j][v.l]);
    }
    return out;
  }

  std::array<uint8_t, kPatchSize> patch{};
};

TEST_F(OscillatorTest, SineAt440HzHasPeriodOf100Point2SamplesAndStartsAtZero) {
  auto v = NewVoice();
  v->s.pitchIndex[0][v->l] = kA440;
  const std::vector<int32_t> out = Run(*v, 0, 2500);
  EXPECT_EQ(out[0], 0);
  std::vector<int> rising;
  for (size_t i = 1; i < out.size(); ++i) {
    // The start at 0 has no negative sample before it and is not counted; 10000 samples hold about
    // 99 later crossings.
    if (out[i - 1] < 0 && out[i] >= 0) rising.push_back(static_cast<int>(i));
  }
  ASSERT_GE(rising.size(), 90u);
  // Crossings fall on whole samples, but averaging over nearly 100 periods cuts that error to
  // about 0.01 sample, inside the 0.02 allowed.
  const double period = double(rising.back() - rising.front()) / double(rising.size() - 1);
  EXPECT_NEAR(period, 44100.0 / 440.0, 0.02);
}

// With tracking, the index is glide pitch plus tune offset; without it, three times the offset,
// whatever the key. Oscillator 3 follows the key even when both tracking switches are off.
TEST_F(OscillatorTest, PitchIndexFromTuneTrackingAndClamps) {
  struct Case {
    const char* what;
    uint8_t tracking1, tracking2, tune1;
    int32_t glide;
    int32_t p1, p2, p3;
  };
  // Clamping examples: -6443 + 6143 = -300 becomes 0, and 40000 + 6143 = 46143 becomes 38400 for
  // oscillator 1 but 38912 for the other two.
  const Case cases[] = {
      {"key 57 centred", 1, 1, 40, 57 * 256, 57 * 256 + 6143, 57 * 256 + 6143, 57 * 256 + 6143},
      {"no tracking: 3 x offset", 0, 0, 40, 57 * 256, 18429, 18429, 57 * 256 + 6143},
      {"no tracking, any key", 0, 0, 40, 99 * 256, 18429, 18429, 99 * 256 + 6143},
      {"tune 41: +1.8 semitones", 0, 0, 41, 0, 3 * 6297, 18429, 6143},
      {"below zero", 1, 1, 40, -6443, 0, 0, 0},
      {"above the tops", 1, 1, 40, 40000, 38400, 38912, 38912},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    patch[Osc1KbdTracking] = c.tracking1;
    patch[Osc2KbdTracking] = c.tracking2;
    patch[Osc1Tune] = c.tune1;
    auto v = NewVoice(c.glide);
    EXPECT_EQ(v->s.pitchIndex[0][v->l], c.p1);
    EXPECT_EQ(v->s.pitchIndex[1][v->l], c.p2);
    EXPECT_EQ(v->s.pitchIndex[2][v->l], c.p3);
  }
}

TEST_F(OscillatorTest, ControlBlockMovesTunesVolumesAndPulseWidthBySixteenths) {
  patch[Osc2State] = 1;
  patch[Osc3State] = 1;
  auto v = NewVoice(57 * 256);
  const OscillatorSettings& s = v->v.oscSettings;
  const VoiceSound& sound = v->s;
  const int l = v->l;
  EXPECT_EQ(s.tuneOffset[0], 6143);
  EXPECT_EQ(s.tuneOffset[1], 6143);
  EXPECT_EQ(sound.volume2[l], 2147483600u);
  EXPECT_EQ(sound.pulseWidth[l], 2147483648u);  // Osc1PulseWidth 80: a square

  patch[Osc2Finetune] = 0;  // -160
  patch[Osc2Volume] = 0;
  patch[Osc1PulseWidth] = 0;
  // One control block covers 1/16 of the distance from each current value to its new target; the
  // glide pitch is added to the index in full.
  UpdateOscillatorSettings(v->Ref(), patch.data(), 1600, 57 * 256);
  EXPECT_EQ(s.tuneOffset[0], 6143 + 100);  // pitch offset 1600 / 16
  EXPECT_EQ(s.tuneOffset[1], 6143 + 90);   // (1600 - 160) / 16
  EXPECT_EQ(sound.pitchIndex[0][l], 57 * 256 + 6243);
  // The target is 0, so a sixteenth of the whole volume goes: 2147483600 / 16 = 134217725.
  // Oscillator 3 keeps its volume because only Osc2Volume changed.
  EXPECT_EQ(sound.volume2[l], 2147483600u - 134217725u);
  EXPECT_EQ(sound.volume3[l], 2147483600u);
  // Setting 0 aims at 16777248 rather than 0, so a narrow pulse remains.
  EXPECT_EQ(sound.pulseWidth[l], 2147483648u - (2147483648u - 16777248u) / 16);
}

TEST_F(OscillatorTest, PulseWidthSweepsOnlyForThePulseWithModulation) {
  patch[Osc1Waveform] = 4;
  patch[Osc1PulseWidthMod] = 80;
  auto v = NewVoice(57 * 256);
  // A reference, so it follows the voice; `start` is a copy of the width at note start.
  const uint32_t& width = v->s.pulseWidth[v->l];
  const uint32_t start = width;
  for (int b = 0; b < 100; ++b) {
    v->Block();
    // Control blocks during the sweep must not pull the width back to its patch value, or the
    // exact sum below would fail.
    if (b % 16 == 0) UpdateOscillatorSettings(v->Ref(), patch.data(), 0, 57 * 256);
  }
  // Each block adds 80 * 16384 = 1310720, so 100 blocks add 131072000.
  EXPECT_EQ(width, start + 100u * 80u * 16384u);

  patch[Osc1Waveform] = 3;  // no pulse: no step, the width glides back
  UpdateOscillatorSettings(v->Ref(), patch.data(), 0, 57 * 256);
  v->Reshape();
  EXPECT_EQ(v->s.pulseWidthStep[v->l], 0u);
  v->Block();
  // MulHigh by 268435456 (2^28) is a division by 16. The cast makes the distance signed:
  // -131072000 / 16 = -8192000, which moves the width down towards `start`.
  EXPECT_EQ(width,
            static_cast<uint32_t>(
                start + 100u * 80u * 16384u +
                MulHigh(static_cast<int32_t>(start - (start + 100u * 80u * 16384u)), 268435456)));
}

TEST_F(OscillatorTest, PulseDutyFollowsThePulseWidth) {
  patch[Osc1Waveform] = 4;
  const struct {
    uint8_t width;
    double minDuty, maxDuty;
  } cases[] = {{80, 0.45, 0.55}, {0, 0.0, 0.02}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.width));
    patch[Osc1PulseWidth] = c.width;
    auto v = NewVoice();
    // About 337 samples per cycle, so the 8000 samples cover more than 20 cycles and a partial
    // last one hardly shifts the duty.
    v->s.pitchIndex[0][v->l] = 6144 + 12 * 256 * 3;  // 130.8 Hz
    const std::vector<int32_t> out = Run(*v, 0, 2000);
    int32_t lo = 0, hi = 0;
    for (int32_t x : out) lo = std::min(lo, x), hi = std::max(hi, x);
    int high = 0;
    // The threshold is the middle of the observed range, because a narrow pulse need not be
    // centred on zero.
    for (int32_t x : out) high += x > lo + (hi - lo) / 2;
    // The narrow pulse points downward: measure the shorter of both phases.
    const double duty = double(high) / double(out.size());
    EXPECT_GE(std::min(duty, 1.0 - duty), c.minDuty);
    EXPECT_LE(std::min(duty, 1.0 - duty), c.maxDuty);
  }
}

TEST_F(OscillatorTest, NoiseOfAFreshVoiceDrawsFromTheSquareSequence) {
  patch[Osc1Waveform] = 5;
  auto v = NewVoice();
  v->s.pitchIndex[0][v->l] = kA440;
  const std::vector<int32_t> out = Run(*v, 0, 100);
  std::vector<int32_t> draws;
  for (int32_t x : out) {
    // Noise holds each draw for many samples, so runs are reduced to one entry; the zeros before
    // the first draw are skipped.
    if (draws.empty() ? x != 0 : x != draws.back()) draws.push_back(x);
  }
  ASSERT_GE(draws.size(), 3u);
  // The draws are -2^30 + r for r = 1, 9, 144, the squares of 1, 3 and 12.
  EXPECT_EQ(draws[0], -1073741823);
  EXPECT_EQ(draws[1], -1073741815);
  EXPECT_EQ(draws[2], -1073741680);
  // Two draws per cycle: 880 values per second.
  EXPECT_NEAR(double(draws.size()), 400.0 * 880.0 / 44100.0, 1.5);
}

TEST_F(OscillatorTest, SawtoothWithoutFeedbackAtTheTopIsSinePlusOffset) {
  patch[Osc1Waveform] = 3;
  const int pitch = 33000;  // feedback 0, offset not yet 0
  // Guards the premise: if the tables changed at this pitch, the comparison would fail or no
  // longer show the offset.
  ASSERT_EQ(SawFeedbackTable[pitch], 0);
  ASSERT_NE(SawOffsetTable[pitch], 0);
  auto saw = NewVoice();
  patch[Osc1Waveform] = 1;
  auto sine = NewVoice();
  saw->s.pitchIndex[0][saw->l] = sine->s.pitchIndex[0][sine->l] = pitch;
  const std::vector<int32_t> a = Run(*saw, 0, 50), b = Run(*sine, 0, 50);
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i] + SawOffsetTable[pitch]) << i;
}

TEST_F(OscillatorTest, InvalidWaveforms) {
  patch[Osc2State] = 1;
  patch[Osc3State] = 1;
  patch[Osc1Waveform] = 9;  // oscillator 1 falls back to the sine
  patch[Osc2Waveform] = 0;  // oscillator 2 silent, and oscillator 3 with it
  auto v = NewVoice(57 * 256);
  // `v` already has its settings, so this reaches only `reference`, which shares the silent
  // oscillator 2.
  patch[Osc1Waveform] = 1;
  auto reference = NewVoice(57 * 256);
  for (int b = 0; b < 20; ++b) {
    v->Block();
    reference->Block();
    for (int j = 0; j < 4; ++j) {
      ASSERT_EQ(v->s.osc[0].out[j][v->l], reference->s.osc[0].out[j][reference->l]);
      ASSERT_EQ(v->s.osc[1].out[j][v->l], 0);
      ASSERT_EQ(v->s.osc[2].out[j][v->l], 0);
    }
  }
}

// Oscillator 2 at the same pitch as oscillator 1, both sines from phase 0.
TEST_F(OscillatorTest, RingModulationNeedsOscillatorTwo) {
  patch[Osc2RingMod] = 1;
  auto off = NewVoice(57 * 256);  // Osc2State 0: flag 0, oscillator 1 unmodulated
  EXPECT_EQ(off->v.oscSettings.ringFlag, 0);
  patch[Osc2State] = 1;
  auto on = NewVoice(57 * 256);
  const std::vector<int32_t> plain = Run(*off, 0, 200), ring = Run(*on, 0, 200);
  int32_t peak = 0;
  for (size_t i = 0; i < ring.size(); ++i) {
    // Equal pitch and phase make the product a square; a drift between the two oscillators would
    // produce negative samples.
    EXPECT_GE(ring[i], 0) << i;  // sin^2 never goes negative
    peak = std::max(peak, ring[i]);
  }
  EXPECT_NEAR(peak, 1 << 30, 1 << 20);
  // The unmodulated sine has to swing well below zero, which shows that ring modulation was really
  // off.
  EXPECT_TRUE(std::any_of(plain.begin(), plain.end(), [](int32_t x) { return x < -(1 << 29); }));
}

// Oscillator 2 an octave and a fifth below oscillator 1; with sync the slave
// restarts at phase 0 (sine value 0) in the sample after each master wrap.
TEST_F(OscillatorTest, HardSyncRestartsTheSlaveOnlyWithOscillatorTwoOn) {
  patch[Osc2Sync] = 1;
  patch[Osc2Tune] = 40 - 32;  // -19 semitones and a bit
  for (uint8_t state : {0, 1}) {
    SCOPED_TRACE(int(state));
    patch[Osc2State] = state;
    auto v = NewVoice(57 * 256);
    // `free` is the same voice without sync. The switch goes back on afterwards for the next pass
    // of the loop.
    patch[Osc2Sync] = 0;
    auto free = NewVoice(57 * 256);
    patch[Osc2Sync] = 1;
    int restarts = 0, wraps = 0, differing = 0;
    const int l = v->l;
    uint32_t previous = v->s.osc[1].phase[l];
    for (int b = 0; b < 2000; ++b) {
      // Bit j marks a restart at sample j of the coming block. Block replaces the mask, so it is
      // read first.
      const uint32_t pendingMask = v->s.syncMask[l];
      v->Block();
      free->Block();
      for (int j = 0; j < 4; ++j) {
        if ((pendingMask >> j) & 1) {
          ++restarts;
          EXPECT_EQ(v->s.osc[0].out[j][l], 0);
        }
        differing += v->s.osc[0].out[j][l] != free->s.osc[0].out[j][free->l];
      }
      // A phase lower than after the previous block means the master wrapped; at this low pitch it
      // wraps at most once per block.
      wraps += v->s.osc[1].phase[l] < previous;
      previous = v->s.osc[1].phase[l];
    }
    if (state == 0) {
      EXPECT_EQ(v->s.syncFlag[l], 0);
      EXPECT_EQ(restarts, 0);
      EXPECT_EQ(differing, 0);
    } else {
      // A wrap in the last block leaves its restart pending, so the count may be one short.
      EXPECT_GE(restarts, wraps - 1);
      EXPECT_LE(restarts, wraps);
      EXPECT_GT(wraps, 10);
      EXPECT_GT(differing, 0);
    }
  }
}

TEST_F(OscillatorTest, NoiseMasterRestartsTheSlaveAtItsDraws) {
  patch[Osc2State] = 1;
  patch[Osc2Sync] = 1;
  patch[Osc2Waveform] = 5;
  auto v = NewVoice(57 * 256);
  int draws = 0, restarts = 0;
  const int l = v->l;
  int32_t held = v->s.osc[1].noiseValue[l];
  for (int b = 0; b < 1000; ++b) {
    const uint32_t pendingMask = v->s.syncMask[l];
    // Counted before Block, so the restarts left by the final block are missing: up to four, one
    // per sample, hence the `draws - 4` bound.
    restarts += __builtin_popcount(pendingMask);
    v->Block();
    for (int j = 0; j < 4; ++j) {
      // A draw shows as a change of output, starting from the value held at note start.
      draws += v->s.osc[1].out[j][l] != held;
      held = v->s.osc[1].out[j][l];
    }
  }
  EXPECT_GT(draws, 50);
  EXPECT_GE(restarts, draws - 4);
  EXPECT_LE(restarts, draws);
}

// A sine carrier modulated by a sine: reference phase accumulation written out
// sample by sample, with the modulator's output of the previous block.
TEST_F(OscillatorTest, FrequencyModulationUsesTheModulatorOfThePreviousBlock) {
  patch[Osc2State] = 1;
  patch[Osc2FmAmount] = 0;
  auto zero = NewVoice(57 * 256);
  patch[Osc2FmAmount] = 50;
  auto v = NewVoice(57 * 256);
  auto plain = NewVoice(57 * 256);
  // Cleared after note start, so `plain` must match `zero`, whose amount is 0 by the patch.
  plain->s.fmAmount[plain->l] = 0;
  const int l = v->l;
  const int32_t amount = v->s.fmAmount[l];
  ASSERT_EQ(amount, 50 << 24);

  const uint32_t inc1 = IncrementTable[v->s.pitchIndex[0][l]];
  const uint32_t inc2 = IncrementTable[v->s.pitchIndex[1][l]];
  const int32_t scale = FmScaleTable[v->s.pitchIndex[0][l]];
  uint32_t phase1 = 0, phase2 = 0;
  // No block precedes the first one, so its four samples run unmodulated.
  int32_t previous2[4] = {0, 0, 0, 0};
  for (int b = 0; b < 300; ++b) {
    ASSERT_EQ(testing_kernels::ValueOf(v->Routed().fmAmount), amount);
    v->Block();
    zero->Block();
    plain->Block();
    int32_t current2[4];
    for (int j = 0; j < 4; ++j) {
      ASSERT_EQ(v->s.osc[0].out[j][l], SineTable[phase1 >> 18]) << b << "," << j;
      ASSERT_EQ(zero->s.osc[0].out[j][l], plain->s.osc[0].out[j][l]);
      // MulHigh by 50 << 24 keeps 50/256 of the modulator and the factor 4 makes it 50/64, before
      // the carrier's pitch-dependent scale. Sample j uses sample j of the previous block, a delay
      // of four samples.
      const int32_t fm = MulHigh(WrapMul(MulHigh(previous2[j], amount), 4), scale);
      // The phase advances after the sample is taken, so sample 0 plays phase 0; a negative `fm`
      // works through unsigned wraparound.
      phase1 += inc1 + static_cast<uint32_t>(fm);
      current2[j] = SineTable[phase2 >> 18];
      phase2 += inc2;
    }
    // Copied only once the block is complete; doing it inside the loop would feed the carrier
    // samples of the current block.
    std::copy(current2, current2 + 4, previous2);
  }
}

}  // namespace
}  // namespace kv
