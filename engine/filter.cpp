// The resonant filter of a voice.
//
// Every type is built from one two-pole section on 32-bit mix samples (24
// fractional bits, 2^24 = full scale):
//   y = (x * b0) >> 32 + 4 ((y1 * c1) >> 32) + 4 ((y2 * c2) >> 32)
//   output = y + y1 (a zero at half the sample rate), then y2 = y1, y1 = y.
// b0 carries the row gain W and the low-cutoff ramp s in Q28, c1 and c2 are
// Q30, so the section's gain at zero frequency is W * s / 32. Coefficients are
// looked up once per audio block by the block's cutoff index (64 steps per
// semitone) and the resonance row; nothing is computed at run time.
#include "engine/filter.h"

#include "engine/envelope.h"
#include "engine/fixed.h"
#include "engine/patch.h"
#include "engine/tables.h"
#include "engine/voice.h"

namespace kv {

namespace {

constexpr int kCutoffStep = 93;              // index steps per FilterCutoff step
constexpr int kTrackingBaseKey = 24;         // keyboard tracking starts above this key
constexpr int kCutoffPerSemitone = 64;       // cutoff index steps per semitone
constexpr int32_t kCutoffGlide = 134217728;  // 1/32 of the difference per control block
constexpr uint32_t kResonanceScale = 1664299826;  // 0..80 -> rows 0..30
constexpr int kTwinPeakRow = 28;             // type 5 reads set A at this row only
constexpr int kTwinPeakOffset = 768;         // first peak at (cutoff >> 1) + 768

// FilterType 1..5 -> type code (the structure RunFilter runs).
constexpr int32_t kTypeCodes[6] = {0, 1, 4, 3, 2, 5};

using Coefficients = FilterCoefficients;

inline Coefficients Lookup(const FilterCoefficientSet& set, int row, int index) {
  return {set.b0[row][index], set.c1[row][index], set.c2[row][index]};
}

// One sample of the two-pole section on the state pair (y1, y2).
inline int32_t Section(int32_t x, const Coefficients& k, int32_t& y1, int32_t& y2) {
  const int32_t y = WrapAdd(WrapAdd(MulHigh(x, k.b0), WrapShl(MulHigh(y1, k.c1), 2)),
                            WrapShl(MulHigh(y2, k.c2), 2));
  const int32_t out = WrapAdd(y, y1);
  y2 = y1;
  y1 = y;
  return out;
}

void ClearState(Filter& filter) {
  for (int p = 0; p < 3; ++p) {
    filter.y1[p] = 0;
    filter.y2[p] = 0;
  }
}

// Cutoff index the base cutoff glides to: FilterCutoff in 93-step units, plus
// one semitone per key above key 24 with keyboard tracking, at most 8190.
int32_t CutoffTarget(const uint8_t* patch, int32_t key) {
  int32_t target = patch[FilterCutoff] * kCutoffStep;
  if (patch[FilterKbdTracking] != 0 && key > kTrackingBaseKey) {
    target += (key - kTrackingBaseKey) * kCutoffPerSemitone;
  }
  return target > kCutoffMax ? kCutoffMax : target;
}

// Steps the filter envelope and adds it to c0 by its stage. An envelope at
// level 0 or one that has ended leaves c0 as it is.
int32_t EnvelopeCutoff(Envelope& env, int32_t c0) {
  if (env.level == 0) return c0;
  const uint32_t out = StepEnvelope(env, RiseShapeTable, FallShape);
  int32_t cutoff;
  switch (env.stage) {
    case kStageAttack:
      cutoff = c0 + static_cast<int32_t>(out >> 19);
      if (cutoff >= kCutoffMax) cutoff = kAttackCutoffLimit;
      break;
    case kStageDecay: {
      // The sum saturates at 2^32 - 1, so the decay reaches index 8191 at most.
      const uint64_t base = static_cast<uint64_t>(c0 < kCutoffMax ? c0 : kCutoffMax) << 19;
      uint64_t sum = base + env.current;
      if (sum > 0xFFFFFFFFu) sum = 0xFFFFFFFFu;
      cutoff = static_cast<int32_t>(sum >> 19);
      break;
    }
    default:  // sustain and release; an ended release gives 0
      cutoff = c0 + static_cast<int32_t>(out >> 19);
      if (cutoff >= kCutoffMax) cutoff = kCutoffMax;
      break;
  }
  return cutoff;
}

// The five structures, one audio block each on the state pairs they use
// (pair 0 for types 1, 2, 3 and 5, pair 1 for types 2 and 5, pairs 1 and 2 for
// type 4), kept in locals for the block.

// 12 dB/octave low-pass.
void LowPass12(Filter& f, const Coefficients& k, int32_t mix[4]) {
  int32_t y1 = f.y1[0], y2 = f.y2[0];
  for (int j = 0; j < kAudioBlock; ++j) mix[j] = Section(mix[j], k, y1, y2);
  f.y1[0] = y1, f.y2[0] = y2;
}

// 24 dB/octave low-pass: two set-B sections in series.
void LowPass24(Filter& f, const Coefficients& k, int32_t mix[4]) {
  int32_t y1b = f.y1[1], y2b = f.y2[1];
  int32_t y1c = f.y1[2], y2c = f.y2[2];
  for (int j = 0; j < kAudioBlock; ++j) {
    const int32_t u = Section(mix[j], k, y1b, y2b);
    mix[j] = Section(WrapShl(u, 5), k, y1c, y2c);
  }
  f.y1[1] = y1b, f.y2[1] = y2b;
  f.y1[2] = y1c, f.y2[2] = y2c;
}

// High-pass: the scaled input minus the low-pass.
void HighPass(Filter& f, const Coefficients& k, int32_t gain, int32_t mix[4]) {
  int32_t y1 = f.y1[0], y2 = f.y2[0];
  for (int j = 0; j < kAudioBlock; ++j) {
    const int32_t x = mix[j];
    const int32_t low = Section(x, k, y1, y2);
    mix[j] = WrapSub(WrapShl(MulHigh(x, gain), 1), low);
  }
  f.y1[0] = y1, f.y2[0] = y2;
}

// Band-pass: low-pass of the input's high part, half the resonance.
void BandPass(Filter& f, const Coefficients& k, int32_t mix[4]) {
  int32_t y1a = f.y1[0], y2a = f.y2[0];
  int32_t y1b = f.y1[1], y2b = f.y2[1];
  for (int j = 0; j < kAudioBlock; ++j) {
    const int32_t x = mix[j];
    const int32_t u = Section(x, k, y1a, y2a);
    const int32_t v = WrapSub(WrapShl(u, 5), x);
    mix[j] = WrapShl(Section(v, k, y1b, y2b), 1);
  }
  f.y1[0] = y1a, f.y2[0] = y2a;
  f.y1[1] = y1b, f.y2[1] = y2b;
}

// Two resonant peaks in series.
void TwinPeak(Filter& f, const Coefficients& k1, const Coefficients& k2, int32_t mix[4]) {
  int32_t y1a = f.y1[0], y2a = f.y2[0];
  int32_t y1b = f.y1[1], y2b = f.y2[1];
  for (int j = 0; j < kAudioBlock; ++j) {
    const int32_t u = Section(mix[j], k1, y1a, y2a);
    mix[j] = WrapShl(Section(u, k2, y1b, y2b), 5);
  }
  f.y1[0] = y1a, f.y2[0] = y2a;
  f.y1[1] = y1b, f.y2[1] = y2b;
}

}  // namespace

void UpdateFilterSettings(Voice& voice, const uint8_t* patch, bool noteStart) {
  Filter& f = voice.filter;
  if (noteStart) {
    if (patch[FilterState] != 0) f.baseCutoff = CutoffTarget(patch, voice.key);
    ClearState(f);
    return;
  }

  int32_t type = 0;
  if (patch[FilterState] != 0) {
    const int32_t target = CutoffTarget(patch, voice.key);
    f.baseCutoff += MulHigh(target - f.baseCutoff, kCutoffGlide);

    uint32_t r = static_cast<uint32_t>(ParamIndex(patch[FilterResonance]));
    if (voice.resonanceHalving != 0) r >>= 1;  // steal fade: tame the old note's ringing
    f.resonanceRow = static_cast<int32_t>(MulHighU(r, kResonanceScale));

    const uint8_t filterType = patch[FilterType];
    type = filterType <= 5 ? kTypeCodes[filterType] : 0;
  }
  f.typeCode = type;
  if (type != f.previousType) {
    f.previousType = type;
    ClearState(f);
  }
}

void StepFilterCutoff(Voice& voice) {
  Filter& f = voice.filter;
  const int32_t cutoff = EnvelopeCutoff(voice.filterEnv, f.cutoff);
  // Keeps the table reads in bounds should a modulator hand over a cutoff
  // outside 0..8190; inside that range this changes nothing.
  f.cutoff = Clamp<int32_t>(cutoff, 0, kCutoffEntries - 1);
}

BlockFilter BlockCoefficients(const Filter& f) {
  const int row = f.resonanceRow;
  const int cutoff = f.cutoff;
  BlockFilter k{};
  switch (f.typeCode) {
    case 1: k.first = Lookup(FilterSetA, row, cutoff); break;
    case 4: k.first = Lookup(FilterSetB, row, cutoff); break;
    case 3:
      k.first = Lookup(FilterSetA, row, cutoff);
      k.highPassGain = HighPassGainTable[row];
      break;
    case 2: k.first = Lookup(FilterSetB, row >> 1, cutoff); break;
    case 5: {  // the peaks stand resonance row + 4 semitones apart
      const int i1 = (cutoff >> 1) + kTwinPeakOffset;
      const int i2 = i1 + (row + 4) * kCutoffPerSemitone;
      k.first = Lookup(FilterSetA, kTwinPeakRow, i1);
      k.second = Lookup(FilterSetA, kTwinPeakRow, i2);
      break;
    }
    default: break;
  }
  return k;
}

void FilterBlock(Voice& voice, int32_t mix[4]) {
  Filter& f = voice.filter;
  const BlockFilter k = BlockCoefficients(f);
  switch (f.typeCode) {
    case 1: LowPass12(f, k.first, mix); break;
    case 4: LowPass24(f, k.first, mix); break;
    case 3: HighPass(f, k.first, k.highPassGain, mix); break;
    case 2: BandPass(f, k.first, mix); break;
    case 5: TwinPeak(f, k.first, k.second, mix); break;
    default: break;
  }
}

void RunFilter(Voice& voice, int32_t mix[4]) {
  if (voice.filter.typeCode == 0) return;
  StepFilterCutoff(voice);
  FilterBlock(voice, mix);
}

}  // namespace kv
