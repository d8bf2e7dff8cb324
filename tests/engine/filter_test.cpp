// Filter settings, the filter-envelope cutoff and the measured response of the
// five filter types, driven through UpdateFilterSettings and the filter
// kernels (cutoff with the filter envelope, then the filter) on one voice at
// 44100 Hz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/envelope.h"
#include "engine/filter.h"
#include "engine/patch.h"
#include "engine/tables.h"
#include "engine/voice.h"
#include "engine/voice_sound.h"
#include "kernel_fixture.h"

namespace kv {
namespace {

constexpr double kRate = 44100.0;

// Frequency of a cutoff index at 44100 Hz: index 0 is w = 0.004, 64 per semitone.
double CutoffHz(double index) {
  return kRate / std::numbers::pi * std::atan(0.004 * std::pow(2.0, index / 768.0));
}

// Frequency response of the structures, computed in double precision from the
// table coefficients: one section is b0 (1 + z^-1) / (1 - c1 z^-1 - c2 z^-2)
// with b0 scaled by 2^-32 and c1, c2 by 2^-30.
std::complex<double> SectionResponse(const FilterCoefficientSet& set, int row, int index,
                                     double omega) {
  const std::complex<double> z1 = std::polar(1.0, -omega);
  const double b0 = set.b0[row][index] / 4294967296.0;
  const double c1 = set.c1[row][index] / 1073741824.0;
  const double c2 = set.c2[row][index] / 1073741824.0;
  return b0 * (1.0 + z1) / (1.0 - c1 * z1 - c2 * z1 * z1);
}

double ModelGain(int32_t typeCode, int row, int cutoff, double omega) {
  switch (typeCode) {
    case 1: return std::abs(SectionResponse(FilterSetA, row, cutoff, omega));
    case 4: {
      const std::complex<double> s = SectionResponse(FilterSetB, row, cutoff, omega);
      return std::abs(32.0 * s * s);
    }
    case 3: {
      const double direct = 2.0 * HighPassGainTable[row] / 4294967296.0;
      return std::abs(direct - SectionResponse(FilterSetA, row, cutoff, omega));
    }
    case 2: {
      const std::complex<double> s = SectionResponse(FilterSetB, row >> 1, cutoff, omega);
      return std::abs(2.0 * s * (32.0 * s - 1.0));
    }
    case 5: {
      const int i1 = (cutoff >> 1) + 768;
      const int i2 = i1 + (row + 4) * 64;
      return std::abs(32.0 * SectionResponse(FilterSetA, 28, i1, omega) *
                      SectionResponse(FilterSetA, 28, i2, omega));
    }
    default: return 1.0;
  }
}

using testing_kernels::KernelVoice;

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildFixedTables();
    BuildRateTables(44100);
    voice = std::make_unique<KernelVoice>();
    Patch::Defaults().LoadAll(patch);
    patch[FilterState] = 1;
    patch[FilterType] = 1;
    patch[FilterCutoff] = 40;
    patch[FilterResonance] = 0;
    patch[FilterKbdTracking] = 0;
    voice->v.key = 60;
  }

  // The test lane's entry of a field of the sound state.
  template <typename Field>
  Field& Of(Field (&field)[kLanes]) {
    return field[voice->l];
  }
  int32_t BaseCutoff() { return Of(voice->s.baseCutoff); }
  int32_t ResonanceRow() { return Of(voice->s.resonanceRow); }
  EnvelopeState& FilterEnv() { return voice->s.env[kFilterEnvelope]; }

  // Note start and the control block that follows it at the same sample.
  void StartNote() {
    UpdateFilterSettings(voice->Ref(), patch, true);
    UpdateFilterSettings(voice->Ref(), patch, false);
  }

  void FillState(int32_t value) {
    for (int p = 0; p < 3; ++p) Of(voice->s.y1[p]) = Of(voice->s.y2[p]) = value;
  }
  bool StateIsZero() {
    for (int p = 0; p < 3; ++p) {
      if (Of(voice->s.y1[p]) != 0 || Of(voice->s.y2[p]) != 0) return false;
    }
    return true;
  }

