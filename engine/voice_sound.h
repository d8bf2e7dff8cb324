// The sound state of the 16 voices, in one layout: one array entry per voice,
// voice v in entry (lane) v. The block kernels (engine/voice_kernels.h) read and
// write it one voice at a time or eight and four voices at a time, the control
// blocks and note starts set it voice by voice; nothing else holds a copy.
//
// The arrays are read and written unaligned, so the state adds no alignment to
// the engine (whose place in the plug-in object is fixed).
#pragma once

#include <cstdint>

#include "engine/constants.h"

namespace kv {

inline constexpr int kLanes = kMaxVoices;
// The fade gain of a sounding voice that is not being stolen.
inline constexpr int32_t kFullFade = 2113929216;

enum EnvelopeStage : int32_t { kStageAttack = 0, kStageDecay = -1, kStageSustain = 1 };
enum EnvelopeIndex : int { kAmpEnvelope = 0, kFilterEnvelope = 1, kModEnvelope = 2 };

struct OscillatorState {
  uint32_t phase[kLanes];        // one cycle = 2^32
  uint32_t phase2[kLanes];       // second accumulator of the pulse waveform
  int32_t history[4][kLanes];    // last table values of the first accumulator, by block position
  int32_t history2[4][kLanes];   // same for the second accumulator
  int32_t out[4][kLanes];        // the block's samples (kept for oscillator 2 and noise), 2^30 = full sine
  int32_t noiseValue[kLanes];    // held sample-and-hold value
  uint32_t noiseCounter[kLanes]; // n
  uint32_t noiseSeed[kLanes];    // r
  uint32_t noisePhase[kLanes];   // 31-bit accumulator
  // Per-pitch table values for the pitch in `cachedPitch` (-1: none), looked
  // up again only where the pitch moved.
  int32_t cachedPitch[kLanes];
  uint32_t increment[kLanes];
  int32_t feedback[kLanes];
  int32_t offset[kLanes];
  int32_t triangleWeight[kLanes];
  int32_t sineWeight[kLanes];
};

struct EnvelopeState {
  int32_t stage[kLanes];         // kStageAttack, kStageDecay, kStageSustain (also release)
  int32_t gate[kLanes];          // 1 while the key is held
  uint32_t attackPhase[kLanes];
  uint32_t decayPhase[kLanes];
  uint32_t releasePhase[kLanes];
  uint32_t attackRate[kLanes];   // phase steps per audio block
  uint32_t decayRate[kLanes];
  uint32_t releaseRate[kLanes];
  int32_t level[kLanes];         // J = 0..31, row of the shape tables
  uint32_t sustain[kLanes];      // fraction of 2^32
  uint32_t peak[kLanes];         // last attack value
  uint32_t current[kLanes];      // value that decay and release scale
};

struct VoiceSound {
  OscillatorState osc[3];
  EnvelopeState env[3];  // by EnvelopeIndex

  // Oscillator settings of the control block.
  int32_t pitchIndex[3][kLanes];    // clamped pitch index (256 per semitone)
  uint32_t volume2[kLanes];         // 0..2147483600, smoothed
  uint32_t volume3[kLanes];
  int32_t fmAmount[kLanes];         // min(Osc2FmAmount, 80) << 24
  uint32_t pulseWidth[kLanes];      // fraction of the cycle, 2^31 = square
  uint32_t pulseWidthStep[kLanes];  // sweep per audio block
  int32_t syncFlag[kLanes];
  uint32_t syncMask[kLanes];        // bit j: oscillator 2 wrapped during sample j

  // Steal countdown and fade, amplifier and distortion.
  uint32_t countdown[kLanes];        // samples until the pending note starts; 0 = none
  int32_t fadeGain[kLanes];          // 0 = silent and skipped; kFullFade while sounding
  int32_t previousFadeGain[kLanes];
  int32_t fadeStep[kLanes];
  int32_t fading[kLanes];            // non-zero: the fade gain falls every audio block
  int32_t distortion[kLanes];        // smoothed, 0..20971520
  uint32_t ampPreviousOut[kLanes];   // amplifier output of the last block, 0..2^31

  // Block counters. Every voice's are read on every render call, so they sit
  // together here rather than in the voices (a page apart behind their slots).
  int32_t audioCounter[kLanes];      // 0..3
  int32_t lfoCounter[kLanes];        // 0..3
  int32_t controlCounter[kLanes];    // 0..63

  // LFO.
  uint32_t lfoPhase[kLanes];         // runs on across notes
  uint32_t lfoStep[kLanes];          // phase step per 16 samples
  uint32_t lfoDepth[kLanes];         // min(LfoDepth, 80) * 25165824
  int32_t lfoValue[kLanes];          // output, held between updates
  uint32_t lfoRandomCounter[kLanes]; // n
  uint32_t lfoRandomState[kLanes];   // r
  int32_t lfoSmoothed[kLanes];

  // Filter.
  int32_t baseCutoff[kLanes];        // smoothed cutoff index, 0..8190, 64 per semitone
  int32_t resonanceRow[kLanes];      // 0..30
  int32_t y1[3][kLanes];             // section state pairs 1..3
  int32_t y2[3][kLanes];
  // Coefficients for the key (resonance row << 13) + cutoff in filterKey (-1: none).
  int32_t filterKey[kLanes];
  int32_t filterB0[2][kLanes];
  int32_t filterC1[2][kLanes];
  int32_t filterC2[2][kLanes];
  int32_t filterGain[kLanes];
};

// Where the control blocks of voices fall around one audio block: bit v of
// `before` where voice v's falls on the block's first sample (it runs before
// the block), of `after` where it falls on one of the other three.
struct BlockTurn {
  uint32_t before;
  uint32_t after;
};

// How a voice's audio blocks are computed; voices of the same shape run
// together in lanes. It changes only at note starts and control blocks.
struct Shape {
  uint8_t wave[3];  // 1 sine, 2 triangle, 3 sawtooth, 4 pulse, 5 noise; 0 silent (oscillators 2, 3)
  uint8_t mixMode;  // oscillators in the mix: 1, 2 or 3
  uint8_t ring;
  uint8_t filter;   // filter type code 0..5
  uint8_t output;   // 0 clean, 1 distorted after the filter, 2 distorted without it
  uint8_t modDest;  // 0 no modulation envelope, 1..6 its destination, 7 none of them
  uint8_t lfoWave;  // 0 the LFO does not run, 1..4 its waveform
  uint8_t lfoDest;  // LFO destination code 0..4
  uint8_t unused[6];

  // Field by field, so that a Shape just made in registers is not first
  // stored byte by byte and read back whole.
  friend bool operator==(const Shape&, const Shape&) = default;
};
static_assert(sizeof(Shape) == 16);

}  // namespace kv
