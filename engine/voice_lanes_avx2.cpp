// The block kernels for eight voices in AVX2 registers. Only this translation
// unit is compiled for AVX2 (a target region around the kernels: GCC's target
// pragma, or Clang's attribute pragma, which gives every function declared in
// the region the same target), so the rest of the library stays baseline
// x86-64; the voice render calls it only where the load-time check found AVX2. Every header the kernels share with the rest
// of the library is included before the region, so no function compiled for
// AVX2 can stand in for a baseline one at link time.
#include "engine/voice_lanes.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>

#include <bit>
#include <cstdint>

#include "engine/constants.h"
#include "engine/envelope.h"
#include "engine/filter.h"
#include "engine/fixed.h"
#include "engine/lanes.h"
#include "engine/modulation.h"
#include "engine/oscillator.h"
#include "engine/tables.h"
#include "engine/voice_sound.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#include "engine/lanes_avx2.h"
#define KV_KERNELS avx2
#include "engine/voice_kernels.h"
#undef KV_KERNELS

namespace kv {
namespace {

__attribute__((noinline)) void RunGroupAvx2(VoiceSound& sound, const Shape& shape,
                                            uint32_t lanes, int32_t* out) {
  avx2::RunGroup<lanes::Lane8>(sound, shape, lanes, out);
}
__attribute__((noinline)) BlockTurn TurnAvx2(VoiceSound& sound, uint32_t lanes) {
  return avx2::TurnLanes<lanes::Lane8>(sound, lanes);
}
__attribute__((noinline)) uint32_t SilentAvx2(const VoiceSound& sound, uint32_t lanes) {
  return avx2::SilentLanes<lanes::Lane8>(sound, lanes);
}

}  // namespace

const LaneKernels kAvx2Kernels{RunGroupAvx2, TurnAvx2, SilentAvx2};

}  // namespace kv
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else

namespace kv {
const LaneKernels kAvx2Kernels{nullptr, nullptr, nullptr};
}  // namespace kv

#endif