  // Gain of the running filter for a sine at `hz` (snapped to a bin of the
  // measurement window), with the cutoff held at the base cutoff. The input
  // has by default the level of a full oscillator mix, 2^28.
  static constexpr int kWindow = 8192;
  static double SnapOmega(double hz) {
    const double bin = std::max(1.0, std::round(hz * kWindow / kRate));
    return 2.0 * std::numbers::pi * bin / kWindow;
  }
  double MeasureGain(double hz, double amplitude = 268435456.0) {
    constexpr int kSettle = 8192;
    const double omega = SnapOmega(hz);
    FillState(0);
    double re = 0.0, im = 0.0;
    for (int n = 0; n < kSettle + kWindow; n += kAudioBlock) {
      int32_t block[kAudioBlock];
      for (int j = 0; j < kAudioBlock; ++j) {
        block[j] = static_cast<int32_t>(std::lround(amplitude * std::sin(omega * (n + j))));
      }
      voice->FilterBlock(BaseCutoff(), block);  // c0 as the modulation envelope leaves it
      if (n < kSettle) continue;
      for (int j = 0; j < kAudioBlock; ++j) {
        re += block[j] * std::cos(omega * (n + j));
        im += block[j] * std::sin(omega * (n + j));
      }
    }
    return 2.0 * std::hypot(re, im) / kWindow / amplitude;
  }

  std::unique_ptr<KernelVoice> voice;
  uint8_t patch[kPatchSize] = {};
};

// --- Settings -----------------------------------------------------------------

TEST_F(FilterTest, TypeCodeFollowsFilterTypeOnlyWhileFilterIsOn) {
  struct Case {
    uint8_t state, type;
    int32_t code;
  };
  const Case cases[] = {
      {1, 1, 1}, {1, 2, 4}, {1, 3, 3}, {1, 4, 2}, {1, 5, 5}, {1, 0, 0}, {1, 6, 0}, {1, 255, 0},
      {0, 1, 0}, {0, 2, 0}, {0, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << int{c.state} << " type " << int{c.type});
    patch[FilterState] = c.state;
    patch[FilterType] = c.type;
    UpdateFilterSettings(voice->Ref(), patch, false);
    EXPECT_EQ(voice->v.filter.typeCode, c.code);
  }

  // A filter that is off leaves the mix alone and does not advance its
  // envelope: a sine at full amplitude times a held amplifier level.
  patch[FilterState] = 0;
  UpdateFilterSettings(voice->Ref(), patch, false);
  InitOscillatorSettings(voice->Ref(), patch, 57 * 256);
  voice->Reshape();
  ASSERT_EQ(voice->v.shape.filter, 0);
  Of(FilterEnv().level) = 31;
  Of(FilterEnv().attackRate) = 1000;
  EnvelopeState& amp = voice->s.env[kAmpEnvelope];
  Of(amp.level) = 31;
  Of(amp.stage) = kStageSustain;
  Of(amp.gate) = 1;
  Of(amp.current) = 1u << 31;
  // Full fade gain and no steal: the output is the mix attenuated by 1/32.
  Of(voice->s.fadeGain) = Of(voice->s.previousFadeGain) = kFullFade;
  voice->Block();  // from here on the amplifier's ramp is flat
  const int32_t gain = Of(voice->s.ampPreviousOut);
  int32_t peak = 0;
  for (int b = 0; b < 40; ++b) {
    const std::array<int32_t, 4> out = voice->Block();
    ASSERT_EQ(Of(voice->s.ampPreviousOut), gain);
    for (int j = 0; j < 4; ++j) {
      const int32_t x = MulHigh(Of(voice->s.osc[0].out[j]), gain);
      ASSERT_EQ(out[j], MulHigh(x, kFullFade >> 5)) << b << "," << j;
      peak = std::max(peak, x);
    }
  }
  EXPECT_GT(peak, 1 << 26);
  EXPECT_EQ(Of(FilterEnv().attackPhase), 0u);
  EXPECT_EQ(testing_kernels::ValueOf(voice->Routed().cutoff), BaseCutoff());
}

TEST_F(FilterTest, TypeChangeClearsStateAtTheNextControlBlock) {
  StartNote();
  ASSERT_EQ(voice->v.filter.typeCode, 1);

  FillState(12345);
  UpdateFilterSettings(voice->Ref(), patch, false);
  EXPECT_FALSE(StateIsZero()) << "an unchanged type keeps the state";

  patch[FilterType] = 2;  // changed during the note
  UpdateFilterSettings(voice->Ref(), patch, false);
  EXPECT_EQ(voice->v.filter.typeCode, 4);
  EXPECT_TRUE(StateIsZero());

  FillState(777);
  patch[FilterState] = 0;  // switching off is a change too
  UpdateFilterSettings(voice->Ref(), patch, false);
  EXPECT_TRUE(StateIsZero());

  FillState(777);
  patch[FilterState] = 1;  // and switching on again
  UpdateFilterSettings(voice->Ref(), patch, false);
  EXPECT_TRUE(StateIsZero());

  FillState(777);
  UpdateFilterSettings(voice->Ref(), patch, true);  // every note start
  EXPECT_TRUE(StateIsZero());
}

