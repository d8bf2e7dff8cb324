// The voice render in lanes. The voices that sound through an audio block with
// no event in it are computed together, eight to a 256-bit register, for the
// whole block: steal fade, the three envelopes and the
// modulation routing, the LFO, the filter cutoff, the table lookups by pitch
// and cutoff, then the samples (oscillators with frequency modulation, sync
// and ring modulation, the mix, the filter and the output stage). Control
// blocks, samples with events, note starts and the noise waveform stay with
// the walk of one voice. Each lane computes exactly what the walk of its voice
// computes, so the output is the same bit for bit.
//
// Taken where the processor has AVX2 (checked once when the library loads);
// elsewhere RenderVoices walks the voices one at a time.
//
// Render path: no allocation, no locks, no I/O. The lane state (about 10 KB)
// is the engine's.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/envelope.h"
#include "engine/filter.h"
#include "engine/fixed.h"
#include "engine/modulation.h"
#include "engine/oscillator.h"
#include "engine/patch.h"
#include "engine/synth_engine.h"
#include "engine/tables.h"
#include "engine/voice.h"
#include "engine/voice_blocks.h"
#include "engine/voice_lanes.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define KV_HAVE_LANES 1
#else
#define KV_HAVE_LANES 0
#endif

namespace kv {

#if KV_HAVE_LANES
namespace {

enum { kAmpEnvelope = 0, kFilterEnvelope = 1, kModEnvelope = 2 };

bool DetectAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
const bool kHasAvx2 = DetectAvx2();

// How a lane's block is computed; lanes of the same shape run together. It
// changes only at note starts and control blocks.
struct Shape {
  uint8_t wave[3];  // 1 sine, 2 triangle, 3 sawtooth, 4 pulse; 0 silent (oscillators 2, 3)
  uint8_t mixMode;  // oscillators in the mix: 1, 2 or 3
  uint8_t ring;
  uint8_t filter;   // filter type code 0..5
  uint8_t output;   // 0 clean, 1 distorted after the filter, 2 distorted without it
  uint8_t modDest;  // 0 no modulation envelope, 1..6 its destination, 7 none of them
  uint8_t lfoWave;  // 0 the LFO does not run, 1..4 its waveform
  uint8_t lfoDest;  // LFO destination code 0..4
  uint8_t unused[6];
};
static_assert(sizeof(Shape) == 16);

bool SameShape(const Shape& a, const Shape& b) { return std::memcmp(&a, &b, sizeof a) == 0; }


// The shape of a voice's blocks; false where they stay with the voice (noise).
bool ShapeOf(const Voice& voice, Shape& shape) {
  const OscillatorSettings& s = voice.oscSettings;
  const int w1 = ValidWaveform(s.waveform[0]) ? s.waveform[0] : 1;
  const int w2 = ValidWaveform(s.waveform[1]) ? s.waveform[1] : 0;
  const int w3 = w2 != 0 && ValidWaveform(s.waveform[2]) ? s.waveform[2] : 0;
  if (w1 == 5 || w2 == 5 || w3 == 5) return false;
  const int32_t dest = voice.modDestination;
  // The FM destination saturates a sum the lanes hold in 32 bits.
  if (dest == 1 && s.fmAmount < 0) return false;
  std::memset(&shape, 0, sizeof shape);
  shape.wave[0] = static_cast<uint8_t>(w1);
  shape.wave[1] = static_cast<uint8_t>(w2);
  shape.wave[2] = static_cast<uint8_t>(w3);
  shape.mixMode = s.waveform[1] == 0 ? 1 : (s.waveform[2] == 0 ? 2 : 3);
  shape.ring = s.ringFlag != 0 ? 1 : 0;
  shape.filter = static_cast<uint8_t>(voice.filter.typeCode);
  shape.output = voice.distortion == 0 ? 0 : (voice.filter.typeCode != 0 ? 1 : 2);
  shape.modDest = static_cast<uint8_t>(dest == 0 ? 0 : (dest >= 1 && dest <= 6 ? dest : 7));
  const int32_t lw = voice.lfo.waveform;
  shape.lfoWave = static_cast<uint8_t>(lw >= 1 && lw <= 4 ? lw : 0);
  shape.lfoDest = static_cast<uint8_t>(voice.lfo.destination);
  return true;
}

// Moves one voice's sound state between its Voice and its lane: Move(lane, voice)
// fills the lane, Move(voice, lane) empties it.
template <bool kIntoLane, typename A, typename B>
inline void Move(A& lane, B& voice) {
  if constexpr (kIntoLane) {
    lane = voice;
  } else {
    voice = lane;
  }
}

template <bool kIntoLane, typename VoiceRef>
void Transfer(LaneState& st, VoiceRef& voice, int l) {
  for (int k = 0; k < 3; ++k) {
    auto& o = voice.osc[k];
    LaneOscillator& lo = st.osc[k];
    Move<kIntoLane>(lo.phase[l], o.phase);
    Move<kIntoLane>(lo.phase2[l], o.phase2);
    for (int j = 0; j < 4; ++j) {
      Move<kIntoLane>(lo.history[j][l], o.history[j]);
      Move<kIntoLane>(lo.history2[j][l], o.history2[j]);
      Move<kIntoLane>(lo.out[j][l], o.out[j]);
    }
    Move<kIntoLane>(st.y1[k][l], voice.filter.y1[k]);
    Move<kIntoLane>(st.y2[k][l], voice.filter.y2[k]);
    Move<kIntoLane>(st.pitchIndex[k][l], voice.oscSettings.pitchIndex[k]);
    Move<kIntoLane>(st.effectivePitch[k][l], voice.oscSettings.effectivePitch[k]);
  }
  const auto envs = std::array{&voice.ampEnv, &voice.filterEnv, &voice.modEnv};
  for (int k = 0; k < 3; ++k) {
    auto& e = *envs[k];
    LaneEnvelope& le = st.env[k];
    Move<kIntoLane>(le.stage[l], e.stage);
    Move<kIntoLane>(le.gate[l], e.gate);
    Move<kIntoLane>(le.attackPhase[l], e.attackPhase);
    Move<kIntoLane>(le.decayPhase[l], e.decayPhase);
    Move<kIntoLane>(le.releasePhase[l], e.releasePhase);
    Move<kIntoLane>(le.attackRate[l], e.attackRate);
    Move<kIntoLane>(le.decayRate[l], e.decayRate);
    Move<kIntoLane>(le.releaseRate[l], e.releaseRate);
    Move<kIntoLane>(le.level[l], e.level);
    Move<kIntoLane>(le.sustain[l], e.sustain);
    Move<kIntoLane>(le.peak[l], e.peak);
    Move<kIntoLane>(le.current[l], e.current);
  }
  Move<kIntoLane>(st.syncMask[l], voice.oscSettings.syncMask);
  for (int j = 0; j < 4; ++j) Move<kIntoLane>(st.mix[j][l], voice.mix[j]);
  Move<kIntoLane>(st.fadeGain[l], voice.fadeGain);
  Move<kIntoLane>(st.previousFadeGain[l], voice.previousFadeGain);
  Move<kIntoLane>(st.fadeStep[l], voice.fadeStep);
  Move<kIntoLane>(st.fading[l], voice.fading);
  Move<kIntoLane>(st.distortion[l], voice.distortion);
  Move<kIntoLane>(st.ampOut[l], voice.ampOut);
  Move<kIntoLane>(st.ampPreviousOut[l], voice.ampPreviousOut);
  Move<kIntoLane>(st.controlCounter[l], voice.controlCounter);
  Move<kIntoLane>(st.lfoCounter[l], voice.lfoCounter);
  Move<kIntoLane>(st.lfoPhase[l], voice.lfo.phase);
  Move<kIntoLane>(st.lfoStep[l], voice.lfo.step);
  Move<kIntoLane>(st.lfoDepth[l], voice.lfo.depth);
  Move<kIntoLane>(st.lfoValue[l], voice.lfo.value);
  Move<kIntoLane>(st.lfoRandomCounter[l], voice.lfo.randomCounter);
  Move<kIntoLane>(st.lfoRandomState[l], voice.lfo.randomState);
  Move<kIntoLane>(st.lfoSmoothed[l], voice.lfo.smoothed);
  Move<kIntoLane>(st.volume2[l], voice.oscSettings.volume2);
  Move<kIntoLane>(st.volume3[l], voice.oscSettings.volume3);
  Move<kIntoLane>(st.fmAmount[l], voice.oscSettings.fmAmount);
  Move<kIntoLane>(st.pulseWidth[l], voice.oscSettings.pulseWidth);
  Move<kIntoLane>(st.pulseWidthStep[l], voice.oscSettings.pulseWidthStep);
  Move<kIntoLane>(st.syncFlag[l], voice.oscSettings.syncFlag);
  Move<kIntoLane>(st.effectiveVolume2[l], voice.oscSettings.effectiveVolume2);
  Move<kIntoLane>(st.effectiveFm[l], voice.oscSettings.effectiveFm);
  Move<kIntoLane>(st.effectivePulseWidth[l], voice.oscSettings.effectivePulseWidth);
  Move<kIntoLane>(st.baseCutoff[l], voice.filter.baseCutoff);
  Move<kIntoLane>(st.cutoff[l], voice.filter.cutoff);
  Move<kIntoLane>(st.resonanceRow[l], voice.filter.resonanceRow);
}

void LoadLane(LaneState& st, const Voice& voice, int l) {
  Transfer<true>(st, voice, l);
  for (int k = 0; k < 3; ++k) st.paramPitch[k][l] = -1;
  st.filterKey[l] = -1;
}
void StoreLane(LaneState& st, Voice& voice, int l) { Transfer<false>(st, voice, l); }

// ---------------------------------------------------------------------------
// The lanes' arithmetic: V is one 256-bit register of eight lanes; blocks run
// on V, eight voices at a time. V2, a pair of them, lets the block counters
// take all sixteen voices at once. Everything below is compiled for AVX2 and
// reached only where the processor has it.

#define KV_AVX2 __attribute__((target("avx2"), always_inline)) inline

using V = __m256i;
struct V2 {
  V lo, hi;
};

// Lanes o.. of the block, `active` all ones in the lanes this block computes.
template <typename T>
struct Lanes {
  int o;
  T active;
  bool full;
};

// --- Eight lanes.
template <typename T>
KV_AVX2 V Load8(const T* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
template <typename T>
KV_AVX2 void Store8(T* p, V v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

template <typename T>
KV_AVX2 T Splat(int32_t x);
template <>
KV_AVX2 V Splat<V>(int32_t x) {
  return _mm256_set1_epi32(x);
}
template <>
KV_AVX2 V2 Splat<V2>(int32_t x) {
  return {_mm256_set1_epi32(x), _mm256_set1_epi32(x)};
}

template <typename T>
KV_AVX2 T LoadLanes(const int32_t* p);
template <>
KV_AVX2 V LoadLanes<V>(const int32_t* p) {
  return Load8(p);
}
template <>
KV_AVX2 V2 LoadLanes<V2>(const int32_t* p) {
  return {Load8(p), Load8(p + 8)};
}
template <typename T>
KV_AVX2 T LoadLanes(const uint32_t* p) {
  return LoadLanes<T>(reinterpret_cast<const int32_t*>(p));
}

KV_AVX2 void StoreLanes(int32_t* p, V v) { Store8(p, v); }
KV_AVX2 void StoreLanes(int32_t* p, V2 v) {
  Store8(p, v.lo);
  Store8(p + 8, v.hi);
}

#define KV_LANE_OP(name, expr) \
  KV_AVX2 V name(V a, V b) { return expr(a, b); }
#define KV_LANE_OP2(name, expr) \
  KV_LANE_OP(name, expr)        \
  KV_AVX2 V2 name(V2 a, V2 b) { return {expr(a.lo, b.lo), expr(a.hi, b.hi)}; }
KV_LANE_OP2(Add, _mm256_add_epi32)
KV_LANE_OP(Sub, _mm256_sub_epi32)
KV_LANE_OP2(And, _mm256_and_si256)
KV_LANE_OP(Or, _mm256_or_si256)
KV_LANE_OP(Xor, _mm256_xor_si256)
KV_LANE_OP(AndNot, _mm256_andnot_si256)  // ~a & b
KV_LANE_OP2(Equal, _mm256_cmpeq_epi32)
KV_LANE_OP2(Greater, _mm256_cmpgt_epi32)
KV_LANE_OP(Min, _mm256_min_epi32)
KV_LANE_OP(Max, _mm256_max_epi32)
#undef KV_LANE_OP2
#undef KV_LANE_OP

// mask ? b : a
KV_AVX2 V Select(V a, V b, V mask) { return _mm256_blendv_epi8(a, b, mask); }
KV_AVX2 V2 Select(V2 a, V2 b, V2 mask) {
  return {_mm256_blendv_epi8(a.lo, b.lo, mask.lo), _mm256_blendv_epi8(a.hi, b.hi, mask.hi)};
}

template <int N>
KV_AVX2 V Sar(V a) {
  return _mm256_srai_epi32(a, N);
}
template <int N>
KV_AVX2 V Shr(V a) {
  return _mm256_srli_epi32(a, N);
}
template <int N>
KV_AVX2 V Shl(V a) {
  return _mm256_slli_epi32(a, N);
}

// No active lane of x is non-zero.
KV_AVX2 bool None(V x, V active) { return _mm256_testz_si256(x, active); }

// Signed 64-bit products of the even and of the odd lanes.
struct Products {
  V even;
  V odd;
};
KV_AVX2 Products Mul(V a, V b) {
  return {_mm256_mul_epi32(a, b),
          _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32))};
}
// Bits 32..63 of each product: (a * b) >> 32.
KV_AVX2 V High(const Products& p) {
  return _mm256_blend_epi32(_mm256_srli_epi64(p.even, 32), p.odd, 0xAA);
}
// Bits N..N+31 of each product.
template <int N>
KV_AVX2 V Bits(const Products& p) {
  return _mm256_blend_epi32(_mm256_srli_epi64(p.even, N), _mm256_slli_epi64(p.odd, 32 - N), 0xAA);
}
template <typename T>
KV_AVX2 T MulHigh(T a, T b) {
  return High(Mul(a, b));
}

KV_AVX2 V Gather(const int32_t* table, V index) {
  return _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), index, 4);
}
template <typename T>
KV_AVX2 T Gather(const uint32_t* table, T index) {
  return Gather(reinterpret_cast<const int32_t*>(table), index);
}

