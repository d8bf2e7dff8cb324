/*
 * Checks the synthesizer's lookup tables against exact reference numbers, closed formulas and
 * structural rules such as monotonic runs, padding and filter stability. One group of tables is
 * built once and does not depend on the sample rate; the other is rebuilt by BuildRateTables
 * whenever the rate changes. All of them are global and outlive a test, so a test that reads rate
 * tables first selects its rate, and a test that overwrites an entry puts it back. Small helpers
 * turn stored integers back into hertz or filter properties, so that the checks can be stated in
 * those terms.
 */
#include "engine/tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>

namespace kv {
namespace {

constexpr uint32_t kRates[] = {11025, 22050, 44100, 48000, 96000};

// Pitch data index d lives at table index 6144 + d.
constexpr int Data(int d) { return kPitchMargin + d; }

// A 32-bit phase wraps once per cycle, so the frequency is increment * rate / 2^32. At 44100 Hz an
// increment of 42852281 gives 440 Hz.
double Hz(uint32_t increment, uint32_t rate) {
  return static_cast<double>(increment) * rate / 4294967296.0;
}

// FNV-1a over raw bytes. The running hash is passed in and returned, so several tables can be
// chained into one value.
uint64_t Fnv(uint64_t h, const void* p, std::size_t n) {
  const auto* bytes = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

// Fingerprint of the rate-dependent data, used to compare whole builds without keeping copies. A
// new rate table has to be added here, or the rebuild test will not notice changes in it.
uint64_t HashRateTables() {
  uint64_t h = 14695981039346656037ull;
  h = Fnv(h, IncrementTable, sizeof IncrementTable);
  h = Fnv(h, SawFeedbackTable, sizeof SawFeedbackTable);
  h = Fnv(h, SawOffsetTable, sizeof SawOffsetTable);
  h = Fnv(h, &FilterSetA, sizeof FilterSetA);
  h = Fnv(h, &FilterSetB, sizeof FilterSetB);
  h = Fnv(h, HighPassGainTable, sizeof HighPassGainTable);
  for (const uint32_t* t : {AttackRateTable, DecayRateTable, LfoRateTable, VibratoRateTable,
                            VibratoDelayTable, KeyoffTimeTable, GlideTable}) {
    // The loop variable is a pointer, so sizeof would give the pointer's size; the length is
    // spelled out instead.
    h = Fnv(h, t, sizeof(uint32_t) * kParamEntries);
  }
  h = Fnv(h, &StealCountdown, sizeof StealCountdown);
  return Fnv(h, &StealFadeStep, sizeof StealFadeStep);
}

template <typename T>
void ExpectPitchMargins(const T* table, const char* name) {
  // Both margins repeat the nearest datum, so an index that runs up to kPitchMargin entries off
  // either end still reads the edge value. A failed ASSERT leaves only this helper, and the
  // calling test goes on.
  for (int k = 0; k < kPitchMargin; ++k) {
    ASSERT_EQ(table[k], table[Data(0)]) << name << " low margin at " << k;
    ASSERT_EQ(table[Data(kPitchData) + k], table[Data(kPitchData - 1)])
        << name << " high margin at " << Data(kPitchData) + k;
  }
}

// Index of the first zero at or after `from`, and whether all later entries stay 0.
int FirstZeroFrom(const int32_t* table, int from) {
  // Returns kPitchEntries when there is no zero at all and -1 when a nonzero value follows the
  // first zero. Neither can equal an expected position inside the table.
  int k = from;
  while (k < kPitchEntries && table[k] != 0) ++k;
  for (int j = k; j < kPitchEntries; ++j) {
    if (table[j] != 0) return -1;
  }
  return k;
}

class FixedTablesTest : public ::testing::Test {
 protected:
  // Runs once before the first test of this suite. Suites that do not use this fixture have to
  // build what they read themselves.
  static void SetUpTestSuite() { BuildFixedTables(); }
};

TEST_F(FixedTablesTest, WaveformsHitTheirPeaksExactly) {
  EXPECT_EQ(SineTable[0], 0);
  // A cycle has 16384 entries, so 4096 is the quarter point. The sine peaks at 2^30, the soft sine
  // at 0.625 of that, and the triangle at the full 2^31 - 1.
  EXPECT_EQ(SineTable[4096], 1073741824);
  EXPECT_EQ(SineTable[12288], -1073741824);
  EXPECT_EQ(SoftSineTable[4096], 671088640);
  EXPECT_EQ(TriangleTable[0], 0);
  EXPECT_EQ(TriangleTable[4096], 2147483647);
  EXPECT_EQ(TriangleTable[8192], 0);
  EXPECT_EQ(TriangleTable[12288], -2147483647);
  // One step is 2147483647 / 4096 = 524287.99, which is stored truncated.
  EXPECT_EQ(TriangleTable[16383], -524287);  // one step below zero closing the cycle
}

TEST_F(FixedTablesTest, LfoShapesCoverOneCycle) {
  EXPECT_EQ(LfoSineTable[256], 2147483647);
  EXPECT_EQ(LfoSineTable[768], -2147483647);
  EXPECT_EQ(LfoSawTable[0], -2147483647);
  // Rises to the top at 960, then falls by 1/32 of full scale per entry back to -1.
  EXPECT_GT(LfoSawTable[960], 2147483640);
  // 63 entries past the top, 1 - 63/32 = -0.96875. One more step gives -1, the value of entry 0,
  // so the cycle closes without a jump.
  EXPECT_NEAR(LfoSawTable[1023], -0.96875 * 2147483647.0, 16.0);
  for (int k = 1; k < 1024; ++k) {
    if (k <= 960) ASSERT_GT(LfoSawTable[k], LfoSawTable[k - 1]) << k;
    else ASSERT_LT(LfoSawTable[k], LfoSawTable[k - 1]) << k;
  }
  EXPECT_EQ(LfoSquareTable[0], 0);
  // The edges are ramps of 32 entries: 16/32 gives half scale here, and entry 511, one step before
  // the zero crossing, holds 1/32 of full scale.
  EXPECT_EQ(LfoSquareTable[16], 1073741823);
  EXPECT_EQ(LfoSquareTable[32], 2147483647);
  EXPECT_EQ(LfoSquareTable[479], 2147483647);
  EXPECT_EQ(LfoSquareTable[511], 67108863);
  // The second half is the negated first half, so entry 512 is 0 again and the falling edge
  // continues smoothly through it.
  for (int k = 0; k < 512; ++k) ASSERT_EQ(LfoSquareTable[k + 512], -LfoSquareTable[k]) << k;
}

TEST_F(FixedTablesTest, FmScaleRisesThenFalls) {
  EXPECT_EQ(FmScaleTable[0], 536870912);
  // The curve is flat up to 9216, climbs to full scale at 30719 and 30720, then drops by about a
  // thousandth in the first step. These are raw table indices, low margin included.
  EXPECT_EQ(FmScaleTable[9216], 536870912);
  EXPECT_EQ(FmScaleTable[9217], 536919230);
  EXPECT_EQ(FmScaleTable[30719], 2147483647);
  EXPECT_EQ(FmScaleTable[30720], 2147483647);
  EXPECT_EQ(FmScaleTable[30721], 2145336163);
  for (int k = 30721; k < kPitchEntries; ++k) ASSERT_LT(FmScaleTable[k], FmScaleTable[k - 1]);
}

TEST_F(FixedTablesTest, BlendWeightsAlwaysSumToFullScale) {
  for (int k = 0; k <= kPitchMaxIndex; ++k) {
    // Widened to 64 bits so that a wrong pair of weights shows up as a wrong sum instead of
    // overflowing int.
    ASSERT_EQ(int64_t{TriangleBlendTable[k]} + SineBlendTable[k], 2147483647) << k;
  }
  EXPECT_EQ(TriangleBlendTable[24576], 2147483647);
  EXPECT_EQ(SineBlendTable[24577], 65536);
  // The triangle weight reaches its floor of 489855 exactly 5303 entries after the blend begins
  // and is still there at the last index. It never reaches 0, so the sine weight stops at
  // 2146993792.
  EXPECT_GT(TriangleBlendTable[24576 + 5302], 489855);
  EXPECT_EQ(TriangleBlendTable[24576 + 5303], 489855);
  EXPECT_EQ(TriangleBlendTable[kPitchMaxIndex], 489855);
}

TEST_F(FixedTablesTest, PulseFeedbackFallsToZeroAndIsPadded) {
  EXPECT_EQ(PulseFeedbackTable[0], 1962834272);
  EXPECT_EQ(PulseFeedbackTable[Data(0)], 1962834272);
  // From this index on the table is zero to its very end, so the high margin repeats 0.
  EXPECT_EQ(FirstZeroFrom(PulseFeedbackTable, Data(0)), Data(27145));
  ExpectPitchMargins(PulseFeedbackTable, "PulseFeedbackTable");
}

TEST_F(FixedTablesTest, EnvelopeShapesEnds) {
  for (int m = 0; m < kShapeEntries; ++m) {
    // Row 0 is flat at the minimum, which is 4 for the attack shape and 1 for the rise shape, not
    // 0.
    ASSERT_EQ(AttackShapeTable[0][m], 4u) << m;
    ASSERT_EQ(RiseShapeTable[0][m], 1u) << m;
  }
  // Every attack row starts at the minimum and ends at (2^32 - 1) J / 32.
  for (int j = 1; j < kShapeRows; ++j) {
    EXPECT_EQ(AttackShapeTable[j][0], 4u) << j;
    // The formula is truncated after adding 1: row 16 ends at 2147483648.
    EXPECT_EQ(AttackShapeTable[j][2047], static_cast<uint32_t>(4294967295.0 * j / 32 + 1)) << j;
    EXPECT_NEAR(RiseShapeTable[j][2047], 4294967296.0 * j / 32, 4294967296.0 / 4096) << j;
  }
  EXPECT_EQ(DecayShape[0], 4294967295u);
  EXPECT_EQ(DecayShape[2047], 1u);
  EXPECT_EQ(FallShape[0], 4157701399u);
  EXPECT_EQ(FallShape[2046], 1u);
  // The fall shape reaches 1 an entry early and repeats it. The loop below covers only the decay
  // shape, and its last entry is checked by value alone.
  EXPECT_EQ(FallShape[2047], 1u);
  for (int m = 1; m < 2047; ++m) ASSERT_LT(DecayShape[m], DecayShape[m - 1]) << m;
  EXPECT_EQ(SustainLevelTable[80], 80u * 1599078u);
}

TEST_F(FixedTablesTest, OutputStage) {
  EXPECT_EQ(LevelTable[80], 2.0f);
  EXPECT_FLOAT_EQ(LevelTable[60], 0.8f);
  EXPECT_FLOAT_EQ(LevelTable[40], 0.5f);
  EXPECT_NEAR(LevelTable[20], 0.09614, 5e-6);
  EXPECT_NEAR(LevelTable[0], 0.00301, 5e-6);
  for (int k = 1; k <= 80; ++k) ASSERT_GT(LevelTable[k], LevelTable[k - 1]) << k;

  // Centre gives 1 on both sides and index 0 gives sqrt(2) and 0. The squares add up to 2 in both
  // cases, so moving the sound does not change its total power.
  EXPECT_EQ(PanTable[40][0], 1.0f);
  EXPECT_EQ(PanTable[40][1], 1.0f);
  EXPECT_FLOAT_EQ(PanTable[0][0], std::sqrt(2.0f));
  EXPECT_EQ(PanTable[0][1], 0.0f);
  for (int i = 0; i <= 40; ++i) {  // constant power
    EXPECT_NEAR(PanTable[i][0] * PanTable[i][0] + PanTable[i][1] * PanTable[i][1], 2.0, 1e-6) << i;
  }

  // Each pair of rows marks the two ends of a band. Bands double in width from 8 up to 63, but 64
  // to 127 is split at 96, and the lowest nonzero step is 2.
  struct { int peak; uint8_t step; } const kMeter[] = {
      {0, 0},   {7, 0},   {8, 2},   {15, 2},  {16, 3},   {31, 3},   {32, 4},
      {63, 4},  {64, 5},  {95, 5},  {96, 6},  {127, 6},  {128, 7},  {256, 7}};
  for (const auto& c : kMeter) EXPECT_EQ(MeterTable[c.peak], c.step) << c.peak;
}

TEST(TablesTest, BuildFixedTablesIsIdempotent) {
  BuildFixedTables();
  const int32_t saved = SineTable[1];
  // The marker survives only if the second call returns without rebuilding. The saved value is
  // restored because other tests read the same global table.
  SineTable[1] = 12345;
  BuildFixedTables();
  EXPECT_EQ(SineTable[1], 12345);
  SineTable[1] = saved;
}

TEST(RateTablesTest, IncrementsGiveTheirPitchAtEveryRate) {
  // Zeros mean that there are no exact reference increments for that rate, so 32000 Hz is checked
  // through the frequencies alone.
  struct { uint32_t rate; uint32_t lowest; uint32_t a440; } const kCases[] = {
      {11025, 6370029, 171409127}, {22050, 3185014, 85704563}, {44100, 1592507, 42852281},
      {48000, 1463116, 39370533},  {96000, 731558, 19685266},  {32000, 0, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rate);
    BuildRateTables(c.rate);
    EXPECT_EQ(TableSampleRate(), c.rate);
    if (c.lowest != 0) {
      EXPECT_EQ(IncrementTable[Data(0)], c.lowest);
      EXPECT_EQ(IncrementTable[Data(14592)], c.a440);
    }
    // Data index 0 is 16.3516 Hz, and a semitone spans 256 entries. Index 14592 is therefore 57
    // semitones higher, at 440 Hz, and 128 entries more add half a semitone.
    EXPECT_NEAR(Hz(IncrementTable[Data(0)], c.rate), 16.3516, 1e-4);
    EXPECT_NEAR(Hz(IncrementTable[Data(14592)], c.rate), 440.0, 1e-4);
    EXPECT_NEAR(Hz(IncrementTable[Data(14592 + 128)], c.rate), 440.0 * std::pow(2.0, 0.5 / 12),
                1e-2);
    ExpectPitchMargins(IncrementTable, "IncrementTable");
  }
}

TEST(RateTablesTest, HighIncrementsAreStoredUnsigned) {
  BuildRateTables(22050);
  // This exceeds 2^31 - 1, so a signed entry would turn negative. It corresponds to about 21091 Hz
  // at a rate of 22050 Hz.
  EXPECT_EQ(IncrementTable[Data(31743)], 4108248942u);
  EXPECT_EQ(IncrementTable[Data(kPitchData - 1)], 4108248942u);
  EXPECT_EQ(IncrementTable[kPitchEntries - 1], 4108248942u);
  for (int d = 1; d < 31744; ++d) {
    ASSERT_GT(IncrementTable[Data(d)], IncrementTable[Data(d - 1)]) << d;
  }
}

TEST(RateTablesTest, SawRateShift) {
  // An octave is 3072 entries, so 11025 Hz, two octaves below 44100, shifts by 6144. For 48000 Hz
  // the exact value is about -375.6 and truncation toward zero gives -375, where rounding down
  // would give -376.
  struct { uint32_t rate; int shift; } const kCases[] = {
      {11025, 6144}, {22050, 3072}, {44100, 0}, {48000, -375}, {96000, -3447},
      {88200, -3072}, {176400, -6144}, {32000, 1421}, {8000, 7565}};
  for (const auto& c : kCases) EXPECT_EQ(SawRateShift(c.rate), c.shift) << c.rate;
  // The rule for other rates reproduces the listed ones.
  for (uint32_t rate : kRates) {
    EXPECT_EQ(static_cast<int>(std::trunc(3072.0 * std::log2(44100.0 / rate))),
              SawRateShift(rate)) << rate;
  }
}

TEST(RateTablesTest, SawTablesReadTheirSourcesShiftedByRate) {
  // At 44100 Hz the shift is 0, so the data are the 44100 Hz sources themselves.
  BuildRateTables(44100);
  // Copies are needed because each rebuild below overwrites the tables. They are static to keep
  // these large arrays off the stack.
  static int32_t feedback[kPitchData];
  static int32_t offset[kPitchData];
  std::memcpy(feedback, SawFeedbackTable + Data(0), sizeof feedback);
  std::memcpy(offset, SawOffsetTable + Data(0), sizeof offset);
  EXPECT_EQ(feedback[0], 1274968416);
  EXPECT_EQ(FirstZeroFrom(SawFeedbackTable, Data(0)), Data(26834));
  EXPECT_EQ(offset[0], 200749056);
  // Points lie 256 entries apart with straight lines between them, so the first segment rises by
  // 256 * 2016 = 516096.
  EXPECT_EQ(offset[1], 200749056 + 2016);  // a 256th of the first segment
  EXPECT_EQ(offset[26880 - 256], 37134336);
  // 255/256 of the way from 37134336 to 5 is 145060.98, stored truncated.
  EXPECT_EQ(offset[26879], 145060);         // running down toward the closing point 5
  EXPECT_EQ(FirstZeroFrom(SawOffsetTable, Data(0)), Data(26880));

  for (uint32_t rate : {11025u, 22050u, 48000u, 96000u, 32000u}) {
    SCOPED_TRACE(rate);
    BuildRateTables(rate);
    const int shift = SawRateShift(rate);
    for (int d = 0; d < kPitchData; ++d) {
      // A lower rate reads further up the source, since the same pitch is then higher relative to
      // the rate. At 11025 Hz datum 0 comes from source 6144 and the top 6144 data are 0. At 48000
      // Hz the first 375 data repeat source 0.
      const int j = d + shift;
      const int32_t wantFeedback = j < 0 ? feedback[0] : (j < kPitchData ? feedback[j] : 0);
      const int32_t wantOffset = j < 0 ? offset[0] : (j < kPitchData ? offset[j] : 0);
      ASSERT_EQ(SawFeedbackTable[Data(d)], wantFeedback) << d;
      ASSERT_EQ(SawOffsetTable[Data(d)], wantOffset) << d;
    }
    ExpectPitchMargins(SawOffsetTable, "SawOffsetTable");
    ExpectPitchMargins(SawFeedbackTable, "SawFeedbackTable");
  }
}

TEST(RateTablesTest, ParameterRates) {
  BuildRateTables(44100);
  EXPECT_EQ(AttackRateTable[0], 28021u);
  EXPECT_EQ(AttackRateTable[80], 10u);
  EXPECT_EQ(DecayRateTable[0], 3392u);
  EXPECT_EQ(DecayRateTable[80], 8u);
  for (int k = 1; k <= 80; ++k) {
    // Equal neighbours are allowed, because integer rates this small at the slow end cannot drop
    // at every step.
    ASSERT_LE(AttackRateTable[k], AttackRateTable[k - 1]) << k;
    ASSERT_LE(DecayRateTable[k], DecayRateTable[k - 1]) << k;
  }
  EXPECT_EQ(GlideTable[0], 679477248u);
  EXPECT_EQ(GlideTable[80], 8388608u);
  // The slowest LFO setting still advances; parameter 0 does not mean stopped.
  EXPECT_EQ(LfoRateTable[0], 25u * 2048u);
  EXPECT_EQ(VibratoRateTable[80], 80u * 1048576u);
  EXPECT_EQ(VibratoDelayTable[80], 1280u);
  EXPECT_EQ(KeyoffTimeTable[0], 0u);
  EXPECT_EQ(KeyoffTimeTable[80], 160u);

  BuildRateTables(48000);
  const double r = 44100.0 / 48000.0;
  // Per-step amounts shrink by 44100/48000 to keep their duration in seconds: 679477248 becomes
  // 624269721 after truncation. The key-off time below is a count of blocks, so it grows instead.
  EXPECT_EQ(GlideTable[0], static_cast<uint32_t>(679477248 * r));
  EXPECT_EQ(GlideTable[80], static_cast<uint32_t>(8388608 * r));
  EXPECT_NEAR(AttackRateTable[0], 28021 * r, 1.0);
  EXPECT_EQ(KeyoffTimeTable[80], 174u);  // 160 control blocks at 44100 Hz, 174.1 at 48000 Hz
}

TEST(RateTablesTest, StealFadeAtEachRate) {
  // The countdown is 4 ms in samples, rounded down: 44100 Hz gives 176.4, hence 176. The step does
  // not follow the rate in proportion, as 32000, 44100 and 48000 Hz share one value, so each rate
  // lists its own.
  struct { uint32_t rate; uint32_t countdown; uint32_t step; } const kCases[] = {
      {11025, 44, 201326592}, {22050, 88, 100663296}, {44100, 176, 50331648},
      {48000, 192, 50331648}, {96000, 384, 33554432}, {32000, 128, 50331648}};
  for (const auto& c : kCases) {
    BuildRateTables(c.rate);
    EXPECT_EQ(StealCountdown, c.countdown) << c.rate;
    EXPECT_EQ(StealFadeStep, c.step) << c.rate;
  }
}

TEST(RateTablesTest, RebuildDependsOnlyOnTheRate) {
  BuildRateTables(44100);
  const uint64_t once = HashRateTables();

  // Same rate again: returns at once, leaving even a scribbled entry alone.
  const uint32_t saved = IncrementTable[0];
  IncrementTable[0] = 1;
  BuildRateTables(44100);
  EXPECT_EQ(IncrementTable[0], 1u);
  IncrementTable[0] = saved;

  BuildRateTables(48000);
  // Shows that the hash reacts to a different rate; without this, the equal hashes below would
  // prove nothing.
  EXPECT_NE(HashRateTables(), once);
  BuildRateTables(44100);
  EXPECT_EQ(HashRateTables(), once);
  BuildRateTables(11025);
  // Coming back from a second, lower rate checks that nothing from the previous build is left
  // over.
  BuildRateTables(44100);
  EXPECT_EQ(HashRateTables(), once);
  EXPECT_EQ(TableSampleRate(), 44100u);
}

// Coefficients as doubles: y = b0 (x + 2 x1 + x2) + c1 y1 + c2 y2.
struct Section {
  // Stored as fixed point: b0 is scaled by 2^28, c1 and c2 by 2^30. The feedback scale leaves room
  // for values just under 2, such as c1 = 2144273602, which is about 1.997.
  double b0, c1, c2;
  Section(const FilterCoefficientSet& set, int row, int cutoff)
      : b0(set.b0[row][cutoff] / 268435456.0),
        c1(set.c1[row][cutoff] / 1073741824.0),
        c2(set.c2[row][cutoff] / 1073741824.0) {}
  // For a constant input all x are equal and all y are equal, so y (1 - c1 - c2) = 4 b0 x.
  double DcGain() const { return 4 * b0 / (1 - c1 - c2); }
  // From 1 - c1 - c2 = 4 w^2 / D and 1 + c1 - c2 = 4 / D.
  double W() const { return std::sqrt((1 - c1 - c2) / (1 + c1 - c2)); }
  // Recovers the damping q of D = 1 + q w + w^2. There 1 + c2 = 2 q w / D, and dividing twice that
  // by 4 / D and by w leaves q.
  double Damping() const { return 2 * (1 + c2) / ((1 + c1 - c2) * W()); }
};

TEST(FilterTablesTest, EverySectionIsStable) {
  for (uint32_t rate : {11025u, 44100u, 96000u}) {
    BuildRateTables(rate);
    for (const FilterCoefficientSet* set : {&FilterSetA, &FilterSetB}) {
      for (int row = 0; row < kFilterRows; ++row) {
        for (int k = 0; k < kCutoffEntries; ++k) {
          // Poles of z^2 - c1 z - c2 inside the unit circle (real or complex).
          const int64_t c1 = set->c1[row][k];
          // 64-bit, because 2^30 - c2 comes close to 2^31. The margin can be thin: row 31 at
          // cutoff 0 of set A at 48000 Hz has c1 = 2144273602 against a limit of 1073741824 +
          // 1070589699 = 2144331523.
          const int64_t c2 = set->c2[row][k];
          ASSERT_LT(std::abs(c2), 1073741824) << rate << " row " << row << " cutoff " << k;
          ASSERT_LT(std::abs(c1), 1073741824 - c2) << rate << " row " << row << " cutoff " << k;
        }
      }
    }
  }
}

TEST(FilterTablesTest, DcGainIsTheRowGainOnceTheRampIsDone) {
  BuildRateTables(44100);
  for (int row : {0, 5, 6, 20, 31}) {
    // Rows with more resonance are turned down: row 31 gets 1 - 0.0005 * 961 = 0.5195.
    const double rowGain = 1 - 0.0005 * row * row;
    for (int k : {1024, 4096, 8190}) {
      EXPECT_NEAR(Section(FilterSetA, row, k).DcGain() / rowGain, 1.0, 2e-3)
          << "A row " << row << " cutoff " << k;
      // Set B's steeper ramp ends a little above 1.
      const double b = Section(FilterSetB, row, k).DcGain() / rowGain;
      EXPECT_GE(b, 0.999) << "B row " << row << " cutoff " << k;
      EXPECT_LE(b, 1.051) << "B row " << row << " cutoff " << k;
    }
  }
  // The ramp silences the lowest cutoffs of set B.
  EXPECT_LT(Section(FilterSetB, 10, 0).DcGain(), 1e-3);
  // Set A starts its ramp at half the row gain, so row 10 passes about 0.475 here, while set B
  // starts near silence.
  EXPECT_NEAR(Section(FilterSetA, 10, 0).DcGain() / (1 - 0.0005 * 100), 0.5, 2e-3);
  EXPECT_EQ(HighPassGainTable[0], 67108863);
  // The high-pass gain follows the same row rule: 67108863 * 0.5195 = 34863054.
  EXPECT_EQ(HighPassGainTable[31], 34863054);
}

TEST(FilterTablesTest, CutoffFollowsTheIndexAtEveryRate) {
  for (uint32_t rate : {44100u, 48000u, 96000u}) {
    BuildRateTables(rate);
    for (int k : {0, 768, 3072, 6000}) {
      // Prewarped: w = tan(pi f / rate), 56.15 Hz at index 0, 1/64 semitone per step.
      const double w = 0.004 * 44100.0 / rate * std::pow(2.0, k / 768.0);
      // W() uses only c1 and c2 and the damping cancels out of it, so neither the gain ramp nor
      // the choice of row 16 affects the result.
      EXPECT_NEAR(Section(FilterSetA, 16, k).W() / w, 1.0, 1e-3) << rate << " cutoff " << k;
      EXPECT_NEAR(Section(FilterSetB, 16, k).W() / w, 1.0, 1e-3) << rate << " cutoff " << k;
    }
  }
}

// Reference values at 48000 Hz from an independent evaluation of the design
// recurrences; any change to the construction shows here.
TEST(FilterTablesTest, ReferenceCoefficients) {
  struct { char set; int row, cutoff; int32_t b0, c1, c2; } const kCases[] = {
      {'A', 31, 0, 940, 2144273602, -1070589699},
      {'A', 0, 8191, 196028719, -1523432986, -537697898},
      {'A', 10, 5000, 23940989, 1593692732, -922963576},
      {'A', 3, 6100, 73048450, 130960174, -230682843},
      {'B', 31, 0, 0, 2142386816, -1068702862},
      {'B', 10, 5000, 22549443, 1441641108, -732461172},
      {'B', 20, 700, 10637, 2136846809, -1063309202}};
  BuildRateTables(48000);
  for (const auto& c : kCases) {
    const FilterCoefficientSet& set = c.set == 'A' ? FilterSetA : FilterSetB;
    // Raw integers are compared exactly, so even a change in rounding fails. The zero b0 of set B
    // at row 31, cutoff 0 is the bottom of its gain ramp.
    EXPECT_EQ(set.b0[c.row][c.cutoff], c.b0) << c.set << " row " << c.row << " cutoff " << c.cutoff;
    EXPECT_EQ(set.c1[c.row][c.cutoff], c.c1) << c.set << " row " << c.row << " cutoff " << c.cutoff;
    EXPECT_EQ(set.c2[c.row][c.cutoff], c.c2) << c.set << " row " << c.row << " cutoff " << c.cutoff;
  }
}

TEST(FilterTablesTest, HigherRowsResonateMore) {
  BuildRateTables(44100);
  for (const FilterCoefficientSet* set : {&FilterSetA, &FilterSetB}) {
    for (int k : {512, 2048, 6000}) {
      for (int row = 1; row < kFilterRows; ++row) {
        // Comparing the recovered damping isolates resonance: the row gain and ramp act on b0,
        // which Damping() does not read.
        EXPECT_LT(Section(*set, row, k).Damping(), Section(*set, row - 1, k).Damping())
            << "row " << row << " cutoff " << k;
      }
    }
    // Row 0 is heavily damped (q above 3), row 31 only by r (q below 0.4).
    EXPECT_GT(Section(*set, 0, 0).Damping(), 3.0);
    EXPECT_LT(Section(*set, 31, 2048).Damping(), 0.4);
  }
}

TEST(TablesTest, StorageSize) {
  const std::size_t bytes = TableBytes();
  std::cout << "[ tables   ] " << bytes << " bytes of static tables\n";
  // Also stores the size in the test report, so growth can be followed while it stays within the
  // bounds below.
  RecordProperty("TableBytes", std::to_string(bytes));
  EXPECT_GT(bytes, 8'000'000u);
  EXPECT_LT(bytes, 10'000'000u);
}

}  // namespace
}  // namespace kv