TEST_F(FilterTest, CutoffTargetWithKeyboardTracking) {
  struct Case {
    uint8_t cutoff, tracking;
    int32_t key, target;
  };
  const Case cases[] = {
      {80, 1, 100, 8190},  // 7440 + 4864, limited
      {40, 1, 30, 3720 + 6 * 64},
      {40, 0, 100, 3720},
      {40, 1, 10, 3720},   // no tracking below key 24
      {0, 0, 60, 0},
      {200, 0, 60, 8190},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cutoff " << int{c.cutoff} << " key " << c.key);
    patch[FilterCutoff] = c.cutoff;
    patch[FilterKbdTracking] = c.tracking;
    voice->v.key = c.key;
    UpdateFilterSettings(voice->Ref(), patch, true);
    EXPECT_EQ(BaseCutoff(), c.target);
  }
}

TEST_F(FilterTest, BaseCutoffGlidesOneThirtySecondPerControlBlock) {
  patch[FilterCutoff] = 0;
  StartNote();
  ASSERT_EQ(BaseCutoff(), 0);
  patch[FilterCutoff] = 80;  // target 7440
  UpdateFilterSettings(voice->Ref(), patch, false);
  EXPECT_EQ(BaseCutoff(), 232);        // 7440 / 32, truncated
  UpdateFilterSettings(voice->Ref(), patch, false);
  EXPECT_EQ(BaseCutoff(), 232 + 225);  // (7440 - 232) / 32
  for (int i = 0; i < 400; ++i) UpdateFilterSettings(voice->Ref(), patch, false);
  // From below the glide stops once the remaining distance is under 32 steps.
  EXPECT_LE(BaseCutoff(), 7440);
  EXPECT_GT(BaseCutoff(), 7440 - 32);

  patch[FilterCutoff] = 0;  // from above it arrives exactly
  for (int i = 0; i < 400; ++i) UpdateFilterSettings(voice->Ref(), patch, false);
  EXPECT_EQ(BaseCutoff(), 0);
}

TEST_F(FilterTest, ResonanceRowsAndStealHalving) {
  struct Case {
    uint8_t resonance;
    int32_t halving, row;
  };
  const Case cases[] = {
      {0, 0, 0},  {2, 0, 0},  {3, 0, 1},  {40, 0, 15}, {79, 0, 30},
      {80, 0, 30}, {255, 0, 30}, {80, 1, 15}, {3, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "resonance " << int{c.resonance} << " halving "
                                    << c.halving);
    patch[FilterResonance] = c.resonance;
    voice->v.resonanceHalving = c.halving;
    UpdateFilterSettings(voice->Ref(), patch, false);
    EXPECT_EQ(ResonanceRow(), c.row);
  }
}

// Type 5 at resonance row 30 and cutoff 8190 reads row 28 of set A at 4863
// and 4863 + 34 * 64 = 7039: the first output of an impulse is the product of
// the two input gains, times 32.
TEST_F(FilterTest, TwinPeakReadsRow28AtBothIndexes) {
  patch[FilterType] = 5;
  patch[FilterResonance] = 80;
  patch[FilterCutoff] = 80;
  patch[FilterKbdTracking] = 1;
  voice->v.key = 100;
  StartNote();
  ASSERT_EQ(BaseCutoff(), 8190);
  ASSERT_EQ(ResonanceRow(), 30);

  const int32_t x = 1 << 28;
  int32_t mix[4] = {x, 0, 0, 0};
  voice->FilterBlock(BaseCutoff(), mix);
  const int64_t first = (static_cast<int64_t>(x) * FilterSetA.b0[28][4863]) >> 32;
  const int64_t second = (first * FilterSetA.b0[28][7039]) >> 32;
  EXPECT_EQ(mix[0], static_cast<int32_t>(second * 32));
  EXPECT_NE(FilterSetA.b0[28][4863], FilterSetA.b0[28][4862]);
  EXPECT_NE(FilterSetA.b0[28][7039], FilterSetA.b0[28][7038]);
}

// --- Filter envelope ------------------------------------------------------------

