// The lane types of the voice render. A lane holds one voice's value; a lane
// type holds one, four or eight of them, and every operation below acts on all
// lanes at once with the engine's 32-bit wrap-around integer arithmetic. The
// sound kernels (engine/voice_kernels.h) are written once over these
// operations:
//   Lane1                one voice, plain integer code (every processor);
//   __m256i              eight voices, AVX2 (engine/lanes_avx2.h);
//   int32x4_t            four voices, NEON (engine/lanes_neon.h).
// A mask is a lane value of all ones (true) or zero (false).
//
// Products: Mul gives the exact signed 64-bit products of the lanes, High
// their bits 32..63 (MulHigh), Bits<N> their bits N..N+31.
#pragma once

#include <cstdint>

#include "engine/fixed.h"

namespace kv {
namespace lanes {

#define KV_LANE inline __attribute__((always_inline))

// One lane: a scoped enumeration over int32_t rather than a struct, so that
// arrays of it live in registers like plain integers; ValueOf reads it.
enum class Lane1 : int32_t {};
KV_LANE constexpr int32_t ValueOf(Lane1 v) { return static_cast<int32_t>(v); }
struct Product1 {
  int64_t p;
};

// The operations that make a lane value from memory or a constant take a null
// pointer of the lane type as a tag, so that each lane type's operations are
// plain overloads (the kernels call them as Splat<T>, LoadLanes<T>, ...).
constexpr int WidthOf(const Lane1*) { return 1; }
KV_LANE Lane1 SplatAs(const Lane1*, int32_t x) { return Lane1{x}; }
KV_LANE Lane1 LoadAs(const Lane1*, const int32_t* p) { return Lane1{*p}; }
KV_LANE void StoreLanes(int32_t* p, Lane1 v) { *p = ValueOf(v); }
// A mask of the lanes whose bit is set in `bits` (lane i at bit i).
KV_LANE Lane1 MaskAs(const Lane1*, uint32_t bits) { return Lane1{(bits & 1u) != 0 ? -1 : 0}; }

KV_LANE Lane1 Add(Lane1 a, Lane1 b) { return Lane1{WrapAdd(ValueOf(a), ValueOf(b))}; }
KV_LANE Lane1 Sub(Lane1 a, Lane1 b) { return Lane1{WrapSub(ValueOf(a), ValueOf(b))}; }
KV_LANE Lane1 And(Lane1 a, Lane1 b) { return Lane1{ValueOf(a) & ValueOf(b)}; }
KV_LANE Lane1 Or(Lane1 a, Lane1 b) { return Lane1{ValueOf(a) | ValueOf(b)}; }
KV_LANE Lane1 Xor(Lane1 a, Lane1 b) { return Lane1{ValueOf(a) ^ ValueOf(b)}; }
KV_LANE Lane1 AndNot(Lane1 a, Lane1 b) { return Lane1{~ValueOf(a) & ValueOf(b)}; }  // ~a & b
KV_LANE Lane1 Equal(Lane1 a, Lane1 b) { return Lane1{ValueOf(a) == ValueOf(b) ? -1 : 0}; }
KV_LANE Lane1 Greater(Lane1 a, Lane1 b) { return Lane1{ValueOf(a) > ValueOf(b) ? -1 : 0}; }
KV_LANE Lane1 Min(Lane1 a, Lane1 b) { return Lane1{ValueOf(a) < ValueOf(b) ? ValueOf(a) : ValueOf(b)}; }
KV_LANE Lane1 Max(Lane1 a, Lane1 b) { return Lane1{ValueOf(a) > ValueOf(b) ? ValueOf(a) : ValueOf(b)}; }
KV_LANE Lane1 MinUnsigned(Lane1 a, Lane1 b) {
  return static_cast<uint32_t>(ValueOf(a)) < static_cast<uint32_t>(ValueOf(b)) ? a : b;
}
// mask ? b : a
KV_LANE Lane1 Select(Lane1 a, Lane1 b, Lane1 mask) { return ValueOf(mask) != 0 ? b : a; }

template <int N>
KV_LANE Lane1 Sar(Lane1 a) {
  return Lane1{ValueOf(a) >> N};
}
template <int N>
KV_LANE Lane1 Shr(Lane1 a) {
  return Lane1{static_cast<int32_t>(static_cast<uint32_t>(ValueOf(a)) >> N)};
}
template <int N>
KV_LANE Lane1 Shl(Lane1 a) {
  return Lane1{WrapShl(ValueOf(a), N)};
}

// No lane of `active` has x non-zero.
KV_LANE bool None(Lane1 x, Lane1 active) { return (ValueOf(x) & ValueOf(active)) == 0; }
// The lanes of a mask as bits, lane i at bit i.
KV_LANE uint32_t LaneBits(Lane1 mask) { return ValueOf(mask) != 0 ? 1u : 0u; }

KV_LANE Product1 Mul(Lane1 a, Lane1 b) { return {static_cast<int64_t>(ValueOf(a)) * ValueOf(b)}; }
KV_LANE Lane1 High(Product1 p) { return Lane1{static_cast<int32_t>(p.p >> 32)}; }
template <int N>
KV_LANE Lane1 Bits(Product1 p) {
  return Lane1{static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(p.p >> N)))};
}
KV_LANE Lane1 MulHighUnsigned(Lane1 a, Lane1 b) {
  return Lane1{static_cast<int32_t>(MulHighU(static_cast<uint32_t>(ValueOf(a)), static_cast<uint32_t>(ValueOf(b))))};
}
KV_LANE Lane1 MulLow(Lane1 a, Lane1 b) { return Lane1{WrapMul(ValueOf(a), ValueOf(b))}; }

KV_LANE Lane1 Gather(const int32_t* table, Lane1 index) { return Lane1{table[ValueOf(index)]}; }
KV_LANE Lane1 Gather(const uint32_t* table, Lane1 index) {
  return Lane1{static_cast<int32_t>(table[ValueOf(index)])};
}

// Adds the four samples summed over the lanes into out[0..3].
KV_LANE void AddAcrossLanes(const Lane1* sum, int32_t* out) {
  for (int j = 0; j < 4; ++j) out[j] = WrapAdd(out[j], ValueOf(sum[j]));
}

}  // namespace lanes
}  // namespace kv
