// Eight lanes in one 256-bit AVX2 register: the lane operations of
// engine/lanes.h for __m256i. Included only by the translation unit that
// compiles the kernels for AVX2, inside its AVX2 target region.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "engine/lanes.h"

namespace kv {
namespace lanes {

using Lane8 = __m256i;

// Signed 64-bit products of the even and of the odd lanes.
struct Product8 {
  // Holds lanes 0, 2, 4 and 6, one product per 64-bit slot; odd holds lanes 1, 3, 5 and 7. High
  // and Bits must interleave the two to restore lane order.
  __m256i even;
  __m256i odd;
};

constexpr int WidthOf(const Lane8*) { return 8; }
KV_LANE Lane8 SplatAs(const Lane8*, int32_t x) { return _mm256_set1_epi32(x); }
KV_LANE Lane8 LoadAs(const Lane8*, const int32_t* p) {
  // The unaligned load accepts any int32_t address, but eight values must be readable there.
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
KV_LANE void StoreLanes(int32_t* p, Lane8 v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
KV_LANE Lane8 MaskAs(const Lane8*, uint32_t bits) {
  const __m256i lane = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  // Comparing with the lane's own bit, not with zero, turns a set bit into all ones: bits = 5
  // selects lanes 0 and 2. Bits above 7 have no effect.
  return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int32_t>(bits)), lane),
                            lane);
}

KV_LANE Lane8 Add(Lane8 a, Lane8 b) { return _mm256_add_epi32(a, b); }
KV_LANE Lane8 Sub(Lane8 a, Lane8 b) { return _mm256_sub_epi32(a, b); }
KV_LANE Lane8 And(Lane8 a, Lane8 b) { return _mm256_and_si256(a, b); }
KV_LANE Lane8 Or(Lane8 a, Lane8 b) { return _mm256_or_si256(a, b); }
KV_LANE Lane8 Xor(Lane8 a, Lane8 b) { return _mm256_xor_si256(a, b); }
KV_LANE Lane8 AndNot(Lane8 a, Lane8 b) { return _mm256_andnot_si256(a, b); }  // ~a & b
// Comparisons fill a lane with ones or zeros, as Select needs: its blend decides byte by byte from
// the top bit of each mask byte.
KV_LANE Lane8 Equal(Lane8 a, Lane8 b) { return _mm256_cmpeq_epi32(a, b); }
KV_LANE Lane8 Greater(Lane8 a, Lane8 b) { return _mm256_cmpgt_epi32(a, b); }
KV_LANE Lane8 Min(Lane8 a, Lane8 b) { return _mm256_min_epi32(a, b); }
KV_LANE Lane8 Max(Lane8 a, Lane8 b) { return _mm256_max_epi32(a, b); }
KV_LANE Lane8 MinUnsigned(Lane8 a, Lane8 b) { return _mm256_min_epu32(a, b); }
// mask ? b : a
KV_LANE Lane8 Select(Lane8 a, Lane8 b, Lane8 mask) { return _mm256_blendv_epi8(a, b, mask); }

template <int N>
KV_LANE Lane8 Sar(Lane8 a) {
  return _mm256_srai_epi32(a, N);
}
template <int N>
KV_LANE Lane8 Shr(Lane8 a) {
  return _mm256_srli_epi32(a, N);
}
template <int N>
KV_LANE Lane8 Shl(Lane8 a) {
  return _mm256_slli_epi32(a, N);
}

KV_LANE bool None(Lane8 x, Lane8 active) { return _mm256_testz_si256(x, active); }
KV_LANE uint32_t LaneBits(Lane8 mask) {
  // Collects the sign bit of each lane, which reverses MaskAs for a proper mask.
  return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(mask)));
}

KV_LANE Product8 Mul(Lane8 a, Lane8 b) {
  // The multiply reads only the low 32 bits of each 64-bit slot as signed, so the odd lanes are
  // shifted down first. A logical shift is enough because the upper half is ignored.
  return {_mm256_mul_epi32(a, b),
          _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32))};
}
KV_LANE Lane8 High(const Product8& p) {
  // The upper half of an odd product already sits in its odd lane; only the even products move
  // down. 0xAA takes lanes 1, 3, 5 and 7 from the second operand.
  return _mm256_blend_epi32(_mm256_srli_epi64(p.even, 32), p.odd, 0xAA);
}
template <int N>
KV_LANE Lane8 Bits(const Product8& p) {
  // Even products bring bit N down to bit 0, odd ones bring it to bit 32, where the odd lane
  // starts. With N = 28 the odd products shift left by 4. N must lie in 0..32.
  return _mm256_blend_epi32(_mm256_srli_epi64(p.even, N), _mm256_slli_epi64(p.odd, 32 - N), 0xAA);
}
KV_LANE Lane8 MulHighUnsigned(Lane8 a, Lane8 b) {
  const __m256i even = _mm256_mul_epu32(a, b);
  const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32));
  return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}
KV_LANE Lane8 MulLow(Lane8 a, Lane8 b) { return _mm256_mullo_epi32(a, b); }

KV_LANE Lane8 Gather(const int32_t* table, Lane8 index) {
  // Scale 4 makes the index count 32-bit entries. All eight lanes are read without a bounds check,
  // so even a lane whose result is later masked off needs a valid index.
  return _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), index, 4);
}
KV_LANE Lane8 Gather(const uint32_t* table, Lane8 index) {
  return _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), index, 4);
}

KV_LANE void AddAcrossLanes(const Lane8* sum, int32_t* out) {
  // Horizontal adds stay within each 128-bit half. After two rounds element j of the low half is
  // the sum of lanes 0..3 of sum[j], and the high half has lanes 4..7, so adding the halves
  // completes the totals.
  const __m256i pairs = _mm256_hadd_epi32(_mm256_hadd_epi32(sum[0], sum[1]),
                                          _mm256_hadd_epi32(sum[2], sum[3]));
  const __m128i total =
      _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
  __m128i* target = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(target, _mm_add_epi32(_mm_loadu_si128(target), total));
}

}  // namespace lanes
}  // namespace kv