// FilterGain 80 with c0 = 7440 (FilterCutoff 80) and c0 = 8190 (with keyboard
// tracking at key 100): the attack is held at 8179 once it reaches 8190, the
// decay saturates at 8191, the sustain at 8190; released and ended, the cutoff
// is c0 again.
TEST_F(FilterTest, EnvelopeCutoffLimitsByStage) {
  struct Case {
    uint8_t tracking;
    int32_t c0;
  };
  for (const Case& c : {Case{0, 7440}, Case{1, 8190}}) {
    SCOPED_TRACE(c.c0);
    patch[FilterCutoff] = 80;
    patch[FilterKbdTracking] = c.tracking;
    voice->v.key = 100;
    patch[FilterGain] = 80;
    patch[FilterAttack] = 0;
    patch[FilterDecay] = 0;
    patch[FilterSustain] = 80;
    patch[FilterRelease] = 0;
    StartNote();
    StartEnvelopes(voice->Ref(), patch, 0);
    ASSERT_EQ(Of(FilterEnv().level), 31);
    ASSERT_EQ(BaseCutoff(), c.c0);

    auto block = [&] {
      int32_t mix[4] = {};
      return voice->FilterBlock(c.c0, mix);  // c0 as the modulation envelope leaves it
    };
    std::vector<int32_t> attack, decay, sustain;
    for (int b = 0; b < 400; ++b) {
      const int32_t cutoff = block();
      switch (Of(FilterEnv().stage)) {
        case kStageAttack: attack.push_back(cutoff); break;
        case kStageDecay: decay.push_back(cutoff); break;
        default: sustain.push_back(cutoff); break;
      }
    }
    ASSERT_FALSE(attack.empty());
    ASSERT_FALSE(decay.empty());
    ASSERT_FALSE(sustain.empty());
    EXPECT_EQ(attack.front(), c.c0 < 8190 ? c.c0 : 8179);  // first attack value is 1
    EXPECT_EQ(attack.back(), 8179);
    EXPECT_LT(*std::max_element(attack.begin(), attack.end()), 8190);
    EXPECT_EQ(*std::max_element(decay.begin(), decay.end()), 8191);
    EXPECT_GE(*std::min_element(decay.begin(), decay.end()), c.c0);
    for (int32_t cutoff : sustain) EXPECT_EQ(cutoff, 8190);

    KeyOff(voice->Ref());
    int32_t last = 8190;
    for (int b = 0; b < 400; ++b) {
      const int32_t cutoff = block();
      EXPECT_LE(cutoff, last) << "the release only closes the filter";
      last = cutoff;
    }
    EXPECT_EQ(last, c.c0);
  }
}

// At level J = 0 the envelope adds nothing, so c0 = 8190 stays 8190 (the
// attack's 8179 limit does not apply).
TEST_F(FilterTest, EnvelopeAtLevelZeroLeavesCutoff) {
  patch[FilterCutoff] = 80;
  patch[FilterKbdTracking] = 1;
  voice->v.key = 100;
  patch[FilterGain] = 0;
  StartNote();
  StartEnvelopes(voice->Ref(), patch, 0);
  ASSERT_EQ(Of(FilterEnv().level), 0);
  for (int b = 0; b < 10; ++b) {
    int32_t mix[4] = {};
    EXPECT_EQ(voice->FilterBlock(8190, mix), 8190);
  }
}

// --- Measured response --------------------------------------------------------
// FilterCutoff 40 is cutoff index 3720, about 1.6 kHz. The low-pass types pass
// the input at 1/32 below the cutoff by design (the unfiltered path gets the
// same attenuation in the output stage).

TEST_F(FilterTest, LowPassTypesPassBelowAndAttenuateAbove) {
  const double fc = CutoffHz(3720);
  EXPECT_NEAR(fc, 1606.0, 5.0);
  struct Case {
    uint8_t type;
    double maxRatioAt4fc;  // gain at 4 fc relative to fc / 8
  };
  const Case cases[] = {{1, 1.0 / 10}, {2, 1.0 / 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "FilterType " << int{c.type});
    patch[FilterType] = c.type;
    patch[FilterResonance] = 20;
    StartNote();
    ASSERT_EQ(BaseCutoff(), 3720);
    const double low = MeasureGain(fc / 8);
    const double high = MeasureGain(fc * 4);
    EXPECT_NEAR(low * 32, 1.0, 0.15);
    EXPECT_LT(high / low, c.maxRatioAt4fc);
  }
  // The 24 dB type falls about twice as steeply (in dB) as the 12 dB type.
  patch[FilterType] = 1;
  StartNote();
  const double slope12 = std::log2(MeasureGain(fc * 2) / MeasureGain(fc * 4));
  patch[FilterType] = 2;
  StartNote();
  const double slope24 = std::log2(MeasureGain(fc * 2) / MeasureGain(fc * 4));
  EXPECT_NEAR(slope12, 2.0, 0.6);  // octaves of amplitude per octave: 12 dB
  EXPECT_NEAR(slope24, 4.0, 1.0);
}

