// The lane evaluation kernel on Google Highway: written once, compiled by
// foreach_target.h for every x86 target Highway attains (SSSE3, SSE4, AVX2,
// AVX-512 and its one-lane fallback) or for NEON on aarch64, each in its own
// namespace N_<target>. Highway 1.0.3 has no MulOdd and no 32-bit MulHigh, so
// the upper halves of the products are assembled from MulEven of the even lanes
// and of the odd lanes shifted down, as the engine does with intrinsics.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "bench/lane_eval/kernel_highway.cpp"
#include <hwy/foreach_target.h>  // includes this file once per target

#include <hwy/highway.h>

#include <iterator>

#include "bench/lane_eval/kernel.h"
#include "engine/fixed.h"

HWY_BEFORE_NAMESPACE();
namespace kv::lane_eval {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<int32_t>;
using V = hn::Vec<D>;
using DU = hn::RebindToUnsigned<D>;
using VU = hn::Vec<DU>;

#if HWY_TARGET == HWY_SCALAR
// One lane (the fallback where GCC is older than 12.3): the products directly,
// since a single 32-bit lane cannot be viewed as a 64-bit one.
HWY_INLINE V MulHigh(V a, V b) { return hn::Set(D(), kv::MulHigh(hn::GetLane(a), hn::GetLane(b))); }
HWY_INLINE VU MulHighUnsigned(VU a, VU b) { return hn::Set(DU(), kv::MulHighU(hn::GetLane(a), hn::GetLane(b))); }
template <int N>
HWY_INLINE V MulBits(V a, V b) {
  return hn::Set(D(), kv::MulShift(hn::GetLane(a), hn::GetLane(b), N));
}
#else
// The 64-bit products of the even lanes and of the odd lanes shifted down.
template <typename DV>
HWY_INLINE auto EvenProducts(hn::Vec<DV> a, hn::Vec<DV> b) {
  return hn::MulEven(a, b);
}
template <typename DV>
HWY_INLINE auto OddProducts(hn::Vec<DV> a, hn::Vec<DV> b) {
  const DV d;
  const hn::Repartition<uint64_t, DV> d64;
  return hn::MulEven(hn::BitCast(d, hn::ShiftRight<32>(hn::BitCast(d64, a))),
                     hn::BitCast(d, hn::ShiftRight<32>(hn::BitCast(d64, b))));
}
// Bits 32..63 of each product: those of the odd products are already in the odd lanes.
template <typename DV>
HWY_INLINE hn::Vec<DV> High(DV d, hn::Vec<DV> a, hn::Vec<DV> b) {
  const hn::Repartition<uint64_t, DV> d64;
  return hn::OddEven(hn::BitCast(d, OddProducts<DV>(a, b)),
                     hn::BitCast(d, hn::ShiftRight<32>(hn::BitCast(d64, EvenProducts<DV>(a, b)))));
}
HWY_INLINE V MulHigh(V a, V b) { return High(D(), a, b); }
HWY_INLINE VU MulHighUnsigned(VU a, VU b) { return High(DU(), a, b); }
// Bits N..N+31 of each signed product.
template <int N>
HWY_INLINE V MulBits(V a, V b) {
  const D d;
  const hn::Repartition<uint64_t, D> d64;
  return hn::OddEven(hn::BitCast(d, hn::ShiftLeft<32 - N>(hn::BitCast(d64, OddProducts<D>(a, b)))),
                     hn::BitCast(d, hn::ShiftRight<N>(hn::BitCast(d64, EvenProducts<D>(a, b)))));
}
#endif

void RenderBlock(VoiceState& st, const int32_t* table, int32_t* out) {
  const D d;
  const DU du;
  const size_t n = hn::Lanes(d);
  for (size_t o = 0; o < kVoices; o += n) {
    const auto active = hn::MaskFromVec(hn::LoadU(d, st.active + o));
    if (hn::AllFalse(d, active)) {
      for (int j = 0; j < kBlock; ++j) hn::StoreU(hn::Zero(d), d, out + j * kVoices + o);
      continue;
    }
    VU phase = hn::LoadU(du, st.phase + o);
    V prev = hn::LoadU(d, st.prev + o), older = hn::LoadU(d, st.older + o);
    V y1 = hn::LoadU(d, st.y1 + o), y2 = hn::LoadU(d, st.y2 + o), gain = hn::LoadU(d, st.gain + o);
    const V inc = hn::LoadU(d, st.inc + o), feedback = hn::LoadU(d, st.feedback + o);
    const V offset = hn::LoadU(d, st.offset + o), b0 = hn::LoadU(d, st.b0 + o);
    const V c1 = hn::LoadU(d, st.c1 + o), c2 = hn::LoadU(d, st.c2 + o);
    const V gainStep = hn::LoadU(d, st.gainStep + o), maxGain = hn::Set(d, kMaxGain), zero = hn::Zero(d);
    for (int j = 0; j < kBlock; ++j) {
      const V s = hn::GatherIndex(d, table, hn::BitCast(d, hn::ShiftRight<18>(phase)));
      const V x = s + offset;
      const V step = inc + hn::ShiftLeft<1>(MulHigh(s - older, feedback));
      older = prev;
      prev = s;
      phase = phase + hn::BitCast(du, step);
      const V y = MulHigh(x, b0) + hn::ShiftLeft<2>(MulHigh(y1, c1)) + hn::ShiftLeft<2>(MulHigh(y2, c2));
      const V filtered = y + y1;
      y2 = y1;
      y1 = y;
      hn::StoreU(hn::IfThenElseZero(active, MulHigh(filtered, gain)), d, out + j * kVoices + o);
      gain = hn::Min(hn::Max(gain + gainStep, zero), maxGain);
    }
    hn::BlendedStore(phase, hn::RebindMask(du, active), du, st.phase + o);
    hn::BlendedStore(prev, active, d, st.prev + o);
    hn::BlendedStore(older, active, d, st.older + o);
    hn::BlendedStore(y1, active, d, st.y1 + o);
    hn::BlendedStore(y2, active, d, st.y2 + o);
    hn::BlendedStore(gain, active, d, st.gain + o);
  }
}

void ProductOps(const int32_t* a, const int32_t* b, ProductResults& r) {
  const D d;
  const DU du;
  for (size_t o = 0; o < kVoices; o += hn::Lanes(d)) {
    const V va = hn::LoadU(d, a + o), vb = hn::LoadU(d, b + o);
    const VU ua = hn::BitCast(du, va), ub = hn::BitCast(du, vb);
    hn::StoreU(MulHigh(va, vb), d, r.high + o);
    hn::StoreU(MulHighUnsigned(ua, ub), du, r.highUnsigned + o);
    hn::StoreU(MulBits<24>(va, vb), d, r.bits24 + o);
    hn::StoreU(hn::Min(ua, ub), du, r.minUnsigned + o);
    hn::StoreU(hn::BitCast(d, hn::VecFromMask(du, ua < ub)), d, r.lessUnsigned + o);
  }
}

// Next to nothing, to time a dispatched call alone.
void Count(int32_t* counter) { ++*counter; }

}  // namespace HWY_NAMESPACE
}  // namespace kv::lane_eval
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kv::lane_eval {

#if defined(__GNUC__) && defined(__x86_64__)
// Whether the processor runs a target, asked without libhwy (which is not
// there for every build, e.g. mingw-w64); the same extensions Highway's own
// check asks for.
static bool Runs(int64_t target) {
  __builtin_cpu_init();
  const bool sse4 = __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul") &&
                    __builtin_cpu_supports("aes");
  const bool avx2 = sse4 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
                    __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c");
  switch (target) {
    case HWY_AVX3:
      return avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
             __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
    case HWY_AVX2: return avx2;
    case HWY_SSE4: return sse4;
    case HWY_SSSE3: return __builtin_cpu_supports("ssse3");
    default: return true;
  }
}
#else
static bool Runs(int64_t) { return true; }  // aarch64: NEON is the baseline
#endif

using ProductOpsFn = void (*)(const int32_t*, const int32_t*, ProductResults&);
struct Compiled {
  int64_t target;
  RenderBlockFn render;
  ProductOpsFn ops;
  void (*count)(int32_t*);
};
// Each target's functions, taken directly from its namespace: a dispatch of
// our own that needs only Highway's headers.
#define KV_TARGET(T) {HWY_##T, &N_##T::RenderBlock, &N_##T::ProductOps, &N_##T::Count},
static const Compiled kCompiled[] = {
#if HWY_TARGETS & HWY_AVX3
    KV_TARGET(AVX3)
#endif
#if HWY_TARGETS & HWY_AVX2
    KV_TARGET(AVX2)
#endif
#if HWY_TARGETS & HWY_SSE4
    KV_TARGET(SSE4)
#endif
#if HWY_TARGETS & HWY_SSSE3
    KV_TARGET(SSSE3)
#endif
#if HWY_TARGETS & HWY_NEON
    KV_TARGET(NEON)
#endif
#if HWY_TARGETS & HWY_EMU128
    KV_TARGET(EMU128)
#endif
#if HWY_TARGETS & HWY_SCALAR
    KV_TARGET(SCALAR)
#endif
};
#undef KV_TARGET
static_assert(std::size(kCompiled) <= kMaxHighwayTargets);

int HighwayTargets(HighwayTarget (&targets)[kMaxHighwayTargets]) {
  int n = 0;
  for (const Compiled& c : kCompiled) targets[n++] = {hwy::TargetName(c.target), c.render, Runs(c.target)};
  return n;
}

void HighwayProductOps(int index, const int32_t* a, const int32_t* b, ProductResults& r) {
  kCompiled[index].ops(a, b, r);
}

#if KV_LANE_EVAL_HWY_LIBRARY
HWY_EXPORT(RenderBlock);

void RenderBlockHighwayDispatched(VoiceState& st, const int32_t* table, int32_t* out) {
  HWY_DYNAMIC_DISPATCH(RenderBlock)(st, table, out);
}

static int64_t ChosenTarget() {
  const int64_t supported = hwy::SupportedTargets() & HWY_TARGETS;
  return supported & -supported;  // the lowest bit is the best target
}
const char* HighwayChosenTarget() { return hwy::TargetName(ChosenTarget()); }

HWY_EXPORT(Count);
void CountDispatched(int32_t* counter) { HWY_DYNAMIC_DISPATCH(Count)(counter); }
CountFn CountInChosenTarget() {
  for (const Compiled& c : kCompiled) {
    if (c.target == ChosenTarget()) return c.count;
  }
  return nullptr;
}
#endif

}  // namespace kv::lane_eval
#endif  // HWY_ONCE
