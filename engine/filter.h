// The resonant filter of a voice: five types built from one fixed-point two-pole
// section whose coefficients come from the filter tables.
#pragma once

#include <cstdint>

namespace kv {

struct VoiceRef;

// The filter envelope's attack past the top of the cutoff range lands here.
inline constexpr int32_t kAttackCutoffLimit = 8179;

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
BlockFilter BlockCoefficients(int typeCode, int resonanceRow, int cutoff);

}  // namespace kv
