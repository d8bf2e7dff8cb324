// The block kernels for four voices in NEON registers (aarch64, where NEON is
// part of the baseline).
#include "engine/voice_lanes.h"

#if defined(__aarch64__)
#include <bit>
#include <cstdint>

#include "engine/lanes_neon.h"
#define KV_KERNELS neon
#include "engine/voice_kernels.h"
#undef KV_KERNELS

namespace kv {

void RunGroupNeon(VoiceSound& sound, const Shape& shape, uint32_t lanes, int32_t* out) {
  neon::RunGroup<lanes::Lane4>(sound, shape, lanes, out);
}

}  // namespace kv

#else

namespace kv {
void RunGroupNeon(VoiceSound&, const Shape&, uint32_t, int32_t*) {}
}  // namespace kv

#endif