// Unsigned upper halves of the products, unsigned minimum, low 32 bits of the product.
KV_AVX2 V MulHighUnsigned(V a, V b) {
  const V even = _mm256_mul_epu32(a, b);
  const V odd = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32));
  return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}
KV_AVX2 V MinUnsigned(V a, V b) { return _mm256_min_epu32(a, b); }
KV_AVX2 V MulLow(V a, V b) { return _mm256_mullo_epi32(a, b); }

template <typename T>
KV_AVX2 T ClampLanes(T x, int32_t lo, int32_t hi) {
  return Min(Max(x, Splat<T>(lo)), Splat<T>(hi));
}

template <typename T>
KV_AVX2 T WaveIndex(T phase) {
  return Shr<18>(phase);
}

// All ones where the unsigned a < b.
template <typename T>
KV_AVX2 T LessUnsigned(T a, T b) {
  const T sign = Splat<T>(INT32_MIN);
  return Greater(Xor(b, sign), Xor(a, sign));
}
// All ones where old + step passed 2^31 (signed overflow of the addition).
template <typename T>
KV_AVX2 T PassedHalfCycle(T old, T step, T sum) {
  return Sar<31>(And(Xor(old, sum), Xor(step, sum)));
}

// Stores v into the active lanes of p[o..]; the other lanes keep theirs.
template <typename T, typename E>
KV_AVX2 void Keep(E* p, T v, const Lanes<T>& h) {
  int32_t* q = reinterpret_cast<int32_t*>(p) + h.o;
  StoreLanes(q, h.full ? v : Select(LoadLanes<T>(q), v, h.active));
}

// Stores v into the lanes of p[o..] where `mask` is set (a part of the active lanes).
template <typename T, typename E>
KV_AVX2 void KeepWhere(E* p, T v, T mask, const Lanes<T>& h) {
  int32_t* q = reinterpret_cast<int32_t*>(p) + h.o;
  StoreLanes(q, Select(LoadLanes<T>(q), v, mask));
}

// Per-pitch values of one oscillator for the block, by its waveform.
template <typename T>
struct OscParams {
  T inc, feedback, offset, triangleWeight, sineWeight, width;
};

// Lanes set in x (all ones or zero per lane) as bits, lane o + i at bit i.
KV_AVX2 uint32_t LaneBits(V x) {
  return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(x)));
}
KV_AVX2 uint32_t LaneBits(V2 x) { return LaneBits(x.lo) | LaneBits(x.hi) << 8; }

// The per-pitch values of oscillator k by its waveform, from the lane's cache
// where its pitch has not moved since the last block.
template <typename T>
KV_AVX2 OscParams<T> OscillatorParams(LaneState& st, int k, int wave, T pitch, T width,
                                      const Lanes<T>& h) {
  int32_t* cached = st.paramPitch[k] + h.o;
  const T stale = AndNot(Equal(pitch, LoadLanes<T>(cached)), h.active);
  if (!None(stale, stale)) {
    alignas(32) int32_t at[16];
    StoreLanes(at, pitch);
    for (uint32_t bits = LaneBits(stale); bits != 0; bits &= bits - 1) {
      const int i = __builtin_ctz(bits);
      const int q = at[i];
      const int l = h.o + i;
      st.paramIncrement[k][l] = IncrementTable[q];
      switch (wave) {
        case 2:
          st.paramTriangle[k][l] = TriangleBlendTable[q];
          st.paramSine[k][l] = SineBlendTable[q];
          break;
        case 3:
          st.paramFeedback[k][l] = SawFeedbackTable[q];
          st.paramOffset[k][l] = SawOffsetTable[q];
          break;
        case 4: st.paramFeedback[k][l] = PulseFeedbackTable[q]; break;
        default: break;
      }
      cached[i] = q;
    }
  }
  const int o = h.o;
  return {LoadLanes<T>(st.paramIncrement[k] + o), LoadLanes<T>(st.paramFeedback[k] + o),
          LoadLanes<T>(st.paramOffset[k] + o),    LoadLanes<T>(st.paramTriangle[k] + o),
          LoadLanes<T>(st.paramSine[k] + o),      width};
}

