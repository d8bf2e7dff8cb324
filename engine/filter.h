// The resonant filter of a voice: five types built from one fixed-point two-pole
// section whose coefficients come from the filter tables.
#pragma once

#include <cstdint>

namespace kv {

struct Voice;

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

}  // namespace kv
