// The audio block of one voice alone: the block kernels instantiated for one
// lane, in plain integer code, the reference the vector lanes must match.
// This translation unit is compiled without the vectorizer (see the engine's
// CMake list): it would only pack the block's four samples into SSE registers
// and back, which costs more than it saves.
//
// Render path: no allocation, no locks, no I/O.
#include <cstdint>

#include "engine/fixed.h"
#include "engine/lanes.h"
#include "engine/voice_blocks.h"
#include "engine/voice_sound.h"

#define KV_KERNELS one
#include "engine/voice_kernels.h"
#undef KV_KERNELS

namespace kv {

void AudioBlock(VoiceSound& sound, const Shape& shape, int lane, int32_t* out) {
  using lanes::Lane1;
  const one::Lanes<Lane1> h{lane, Lane1{-1}, true};
  Lane1 sum[4] = {Lane1{0}, Lane1{0}, Lane1{0}, Lane1{0}};
  one::BlockLanes(sound, shape, h, sum);
  for (int j = 0; j < 4; ++j) out[j] = WrapAdd(out[j], lanes::ValueOf(sum[j]));
}

}  // namespace kv