// The four waveforms. kFm adds fm[j] to the phase step, kSync restarts before
// the samples whose reset[j] is set, kWraps returns bit j where the phase
// passed its cycle (oscillator 2 as the sync master). out[j] gets the samples.

template <bool kFm, bool kSync, bool kWraps, typename T>
KV_AVX2 T SineLanes(LaneOscillator& os, const OscParams<T>& b, const Lanes<T>& h, const T* fm,
                     const T* reset, T* out) {
  T phase = LoadLanes<T>(os.phase + h.o);
  T wraps = Splat<T>(0);
  for (int j = 0; j < 4; ++j) {
    if (kSync) phase = AndNot(reset[j], phase);
    out[j] = Gather(SineTable, WaveIndex(phase));
    const T next = kFm ? Add(Add(phase, b.inc), fm[j]) : Add(phase, b.inc);
    if (kWraps) wraps = Or(wraps, And(LessUnsigned(next, phase), Splat<T>(1 << j)));
    phase = next;
  }
  Keep(os.phase, phase, h);
  for (int j = 0; j < 4; ++j) Keep(os.out[j], out[j], h);
  return wraps;
}

template <bool kFm, bool kSync, bool kWraps, typename T>
KV_AVX2 T TriangleLanes(LaneOscillator& os, const OscParams<T>& b, const Lanes<T>& h, const T* fm,
                         const T* reset, T* out) {
  T phase = LoadLanes<T>(os.phase + h.o);
  // Below the cross-fade the sine's weight is 0 and its term drops out.
  const bool pure = None(b.sineWeight, h.active);
  T wraps = Splat<T>(0);
  for (int j = 0; j < 4; ++j) {
    if (kSync) phase = AndNot(reset[j], phase);
    const T x = WaveIndex(phase);
    const T triangle = MulHigh(Gather(TriangleTable, x), b.triangleWeight);
    out[j] = pure ? triangle : Add(triangle, Shl<1>(MulHigh(Gather(SineTable, x), b.sineWeight)));
    const T step = kFm ? Add(b.inc, fm[j]) : b.inc;
    const T next = Add(phase, step);
    if (kWraps) wraps = Or(wraps, And(PassedHalfCycle(phase, step, next), Splat<T>(1 << j)));
    phase = next;
  }
  Keep(os.phase, phase, h);
  for (int j = 0; j < 4; ++j) Keep(os.out[j], out[j], h);
  return wraps;
}

template <bool kFm, bool kSync, bool kWraps, typename T>
KV_AVX2 T SawtoothLanes(LaneOscillator& os, const OscParams<T>& b, const Lanes<T>& h, const T* fm,
                         const T* reset, T* out) {
  T phase = LoadLanes<T>(os.phase + h.o);
  T hist[4];
  for (int j = 0; j < 4; ++j) hist[j] = LoadLanes<T>(os.history[j] + h.o);
  T wraps = Splat<T>(0);
  for (int j = 0; j < 4; ++j) {
    if (kSync) {
      const T quarter = Splat<T>(static_cast<int32_t>(kPhaseQuarter));
      phase = Select(phase, quarter, reset[j]);
      hist[(j + 3) & 3] = Select(hist[(j + 3) & 3], quarter, reset[j]);
      hist[(j + 2) & 3] = Select(hist[(j + 2) & 3], quarter, reset[j]);
    }
    const T s = Gather(SineTable, WaveIndex(phase));
    const T older = hist[(j + 2) & 3];
    hist[j] = s;
    out[j] = Add(s, b.offset);
    const T base = kFm ? Add(b.inc, fm[j]) : b.inc;
    const T step = Add(base, Shl<1>(MulHigh(Sub(s, older), b.feedback)));
    const T next = Add(phase, step);
    if (kWraps) wraps = Or(wraps, And(PassedHalfCycle(phase, step, next), Splat<T>(1 << j)));
    phase = next;
  }
  Keep(os.phase, phase, h);
  for (int j = 0; j < 4; ++j) {
    Keep(os.history[j], hist[j], h);
    Keep(os.out[j], out[j], h);
  }
  return wraps;
}

template <bool kFm, bool kSync, bool kWraps, typename T>
KV_AVX2 T PulseLanes(LaneOscillator& os, const OscParams<T>& b, const Lanes<T>& h, const T* fm,
                      const T* reset, T* out) {
  T phase = LoadLanes<T>(os.phase + h.o);
  T phase2 = LoadLanes<T>(os.phase2 + h.o);
  T h1[4], h2[4];
  for (int j = 0; j < 4; ++j) {
    h1[j] = LoadLanes<T>(os.history[j] + h.o);
    h2[j] = LoadLanes<T>(os.history2[j] + h.o);
  }
  T wraps = Splat<T>(0);
  for (int j = 0; j < 4; ++j) {
    if (kSync) {
      const T r = reset[j];
      phase = AndNot(r, phase);
      phase2 = AndNot(r, phase2);
      h1[(j + 3) & 3] = AndNot(r, h1[(j + 3) & 3]);
      h1[(j + 2) & 3] = AndNot(r, h1[(j + 2) & 3]);
      h2[(j + 3) & 3] = AndNot(r, h2[(j + 3) & 3]);
      h2[(j + 2) & 3] = AndNot(r, h2[(j + 2) & 3]);
    }
    const T base = kFm ? Add(b.inc, fm[j]) : b.inc;
    const T s1 = Gather(SoftSineTable, WaveIndex(phase));
    const T older1 = h1[(j + 2) & 3];
    h1[j] = s1;
    phase = Add(phase, Add(base, Shl<1>(MulHigh(Sub(s1, older1), b.feedback))));
    const T s2 = Gather(SoftSineTable, WaveIndex(Add(phase2, b.width)));
    const T older2 = h2[(j + 2) & 3];
    h2[j] = s2;
    out[j] = Sub(s1, s2);
    const T step2 = Add(base, Shl<1>(MulHigh(Sub(s2, older2), b.feedback)));
    const T next2 = Add(phase2, step2);
    if (kWraps) wraps = Or(wraps, And(PassedHalfCycle(phase2, step2, next2), Splat<T>(1 << j)));
    phase2 = next2;
  }
  Keep(os.phase, phase, h);
  Keep(os.phase2, phase2, h);
  for (int j = 0; j < 4; ++j) {
    Keep(os.history[j], h1[j], h);
    Keep(os.history2[j], h2[j], h);
    Keep(os.out[j], out[j], h);
  }
  return wraps;
}

template <bool kFm, bool kSync, bool kWraps, typename T>
KV_AVX2 T WaveLanes(int wave, LaneOscillator& os, const OscParams<T>& b, const Lanes<T>& h,
                     const T* fm, const T* reset, T* out) {
  switch (wave) {
    case 2: return TriangleLanes<kFm, kSync, kWraps>(os, b, h, fm, reset, out);
    case 3: return SawtoothLanes<kFm, kSync, kWraps>(os, b, h, fm, reset, out);
    case 4: return PulseLanes<kFm, kSync, kWraps>(os, b, h, fm, reset, out);
    default: return SineLanes<kFm, kSync, kWraps>(os, b, h, fm, reset, out);
  }
}

template <typename T>
KV_AVX2 void SilenceLanes(LaneOscillator& os, const Lanes<T>& h, T* out) {
  for (int j = 0; j < 4; ++j) {
    out[j] = Splat<T>(0);
    Keep(os.out[j], out[j], h);
  }
}

