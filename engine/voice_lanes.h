// Storage of the voice render in lanes (engine/voice_lanes.cpp): the sound
// state of up to 16 voices as one array entry per voice, voice v in lane v, so
// that eight or sixteen voices are computed together. It lives in the engine,
// not on the audio thread's stack, and holds nothing between render calls:
// every voice moves back into its Voice before the call returns. The lanes
// read and write it unaligned, so it adds no alignment to the engine (whose
// place in the plug-in object is fixed).
#pragma once

#include <cstdint>

#include "engine/constants.h"

namespace kv {

inline constexpr int kLanes = kMaxVoices;

// Lane storage: one array entry per voice, voice v in lane v. While a voice is
// in its lane, the lane holds its sound state; the Voice gets it back when the
// voice leaves (an event, a control block, the end of the call).

struct LaneOscillator {
  uint32_t phase[kLanes];
  uint32_t phase2[kLanes];
  int32_t history[4][kLanes];
  int32_t history2[4][kLanes];
  int32_t out[4][kLanes];
};

struct LaneEnvelope {
  int32_t stage[kLanes];
  int32_t gate[kLanes];
  uint32_t attackPhase[kLanes];
  uint32_t decayPhase[kLanes];
  uint32_t releasePhase[kLanes];
  uint32_t attackRate[kLanes];
  uint32_t decayRate[kLanes];
  uint32_t releaseRate[kLanes];
  int32_t level[kLanes];
  uint32_t sustain[kLanes];
  uint32_t peak[kLanes];
  uint32_t current[kLanes];
};

struct LaneState {
  LaneOscillator osc[3];
  LaneEnvelope env[3];
  uint32_t syncMask[kLanes];
  int32_t mix[4][kLanes];
  int32_t y1[3][kLanes];
  int32_t y2[3][kLanes];
  // Steal fade and amplifier.
  int32_t fadeGain[kLanes];
  int32_t previousFadeGain[kLanes];
  int32_t fadeStep[kLanes];
  int32_t fading[kLanes];
  int32_t distortion[kLanes];
  uint32_t ampOut[kLanes];
  uint32_t ampPreviousOut[kLanes];
  // Block counters.
  int32_t controlCounter[kLanes];
  // LFO.
  int32_t lfoCounter[kLanes];
  uint32_t lfoPhase[kLanes];
  uint32_t lfoStep[kLanes];
  uint32_t lfoDepth[kLanes];
  int32_t lfoValue[kLanes];
  uint32_t lfoRandomCounter[kLanes];
  uint32_t lfoRandomState[kLanes];
  int32_t lfoSmoothed[kLanes];
  // Oscillator settings of the control block.
  int32_t pitchIndex[3][kLanes];
  uint32_t volume2[kLanes];
  uint32_t volume3[kLanes];
  int32_t fmAmount[kLanes];
  uint32_t pulseWidth[kLanes];
  uint32_t pulseWidthStep[kLanes];
  int32_t syncFlag[kLanes];
  // The block's effective values after the modulation envelope and the LFO.
  int32_t effectivePitch[3][kLanes];
  uint32_t effectiveVolume2[kLanes];
  int32_t effectiveFm[kLanes];
  uint32_t effectivePulseWidth[kLanes];
  // Per-pitch values of each oscillator for the pitch in paramPitch (-1: none),
  // and the filter coefficients for the key in filterKey (-1: none); looked up
  // again only where the pitch or the cutoff moved.
  int32_t paramPitch[3][kLanes];
  uint32_t paramIncrement[3][kLanes];
  int32_t paramFeedback[3][kLanes];
  int32_t paramOffset[3][kLanes];
  int32_t paramTriangle[3][kLanes];
  int32_t paramSine[3][kLanes];
  int32_t filterKey[kLanes];
  int32_t filterB0[2][kLanes];
  int32_t filterC1[2][kLanes];
  int32_t filterC2[2][kLanes];
  int32_t filterGain[kLanes];
  // Filter.
  int32_t baseCutoff[kLanes];
  int32_t cutoff[kLanes];
  int32_t resonanceRow[kLanes];
};

}  // namespace kv
