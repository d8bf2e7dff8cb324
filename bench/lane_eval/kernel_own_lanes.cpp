// The lane evaluation kernel on lane types of our own: a small struct over one
// register of int32 lanes, its operations written with intrinsics as in the
// engine's voice render; eight lanes in a 256-bit AVX2 register, sixteen in a
// 512-bit AVX-512 one. The kernel is written once (own_lanes_kernel-inl.h) and
// included in each instruction set's `#pragma GCC target` region: GCC does not
// inline an operation compiled for AVX2 into a template compiled for the
// baseline, so a target attribute on the operations alone is not enough.
#include "bench/lane_eval/kernel.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>

namespace kv::lane_eval {

#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {

struct Lanes8 {
  static constexpr int kLanes = 8;
  __m256i v;
};
using L = Lanes8;

template <typename T>
inline L Load(const T* p) {
  return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
}
template <typename T>
inline void Store(T* p, L a) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a.v);
}
// Writes the lanes of a where mask is all ones; the others keep their memory.
template <typename T>
inline void StoreMasked(T* p, L a, L mask) {
  _mm256_maskstore_epi32(reinterpret_cast<int*>(p), mask.v, a.v);
}
inline L Splat(int32_t x) { return {_mm256_set1_epi32(x)}; }
inline L Zero() { return {_mm256_setzero_si256()}; }

inline L Add(L a, L b) { return {_mm256_add_epi32(a.v, b.v)}; }
inline L Sub(L a, L b) { return {_mm256_sub_epi32(a.v, b.v)}; }
inline L And(L a, L b) { return {_mm256_and_si256(a.v, b.v)}; }
inline L Min(L a, L b) { return {_mm256_min_epi32(a.v, b.v)}; }
inline L Max(L a, L b) { return {_mm256_max_epi32(a.v, b.v)}; }
template <int N>
inline L Shl(L a) {
  return {_mm256_slli_epi32(a.v, N)};
}
template <int N>
inline L Shr(L a) {  // unsigned
  return {_mm256_srli_epi32(a.v, N)};
}
// No lane of x is set.
inline bool None(L x) { return _mm256_testz_si256(x.v, x.v); }

// (a * b) >> 32 of the signed 64-bit products: those of the even lanes, and
// of the odd lanes shifted down, whose upper halves are already in place.
inline L MulHigh(L a, L b) {
  const __m256i even = _mm256_mul_epi32(a.v, b.v);
  const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(a.v, 32), _mm256_srli_epi64(b.v, 32));
  return {_mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA)};
}

inline L Gather(const int32_t* table, L index) {
  return {_mm256_i32gather_epi32(reinterpret_cast<const int*>(table), index.v, 4)};
}

#include "bench/lane_eval/own_lanes_kernel-inl.h"

}  // namespace avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f")
// GCC 12 warns inside its own AVX-512 intrinsics (their deliberately undefined
// pass-through operand) wherever they are inlined; Highway silences it the same way.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
namespace avx512 {

struct Lanes16 {
  static constexpr int kLanes = 16;
  __m512i v;
};
using L = Lanes16;

template <typename T>
inline L Load(const T* p) {
  return {_mm512_loadu_si512(p)};
}
template <typename T>
inline void Store(T* p, L a) {
  _mm512_storeu_si512(p, a.v);
}
template <typename T>
inline void StoreMasked(T* p, L a, L mask) {
  _mm512_mask_storeu_epi32(p, _mm512_test_epi32_mask(mask.v, mask.v), a.v);
}
inline L Splat(int32_t x) { return {_mm512_set1_epi32(x)}; }
inline L Zero() { return {_mm512_setzero_si512()}; }

inline L Add(L a, L b) { return {_mm512_add_epi32(a.v, b.v)}; }
inline L Sub(L a, L b) { return {_mm512_sub_epi32(a.v, b.v)}; }
inline L And(L a, L b) { return {_mm512_and_si512(a.v, b.v)}; }
inline L Min(L a, L b) { return {_mm512_min_epi32(a.v, b.v)}; }
inline L Max(L a, L b) { return {_mm512_max_epi32(a.v, b.v)}; }
template <int N>
inline L Shl(L a) {
  return {_mm512_slli_epi32(a.v, N)};
}
template <int N>
inline L Shr(L a) {
  return {_mm512_srli_epi32(a.v, N)};
}
inline bool None(L x) { return _mm512_test_epi32_mask(x.v, x.v) == 0; }

inline L MulHigh(L a, L b) {
  const __m512i even = _mm512_mul_epi32(a.v, b.v);
  const __m512i odd = _mm512_mul_epi32(_mm512_srli_epi64(a.v, 32), _mm512_srli_epi64(b.v, 32));
  return {_mm512_mask_blend_epi32(0xAAAA, _mm512_srli_epi64(even, 32), odd)};
}

inline L Gather(const int32_t* table, L index) {
  return {_mm512_i32gather_epi32(index.v, table, 4)};
}

#include "bench/lane_eval/own_lanes_kernel-inl.h"

}  // namespace avx512
#pragma GCC diagnostic pop
#pragma GCC pop_options

RenderBlockFn OwnLanesRenderBlock(OwnLanes set) {
  __builtin_cpu_init();
  switch (set) {
    case OwnLanes::kAvx2:
      return __builtin_cpu_supports("avx2") ? &avx2::RenderBlock<avx2::Lanes8> : nullptr;
    case OwnLanes::kAvx512:
      return __builtin_cpu_supports("avx512f") ? &avx512::RenderBlock<avx512::Lanes16> : nullptr;
  }
  return nullptr;
}

}  // namespace kv::lane_eval

#else

namespace kv::lane_eval {
RenderBlockFn OwnLanesRenderBlock(OwnLanes) { return nullptr; }
}  // namespace kv::lane_eval

#endif