// One audio block of one envelope in every active lane: attack, decay (each
// passing on to the next stage when its phase ends), then sustain or release.
// Returns the block's output, a fraction of 2^32; 0 for level 0 or an ended
// release.
template <typename T>
KV_AVX2 T EnvelopeLanes(LaneEnvelope& e, const Lanes<T>& h, const uint32_t* rise,
                         const uint32_t* fall) {
  const int o = h.o;
  const T zero = Splat<T>(0);
  const T endBit = Splat<T>(static_cast<int32_t>(kStageEnd));
  const T entry = Splat<T>(kShapeEntries - 1);
  const T level = LoadLanes<T>(e.level + o);
  const T live = AndNot(Equal(level, zero), h.active);
  T stage = LoadLanes<T>(e.stage + o);
  T current = LoadLanes<T>(e.current + o);
  // Each stage's work (and its table read) only where a lane is in it: a
  // sustained note does none of the attack and the decay.
  bool changed = false;

  const T attack = And(live, Equal(stage, Splat<T>(kStageAttack)));
  T inAttack = zero;
  T attackValue = zero;
  if (!None(attack, attack)) {
    const T oldAttack = LoadLanes<T>(e.attackPhase + o);
    Keep(e.attackPhase, Select(oldAttack, Add(oldAttack, LoadLanes<T>(e.attackRate + o)), attack),
         h);
    inAttack = And(attack, Equal(And(oldAttack, endBit), zero));
    if (!None(inAttack, inAttack)) {
      const T row = Shl<11>(And(level, Splat<T>(kShapeRows - 1)));
      attackValue = Gather(rise, Add(row, And(Shr<8>(oldAttack), entry)));
      Keep(e.peak, Select(LoadLanes<T>(e.peak + o), attackValue, inAttack), h);
      current = Select(current, attackValue, inAttack);
    }
    stage = Select(stage, Splat<T>(kStageDecay), AndNot(inAttack, attack));
    changed = true;
  }

  const T decay = And(live, Equal(stage, Splat<T>(kStageDecay)));
  T inDecay = zero;
  T decayValue = zero;
  if (!None(decay, decay)) {
    const T oldDecay = LoadLanes<T>(e.decayPhase + o);
    Keep(e.decayPhase, Select(oldDecay, Add(oldDecay, LoadLanes<T>(e.decayRate + o)), decay), h);
    inDecay = And(decay, Equal(And(oldDecay, endBit), zero));
    const T sustain = LoadLanes<T>(e.sustain + o);
    if (!None(inDecay, inDecay)) {
      const T peak = LoadLanes<T>(e.peak + o);
      decayValue = Add(sustain, MulHighUnsigned(Sub(peak, sustain),
                                                Gather(fall, And(Shr<8>(oldDecay), entry))));
      current = Select(current, decayValue, inDecay);
    }
    const T toSustain = AndNot(inDecay, decay);
    current = Select(current, sustain, toSustain);
    stage = Select(stage, Splat<T>(kStageSustain), toSustain);
    changed = true;
  }
  if (changed) {
    Keep(e.stage, stage, h);
    Keep(e.current, current, h);
  }

  const T rest = AndNot(Or(inAttack, inDecay), live);
  const T release = And(rest, Equal(LoadLanes<T>(e.gate + o), zero));
  T releasePhase = LoadLanes<T>(e.releasePhase + o);
  T ended = zero;
  if (!None(release, release)) {
    ended =
        AndNot(LessUnsigned(releasePhase, Splat<T>(static_cast<int32_t>(kReleaseEnd))), release);
    releasePhase = Select(releasePhase, Add(releasePhase, LoadLanes<T>(e.releaseRate + o)),
                          AndNot(ended, release));
    Keep(e.releasePhase, releasePhase, h);
  }
  const T position = MinUnsigned(Shr<8>(releasePhase), entry);
  const T shape =
      None(position, rest) ? Splat<T>(static_cast<int32_t>(fall[0])) : Gather(fall, position);
  T out = And(MulHighUnsigned(current, shape), AndNot(ended, rest));
  out = Select(out, decayValue, inDecay);
  return Select(out, attackValue, inAttack);
}

// The filter envelope added to the block's cutoff c0 by its stage; c0 stays
// where the envelope's level is 0. The result is limited to 0..8191.
template <typename T>
KV_AVX2 T FilterCutoffLanes(LaneEnvelope& e, const Lanes<T>& h, T c0) {
  const int o = h.o;
  const T level = LoadLanes<T>(e.level + o);
  const T out = EnvelopeLanes(e, h, RiseShapeTable[0], FallShape);
  const T stage = LoadLanes<T>(e.stage + o);
  const T current = LoadLanes<T>(e.current + o);
  const T sum = Add(c0, Shr<19>(out));
  const T top = Greater(sum, Splat<T>(kCutoffMax - 1));
  const T attackCutoff = Select(sum, Splat<T>(kAttackCutoffLimit), top);
  const T restCutoff = Min(sum, Splat<T>(kCutoffMax));
  // Decay: (c0 << 19) + current saturating at 2^32 - 1; a negative c0 saturates.
  const T base = Shl<19>(Min(c0, Splat<T>(kCutoffMax)));
  const T total = Add(base, current);
  const T saturated = Or(LessUnsigned(total, base), Greater(Splat<T>(0), c0));
  const T decayCutoff = Shr<19>(Or(total, saturated));
  T cutoff = Select(restCutoff, attackCutoff, Equal(stage, Splat<T>(kStageAttack)));
  cutoff = Select(cutoff, decayCutoff, Equal(stage, Splat<T>(kStageDecay)));
  cutoff = Select(cutoff, c0, Equal(level, Splat<T>(0)));
  return ClampLanes(cutoff, 0, kCutoffEntries - 1);
}

template <typename T>
struct SectionLanes {
  T b0, c1, c2;
};

// The filter coefficients of the block, from the lane's cache where the
// resonance row and the cutoff have not moved since the last block.
template <typename T>
KV_AVX2 void FilterCoefficientLanes(LaneState& st, int type, const Lanes<T>& h, T row, T cutoff,
                                    SectionLanes<T>& first, SectionLanes<T>& second, T& gain) {
  const int o = h.o;
  const T key = Add(Shl<13>(row), cutoff);
  const T stale = AndNot(Equal(key, LoadLanes<T>(st.filterKey + o)), h.active);
  if (!None(stale, stale)) {
    alignas(32) int32_t rows[16], cutoffs[16];
    StoreLanes(rows, row);
    StoreLanes(cutoffs, cutoff);
    for (uint32_t bits = LaneBits(stale); bits != 0; bits &= bits - 1) {
      const int i = __builtin_ctz(bits);
      const int l = o + i;
      Filter f;
      f.typeCode = type;
      f.resonanceRow = rows[i];
      f.cutoff = cutoffs[i];
      const BlockFilter k = BlockCoefficients(f);
      st.filterB0[0][l] = k.first.b0;
      st.filterC1[0][l] = k.first.c1;
      st.filterC2[0][l] = k.first.c2;
      st.filterB0[1][l] = k.second.b0;
      st.filterC1[1][l] = k.second.c1;
      st.filterC2[1][l] = k.second.c2;
      st.filterGain[l] = k.highPassGain;
      st.filterKey[l] = (rows[i] << 13) + cutoffs[i];
    }
  }
  first = {LoadLanes<T>(st.filterB0[0] + o), LoadLanes<T>(st.filterC1[0] + o),
           LoadLanes<T>(st.filterC2[0] + o)};
  second = {LoadLanes<T>(st.filterB0[1] + o), LoadLanes<T>(st.filterC1[1] + o),
            LoadLanes<T>(st.filterC2[1] + o)};
  gain = LoadLanes<T>(st.filterGain + o);
}
static_assert(kCutoffEntries == 1 << 13);

// One sample of the two-pole section on the state pair (y1, y2).
template <typename T>
KV_AVX2 T Section(T x, const SectionLanes<T>& k, T& y1, T& y2) {
  const T y = Add(Add(MulHigh(x, k.b0), Shl<2>(MulHigh(y1, k.c1))), Shl<2>(MulHigh(y2, k.c2)));
  const T out = Add(y, y1);
  y2 = y1;
  y1 = y;
  return out;
}

