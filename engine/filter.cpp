// The resonant filter of a voice: its settings (cutoff glide, resonance row,
// type) and the coefficients of a block. The filter itself runs in the block
// kernels (engine/voice_kernels.h): every type is built from one two-pole
// section on 32-bit mix samples (24 fractional bits, 2^24 = full scale):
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
constexpr int32_t kCutoffGlide = 134217728;  // 1/32 of the difference per control block
constexpr uint32_t kResonanceScale = 1664299826;  // 0..80 -> rows 0..30

// FilterType 1..5 -> type code (the structure the block kernel runs).
constexpr int32_t kTypeCodes[6] = {0, 1, 4, 3, 2, 5};


void ClearState(VoiceSound& sound, int l) {
  for (int p = 0; p < 3; ++p) {
    sound.y1[p][l] = 0;
    sound.y2[p][l] = 0;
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

}  // namespace

void UpdateFilterSettings(VoiceRef v, const uint8_t* patch, bool noteStart) {
  Filter& f = v.voice.filter;
  VoiceSound& sound = v.sound;
  const int l = v.lane;
  if (noteStart) {
    if (patch[FilterState] != 0) sound.baseCutoff[l] = CutoffTarget(patch, v.voice.key);
    ClearState(sound, l);
    return;
  }

  int32_t type = 0;
  if (patch[FilterState] != 0) {
    const int32_t target = CutoffTarget(patch, v.voice.key);
    sound.baseCutoff[l] += MulHigh(target - sound.baseCutoff[l], kCutoffGlide);

    uint32_t r = static_cast<uint32_t>(ParamIndex(patch[FilterResonance]));
    if (v.voice.resonanceHalving != 0) r >>= 1;  // steal fade: tame the old note's ringing
    sound.resonanceRow[l] = static_cast<int32_t>(MulHighU(r, kResonanceScale));

    const uint8_t filterType = patch[FilterType];
    type = filterType <= 5 ? kTypeCodes[filterType] : 0;
  }
  f.typeCode = type;
  if (type != f.previousType) {
    f.previousType = type;
    ClearState(sound, l);
  }
}

}  // namespace kv
