// The block kernels compiled for vector lanes, one set per instruction set.
// runGroup renders one audio block of the voices in `lanes` (bit v for voice
// v), all of shape `shape`, adding their samples into out[0..3]; turn moves the
// block counters of the voices in `lanes` on by one audio block and tells where
// their control blocks fall; silent gives the voices of `lanes` whose fade gain
// is 0.
#pragma once

#include <cstdint>

#include "engine/voice_sound.h"

namespace kv {

struct LaneKernels {
  void (*runGroup)(VoiceSound& sound, const Shape& shape, uint32_t lanes, int32_t* out);
  BlockTurn (*turn)(VoiceSound& sound, uint32_t lanes);
  uint32_t (*silent)(const VoiceSound& sound, uint32_t lanes);
};

// Eight lanes in AVX2 registers (x86-64; use only where the processor has
// AVX2). Null entries where the library was built without them.
extern const LaneKernels kAvx2Kernels;

// Four lanes in NEON registers (aarch64).
extern const LaneKernels kNeonKernels;

}  // namespace kv
