// The lane evaluation kernel on our own lane type: a small struct over one
// 256-bit register of eight int32 lanes, its operations written with AVX2
// intrinsics as in the engine's voice render. The kernel is written once over
// the lane type L (its width L::kLanes); only the AVX2 type exists here.
#include "bench/lane_eval/kernel.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>

namespace kv::lane_eval {
namespace {

#define KV_AVX2 __attribute__((target("avx2"), always_inline)) inline

struct Avx2Lanes {
  static constexpr int kLanes = 8;
  __m256i v;
};
using L = Avx2Lanes;

template <typename T>
KV_AVX2 L Load(const T* p) {
  return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
}
template <typename T>
KV_AVX2 void Store(T* p, L a) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a.v);
}
// Writes the lanes of a where mask is all ones; the others keep their memory.
template <typename T>
KV_AVX2 void StoreMasked(T* p, L a, L mask) {
  _mm256_maskstore_epi32(reinterpret_cast<int*>(p), mask.v, a.v);
}
KV_AVX2 L Splat(int32_t x) { return {_mm256_set1_epi32(x)}; }
KV_AVX2 L Zero() { return {_mm256_setzero_si256()}; }

KV_AVX2 L Add(L a, L b) { return {_mm256_add_epi32(a.v, b.v)}; }
KV_AVX2 L Sub(L a, L b) { return {_mm256_sub_epi32(a.v, b.v)}; }
KV_AVX2 L And(L a, L b) { return {_mm256_and_si256(a.v, b.v)}; }
KV_AVX2 L Min(L a, L b) { return {_mm256_min_epi32(a.v, b.v)}; }
KV_AVX2 L Max(L a, L b) { return {_mm256_max_epi32(a.v, b.v)}; }
template <int N>
KV_AVX2 L Shl(L a) {
  return {_mm256_slli_epi32(a.v, N)};
}
template <int N>
KV_AVX2 L Shr(L a) {  // unsigned
  return {_mm256_srli_epi32(a.v, N)};
}
// No lane of x is set.
KV_AVX2 bool None(L x) { return _mm256_testz_si256(x.v, x.v); }

// Signed 64-bit products of the even and of the odd lanes.
struct Products {
  __m256i even, odd;
};
KV_AVX2 Products Mul(L a, L b) {
  return {_mm256_mul_epi32(a.v, b.v),
          _mm256_mul_epi32(_mm256_srli_epi64(a.v, 32), _mm256_srli_epi64(b.v, 32))};
}
// Bits 32..63 of each product.
KV_AVX2 L High(const Products& p) {
  return {_mm256_blend_epi32(_mm256_srli_epi64(p.even, 32), p.odd, 0xAA)};
}
KV_AVX2 L MulHigh(L a, L b) { return High(Mul(a, b)); }

KV_AVX2 L Gather(const int32_t* table, L index) {
  return {_mm256_i32gather_epi32(reinterpret_cast<const int*>(table), index.v, 4)};
}

#undef KV_AVX2

template <typename Lanes>
__attribute__((target("avx2"))) void RenderBlock(VoiceState& st, const int32_t* table, int32_t* out) {
  for (int o = 0; o < kVoices; o += Lanes::kLanes) {
    const Lanes active = Load(st.active + o);
    if (None(active)) {
      for (int j = 0; j < kBlock; ++j) Store(out + j * kVoices + o, Zero());
      continue;
    }
    Lanes phase = Load(st.phase + o), prev = Load(st.prev + o), older = Load(st.older + o);
    Lanes y1 = Load(st.y1 + o), y2 = Load(st.y2 + o), gain = Load(st.gain + o);
    const Lanes inc = Load(st.inc + o), feedback = Load(st.feedback + o), offset = Load(st.offset + o);
    const Lanes b0 = Load(st.b0 + o), c1 = Load(st.c1 + o), c2 = Load(st.c2 + o);
    const Lanes gainStep = Load(st.gainStep + o), maxGain = Splat(kMaxGain), zero = Zero();
    for (int j = 0; j < kBlock; ++j) {
      const Lanes s = Gather(table, Shr<18>(phase));
      const Lanes x = Add(s, offset);
      const Lanes step = Add(inc, Shl<1>(MulHigh(Sub(s, older), feedback)));
      older = prev;
      prev = s;
      phase = Add(phase, step);
      const Lanes y = Add(Add(MulHigh(x, b0), Shl<2>(MulHigh(y1, c1))), Shl<2>(MulHigh(y2, c2)));
      const Lanes filtered = Add(y, y1);
      y2 = y1;
      y1 = y;
      Store(out + j * kVoices + o, And(MulHigh(filtered, gain), active));
      gain = Min(Max(Add(gain, gainStep), zero), maxGain);
    }
    StoreMasked(st.phase + o, phase, active);
    StoreMasked(st.prev + o, prev, active);
    StoreMasked(st.older + o, older, active);
    StoreMasked(st.y1 + o, y1, active);
    StoreMasked(st.y2 + o, y2, active);
    StoreMasked(st.gain + o, gain, active);
  }
}

}  // namespace

RenderBlockFn OwnLanesRenderBlock() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? &RenderBlock<Avx2Lanes> : nullptr;
}

}  // namespace kv::lane_eval

#else

namespace kv::lane_eval {
RenderBlockFn OwnLanesRenderBlock() { return nullptr; }
}  // namespace kv::lane_eval

#endif
