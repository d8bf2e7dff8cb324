// The block kernels compiled for vector lanes, one entry per instance. Each
// renders one audio block of the voices in `lanes` (bit v for voice v), all of
// shape `shape`, adding their samples into out[0..3].
#pragma once

#include <cstdint>

#include "engine/voice_sound.h"

namespace kv {

using GroupRunner = void (*)(VoiceSound& sound, const Shape& shape, uint32_t lanes,
                             int32_t* out);

// Eight lanes in AVX2 registers (x86-64; call only where the processor has AVX2).
void RunGroupAvx2(VoiceSound& sound, const Shape& shape, uint32_t lanes, int32_t* out);

// Four lanes in NEON registers (aarch64).
void RunGroupNeon(VoiceSound& sound, const Shape& shape, uint32_t lanes, int32_t* out);

}  // namespace kv
