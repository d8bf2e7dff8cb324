// Rate-independent tables: waveforms, FM scale, triangle/sine blend, pulse
// feedback, envelope shapes, LFO shapes and the output stage.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

#include "engine/tables.h"

namespace kv {

// Fills the lookup tables that do not depend on the sample rate, so that rendering can replace
// sines, curves and divisions with indexed reads. BuildFixedTables is the way in: it runs the
// local builders once per process, and each of them writes only its own tables. The arrays are
// plain globals that hold zeros until then, so the call must return before a voice is rendered.
int32_t SineTable[kWaveEntries];
int32_t SoftSineTable[kWaveEntries];
int32_t TriangleTable[kWaveEntries];
int32_t LfoSineTable[kLfoEntries];
int32_t LfoSawTable[kLfoEntries];
int32_t LfoSquareTable[kLfoEntries];
int32_t FmScaleTable[kPitchEntries];
int32_t TriangleBlendTable[kPitchMaxIndex + 1];
int32_t SineBlendTable[kPitchMaxIndex + 1];
int32_t PulseFeedbackTable[kPitchEntries];
uint32_t AttackShapeTable[kShapeRows][kShapeEntries];
uint32_t RiseShapeTable[kShapeRows][kShapeEntries];
uint32_t DecayShape[kShapeEntries];
uint32_t FallShape[kShapeEntries];
uint32_t SustainLevelTable[kParamEntries];
float LevelTable[kParamEntries];
float PanTable[41][2];
uint8_t MeterTable[257];

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kFullScale = 2147483647.0;  // 2^31 - 1

void BuildOscillatorTables() {
  // (2^31 - 1) / 4096 is exact in a double, so the running sum hits the peaks exactly.
  constexpr double kTriangleStep = 524287.9997558594;
  double triangle = 0.0;
  for (int k = 0; k < kWaveEntries; ++k) {
    const double s = std::sin(kPi * k / 8192);
    SineTable[k] = TruncToInt32(s * 1073741824.0);
    // Peaks at 0.625 * 2^30 because PulseLanes outputs the difference of two reads: at most
    // 1342177280, which still fits an int32_t.
    SoftSineTable[k] = TruncToInt32(s * 671088640.0);
    TriangleTable[k] = TruncToInt32(triangle);
    // Rising up to 4096, falling to 12288, rising again to the cycle's end.
    triangle += (k < 4096 || k >= 12288) ? kTriangleStep : -kTriangleStep;
  }
}

void BuildFmScaleTable() {
  std::fill(FmScaleTable, FmScaleTable + 9216, 536870912);
  double rise = 536870912.0;
  for (int k = 9216; k < 30720; ++k) {
    // The growth reaches full scale near index 24620 and keeps multiplying, so without this limit
    // the later values would not fit an int32_t.
    FmScaleTable[k] = rise < kFullScale ? TruncToInt32(rise) : 2147483647;
    rise *= 1.00009;
  }
  double fall = kFullScale;
  for (int k = 30720; k < kPitchEntries; ++k) {
    FmScaleTable[k] = TruncToInt32(fall);
    fall *= 0.999;
  }
}

// Above pitch index 24576 the triangle oscillator hands its weight over to the
// sine by a growing step, until the triangle weight is down to about 2^19.
void BuildBlendTables() {
  std::fill(TriangleBlendTable, TriangleBlendTable + 24576, 2147483647);
  std::fill(SineBlendTable, SineBlendTable + 24576, 0);
  double triangle = kFullScale;
  double sine = 0.0;
  double step = 65536.0;
  for (int k = 24576; k <= kPitchMaxIndex; ++k) {
    TriangleBlendTable[k] = TruncToInt32(triangle);
    SineBlendTable[k] = TruncToInt32(sine);
    // Whatever leaves the triangle goes to the sine, so the weights keep summing to 2^31 - 1. The
    // test precedes the subtraction, so the held weight lands below 2^19: after 5303 steps it is
    // 489855.
    if (triangle > 524288.0) {
      triangle -= step;
      sine += step;
      step += 128.0;
    }
  }
}

void BuildPulseFeedbackTable() {
  // Data computed in place at the start, then moved up past the low margin.
  FillFeedbackCurve(1962934272.0, 0.99999999, PulseFeedbackTable);
  std::fill(PulseFeedbackTable + kFeedbackCurveLength, PulseFeedbackTable + kPitchData, 0);
  // Source and destination overlap, hence memmove. The margins are filled only afterwards, because
  // until then the low margin still holds the start of the curve and the first data entry is not
  // yet in place.
  std::memmove(PulseFeedbackTable + kPitchMargin, PulseFeedbackTable,
               sizeof(int32_t) * kPitchData);
  std::fill(PulseFeedbackTable, PulseFeedbackTable + kPitchMargin,
            PulseFeedbackTable[kPitchMargin]);
  std::fill(PulseFeedbackTable + kPitchMargin + kPitchData, PulseFeedbackTable + kPitchEntries,
            PulseFeedbackTable[kPitchMargin + kPitchData - 1]);
}

void BuildEnvelopeShapes() {
  constexpr double kParabola = 1025.00073266;  // (2^32 - 1) / 2047^2
  constexpr double kLine = 2097664.124542;     // about 2^32 / 2047.5
  for (int j = 0; j < kShapeRows; ++j) {
    for (int m = 0; m < kShapeEntries; ++m) {
      const double kk = static_cast<double>((2047 - m) * (2047 - m));
      // Row j peaks at j/32 of full scale: row 16 ends at 2147483648. The floor of 4 matters at
      // the start of an attack: BlockLanes halves the amplifier envelope and starts the fade-out
      // when the result is 0.
      AttackShapeTable[j][m] =
          std::max<uint32_t>(4, TruncLow32((4294967295.0 - kk * kParabola) * 0.03125 * j + 1));
      RiseShapeTable[j][m] = TruncLow32(m * kLine * 0.03125 * j + 1);
    }
  }
  for (int m = 0; m < kShapeEntries; ++m) {
    const double kk = static_cast<double>((2047 - m) * (2047 - m));
    // The first entry comes to 4294967295.998 before truncation, just under 2^32, so a larger
    // constant would overflow 32 bits. The last entry is 1, which scales any 32-bit level to 0 in
    // the upper half of the product.
    DecayShape[m] = TruncLow32(kk * kParabola * 0.03225806451612903 * 31 + 1);
    // The max keeps the last entry, where 2046 - m is -1, from turning negative.
    FallShape[m] = TruncLow32(std::max(2046 - m, 0) * kLine * 0.03125 * 31 + 1);
  }
  for (int k = 0; k < kParamEntries; ++k) {
    SustainLevelTable[k] = static_cast<uint32_t>(k) * 1599078u;
  }
}

void BuildLfoTables() {
  double saw = -1.0;
  for (int k = 0; k < kLfoEntries; ++k) {
    LfoSineTable[k] = TruncToInt32(std::sin(kPi * k * 0.001953125) * kFullScale);
    // Rises over 960 entries, then falls back in the last 64.
    LfoSawTable[k] = TruncToInt32(saw * kFullScale);
    // Both slopes span 2.0 (960 / 480 up, 64 / 32 down), so the last entry, about -0.97, leads
    // back to -1 without a jump.
    saw += k < 960 ? 0.002083333333333 : -0.03125;
  }
  for (int k = 0; k < kLfoEntries / 2; ++k) {
    double x = 1.0;
    if (k < 32) x = k / 32.0;
    if (k >= 480) x = 1.0 - (k - 480) / 32.0;
    LfoSquareTable[k] = TruncToInt32(x * kFullScale);
    // Negating the first half makes the ramps meet at zero: 1/32 at entry 511, 0 at 512, -1/32 at
    // 513.
    LfoSquareTable[k + kLfoEntries / 2] = -LfoSquareTable[k];
  }
}

void BuildOutputTables() {
  for (int i = 0; i <= 40; ++i) {
    // The squares of a pair sum to 2, which keeps the power constant: 1.414 and 0 at i = 0, 1 and
    // 1 at i = 40.
    PanTable[i][0] = static_cast<float>(std::sqrt(2.0 * (1.0 - i * 0.0125)));
    PanTable[i][1] = static_cast<float>(std::sqrt(2.0 * i * 0.0125));
  }
  for (int peak = 0; peak <= 256; ++peak) {
    uint8_t step = 7;
    if (peak < 8) step = 0;
    else if (peak < 16) step = 2;
    else if (peak < 32) step = 3;
    else if (peak < 64) step = 4;
    else if (peak < 96) step = 5;
    else if (peak < 128) step = 6;
    MeterTable[peak] = step;
  }
  // Gain 2 at the top, 1/L with L growing linearly, then faster once past 2.
  double level = 0.5;
  double step = 0.0375;
  // Runs downwards because each divisor builds on the one above it. The divisor starts at 0.5 and
  // only grows, so entry 0 is the smallest gain but not zero.
  for (int k = kParamMax; k >= 0; --k) {
    LevelTable[k] = static_cast<float>(1.0 / level);
    level += step;
    if (level > 2.0) step *= 1.2;
  }
}

void BuildAllFixedTables() {
  BuildOscillatorTables();
  BuildFmScaleTable();
  BuildBlendTables();
  BuildPulseFeedbackTable();
  BuildEnvelopeShapes();
  BuildLfoTables();
  BuildOutputTables();
}

}  // namespace

void BuildFixedTables() {
  static std::once_flag built;
  // Concurrent first callers wait here until the tables are complete; later calls return without
  // rebuilding.
  std::call_once(built, BuildAllFixedTables);
}

}  // namespace kv
