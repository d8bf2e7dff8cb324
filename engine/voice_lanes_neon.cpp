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
namespace {

void RunGroupNeon(VoiceSound& sound, const Shape& shape, uint32_t lanes, int32_t* out) {
  neon::RunGroup<lanes::Lane4>(sound, shape, lanes, out);
}
BlockTurn TurnNeon(VoiceSound& sound, uint32_t lanes) {
  return neon::TurnLanes<lanes::Lane4>(sound, lanes);
}
uint32_t SilentNeon(const VoiceSound& sound, uint32_t lanes) {
  return neon::SilentLanes<lanes::Lane4>(sound, lanes);
}

}  // namespace

const LaneKernels kNeonKernels{RunGroupNeon, TurnNeon, SilentNeon};

}  // namespace kv

#else

namespace kv {
const LaneKernels kNeonKernels{nullptr, nullptr, nullptr};
}  // namespace kv

#endif