template <typename T>
KV_AVX2 void FilterLanes(LaneState& st, int type, const Lanes<T>& h, T row, T cutoff, T* mix) {
  const int o = h.o;
  SectionLanes<T> k, k2;
  T gain;
  FilterCoefficientLanes(st, type, h, row, cutoff, k, k2, gain);
  switch (type) {
    case 1: {  // 12 dB/octave low-pass
      T y1 = LoadLanes<T>(st.y1[0] + o), y2 = LoadLanes<T>(st.y2[0] + o);
      for (int j = 0; j < 4; ++j) mix[j] = Section(mix[j], k, y1, y2);
      Keep(st.y1[0], y1, h);
      Keep(st.y2[0], y2, h);
      break;
    }
    case 4: {  // 24 dB/octave low-pass: two set-B sections in series
      T y1b = LoadLanes<T>(st.y1[1] + o), y2b = LoadLanes<T>(st.y2[1] + o);
      T y1c = LoadLanes<T>(st.y1[2] + o), y2c = LoadLanes<T>(st.y2[2] + o);
      for (int j = 0; j < 4; ++j) {
        const T u = Section(mix[j], k, y1b, y2b);
        mix[j] = Section(Shl<5>(u), k, y1c, y2c);
      }
      Keep(st.y1[1], y1b, h);
      Keep(st.y2[1], y2b, h);
      Keep(st.y1[2], y1c, h);
      Keep(st.y2[2], y2c, h);
      break;
    }
    case 3: {  // high-pass: the scaled input minus the low-pass
      T y1 = LoadLanes<T>(st.y1[0] + o), y2 = LoadLanes<T>(st.y2[0] + o);
      for (int j = 0; j < 4; ++j) {
        const T low = Section(mix[j], k, y1, y2);
        mix[j] = Sub(Shl<1>(MulHigh(mix[j], gain)), low);
      }
      Keep(st.y1[0], y1, h);
      Keep(st.y2[0], y2, h);
      break;
    }
    case 2: {  // band-pass: low-pass of the input's high part, half the resonance
      T y1a = LoadLanes<T>(st.y1[0] + o), y2a = LoadLanes<T>(st.y2[0] + o);
      T y1b = LoadLanes<T>(st.y1[1] + o), y2b = LoadLanes<T>(st.y2[1] + o);
      for (int j = 0; j < 4; ++j) {
        const T x = mix[j];
        const T u = Section(x, k, y1a, y2a);
        mix[j] = Shl<1>(Section(Sub(Shl<5>(u), x), k, y1b, y2b));
      }
      Keep(st.y1[0], y1a, h);
      Keep(st.y2[0], y2a, h);
      Keep(st.y1[1], y1b, h);
      Keep(st.y2[1], y2b, h);
      break;
    }
    case 5: {  // two resonant peaks, resonance row + 4 semitones apart
      T y1a = LoadLanes<T>(st.y1[0] + o), y2a = LoadLanes<T>(st.y2[0] + o);
      T y1b = LoadLanes<T>(st.y1[1] + o), y2b = LoadLanes<T>(st.y2[1] + o);
      for (int j = 0; j < 4; ++j) {
        const T u = Section(mix[j], k, y1a, y2a);
        mix[j] = Shl<5>(Section(u, k2, y1b, y2b));
      }
      Keep(st.y1[0], y1a, h);
      Keep(st.y2[0], y2a, h);
      Keep(st.y1[1], y1b, h);
      Keep(st.y2[1], y2b, h);
      break;
    }
    default: break;
  }
}

// The LFO of every active lane: a new value where its counter is 0, then the
// held value added to its destination.
template <typename T>
KV_AVX2 void LfoLanes(LaneState& st, const Shape& shape, const Lanes<T>& h, T* pitch, T& width,
                      T& cutoff) {
  const int o = h.o;
  const T renew = And(Equal(LoadLanes<T>(st.lfoCounter + o), Splat<T>(0)), h.active);
  if (!None(renew, renew)) {
    const T phase = LoadLanes<T>(st.lfoPhase + o);
    const T step = LoadLanes<T>(st.lfoStep + o);
    const T depth = LoadLanes<T>(st.lfoDepth + o);
    T value;
    if (shape.lfoWave == 4) {
      // Smoothed random: a new target four times per cycle, approached by 1/32.
      const T next = Add(phase, Shl<2>(step));
      const T carry = LessUnsigned(next, phase);
      const T counter = Sub(LoadLanes<T>(st.lfoRandomCounter + o), carry);
      const T old = LoadLanes<T>(st.lfoRandomState + o);
      const T sum = Add(old, counter);
      const T state = Select(old, MulLow(sum, sum), carry);
      const T smoothed0 = LoadLanes<T>(st.lfoSmoothed + o);
      const T smoothed =
          Sub(smoothed0, MulHigh(Sub(smoothed0, Sar<1>(state)), Splat<T>(kRandomSmoothing)));
      value = MulHigh(Shl<1>(smoothed), depth);
      KeepWhere(st.lfoPhase, next, renew, h);
      KeepWhere(st.lfoRandomCounter, counter, renew, h);
      KeepWhere(st.lfoRandomState, state, renew, h);
      KeepWhere(st.lfoSmoothed, smoothed, renew, h);
    } else {
      const int32_t* table = shape.lfoWave == 1   ? LfoSineTable
                             : shape.lfoWave == 2 ? LfoSawTable
                                                  : LfoSquareTable;
      value = MulHigh(Gather(table, Shr<22>(phase)), depth);
      KeepWhere(st.lfoPhase, Add(phase, step), renew, h);
    }
    KeepWhere(st.lfoValue, value, renew, h);
  }
  const T value = LoadLanes<T>(st.lfoValue + o);
  switch (shape.lfoDest) {
    case 1: width = Add(width, value); break;
    case 2: pitch[0] = ClampLanes(Add(pitch[0], Sar<16>(value)), 0, kPitchMaxIndex); break;
    case 3: pitch[1] = ClampLanes(Add(pitch[1], Sar<16>(value)), 0, kPitchMaxIndex); break;
    case 4: cutoff = ClampLanes(Add(cutoff, Sar<18>(value)), 0, kCutoffMax); break;
    default: break;
  }
}

// True where every sounding oscillator plays a sine or a sawtooth.
inline bool SineOrSawtooth(const Shape& shape) {
  const auto fits = [](int w) { return w == 0 || w == 1 || w == 3; };
  return shape.wave[0] != 0 && fits(shape.wave[0]) && fits(shape.wave[1]) && fits(shape.wave[2]);
}

// The kCount sounding oscillators of a sine-or-sawtooth shape (bit k of
// kSaws: oscillator k plays the sawtooth), their samples computed in step so
// that the table reads of all of them are under way together. A sine is a
// sawtooth without feedback and offset that restarts at 0, wraps at the carry
// out of 2^32 and keeps no history. fm (oscillator 1's phase modulation) and
// reset (its sync restarts) may be null; with `wraps` the result has bit j
// where oscillator 2 wrapped in sample j.
template <int kCount, int kSaws, typename T>
KV_AVX2 T InterleavedLanes(LaneState& st, const OscParams<T>* p, const Lanes<T>& h, const T* fm,
                           const T* reset, bool wraps, T* const* out) {
  const int o = h.o;
  constexpr bool saw[3] = {(kSaws & 1) != 0, (kSaws & 2) != 0, (kSaws & 4) != 0};
  T phase[kCount], hist[kCount][4];
  for (int k = 0; k < kCount; ++k) {
    phase[k] = LoadLanes<T>(st.osc[k].phase + o);
    if (saw[k]) {
      for (int j = 0; j < 4; ++j) hist[k][j] = LoadLanes<T>(st.osc[k].history[j] + o);
    }
  }
  const T quarter = Splat<T>(static_cast<int32_t>(kPhaseQuarter));
  T wrapped = Splat<T>(0);
  for (int j = 0; j < 4; ++j) {
    for (int k = 0; k < kCount; ++k) {
      if (k == 0 && reset != nullptr) {
        if (saw[0]) {
          phase[0] = Select(phase[0], quarter, reset[j]);
          hist[0][(j + 3) & 3] = Select(hist[0][(j + 3) & 3], quarter, reset[j]);
          hist[0][(j + 2) & 3] = Select(hist[0][(j + 2) & 3], quarter, reset[j]);
        } else {
          phase[0] = AndNot(reset[j], phase[0]);
        }
      }
      const T s = Gather(SineTable, WaveIndex(phase[k]));
      const T base = k == 0 && fm != nullptr ? Add(p[k].inc, fm[j]) : p[k].inc;
      T step = base;
      if (saw[k]) {
        const T older = hist[k][(j + 2) & 3];
        hist[k][j] = s;
        out[k][j] = Add(s, p[k].offset);
        step = Add(base, Shl<1>(MulHigh(Sub(s, older), p[k].feedback)));
      } else {
        out[k][j] = s;
      }
      const T next = Add(phase[k], step);
      if (k == 1 && wraps) {
        const T passed =
            saw[k] ? PassedHalfCycle(phase[k], step, next) : LessUnsigned(next, phase[k]);
        wrapped = Or(wrapped, And(passed, Splat<T>(1 << j)));
      }
      phase[k] = next;
    }
  }
  for (int k = 0; k < kCount; ++k) {
    Keep(st.osc[k].phase, phase[k], h);
    for (int j = 0; j < 4; ++j) {
      if (saw[k]) Keep(st.osc[k].history[j], hist[k][j], h);
      Keep(st.osc[k].out[j], out[k][j], h);
    }
  }
  return wrapped;
}

// InterleavedLanes for the shape's number of oscillators and their waveforms.
template <typename T>
KV_AVX2 T InterleavedLanes(const Shape& shape, LaneState& st, const OscParams<T>* p,
                           const Lanes<T>& h, const T* fm, const T* reset, bool wraps,
                           T* const* out) {
  const int saws = (shape.wave[0] == 3 ? 1 : 0) | (shape.wave[1] == 3 ? 2 : 0) |
                   (shape.wave[2] == 3 ? 4 : 0);
  const int count = shape.wave[1] == 0 ? 1 : (shape.wave[2] == 0 ? 2 : 3);
  switch (count * 8 + saws) {
#define KV_INTERLEAVED(n, m) \
  case n * 8 + m: return InterleavedLanes<n, m>(st, p, h, fm, reset, wraps, out);
    KV_INTERLEAVED(1, 0) KV_INTERLEAVED(1, 1)
    KV_INTERLEAVED(2, 0) KV_INTERLEAVED(2, 1) KV_INTERLEAVED(2, 2) KV_INTERLEAVED(2, 3)
    KV_INTERLEAVED(3, 0) KV_INTERLEAVED(3, 1) KV_INTERLEAVED(3, 2) KV_INTERLEAVED(3, 3)
    KV_INTERLEAVED(3, 4) KV_INTERLEAVED(3, 5) KV_INTERLEAVED(3, 6) KV_INTERLEAVED(3, 7)
#undef KV_INTERLEAVED
    default: return Splat<T>(0);
  }
}

