// Two-pole low-pass coefficients per resonance row and cutoff index, sets A and
// B, and the high-pass gain per row.
//
// Each entry is a bilinear section with prewarped frequency w and damping q:
//   D = 1 + q w + w^2, b0 = w^2 / D (input gain, times row gain W and ramp s),
//   c1 = 2 (1 - w^2) / D, c2 = -(1 - q w + w^2) / D.
// w starts at 0.004 R and rises by 1/64 semitone per index; row 31 has the
// least damping (the most resonance), row 0 the most.
#include "engine/tables.h"

namespace kv {

FilterCoefficientSet FilterSetA;
FilterCoefficientSet FilterSetB;
int32_t HighPassGainTable[kFilterRows];

namespace {

constexpr double kWStep = 1.000902942799;  // 2^(1/768): 1/64 semitone
constexpr double kQ28 = 268435456.0;
constexpr double kQ30 = 1073741824.0;

struct FilterDesign {
  int dampingBase;   // q = (dampingBase - t/2) * B + r
  double rStart;
  double sStart;     // low-cutoff gain ramp, grown until it reaches 1
  double sGrowth;
  bool setB;         // r decays while t < 95, then relaxes toward 1
};

constexpr FilterDesign kSetA{65, 0.4, 0.5, 1.001, false};
constexpr FilterDesign kSetB{100, 0.64, 0.000001, 1.05, true};

void BuildSet(const FilterDesign& design, double rateRatio, FilterCoefficientSet& set) {
  for (int i = 0; i < kFilterRows; ++i) {
    const int n = 31 - i;
    const double b = n * n * 0.002081165452653 * 0.01;
    const double rowGain = 1 - 0.0005 * (i * i);
    double w = 0.004 * rateRatio;
    double r = design.rStart;
    double s = design.sStart;
    for (int t = 0; t < 128; ++t) {
      for (int u = 0; u < 64; ++u) {
        double q = (design.dampingBase - t / 2) * b + r;
        if (i < 6) q += (6 - i) * 0.3333;
        const double w2 = w * w;
        const double d = 1 + q * w + w2;
        const int index = t * 64 + u;
        set.b0[i][index] = TruncToInt32(w2 / d * rowGain * s * kQ28);
        set.c1[i][index] = TruncToInt32(2 * (1 - w2) / d * kQ30);
        set.c2[i][index] = TruncToInt32(-(1 - q * w + w2) / d * kQ30);

        if (!design.setB) {
          r *= 0.9993;
        } else if (t < 95) {
          r *= 0.99955;
        } else {
          r += (1 - r) * 0.0005;
        }
        if (s < 1) s *= design.sGrowth;
        w *= kWStep;
      }
    }
  }
}

}  // namespace

void BuildFilterTables(double rateRatio) {
  BuildSet(kSetA, rateRatio, FilterSetA);
  for (int i = 0; i < kFilterRows; ++i) {
    HighPassGainTable[i] = TruncToInt32((1 - 0.0005 * (i * i)) * 67108863);
  }
  BuildSet(kSetB, rateRatio, FilterSetB);
}

}  // namespace kv
