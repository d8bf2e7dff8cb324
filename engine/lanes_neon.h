// Four lanes in one 128-bit NEON register: the lane operations of
// engine/lanes.h for int32x4_t (aarch64, where NEON is always there).
#pragma once

#include <arm_neon.h>

#include <cstdint>

#include "engine/lanes.h"

namespace kv {
namespace lanes {

using Lane4 = int32x4_t;

// Signed 64-bit products of lanes 0, 1 and of lanes 2, 3.
struct Product4 {
  // Lanes 0 and 1 here and 2 and 3 in high are already in order, so narrowing and joining the
  // halves needs no interleaving.
  int64x2_t low;
  int64x2_t high;
};

constexpr int WidthOf(const Lane4*) { return 4; }
KV_LANE Lane4 SplatAs(const Lane4*, int32_t x) { return vdupq_n_s32(x); }
KV_LANE Lane4 LoadAs(const Lane4*, const int32_t* p) { return vld1q_s32(p); }
KV_LANE void StoreLanes(int32_t* p, Lane4 v) { vst1q_s32(p, v); }
KV_LANE Lane4 MaskAs(const Lane4*, uint32_t bits) {
  const int32x4_t bit = {1, 2, 4, 8};
  const int32x4_t b = vdupq_n_s32(static_cast<int32_t>(bits));
  // Each lane tests its own bit: bits = 5 gives all ones in lanes 0 and 2. Bits above 3 are
  // ignored.
  return vreinterpretq_s32_u32(vceqq_s32(vandq_s32(b, bit), bit));
}

KV_LANE Lane4 Add(Lane4 a, Lane4 b) { return vaddq_s32(a, b); }
KV_LANE Lane4 Sub(Lane4 a, Lane4 b) { return vsubq_s32(a, b); }
KV_LANE Lane4 And(Lane4 a, Lane4 b) { return vandq_s32(a, b); }
KV_LANE Lane4 Or(Lane4 a, Lane4 b) { return vorrq_s32(a, b); }
KV_LANE Lane4 Xor(Lane4 a, Lane4 b) { return veorq_s32(a, b); }
// The intrinsic inverts its second operand, hence the swapped arguments.
KV_LANE Lane4 AndNot(Lane4 a, Lane4 b) { return vbicq_s32(b, a); }  // ~a & b
KV_LANE Lane4 Equal(Lane4 a, Lane4 b) { return vreinterpretq_s32_u32(vceqq_s32(a, b)); }
KV_LANE Lane4 Greater(Lane4 a, Lane4 b) { return vreinterpretq_s32_u32(vcgtq_s32(a, b)); }
KV_LANE Lane4 Min(Lane4 a, Lane4 b) { return vminq_s32(a, b); }
KV_LANE Lane4 Max(Lane4 a, Lane4 b) { return vmaxq_s32(a, b); }
KV_LANE Lane4 MinUnsigned(Lane4 a, Lane4 b) {
  return vreinterpretq_s32_u32(vminq_u32(vreinterpretq_u32_s32(a), vreinterpretq_u32_s32(b)));
}
// mask ? b : a
KV_LANE Lane4 Select(Lane4 a, Lane4 b, Lane4 mask) {
  // Selection is bit by bit, so a mask lane must be all ones or zero; any other value would mix
  // bits of a and b, whereas Lane1 takes b for every non-zero mask.
  return vbslq_s32(vreinterpretq_u32_s32(mask), b, a);
}

template <int N>
KV_LANE Lane4 Sar(Lane4 a) {
  // The immediate right shifts take counts from 1 to 32, so N = 0 is not valid here or in Shr,
  // although Lane1 accepts it.
  return vshrq_n_s32(a, N);
}
template <int N>
KV_LANE Lane4 Shr(Lane4 a) {
  return vreinterpretq_s32_u32(vshrq_n_u32(vreinterpretq_u32_s32(a), N));
}
template <int N>
KV_LANE Lane4 Shl(Lane4 a) {
  return vshlq_n_s32(a, N);
}

KV_LANE bool None(Lane4 x, Lane4 active) {
  // The maximum has to be unsigned: with lanes {-1, 0, 0, 0} a signed maximum would be 0 and hide
  // the set lane.
  return vmaxvq_u32(vreinterpretq_u32_s32(vandq_s32(x, active))) == 0;
}
KV_LANE uint32_t LaneBits(Lane4 mask) {
  const uint32x4_t bit = {1, 2, 4, 8};
  // Each lane contributes a different power of two, so the sum acts as an OR: lanes 0 and 3 give 1
  // + 8 = 9.
  return vaddvq_u32(vandq_u32(vreinterpretq_u32_s32(mask), bit));
}

KV_LANE Product4 Mul(Lane4 a, Lane4 b) {
  return {vmull_s32(vget_low_s32(a), vget_low_s32(b)), vmull_high_s32(a, b)};
}
KV_LANE Lane4 High(const Product4& p) {
  // The narrowing shift keeps the low 32 bits of each shifted product, here its upper half.
  return vcombine_s32(vshrn_n_s64(p.low, 32), vshrn_n_s64(p.high, 32));
}
template <int N>
KV_LANE Lane4 Bits(const Product4& p) {
  // Narrowing truncates and does not saturate, so results wrap as in Lane1. For example 2^24 times
  // 2^28 with N = 28 gives 2^24. N must lie in 1..32.
  return vcombine_s32(vshrn_n_s64(p.low, N), vshrn_n_s64(p.high, N));
}
KV_LANE Lane4 MulHighUnsigned(Lane4 a, Lane4 b) {
  // The unsigned view matters for values with the top bit set: 0xFFFFFFFF squared has the upper
  // half 0xFFFFFFFE, while a signed product would give 0.
  const uint32x4_t ua = vreinterpretq_u32_s32(a), ub = vreinterpretq_u32_s32(b);
  const uint64x2_t low = vmull_u32(vget_low_u32(ua), vget_low_u32(ub));
  const uint64x2_t high = vmull_high_u32(ua, ub);
  return vreinterpretq_s32_u32(vcombine_u32(vshrn_n_u64(low, 32), vshrn_n_u64(high, 32)));
}
KV_LANE Lane4 MulLow(Lane4 a, Lane4 b) { return vmulq_s32(a, b); }

// NEON has no gather: four table reads.
KV_LANE Lane4 Gather(const int32_t* table, Lane4 index) {
  // All four entries are read whatever mask is applied later, so each lane needs an index inside
  // the table.
  const int32_t values[4] = {table[vgetq_lane_s32(index, 0)], table[vgetq_lane_s32(index, 1)],
                             table[vgetq_lane_s32(index, 2)], table[vgetq_lane_s32(index, 3)]};
  return vld1q_s32(values);
}
KV_LANE Lane4 Gather(const uint32_t* table, Lane4 index) {
  // Only the element type changes; the table's bits arrive unaltered in the signed lanes.
  return Gather(reinterpret_cast<const int32_t*>(table), index);
}

KV_LANE void AddAcrossLanes(const Lane4* sum, int32_t* out) {
  // Each across-vector add folds the four voices of one sample into one total, with wrap-around.
  const int32x4_t total = {vaddvq_s32(sum[0]), vaddvq_s32(sum[1]), vaddvq_s32(sum[2]),
                           vaddvq_s32(sum[3])};
  // Adds to what out already holds, so the caller must have initialised all four entries.
  vst1q_s32(out, vaddq_s32(vld1q_s32(out), total));
}

}  // namespace lanes
}  // namespace kv