// One audio block of the lanes of `h`, all of shape `shape`: result[j] gets
// sample j of each active lane's output, 0 in the other lanes.
template <typename T>
KV_AVX2 void BlockLanes(LaneState& st, const Shape& shape, const Lanes<T>& h, T* result) {
  const int o = h.o;
  const T zero = Splat<T>(0);

  // Steal fade.
  const T fading = LoadLanes<T>(st.fading + o);
  T fade = LoadLanes<T>(st.fadeGain + o);
  fade = Select(Max(Sub(fade, LoadLanes<T>(st.fadeStep + o)), zero), fade, Equal(fading, zero));
  Keep(st.fadeGain, fade, h);

  // Modulation envelope and its destination; the block's effective values.
  T pitch[3] = {LoadLanes<T>(st.pitchIndex[0] + o), LoadLanes<T>(st.pitchIndex[1] + o),
                LoadLanes<T>(st.pitchIndex[2] + o)};
  T volume2 = LoadLanes<T>(st.volume2 + o);
  T fmAmount = LoadLanes<T>(st.fmAmount + o);
  const T pulseWidth = LoadLanes<T>(st.pulseWidth + o);
  T width = pulseWidth;
  T cutoff = LoadLanes<T>(st.baseCutoff + o);
  if (shape.modDest != 0) {
    const T e = EnvelopeLanes(st.env[kModEnvelope], h, RiseShapeTable[0], FallShape);
    switch (shape.modDest) {
      case 1: fmAmount = MinUnsigned(Add(fmAmount, Shr<1>(e)), Splat<T>(INT32_MAX)); break;
      case 2: width = Add(width, Shr<1>(e)); break;
      case 3: pitch[0] = Min(Add(pitch[0], Shr<17>(e)), Splat<T>(kPitchMaxIndex)); break;
      case 4: pitch[1] = Min(Add(pitch[1], Shr<17>(e)), Splat<T>(kPitchMaxIndex)); break;
      case 5: volume2 = Shr<1>(Gather(AttackShapeTable[kShapeRows - 1], Shr<21>(e))); break;
      case 6: cutoff = Min(Add(cutoff, Shr<19>(e)), Splat<T>(kCutoffMax)); break;
      default: break;
    }
  }
  if (shape.lfoWave != 0) LfoLanes(st, shape, h, pitch, width, cutoff);
  for (int k = 0; k < 3; ++k) Keep(st.effectivePitch[k], pitch[k], h);
  Keep(st.effectiveVolume2, volume2, h);
  Keep(st.effectiveFm, fmAmount, h);
  Keep(st.effectivePulseWidth, width, h);

  // Amplifier envelope; a voice whose amplifier reaches 0 fades out.
  const T amp = Shr<1>(EnvelopeLanes(st.env[kAmpEnvelope], h, AttackShapeTable[0], DecayShape));
  const T previousAmp = LoadLanes<T>(st.ampPreviousOut + o);
  Keep(st.ampOut, amp, h);
  Keep(st.ampPreviousOut, amp, h);
  Keep(st.fading, Sub(fading, Equal(amp, zero)), h);

  // Oscillator 1, modulated by oscillator 2's output of the previous block.
  const T pitch1 = ClampLanes(pitch[0], 0, kPitchMaxIndex);
  const OscParams<T> p1 = OscillatorParams(st, 0, shape.wave[0], pitch1, width, h);
  const bool fm = !None(fmAmount, h.active);
  T fmSteps[4];
  if (fm) {
    const T scale = Gather(FmScaleTable, pitch1);
    for (int j = 0; j < 4; ++j) {
      fmSteps[j] = MulHigh(Shl<2>(MulHigh(LoadLanes<T>(st.osc[1].out[j] + o), fmAmount)), scale);
    }
  }
  const T syncIn = LoadLanes<T>(st.syncMask + o);
  const bool sync = !None(syncIn, h.active);
  T reset[4];
  if (sync) {
    for (int j = 0; j < 4; ++j) reset[j] = Equal(And(syncIn, Splat<T>(1 << j)), Splat<T>(1 << j));
  }
  T o1[4], o2[4], o3[4];
  const int w1 = shape.wave[0];
  T syncOut = zero;
  const T square = Splat<T>(static_cast<int32_t>(kSquareWidth));
  const T* none = nullptr;
  const T master = AndNot(Equal(LoadLanes<T>(st.syncFlag + o), zero), h.active);
  if (SineOrSawtooth(shape)) {
    // Sines and sawtooths run in step, sample by sample (eight lanes at a time).
    OscParams<T> p[3] = {p1, p1, p1};
    if (shape.wave[1] != 0) {
      p[1] = OscillatorParams(st, 1, shape.wave[1], ClampLanes(pitch[1], 0, kPitchMaxIndex),
                              square, h);
    }
    if (shape.wave[2] != 0) {
      p[2] = OscillatorParams(st, 2, shape.wave[2], ClampLanes(pitch[2], 0, kPitchMaxIndex),
                              square, h);
    }
    const bool wraps = shape.wave[1] != 0 && !None(master, master);
    T* const outs[3] = {o1, o2, o3};
    const T mask = InterleavedLanes(shape, st, p, h, fm ? fmSteps : nullptr,
                                    sync ? reset : nullptr, wraps, outs);
    if (wraps) syncOut = And(mask, master);
    Keep(st.pulseWidth, Add(pulseWidth, LoadLanes<T>(st.pulseWidthStep + o)), h);
  } else {
  if (fm) {
    if (sync) {
      WaveLanes<true, true, false>(w1, st.osc[0], p1, h, fmSteps, reset, o1);
    } else {
      WaveLanes<true, false, false>(w1, st.osc[0], p1, h, fmSteps, reset, o1);
    }
  } else if (sync) {
    WaveLanes<false, true, false>(w1, st.osc[0], p1, h, fmSteps, reset, o1);
  } else {
    WaveLanes<false, false, false>(w1, st.osc[0], p1, h, fmSteps, reset, o1);
  }
  Keep(st.pulseWidth, Add(pulseWidth, LoadLanes<T>(st.pulseWidthStep + o)), h);

  // Oscillator 2, the sync master, and oscillator 3.
  if (shape.wave[1] != 0) {
    const OscParams<T> p2 =
        OscillatorParams(st, 1, shape.wave[1], ClampLanes(pitch[1], 0, kPitchMaxIndex), square, h);
    if (!None(master, master)) {
      syncOut = And(WaveLanes<false, false, true>(shape.wave[1], st.osc[1], p2, h, none, none, o2),
                    master);
    } else {
      WaveLanes<false, false, false>(shape.wave[1], st.osc[1], p2, h, none, none, o2);
    }
    if (shape.wave[2] != 0) {
      const OscParams<T> p3 = OscillatorParams(st, 2, shape.wave[2],
                                               ClampLanes(pitch[2], 0, kPitchMaxIndex), square, h);
      WaveLanes<false, false, false>(shape.wave[2], st.osc[2], p3, h, none, none, o3);
    }
  }
  }
  // Oscillator 2 off silences oscillator 3 with it.
  if (shape.wave[1] == 0) {
    SilenceLanes(st.osc[1], h, o2);
    SilenceLanes(st.osc[2], h, o3);
  } else if (shape.wave[2] == 0) {
    SilenceLanes(st.osc[2], h, o3);
  }
  Keep(st.syncMask, syncOut, h);

  if (shape.ring != 0) {
    for (int j = 0; j < 4; ++j) {
      o1[j] = Bits<30>(Mul(o1[j], o2[j]));
      Keep(st.osc[0].out[j], o1[j], h);
    }
  }

  // The mix with the amplifier ramp g_j = A + j * d.
  T mix[4];
  T g = amp;
  const T d = Sar<2>(Sub(amp, previousAmp));
  if (shape.mixMode == 1) {
    for (int j = 0; j < 4; ++j, g = Add(g, d)) mix[j] = MulHigh(o1[j], g);
  } else if (shape.mixMode == 2) {
    for (int j = 0; j < 4; ++j, g = Add(g, d)) {
      const T x = Add(Sar<1>(o1[j]), MulHigh(o2[j], volume2));
      mix[j] = Bits<31>(Mul(x, g));
    }
  } else {
    // Three oscillators: the sum is scaled by 0.625 (1/2 + 1/8).
    const T v2 = Shr<1>(volume2);
    const T v3 = Shr<1>(LoadLanes<T>(st.volume3 + o));
    for (int j = 0; j < 4; ++j, g = Add(g, d)) {
      const T x = Add(Add(Sar<2>(o1[j]), MulHigh(o2[j], v2)), MulHigh(o3[j], v3));
      const auto p = Mul(x, g);
      mix[j] = Add(Bits<31>(p), Sar<1>(High(p)));
    }
  }

  if (shape.filter != 0) {
    cutoff = FilterCutoffLanes(st.env[kFilterEnvelope], h, cutoff);
    FilterLanes(st, shape.filter, h, LoadLanes<T>(st.resonanceRow + o), cutoff, mix);
  }
  Keep(st.cutoff, cutoff, h);
  for (int j = 0; j < 4; ++j) Keep(st.mix[j], mix[j], h);

  // Output stage: the fade ramp, and the distortion's pre-gain and clipper.
  const T previousFade = LoadLanes<T>(st.previousFadeGain + o);
  Keep(st.previousFadeGain, fade, h);
  const T slope = Sub(previousFade, fade);
  const bool filtered = shape.filter != 0;
  if (shape.output == 0) {
    // The unfiltered path is attenuated by 1/32 to match the filter's gain.
    T ramp = filtered ? fade : Sar<5>(fade);
    const T step = filtered ? Sar<2>(slope) : Sar<7>(slope);
    for (int j = 0; j < 4; ++j, ramp = Sub(ramp, step)) {
      result[j] = And(MulHigh(mix[j], ramp), h.active);
    }
  } else {
    const T e = LoadLanes<T>(st.distortion + o);
    const T unity = Splat<T>(kUnityGain29);
    const T gain = Select(unity, Add(unity, Shl<7>(Sub(e, Splat<T>(kDistortionKnee)))),
                          Greater(e, Splat<T>(kDistortionKnee - 1)));
    const T limit = Sub(Splat<T>(kClipLimit), Sar<1>(e));
    const T low = Sub(zero, limit);
    // Unfiltered, the signal enters the clipper 1/16 down.
    T ramp = filtered ? fade : Sar<1>(fade);
    const T step = filtered ? Sar<2>(slope) : Sar<3>(slope);
    for (int j = 0; j < 4; ++j, ramp = Sub(ramp, step)) {
      const T x = filtered ? Bits<29>(Mul(MulHigh(mix[j], ramp), gain))
                           : MulHigh(MulHigh(mix[j], ramp), gain);
      result[j] = And(Min(Max(x, low), limit), h.active);
    }
  }
}

