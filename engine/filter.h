// The resonant filter of a voice: five types built from one fixed-point two-pole
// section whose coefficients come from the filter tables.
#pragma once

#include <cstdint>

namespace kv {

struct Voice;

// The filter envelope's attack past the top of the cutoff range lands here.
inline constexpr int32_t kAttackCutoffLimit = 8179;

struct Filter {
  int32_t typeCode = 0;       // 0 off; 1..5 structure
  int32_t previousType = 0;   // to detect a change
  int32_t baseCutoff = 0;     // smoothed cutoff index, 0..8190, 64 per semitone
  int32_t cutoff = 0;         // cutoff of the current audio block after modulation
  int32_t resonanceRow = 0;   // 0..30
  int32_t y1[3] = {};         // section state pairs 1..3
  int32_t y2[3] = {};
};

// Control block (noteStart = false) and note start (noteStart = true).
void UpdateFilterSettings(Voice& voice, const uint8_t* patch, bool noteStart);

// Audio block with the filter on: steps the filter envelope, forms the block's
// cutoff and filters mix[0..3] in place. Render path.
void RunFilter(Voice& voice, int32_t mix[4]);

// The two steps of RunFilter, for the render of voices in lanes.
// StepFilterCutoff: the filter envelope and the block's cutoff (filter.cutoff).
void StepFilterCutoff(Voice& voice);
// FilterBlock: filters mix[0..3] with the coefficients of the block's cutoff.
void FilterBlock(Voice& voice, int32_t mix[4]);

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
BlockFilter BlockCoefficients(const Filter& filter);

}  // namespace kv
