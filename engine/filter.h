// The resonant filter of a voice: five types built from one fixed-point two-pole
// section whose coefficients come from the filter tables.
#pragma once

#include <cstdint>

#include "engine/tables.h"

namespace kv {

struct VoiceRef;

// The filter envelope's attack past the top of the cutoff range lands here.
inline constexpr int32_t kAttackCutoffLimit = 8179;
inline constexpr int kCutoffPerSemitone = 64;  // cutoff index steps per semitone
inline constexpr int kTwinPeakRow = 28;        // the twin peak reads set A at this row only
inline constexpr int kTwinPeakOffset = 768;    // its first peak at (cutoff >> 1) + 768

// The filter settings that stay with the voice.
struct Filter {
  int32_t typeCode = 0;       // 0 off; 1..5 structure
  int32_t previousType = 0;   // to detect a change
};

// Control block (noteStart = false) and note start (noteStart = true).
void UpdateFilterSettings(VoiceRef voice, const uint8_t* patch, bool noteStart);

struct FilterCoefficients {
  int32_t b0;  // Q28 input gain
  int32_t c1;  // Q30 feedback of y1
  int32_t c2;  // Q30 feedback of y2
};

// Coefficients of the block for the filter's type code, resonance row and
// cutoff: `first` for every type, `second` for the twin peak's second section,
// highPassGain for the high-pass. Only the fields the type uses are set.
struct BlockFilter {
  FilterCoefficients first;
  FilterCoefficients second;
  int32_t highPassGain;
};
// Inline: the walk of one voice takes the table values straight into the
// filter's registers.
inline FilterCoefficients LookupCoefficients(const FilterCoefficientSet& set, int row, int index) {
  return {set.b0[row][index], set.c1[row][index], set.c2[row][index]};
}
inline BlockFilter BlockCoefficients(int typeCode, int row, int cutoff) {
  BlockFilter k{};
  switch (typeCode) {
    case 1: k.first = LookupCoefficients(FilterSetA, row, cutoff); break;
    case 4: k.first = LookupCoefficients(FilterSetB, row, cutoff); break;
    case 3:
      k.first = LookupCoefficients(FilterSetA, row, cutoff);
      k.highPassGain = HighPassGainTable[row];
      break;
    case 2: k.first = LookupCoefficients(FilterSetB, row >> 1, cutoff); break;
    case 5: {  // the peaks stand resonance row + 4 semitones apart
      const int i1 = (cutoff >> 1) + kTwinPeakOffset;
      const int i2 = i1 + (row + 4) * kCutoffPerSemitone;
      k.first = LookupCoefficients(FilterSetA, kTwinPeakRow, i1);
      k.second = LookupCoefficients(FilterSetA, kTwinPeakRow, i2);
      break;
    }
    default: break;
  }
  return k;
}

}  // namespace kv