KV_AVX2 V LaneMask(uint32_t bits) {
  const V lane = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int32_t>(bits)), lane),
                            lane);
}

template <typename T>
KV_AVX2 Lanes<T> MakeLanes(int o, T active, bool full) {
  return {o, active, full};
}

// Adds the four samples summed over the lanes into out[0..3].
KV_AVX2 void AddAcrossLanes(const V* sum, int32_t* out) {
  const V pairs = _mm256_hadd_epi32(_mm256_hadd_epi32(sum[0], sum[1]),
                                    _mm256_hadd_epi32(sum[2], sum[3]));
  const __m128i total =
      _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
  __m128i* target = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(target, _mm_add_epi32(_mm_loadu_si128(target), total));
}

// One audio block of the lanes in `lanes` (bit v for voice v), all of shape
// `shape`; their output is added into out[0..3]. The lanes run eight at a
// time, their oscillators in step where they are sines and sawtooths.
__attribute__((target("avx2"), noinline)) void RunLanes(LaneState& st, const Shape& shape,
                                                         uint32_t lanes, int32_t* out) {
  V sum[4] = {Splat<V>(0), Splat<V>(0), Splat<V>(0), Splat<V>(0)};
  for (int half = 0; half < kLanes / 8; ++half) {
    const uint32_t bits = (lanes >> (8 * half)) & 0xFFu;
    if (bits == 0) continue;
    const auto h = MakeLanes(8 * half, LaneMask(bits), bits == 0xFFu);
    V result[4];
    BlockLanes(st, shape, h, result);
    for (int j = 0; j < 4; ++j) sum[j] = Add(sum[j], result[j]);
  }
  AddAcrossLanes(sum, out);
}

// The block counters of the lanes in `lanes` before their block: bits of the
// lanes whose control block falls on the block's first sample (`before`) or on
// one of the other three (`after`). Then the counters move on by one block.
struct LaneCountersResult {
  uint32_t before, after;
};
__attribute__((target("avx2"), noinline)) LaneCountersResult LaneCounters(LaneState& st,
                                                                          uint32_t lanes) {
  const V2 mask{LaneMask(lanes & 0xFFu), LaneMask((lanes >> 8) & 0xFFu)};
  const V2 control = LoadLanes<V2>(st.controlCounter);
  const V2 first = And(Add(control, Splat<V2>(1)), Splat<V2>(63));
  LaneCountersResult r;
  r.before = LaneBits(Equal(first, Splat<V2>(0))) & lanes;
  r.after = LaneBits(Greater(first, Splat<V2>(64 - kAudioBlock))) & lanes;
  StoreLanes(st.controlCounter,
             Select(control, And(Add(control, Splat<V2>(kAudioBlock)), Splat<V2>(63)), mask));
  const V2 lfo = LoadLanes<V2>(st.lfoCounter);
  StoreLanes(st.lfoCounter, Select(lfo, And(Add(lfo, Splat<V2>(1)), Splat<V2>(3)), mask));
  return r;
}

// Bits of the lanes in `lanes` whose voice fell silent.
__attribute__((target("avx2"), noinline)) uint32_t SilentLanes(const LaneState& st,
                                                                uint32_t lanes) {
  return LaneBits(Equal(LoadLanes<V2>(st.fadeGain), Splat<V2>(0))) & lanes;
}

#undef KV_AVX2

// ---------------------------------------------------------------------------
// The walk of all voices together.

struct LaneRender {
  SynthEngine& synth;
  uint8_t (*working)[kPatchSize];
  LaneState& st;
  Shape shapes[kMaxVoices];
  bool inLane[kMaxVoices];
  uint32_t laneMask;     // the voices in their lanes
  bool groupsDirty;      // lanes or shapes changed since the groups were formed
  int groupCount;
  uint32_t groups[kMaxVoices];  // lanes of one shape each
  uint32_t silent;       // lanes whose voice fell silent in the last block
  uint32_t exited;       // voices a control block sent out of their lanes
};

// Puts a voice into its lane; false (it stays out) where its blocks do not fit.
bool Enter(LaneRender& r, int v) {
  if (r.inLane[v]) return true;
  if (!ShapeOf(r.synth.voices[v], r.shapes[v])) return false;
  LoadLane(r.st, r.synth.voices[v], v);
  r.inLane[v] = true;
  r.laneMask |= 1u << v;
  r.groupsDirty = true;
  return true;
}

void Leave(LaneRender& r, int v) {
  if (r.inLane[v]) {
    StoreLane(r.st, r.synth.voices[v], v);
    r.inLane[v] = false;
    r.laneMask &= ~(1u << v);
    r.groupsDirty = true;
  }
}

int32_t FadeGain(const LaneRender& r, int v) {
  return r.inLane[v] ? r.st.fadeGain[v] : r.synth.voices[v].fadeGain;
}

// The control block of a voice, in its lane or not. It reads of the lane's
// state only the pulse width, and what it sets the lane takes back: the
// smoothed settings, the automatic key-off's gates and rates, a cleared
// filter state, and the shape, which may send the voice out of its lane.
void LaneControlBlock(LaneRender& r, int v) {
  Voice& voice = r.synth.voices[v];
  if (!r.inLane[v]) {
    ControlBlock(voice, r.working[v]);
    return;
  }
  LaneState& st = r.st;
  OscillatorSettings& s = voice.oscSettings;
  s.pulseWidth = st.pulseWidth[v];
  const int32_t filterType = voice.filter.previousType;
  ControlBlock(voice, r.working[v]);
  for (int k = 0; k < 3; ++k) st.pitchIndex[k][v] = s.pitchIndex[k];
  st.volume2[v] = s.volume2;
  st.volume3[v] = s.volume3;
  st.fmAmount[v] = s.fmAmount;
  st.pulseWidth[v] = s.pulseWidth;
  st.pulseWidthStep[v] = s.pulseWidthStep;
  st.syncFlag[v] = s.syncFlag;
  st.distortion[v] = voice.distortion;
  st.baseCutoff[v] = voice.filter.baseCutoff;
  st.resonanceRow[v] = voice.filter.resonanceRow;
  st.lfoStep[v] = voice.lfo.step;
  st.lfoDepth[v] = voice.lfo.depth;
  const Envelope* envs[3] = {&voice.ampEnv, &voice.filterEnv, &voice.modEnv};
  for (int k = 0; k < 3; ++k) {
    st.env[k].gate[v] = envs[k]->gate;
    st.env[k].decayRate[v] = envs[k]->decayRate;
  }
  if (voice.filter.previousType != filterType) {
    for (int k = 0; k < 3; ++k) st.y1[k][v] = st.y2[k][v] = 0;
  }
  Shape shape;
  if (!ShapeOf(voice, shape)) {
    // Back to the Voice for good, with what the control block set.
    Leave(r, v);
    r.exited |= 1u << v;
    return;
  }
  for (int k = 0; k < 3; ++k) {
    if (shape.wave[k] != r.shapes[v].wave[k]) st.paramPitch[k][v] = -1;
  }
  if (shape.filter != r.shapes[v].filter) st.filterKey[v] = -1;
  if (!SameShape(shape, r.shapes[v])) {
    r.shapes[v] = shape;
    r.groupsDirty = true;
  }
}

