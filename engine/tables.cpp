// Helpers shared by the table builders, and the storage total.
#include "engine/tables.h"

namespace kv {

uint32_t TruncLow32(double x) {
  // Every value the builders produce lies well inside the 64-bit range; the
  // guard keeps the conversion defined for NaN or an absurd rate all the same.
  constexpr double kLimit = 9.2e18;
  if (!(x > -kLimit && x < kLimit)) return 0;
  return static_cast<uint32_t>(static_cast<int64_t>(x));
}

void FillFeedbackCurve(double top, double ratioDecay, int32_t* out) {
  double w = 100000.0;  // amount taken off the top, grows by a falling ratio
  double v = 1.0005;
  for (int i = 0; i < kFeedbackCurveLength; ++i) {
    const double x = top - w;
    out[i] = x > 0.0 ? TruncToInt32(x) : 0;
    w *= v;
    v *= ratioDecay;
  }
}

std::size_t TableBytes() {
  return sizeof(SineTable) + sizeof(SoftSineTable) + sizeof(TriangleTable) +
         sizeof(LfoSineTable) + sizeof(LfoSawTable) + sizeof(LfoSquareTable) +
         sizeof(IncrementTable) + sizeof(FmScaleTable) + sizeof(TriangleBlendTable) +
         sizeof(SineBlendTable) + sizeof(PulseFeedbackTable) + sizeof(SawFeedbackTable) +
         sizeof(SawOffsetTable) + sizeof(AttackShapeTable) + sizeof(RiseShapeTable) +
         sizeof(DecayShape) + sizeof(FallShape) + sizeof(SustainLevelTable) +
         sizeof(AttackRateTable) + sizeof(DecayRateTable) + sizeof(LfoRateTable) +
         sizeof(VibratoRateTable) + sizeof(VibratoDelayTable) + sizeof(KeyoffTimeTable) +
         sizeof(GlideTable) + sizeof(FilterSetA) + sizeof(FilterSetB) +
         sizeof(HighPassGainTable) + sizeof(LevelTable) + sizeof(PanTable) +
         sizeof(MeterTable) + sizeof(StealCountdown) + sizeof(StealFadeStep);
}

}  // namespace kv
