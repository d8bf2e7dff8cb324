// Rate-dependent tables: phase increments, the sawtooth's feedback and offset,
// the parameter-indexed rates and the voice-steal fade. The filter tables are
// built in filter_tables.cpp.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/tables.h"

namespace kv {

uint32_t IncrementTable[kPitchEntries];
int32_t SawFeedbackTable[kPitchEntries];
int32_t SawOffsetTable[kPitchEntries];
uint32_t AttackRateTable[kParamEntries];
uint32_t DecayRateTable[kParamEntries];
uint32_t LfoRateTable[kParamEntries];
uint32_t VibratoRateTable[kParamEntries];
uint32_t VibratoDelayTable[kParamEntries];
uint32_t KeyoffTimeTable[kParamEntries];
uint32_t GlideTable[kParamEntries];
uint32_t StealCountdown;
uint32_t StealFadeStep;

namespace {

std::atomic<uint32_t> gTableRate{0};  // rate of the last build, 0 = never built

// One 44100 Hz sawtooth source at a time, before its rate shift.
constexpr int kSawOffsetLength = 26880;  // 105 segments of 256 entries
int32_t gSawSource[kPitchData];

// Sawtooth offset at every 256th pitch step from 16.35 Hz up, 44100 Hz.
constexpr int32_t kSawOffsetPoints[106] = {
    200749056, 201265152, 201408512, 202616832, 202866688, 203939840, 204378112, 205389824,
    205848576, 206921728, 207372288, 208302080, 209551360, 210128896, 210849792, 212377600,
    212910080, 214372352, 215154688, 216530944, 217350144, 218869760, 219643904, 221159424,
    222568448, 223539200, 225275904, 226248704, 227930112, 229593088, 230752256, 232398848,
    234135552, 235884544, 237637632, 239382528, 240975872, 242974720, 244809728, 246603776,
    248598528, 250707968, 252780544, 254873600, 256972800, 259106816, 261464064, 263598080,
    266002432, 268333056, 270684160, 273053696, 275517440, 278044672, 280563712, 283080704,
    285544448, 288034816, 290758656, 293142528, 295813120, 298381312, 300924928, 303403008,
    306049024, 308391936, 310837248, 313201664, 315674624, 317825024, 320017408, 322072576,
    324100096, 325935104, 327733760, 329247744, 330637312, 331809792, 332827648, 333533184,
    334063616, 334247424, 334073856, 333508608, 332525568, 331008000, 329227264, 326688768,
    323295232, 319454208, 314769408, 309141504, 302084096, 294027264, 284934144, 273907712,
    260718592, 245252096, 227512320, 206839808, 182366208, 153432064, 119287808, 80227328,
    37134336,  5,
};

// Copies the first and last data entry into the 6144-entry margins.
template <typename T>
void FillPitchMargins(T* table) {
  std::fill(table, table + kPitchMargin, table[kPitchMargin]);
  std::fill(table + kPitchMargin + kPitchData, table + kPitchEntries,
            table[kPitchMargin + kPitchData - 1]);
}

// Phase step per sample: a semitone ratio between semitone starts, a 1/256
// semitone ratio from each stored entry to the next.
void BuildIncrementTable(double r) {
  uint32_t* data = IncrementTable + kPitchMargin;
  double start = r * 1592507.452321;  // 16.3516 Hz at 44100 Hz
  for (int s = 0; s < 124; ++s) {
    uint32_t* semitone = data + 256 * s;
    semitone[0] = TruncLow32(start);
    start *= 1.059463094359;
    for (int f = 1; f < 256; ++f) {
      semitone[f] = TruncLow32(semitone[f - 1] * 1.000225659305);
    }
  }
  std::fill(data + 124 * 256, data + kPitchData, data[124 * 256 - 1]);
  FillPitchMargins(IncrementTable);
}

// data[i] = source[i + shift]: the first source value below its start, zero past its end.
void LayOutShifted(int length, int shift, int32_t* table) {
  int32_t* data = table + kPitchMargin;
  for (int i = 0; i < kPitchData; ++i) {
    const int j = i + shift;
    data[i] = j < 0 ? gSawSource[0] : (j < length ? gSawSource[j] : 0);
  }
  FillPitchMargins(table);
}

void BuildSawOffsetSource() {
  for (int n = 0; n < 105; ++n) {
    double x = kSawOffsetPoints[n];
    const double step = (kSawOffsetPoints[n + 1] - static_cast<double>(kSawOffsetPoints[n])) *
                        0.00390625;
    for (int j = 0; j < 256; ++j) {
      gSawSource[256 * n + j] = TruncToInt32(x);
      x += step;
    }
  }
}

void BuildSawTables(uint32_t sampleRate) {
  const int shift = SawRateShift(sampleRate);
  FillFeedbackCurve(1275068416.0, 0.999999989, gSawSource);
  LayOutShifted(kFeedbackCurveLength, shift, SawFeedbackTable);
  BuildSawOffsetSource();
  LayOutShifted(kSawOffsetLength, shift, SawOffsetTable);
}

void BuildParameterRates(double r) {
  // a_k = a_(k+1) * m_k; m_k grows by 1.03 per step below k = 9.
  double attack = 10 * 1.085;
  double decay = 8 * 1.06;
  double attackRatio = 1.085;
  double decayRatio = 1.06;
  for (int k = kParamMax; k >= 0; --k) {
    AttackRateTable[k] = TruncLow32(attack * r);
    DecayRateTable[k] = TruncLow32(decay * r);
    if (k - 1 < 9) {
      attackRatio *= 1.03;
      decayRatio *= 1.03;
    }
    attack *= attackRatio;
    decay *= decayRatio;
  }
  for (int k = 0; k < kParamEntries; ++k) {
    LfoRateTable[k] = TruncLow32((k + 5) * (k + 5) * r * 2048);
    VibratoRateTable[k] = TruncLow32(k * 1048576.0 * r);
    VibratoDelayTable[k] = TruncLow32(k * 16 / r);
    KeyoffTimeTable[k] = TruncLow32(k * 2 / r);
    GlideTable[k] = TruncLow32((81 - k) * 8388608.0 * r);
  }
}

uint32_t StealFadeStepFor(uint32_t sampleRate) {
  switch (sampleRate) {
    case 11025: return 201326592;
    case 22050: return 100663296;
    case 96000: return 33554432;
    default: return 50331648;
  }
}

}  // namespace

int SawRateShift(uint32_t sampleRate) {
  switch (sampleRate) {
    case 11025: return 6144;
    case 22050: return 3072;
    case 44100: return 0;
    case 48000: return -375;
    case 96000: return -3447;
    default: break;
  }
  if (sampleRate == 0) return 0;
  // 3072 pitch steps are one octave: the source moves by the octaves between
  // 44100 Hz and the rate, so each pitch reads the 44100 Hz value that belongs
  // to the same phase increment.
  return static_cast<int>(std::trunc(3072.0 * std::log2(44100.0 / sampleRate)));
}

void BuildRateTables(uint32_t sampleRate) {
  if (gTableRate.exchange(sampleRate) == sampleRate) return;
  const double r = 44100.0 / sampleRate;
  StealCountdown = 4u * sampleRate / 1000u;
  StealFadeStep = StealFadeStepFor(sampleRate);
  BuildIncrementTable(r);
  BuildSawTables(sampleRate);
  BuildFilterTables(r);
  BuildParameterRates(r);
}

uint32_t TableSampleRate() { return gTableRate.load(); }

}  // namespace kv