// Forms the groups of lanes of one shape.
void FormGroups(LaneRender& r) {
  r.groupCount = 0;
  for (uint32_t rest = r.laneMask; rest != 0;) {
    const Shape& shape = r.shapes[__builtin_ctz(rest)];
    uint32_t group = 0;
    for (uint32_t left = rest; left != 0; left &= left - 1) {
      const int v = __builtin_ctz(left);
      if (SameShape(r.shapes[v], shape)) group |= 1u << v;
    }
    r.groups[r.groupCount++] = group;
    rest &= ~group;
  }
  r.groupsDirty = false;
}

// The audio block at p of the voices in their lanes, each sounding with no
// event and no pending note in p..p+3: what RenderBlocks does for one block.
// The control block runs before the audio block on its first sample, after
// it on the other three.
void LaneBlock(LaneRender& r, uint32_t p) {
  int32_t* out = r.synth.mixBuffer + p;
  const LaneCountersResult c = LaneCounters(r.st, r.laneMask);
  const uint32_t blockLanes = r.laneMask;
  for (uint32_t rest = c.before; rest != 0; rest &= rest - 1) {
    const int v = __builtin_ctz(rest);
    LaneControlBlock(r, v);
    // Out of its lane (noise): the block on the Voice, counters already moved.
    if (!r.inLane[v]) AudioBlock(r.synth.voices[v], out);
  }
  if (r.groupsDirty) FormGroups(r);
  for (int g = 0; g < r.groupCount; ++g) {
    const uint32_t group = r.groups[g];
    RunLanes(r.st, r.shapes[__builtin_ctz(group)], group, out);
  }
  r.silent = SilentLanes(r.st, r.laneMask);
  for (uint32_t rest = c.after & blockLanes & ~r.silent; rest != 0; rest &= rest - 1) {
    const int v = __builtin_ctz(rest);
    if (FadeGain(r, v) != 0) LaneControlBlock(r, v);
  }
}

}  // namespace

bool VoiceLanesAvailable() { return kHasAvx2; }

bool RenderVoicesInLanes(SynthEngine& synth, int voices, uint32_t count) {
  if (!kHasAvx2 || voices < 2 || voices > kMaxVoices) return false;
  // Lanes pay from two sounding voices on (a quick count before any scan).
  int sounding = 0;
  for (int v = 0; v < voices; ++v) {
    const Voice& voice = synth.voices[v];
    sounding += voice.fadeGain != 0 || voice.countdown != 0 ? 1 : 0;
  }
  if (sounding < 2) return false;
  const uint32_t slotEnd = std::min<uint32_t>(count, kSlotCount);
  // Audio blocks fall on the same samples for all voices.
  const int32_t audioPhase = synth.voices[0].audioCounter;
  int busy[kMaxVoices];
  uint32_t nextEvent[kMaxVoices];  // next event position of each busy voice, or slotEnd
  int busyCount = 0;
  for (int v = 0; v < voices; ++v) {
    const Voice& voice = synth.voices[v];
    if (voice.audioCounter != audioPhase) return false;
    const uint32_t next = NextEvent(voice.slots.type, 0, slotEnd);
    if (voice.fadeGain == 0 && voice.countdown == 0 && next >= slotEnd) continue;  // idle
    nextEvent[busyCount] = next;
    busy[busyCount++] = v;
  }
  if (busyCount < 2) return false;  // one voice gains nothing from lanes

  // Working copies for the voices with work, and for the last voice, whose
  // copy the commit writes back.
  uint8_t working[kMaxVoices][kPatchSize];
  for (int b = 0; b < busyCount; ++b) synth.patch.LoadAll(working[busy[b]]);
  if (busy[busyCount - 1] != voices - 1) synth.patch.LoadAll(working[voices - 1]);
  LaneState& st = synth.lanes;
  LaneRender r{synth, working, st, {}, {}, 0, true, 0, {}, 0, 0};

  // Voices with nothing to do in this call only move their counters.
  for (int v = 0, b = 0; v < voices; ++v) {
    if (b < busyCount && busy[b] == v) {
      ++b;
    } else {
      SkipSamples(synth.voices[v], count);
    }
  }

  // Up to the first audio block boundary, each voice alone.
  uint32_t p = std::min<uint32_t>((3u - static_cast<uint32_t>(audioPhase)) & 3u, count);
  uint32_t earliest = slotEnd;  // the first of the busy voices' next events
  for (int b = 0; b < busyCount; ++b) {
    const int v = busy[b];
    WalkVoice(synth, synth.voices[v], working[v], 0, p);
    if (nextEvent[b] < p) nextEvent[b] = NextEvent(synth.voices[v].slots.type, p, slotEnd);
    earliest = std::min(earliest, nextEvent[b]);
  }

  // A voice out of its lane (silent, or playing noise) goes ahead on its own
  // up to the block of its next event; walkedTo is where it has got to, and
  // `resume` the first such position.
  const uint32_t firstBlock = p;
  uint32_t walkedTo[kMaxVoices];  // by voice
  for (int v = 0; v < kMaxVoices; ++v) walkedTo[v] = p;
  uint32_t resume = p;
  // The start of the block holding `position`, at least `from`, at most count.
  const auto blockOf = [&](uint32_t position, uint32_t from) {
    if (position >= slotEnd) return count;
    const uint32_t start = firstBlock + (position - firstBlock) / kAudioBlock * kAudioBlock;
    return std::max(start, from);
  };

  for (; p + kAudioBlock <= count; p += kAudioBlock) {
    const uint32_t end = p + kAudioBlock;
    if (earliest < end || r.silent != 0 || resume <= p) {
      // Some voice takes this block alone, enters or leaves its lane.
      earliest = slotEnd;
      resume = count;
      for (int b = 0; b < busyCount; ++b) {
        const int v = busy[b];
        Voice& voice = synth.voices[v];
        if (walkedTo[v] > p) {
          // Gone ahead on its own.
        } else if (nextEvent[b] >= end && voice.countdown == 0) {
          if (FadeGain(r, v) != 0) {
            if (Enter(r, v)) {
              earliest = std::min(earliest, nextEvent[b]);
              continue;
            }
            // Noise: on its own up to the block of its next event.
            walkedTo[v] = blockOf(nextEvent[b], end);
            WalkVoice(synth, voice, working[v], p, walkedTo[v]);
          } else {
            Leave(r, v);
            if (nextEvent[b] >= slotEnd) {
              // Silent for the rest of the call: only its counters move.
              SkipSamples(voice, count - p);
              busy[b] = busy[busyCount - 1];
              nextEvent[b] = nextEvent[busyCount - 1];
              --busyCount;
              --b;
              continue;
            }
            walkedTo[v] = blockOf(nextEvent[b], end);
            SkipSamples(voice, walkedTo[v] - p);
          }
        } else {
          Leave(r, v);
          WalkVoice(synth, voice, working[v], p, end);
          walkedTo[v] = end;
          if (nextEvent[b] < end) nextEvent[b] = NextEvent(voice.slots.type, end, slotEnd);
        }
        earliest = std::min(earliest, nextEvent[b]);
        resume = std::min(resume, walkedTo[v]);
      }
      r.silent = 0;
    }
    if (r.laneMask != 0) {
      LaneBlock(r, p);
      ++synth.voicePathCounts.laneBlocks;
      // A voice its control block sent out of its lane has done this block.
      if (r.exited != 0) resume = std::min(resume, end);
      for (; r.exited != 0; r.exited &= r.exited - 1) walkedTo[__builtin_ctz(r.exited)] = end;
    }
  }

  for (int b = 0; b < busyCount; ++b) {
    const int v = busy[b];
    Leave(r, v);
    WalkVoice(synth, synth.voices[v], working[v], std::max(p, walkedTo[v]), count);
  }
  // The last voice's copy is the one the commit writes back.
  std::memcpy(synth.working, working[voices - 1], kPatchSize);
  return true;
}

#else  // no lanes on this processor family

bool VoiceLanesAvailable() { return false; }
bool RenderVoicesInLanes(SynthEngine&, int, uint32_t) { return false; }

#endif

}  // namespace kv