// The input minus a damped low-pass leaves a first-order remainder of about
// q * f / fc far below the cutoff, so the stop band falls by 6 dB per octave
// there rather than 12.
TEST_F(FilterTest, HighPassAttenuatesBelowAndPassesAbove) {
  const double fc = CutoffHz(3720);
  patch[FilterType] = 3;
  patch[FilterResonance] = 20;
  StartNote();
  const double low = MeasureGain(fc / 8);
  const double high = MeasureGain(fc * 6);
  EXPECT_NEAR(high * 32, 1.0, 0.2);
  EXPECT_LT(low / high, 1.0 / 10);
  EXPECT_LT(MeasureGain(fc / 16), low * 0.7);
}

TEST_F(FilterTest, BandPassPeaksNearCutoff) {
  const double fc = CutoffHz(3720);
  patch[FilterType] = 4;
  patch[FilterResonance] = 60;
  StartNote();
  double bestHz = 0.0, best = 0.0;
  for (double octave = -3.0; octave <= 3.0; octave += 0.25) {
    const double hz = fc * std::pow(2.0, octave);
    const double g = MeasureGain(hz);
    if (g > best) best = g, bestHz = hz;
  }
  EXPECT_NEAR(std::log2(bestHz / fc), 0.0, 0.5);
  EXPECT_LT(MeasureGain(fc / 8), best / 10);
  EXPECT_LT(MeasureGain(fc * 8), best / 10);
}

// Every type, measured through the filter kernel in fixed point, follows the response
// of its structure within 2 %, at low and high cutoff and resonance. At full
// resonance the input is 2^25: a peak of 18 times 32 between the sections of
// type 2 would wrap around at the level of a full mix (no saturation inside).
TEST_F(FilterTest, MeasuredGainMatchesStructureResponse) {
  for (uint8_t type = 1; type <= 5; ++type) {
    for (uint8_t cutoff : {20, 60}) {
      for (uint8_t resonance : {0, 80}) {
        SCOPED_TRACE(testing::Message() << "FilterType " << int{type} << " FilterCutoff "
                                        << int{cutoff} << " FilterResonance " << int{resonance});
        patch[FilterType] = type;
        patch[FilterCutoff] = cutoff;
        patch[FilterResonance] = resonance;
        StartNote();
        const double fc = CutoffHz(BaseCutoff());
        for (double ratio : {0.25, 0.5, 1.0, 2.0, 4.0}) {
          const double hz = std::min(fc * ratio, 20000.0);
          const double model = ModelGain(voice->v.filter.typeCode, ResonanceRow(), BaseCutoff(),
                                         SnapOmega(hz));
          const double amplitude = resonance == 0 ? 268435456.0 : 33554432.0;
          EXPECT_NEAR(MeasureGain(hz, amplitude), model, 0.02 * model + 1e-5) << hz << " Hz";
        }
      }
    }
  }
}

// Type 5 peaks at cutoff index (cutoff >> 1) + 768 and again resonance row + 4
// semitones above it.
TEST_F(FilterTest, TwinPeakShowsTwoResonances) {
  patch[FilterType] = 5;
  patch[FilterCutoff] = 60;     // 5580
  patch[FilterResonance] = 40;  // row 15
  StartNote();
  ASSERT_EQ(ResonanceRow(), 15);
  const int i1 = (5580 >> 1) + 768;
  const int i2 = i1 + 19 * 64;
  const double f1 = CutoffHz(i1), f2 = CutoffHz(i2);

  std::vector<double> semis, gains;
  for (double s = -6.0; s <= 19.0 + 6.0; s += 0.25) {
    semis.push_back(s);
    gains.push_back(MeasureGain(f1 * std::pow(2.0, s / 12.0)));
  }
  std::vector<double> peaks;
  for (size_t k = 1; k + 1 < gains.size(); ++k) {
    if (gains[k] > gains[k - 1] && gains[k] >= gains[k + 1]) peaks.push_back(semis[k]);
  }
  ASSERT_EQ(peaks.size(), 2u);
  EXPECT_NEAR(peaks[0], 0.0, 1.0);
  EXPECT_NEAR(peaks[1], 12.0 * std::log2(f2 / f1), 1.0);
  const double valley = MeasureGain(f1 * std::pow(2.0, 9.5 / 12.0));
  EXPECT_GT(MeasureGain(f1), 3 * valley);
  EXPECT_GT(MeasureGain(f2), 3 * valley);
}

}  // namespace
}  // namespace kv
