// The sound kernels of the voice render, written once over a lane type (see
// engine/lanes.h): steal fade, the three envelopes and the modulation
// routing, the LFO, the filter cutoff, the table lookups by pitch and cutoff,
// then the samples (oscillators with frequency modulation, sync and ring
// modulation, the mix, the filter and the output stage). One instance takes
// one voice (Lane1, the reference), the others eight or four voices of one
// Shape side by side; each lane computes exactly what the one-voice instance
// computes for its voice, bit for bit.
//
// Included by each translation unit that instantiates the kernels, with
// KV_KERNELS naming a namespace of its own, so that instances compiled for
// different processors never meet at link time.
//
// Render path: no allocation, no locks, no I/O.
#ifndef KV_KERNELS
#error "define KV_KERNELS to the namespace of this instance"
#endif

#include <bit>
#include <cstdint>

#include "engine/constants.h"
#include "engine/envelope.h"
#include "engine/filter.h"
#include "engine/lanes.h"
#include "engine/modulation.h"
#include "engine/oscillator.h"
#include "engine/tables.h"
#include "engine/voice_sound.h"

namespace kv {
namespace KV_KERNELS {

using namespace ::kv::lanes;

inline constexpr int32_t kDistortionKnee = 9437184;  // Distortion 36: the pre-gain starts rising
inline constexpr int32_t kUnityGain29 = 536870912;   // 1.0 with 29 fractional bits
inline constexpr int32_t kClipLimit = 13631488;      // clip threshold before the distortion term

// Lanes o.. of the block, `active` a mask of the lanes this block computes,
// `full` when that is all of them.
template <typename T>
struct Lanes {
  int o;
  T active;
  bool full;
};

// The lane type's width and its constants, loads and masks.
template <typename T>
inline constexpr int kWidth = WidthOf(static_cast<const T*>(nullptr));
template <typename T>
KV_LANE T Splat(int32_t x) {
  return SplatAs(static_cast<const T*>(nullptr), x);
}
template <typename T>
KV_LANE T LoadLanes(const int32_t* p) {
  return LoadAs(static_cast<const T*>(nullptr), p);
}
template <typename T>
KV_LANE T LoadLanes(const uint32_t* p) {
  return LoadAs(static_cast<const T*>(nullptr), reinterpret_cast<const int32_t*>(p));
}
template <typename T>
KV_LANE T LaneMask(uint32_t bits) {
  return MaskAs(static_cast<const T*>(nullptr), bits);
}

template <typename T>
KV_LANE T MulHigh(T a, T b) {
  return High(Mul(a, b));
}

template <typename T>
KV_LANE T ClampLanes(T x, int32_t lo, int32_t hi) {
  return Min(Max(x, Splat<T>(lo)), Splat<T>(hi));
}

template <typename T>
KV_LANE T WaveIndex(T phase) {
  return Shr<18>(phase);
}

// All ones where the unsigned a < b.
template <typename T>
KV_LANE T LessUnsigned(T a, T b) {
  const T sign = Splat<T>(INT32_MIN);
  return Greater(Xor(b, sign), Xor(a, sign));
}
// All ones where old + step passed 2^31 (signed overflow of the addition).
template <typename T>
KV_LANE T PassedHalfCycle(T old, T step, T sum) {
  return Sar<31>(And(Xor(old, sum), Xor(step, sum)));
}

// Stores v into the active lanes of p[o..]; the other lanes keep theirs.
template <typename T, typename E>
KV_LANE void Keep(E* p, T v, const Lanes<T> h) {
  int32_t* q = reinterpret_cast<int32_t*>(p) + h.o;
  StoreLanes(q, h.full ? v : Select(LoadLanes<T>(q), v, h.active));
}

// Stores v into the lanes of p[o..] where `mask` is set (a part of the active lanes).
template <typename T, typename E>
KV_LANE void KeepWhere(E* p, T v, T mask, const Lanes<T> h) {
  int32_t* q = reinterpret_cast<int32_t*>(p) + h.o;
  StoreLanes(q, Select(LoadLanes<T>(q), v, mask));
}

// Per-pitch values of one oscillator for the block, by its waveform.
template <typename T>
struct OscParams {
  T inc, feedback, offset, triangleWeight, sineWeight, width;
};


// The per-pitch values of oscillator k by its waveform, from the lane's cache
// where its pitch has not moved since the last block.
template <typename T>
KV_LANE OscParams<T> OscillatorParams(VoiceSound& st, int k, int wave, T pitch, T width,
                                      const Lanes<T> h) {
  OscillatorState& os = st.osc[k];
  const T zero = Splat<T>(0);
  if constexpr (kWidth<T> == 1) {
    // One lane: the table reads cost no more than the cache's.
    const int q = ValueOf(pitch);
    OscParams<T> p{T{static_cast<int32_t>(IncrementTable[q])}, zero, zero, zero, zero, width};
    switch (wave) {
      case 2: p.triangleWeight = T{TriangleBlendTable[q]}; p.sineWeight = T{SineBlendTable[q]}; break;
      case 3: p.feedback = T{SawFeedbackTable[q]}; p.offset = T{SawOffsetTable[q]}; break;
      case 4: p.feedback = T{PulseFeedbackTable[q]}; break;
      default: break;
    }
    return p;
  }
  int32_t* cached = os.cachedPitch + h.o;
  const T stale = AndNot(Equal(pitch, LoadLanes<T>(cached)), h.active);
  if (!None(stale, stale)) {
    alignas(32) int32_t at[kWidth<T>];
    StoreLanes(at, pitch);
    for (uint32_t bits = LaneBits(stale); bits != 0; bits &= bits - 1) {
      const int i = std::countr_zero(bits);
      const int q = at[i];
      const int l = h.o + i;
      os.increment[l] = IncrementTable[q];
      switch (wave) {
        case 2:
          os.triangleWeight[l] = TriangleBlendTable[q];
          os.sineWeight[l] = SineBlendTable[q];
          break;
        case 3:
          os.feedback[l] = SawFeedbackTable[q];
          os.offset[l] = SawOffsetTable[q];
          break;
        case 4: os.feedback[l] = PulseFeedbackTable[q]; break;
        default: break;
      }
      cached[i] = q;
    }
  }
  const int o = h.o;
  OscParams<T> p{LoadLanes<T>(os.increment + o), zero, zero, zero, zero, width};
  switch (wave) {
    case 2:
      p.triangleWeight = LoadLanes<T>(os.triangleWeight + o);
      p.sineWeight = LoadLanes<T>(os.sineWeight + o);
      break;
    case 3:
      p.feedback = LoadLanes<T>(os.feedback + o);
      p.offset = LoadLanes<T>(os.offset + o);
      break;
    case 4: p.feedback = LoadLanes<T>(os.feedback + o); break;
    default: break;
  }
  return p;
}

// The four waveforms. kFm adds fm[j] to the phase step, kSync restarts before
// the samples whose reset[j] is set, kWraps returns bit j where the phase
// passed its cycle (oscillator 2 as the sync master). out[j] gets the samples.

template <bool kFm, bool kSync, bool kWraps, typename T>
KV_LANE T SineLanes(OscillatorState& os, const OscParams<T> b, const Lanes<T> h, const T* fm,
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
  return wraps;
}

template <bool kFm, bool kSync, bool kWraps, typename T>
KV_LANE T TriangleLanes(OscillatorState& os, const OscParams<T> b, const Lanes<T> h, const T* fm,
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
  return wraps;
}

template <bool kFm, bool kSync, bool kWraps, typename T>
KV_LANE T SawtoothLanes(OscillatorState& os, const OscParams<T> b, const Lanes<T> h, const T* fm,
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
  }
  return wraps;
}

template <bool kFm, bool kSync, bool kWraps, typename T>
KV_LANE T PulseLanes(OscillatorState& os, const OscParams<T> b, const Lanes<T> h, const T* fm,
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
  }
  return wraps;
}

// Sample-and-hold noise at twice the oscillator frequency in lane l: a new
// value each time the 31-bit accumulator passes 2^31. Each draw also counts as
// a sync event (bit j of the result), so a noise master resets the slave at
// irregular instants.
inline uint32_t NoiseLane(OscillatorState& os, int l, uint32_t step) {
  constexpr int32_t kNoiseBias = 1073741824;
  uint32_t phase = os.noisePhase[l];
  uint32_t n = os.noiseCounter[l];
  uint32_t r = os.noiseSeed[l];
  int32_t value = os.noiseValue[l];
  uint32_t draws = 0;
  for (int j = 0; j < 4; ++j) {
    const uint32_t next = phase + step;
    if (((phase ^ next) & (step ^ next)) >> 31) {
      phase = next & 0x7FFFFFFFu;
      n += 1;
      r = (r + n) * (r + n);
      value = static_cast<int32_t>(r & 0x7FFFFFFFu) - kNoiseBias;
      draws |= 1u << j;
    } else {
      phase = next;
    }
    os.out[j][l] = value;
  }
  os.noisePhase[l] = phase;
  os.noiseCounter[l] = n;
  os.noiseSeed[l] = r;
  os.noiseValue[l] = value;
  return draws;
}

// Noise in every active lane, one lane after the other (its chain of draws
// does not vectorize), with the phase step `step`.
template <typename T>
KV_LANE T NoiseLanes(OscillatorState& os, T step, const Lanes<T> h, T* out) {
  alignas(32) int32_t steps[kWidth<T>];
  alignas(32) int32_t draws[kWidth<T>] = {};
  StoreLanes(steps, step);
  for (uint32_t bits = LaneBits(h.active); bits != 0; bits &= bits - 1) {
    const int i = std::countr_zero(bits);
    draws[i] = static_cast<int32_t>(NoiseLane(os, h.o + i, static_cast<uint32_t>(steps[i])));
  }
  for (int j = 0; j < 4; ++j) out[j] = LoadLanes<T>(os.out[j] + h.o);
  return LoadLanes<T>(draws);
}

// One oscillator of waveform `wave` (anything outside 2..5 plays the sine);
// noiseFm is the noise waveform's per-block phase modulation.
template <bool kFm, bool kSync, bool kWraps, typename T>
KV_LANE T WaveLanes(int wave, OscillatorState& os, const OscParams<T> b, const Lanes<T> h,
                    const T* fm, const T* reset, T noiseFm, T* out) {
  switch (wave) {
    case 2: return TriangleLanes<kFm, kSync, kWraps>(os, b, h, fm, reset, out);
    case 3: return SawtoothLanes<kFm, kSync, kWraps>(os, b, h, fm, reset, out);
    case 4: return PulseLanes<kFm, kSync, kWraps>(os, b, h, fm, reset, out);
    case 5: return NoiseLanes(os, Add(b.inc, noiseFm), h, out);
    default: return SineLanes<kFm, kSync, kWraps>(os, b, h, fm, reset, out);
  }
}

template <typename T>
KV_LANE void SilenceLanes(T* out) {
  for (int j = 0; j < 4; ++j) out[j] = Splat<T>(0);
}

// One audio block of one envelope in every active lane: attack, decay (each
// passing on to the next stage when its phase ends), then sustain or release.
// Returns the block's output, a fraction of 2^32; 0 for level 0 or an ended
// release.
template <typename T>
KV_LANE T EnvelopeLanes(EnvelopeState& e, const Lanes<T> h, const uint32_t* rise,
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
  if (!changed) return out;
  out = Select(out, decayValue, inDecay);
  return Select(out, attackValue, inAttack);
}

// The filter envelope added to the block's cutoff c0 by its stage; c0 stays
// where the envelope's level is 0. The result is limited to 0..8191.
template <typename T>
KV_LANE T FilterCutoffLanes(EnvelopeState& e, const Lanes<T> h, T c0) {
  const int o = h.o;
  const T zero = Splat<T>(0);
  const T live = AndNot(Equal(LoadLanes<T>(e.level + o), zero), h.active);
  if (None(live, live)) return ClampLanes(c0, 0, kCutoffEntries - 1);
  const T out = EnvelopeLanes(e, h, RiseShapeTable[0], FallShape);
  const T stage = LoadLanes<T>(e.stage + o);
  const T sum = Add(c0, Shr<19>(out));
  // Sustain and release; the attack and the decay only where a lane is in them.
  T cutoff = Min(sum, Splat<T>(kCutoffMax));
  const T attack = And(live, Equal(stage, Splat<T>(kStageAttack)));
  if (!None(attack, attack)) {
    const T top = Greater(sum, Splat<T>(kCutoffMax - 1));
    cutoff = Select(cutoff, Select(sum, Splat<T>(kAttackCutoffLimit), top), attack);
  }
  const T decay = And(live, Equal(stage, Splat<T>(kStageDecay)));
  if (!None(decay, decay)) {
    // (c0 << 19) + current saturating at 2^32 - 1; a negative c0 saturates.
    const T base = Shl<19>(Min(c0, Splat<T>(kCutoffMax)));
    const T total = Add(base, LoadLanes<T>(e.current + o));
    const T saturated = Or(LessUnsigned(total, base), Greater(zero, c0));
    cutoff = Select(cutoff, Shr<19>(Or(total, saturated)), decay);
  }
  return ClampLanes(Select(c0, cutoff, live), 0, kCutoffEntries - 1);
}

template <typename T>
struct SectionLanes {
  T b0, c1, c2;
};

// The coefficients of a block's filter: its first and second section and the
// high-pass gain.
template <typename T>
struct FilterBlockLanes {
  SectionLanes<T> first, second;
  T gain;
};

// The filter coefficients of the block, from the lane's cache where the
// resonance row and the cutoff have not moved since the last block.
template <typename T>
KV_LANE FilterBlockLanes<T> FilterCoefficientLanes(VoiceSound& st, int type, const Lanes<T> h,
                                                     T row, T cutoff) {
  const int o = h.o;
  if constexpr (kWidth<T> == 1) {
    // One lane: the table reads go straight into the section's registers.
    const BlockFilter k = BlockCoefficients(type, ValueOf(row), ValueOf(cutoff));
    return {{T{k.first.b0}, T{k.first.c1}, T{k.first.c2}},
            {T{k.second.b0}, T{k.second.c1}, T{k.second.c2}},
            T{k.highPassGain}};
  }
  const T key = Add(Shl<13>(row), cutoff);
  const T stale = AndNot(Equal(key, LoadLanes<T>(st.filterKey + o)), h.active);
  if (!None(stale, stale)) {
    alignas(32) int32_t rows[kWidth<T>], cutoffs[kWidth<T>];
    StoreLanes(rows, row);
    StoreLanes(cutoffs, cutoff);
    for (uint32_t bits = LaneBits(stale); bits != 0; bits &= bits - 1) {
      const int i = std::countr_zero(bits);
      const int l = o + i;
      const BlockFilter k = BlockCoefficients(type, rows[i], cutoffs[i]);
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
  return {{LoadLanes<T>(st.filterB0[0] + o), LoadLanes<T>(st.filterC1[0] + o),
           LoadLanes<T>(st.filterC2[0] + o)},
          {LoadLanes<T>(st.filterB0[1] + o), LoadLanes<T>(st.filterC1[1] + o),
           LoadLanes<T>(st.filterC2[1] + o)},
          LoadLanes<T>(st.filterGain + o)};
}
static_assert(kCutoffEntries == 1 << 13);

// One sample of the two-pole section on the state pair (y1, y2).
template <typename T>
KV_LANE T Section(T x, const SectionLanes<T> k, T& y1, T& y2) {
  const T y = Add(Add(MulHigh(x, k.b0), Shl<2>(MulHigh(y1, k.c1))), Shl<2>(MulHigh(y2, k.c2)));
  const T out = Add(y, y1);
  y2 = y1;
  y1 = y;
  return out;
}

template <typename T>
KV_LANE void FilterLanes(VoiceSound& st, int type, const Lanes<T> h,
                         const FilterBlockLanes<T> c, T* mix) {
  const int o = h.o;
  const SectionLanes<T> k = c.first, k2 = c.second;
  const T gain = c.gain;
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
KV_LANE void LfoLanes(VoiceSound& st, const Shape& shape, const Lanes<T> h, T* pitch, T& width,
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
KV_LANE T InterleavedLanes(VoiceSound& st, const OscParams<T>* p, const Lanes<T> h, const T* fm,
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
    }
  }
  return wrapped;
}

// InterleavedLanes for the shape's number of oscillators and their waveforms.
template <typename T>
KV_LANE T InterleavedLanes(const Shape& shape, VoiceSound& st, const OscParams<T>* p,
                           const Lanes<T> h, const T* fm, const T* reset, bool wraps,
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
    default:  // not a shape of sines and sawtooths: silence
      for (int k = 0; k < 3; ++k) SilenceLanes(out[k]);
      return Splat<T>(0);
  }
}

// Frequency modulation of oscillator 1 by oscillator 2's samples of the last
// block: the phase steps steps[0..3] at oscillator 1's pitch index; returns the
// first of them before the pitch's scaling, the noise waveform's modulation.
template <typename T>
KV_LANE T FmLanes(VoiceSound& st, const Lanes<T> h, T fmAmount, T pitch1, T* steps) {
  const T scale = Gather(FmScaleTable, pitch1);
  T first = Splat<T>(0);
  for (int j = 0; j < 4; ++j) {
    const T term = Shl<2>(MulHigh(LoadLanes<T>(st.osc[1].out[j] + h.o), fmAmount));
    if (j == 0) first = term;
    steps[j] = MulHigh(term, scale);
  }
  return first;
}

// The restarts of oscillator 1 by oscillator 2's sync events of the last block:
// reset[j] is set where bit j of `syncIn` is.
template <typename T>
KV_LANE void ResetLanes(T syncIn, T* reset) {
  for (int j = 0; j < 4; ++j) reset[j] = Equal(And(syncIn, Splat<T>(1 << j)), Splat<T>(1 << j));
}

// The values an audio block plays with: the control block's pitches, volume
// of oscillator 2, FM amount, pulse width and cutoff, moved by the modulation
// envelope and the LFO (whose state advances by one block).
template <typename T>
struct Routed {
  T pitch[3];
  T volume2;
  T fmAmount;
  T width;
  T cutoff;
};

template <typename T>
KV_LANE Routed<T> RouteLanes(VoiceSound& st, const Shape& shape, const Lanes<T> h) {
  const int o = h.o;
  T pitch[3] = {LoadLanes<T>(st.pitchIndex[0] + o), LoadLanes<T>(st.pitchIndex[1] + o),
                LoadLanes<T>(st.pitchIndex[2] + o)};
  T volume2 = LoadLanes<T>(st.volume2 + o);
  T fmAmount = LoadLanes<T>(st.fmAmount + o);
  T width = LoadLanes<T>(st.pulseWidth + o);
  T cutoff = LoadLanes<T>(st.baseCutoff + o);
  if (shape.modDest != 0) {
    const T e = EnvelopeLanes(st.env[kModEnvelope], h, RiseShapeTable[0], FallShape);
    switch (shape.modDest) {
      case 1: {
        // Saturating instead of wrapping: only a non-negative amount can pass 2^31 - 1.
        const T sum = Add(fmAmount, Shr<1>(e));
        fmAmount = Select(sum, MinUnsigned(sum, Splat<T>(INT32_MAX)), Greater(fmAmount, Splat<T>(-1)));
        break;
      }
      case 2: width = Add(width, Shr<1>(e)); break;
      case 3: pitch[0] = Min(Add(pitch[0], Shr<17>(e)), Splat<T>(kPitchMaxIndex)); break;
      case 4: pitch[1] = Min(Add(pitch[1], Shr<17>(e)), Splat<T>(kPitchMaxIndex)); break;
      case 5: volume2 = Shr<1>(Gather(AttackShapeTable[kShapeRows - 1], Shr<21>(e))); break;
      case 6: cutoff = Min(Add(cutoff, Shr<19>(e)), Splat<T>(kCutoffMax)); break;
      default: break;
    }
  }
  if (shape.lfoWave != 0) LfoLanes(st, shape, h, pitch, width, cutoff);
  return {{pitch[0], pitch[1], pitch[2]}, volume2, fmAmount, width, cutoff};
}

// One audio block of the lanes of `h`, all of shape `shape`: sample j of each
// active lane's output is added into sum[j] (the other lanes add 0). Only
// oscillator 2's samples are kept in the sound state (they modulate oscillator
// 1 in the next block); kKeepOscillators keeps those of oscillators 1 (after
// ring modulation) and 3 too, for a reader that inspects them.
template <bool kKeepOscillators = false, typename T>
KV_LANE void BlockLanes(VoiceSound& st, const Shape& shape, const Lanes<T> h, T* sum) {
  const int o = h.o;
  const T zero = Splat<T>(0);

  // Steal fade, only where a lane fades.
  const T fading = LoadLanes<T>(st.fading + o);
  T fade = LoadLanes<T>(st.fadeGain + o);
  if (!None(fading, h.active)) {
    fade = Select(Max(Sub(fade, LoadLanes<T>(st.fadeStep + o)), zero), fade, Equal(fading, zero));
    Keep(st.fadeGain, fade, h);
  }

  // The block's pitches, volume, FM amount, pulse width and cutoff.
  const Routed<T> r = RouteLanes(st, shape, h);
  T pitch[3] = {r.pitch[0], r.pitch[1], r.pitch[2]};
  const T volume2 = r.volume2;
  const T fmAmount = r.fmAmount;
  const T width = r.width;
  T cutoff = r.cutoff;
  const T pulseWidth = LoadLanes<T>(st.pulseWidth + o);

  // Amplifier envelope; a voice whose amplifier reaches 0 fades out.
  const T amp = Shr<1>(EnvelopeLanes(st.env[kAmpEnvelope], h, AttackShapeTable[0], DecayShape));
  const T previousAmp = LoadLanes<T>(st.ampPreviousOut + o);
  Keep(st.ampPreviousOut, amp, h);
  const T ampEnded = And(Equal(amp, zero), h.active);
  if (!None(ampEnded, ampEnded)) Keep(st.fading, Sub(fading, ampEnded), h);

  // The filter's cutoff and coefficients, ahead of the oscillators that they
  // do not depend on, so that their table reads overlap the oscillators' work.
  FilterBlockLanes<T> filter;  // set and read only with the filter on
  if (shape.filter != 0) {
    cutoff = FilterCutoffLanes(st.env[kFilterEnvelope], h, cutoff);
    filter = FilterCoefficientLanes(st, shape.filter, h, LoadLanes<T>(st.resonanceRow + o), cutoff);
  }

  // Oscillator 1, modulated by oscillator 2's output of the previous block.
  const T pitch1 = ClampLanes(pitch[0], 0, kPitchMaxIndex);
  const OscParams<T> p1 = OscillatorParams(st, 0, shape.wave[0], pitch1, width, h);
  const bool fm = !None(fmAmount, h.active);
  const T syncIn = LoadLanes<T>(st.syncMask + o);
  const bool sync = !None(syncIn, h.active);
  T o1[4], o2[4], o3[4];
  const int w1 = shape.wave[0];
  T syncOut = zero;
  const T square = Splat<T>(static_cast<int32_t>(kSquareWidth));
  const T* none = nullptr;
  const T master = AndNot(Equal(LoadLanes<T>(st.syncFlag + o), zero), h.active);
  if (kWidth<T> > 1 && SineOrSawtooth(shape)) {
    // Sines and sawtooths of many lanes run in step, sample by sample, so that
    // their table reads overlap (one lane alone keeps each chain in registers).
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
    T fmSteps[4], reset[4];
    if (fm) FmLanes(st, h, fmAmount, pitch1, fmSteps);
    if (sync) ResetLanes(syncIn, reset);
    const T mask = InterleavedLanes(shape, st, p, h, fm ? fmSteps : nullptr,
                                    sync ? reset : nullptr, wraps, outs);
    if (wraps) syncOut = And(mask, master);
    Keep(st.pulseWidth, Add(pulseWidth, LoadLanes<T>(st.pulseWidthStep + o)), h);
  } else {
  if (fm) {
    T fmSteps[4];
    // The noise waveform takes the modulator's first sample for the block.
    const T noiseFm = FmLanes(st, h, fmAmount, pitch1, fmSteps);
    if (sync) {
      T reset[4];
      ResetLanes(syncIn, reset);
      WaveLanes<true, true, false>(w1, st.osc[0], p1, h, fmSteps, reset, noiseFm, o1);
    } else {
      WaveLanes<true, false, false>(w1, st.osc[0], p1, h, fmSteps, none, noiseFm, o1);
    }
  } else if (sync) {
    T reset[4];
    ResetLanes(syncIn, reset);
    WaveLanes<false, true, false>(w1, st.osc[0], p1, h, none, reset, zero, o1);
  } else {
    WaveLanes<false, false, false>(w1, st.osc[0], p1, h, none, none, zero, o1);
  }
  Keep(st.pulseWidth, Add(pulseWidth, LoadLanes<T>(st.pulseWidthStep + o)), h);

  // Oscillator 2, the sync master, and oscillator 3.
  if (shape.wave[1] != 0) {
    const OscParams<T> p2 =
        OscillatorParams(st, 1, shape.wave[1], ClampLanes(pitch[1], 0, kPitchMaxIndex), square, h);
    if (!None(master, master)) {
      syncOut = And(WaveLanes<false, false, true>(shape.wave[1], st.osc[1], p2, h, none, none, zero, o2),
                    master);
    } else {
      WaveLanes<false, false, false>(shape.wave[1], st.osc[1], p2, h, none, none, zero, o2);
    }
    if (shape.wave[2] != 0) {
      const OscParams<T> p3 = OscillatorParams(st, 2, shape.wave[2],
                                               ClampLanes(pitch[2], 0, kPitchMaxIndex), square, h);
      WaveLanes<false, false, false>(shape.wave[2], st.osc[2], p3, h, none, none, zero, o3);
    }
  }
  }
  // Oscillator 2 off silences oscillator 3 with it.
  if (shape.wave[1] == 0) {
    SilenceLanes(o2);
    SilenceLanes(o3);
  } else if (shape.wave[2] == 0) {
    SilenceLanes(o3);
  }
  // Oscillator 2's samples modulate oscillator 1 in the next block.
  for (int j = 0; j < 4; ++j) Keep(st.osc[1].out[j], o2[j], h);
  if (!None(Or(syncIn, syncOut), h.active)) Keep(st.syncMask, syncOut, h);

  if (shape.ring != 0) {
    for (int j = 0; j < 4; ++j) o1[j] = Bits<30>(Mul(o1[j], o2[j]));
  }
  if constexpr (kKeepOscillators) {
    for (int j = 0; j < 4; ++j) {
      Keep(st.osc[0].out[j], o1[j], h);
      Keep(st.osc[2].out[j], o3[j], h);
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

  if (shape.filter != 0) FilterLanes(st, shape.filter, h, filter, mix);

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
      sum[j] = Add(sum[j], And(MulHigh(mix[j], ramp), h.active));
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
      sum[j] = Add(sum[j], And(Min(Max(x, low), limit), h.active));
    }
  }
}

// The block counters of the voices in `lanes` (bit v for voice v) move on by
// one audio block; returns where their control blocks fall around it.
template <typename T>
KV_LANE BlockTurn TurnLanes(VoiceSound& st, uint32_t lanes) {
  constexpr uint32_t kAll = (1u << kWidth<T>) - 1;
  BlockTurn turn{0, 0};
  for (int o = 0; o < kLanes; o += kWidth<T>) {
    const uint32_t bits = (lanes >> o) & kAll;
    if (bits == 0) continue;
    const Lanes<T> h{o, LaneMask<T>(bits), bits == kAll};
    const T lfo = LoadLanes<T>(st.lfoCounter + o);
    Keep(st.lfoCounter, And(Add(lfo, Splat<T>(1)), Splat<T>(3)), h);
    const T control = LoadLanes<T>(st.controlCounter + o);
    const T first = And(Add(control, Splat<T>(1)), Splat<T>(kControlBlock - 1));
    turn.before |= LaneBits(And(Equal(first, Splat<T>(0)), h.active)) << o;
    turn.after |=
        LaneBits(And(Greater(first, Splat<T>(kControlBlock - kAudioBlock)), h.active)) << o;
    Keep(st.controlCounter, And(Add(control, Splat<T>(kAudioBlock)), Splat<T>(kControlBlock - 1)),
         h);
  }
  return turn;
}

// The voices of `lanes` whose fade gain is 0: silent, done with the lanes.
template <typename T>
KV_LANE uint32_t SilentLanes(const VoiceSound& st, uint32_t lanes) {
  uint32_t silent = 0;
  for (int o = 0; o < kLanes; o += kWidth<T>) {
    if (((lanes >> o) & ((1u << kWidth<T>) - 1)) == 0) continue;
    silent |= LaneBits(Equal(LoadLanes<T>(st.fadeGain + o), Splat<T>(0))) << o;
  }
  return silent & lanes;
}

// One audio block of the voices in `lanes` (bit v for voice v), all of shape
// `shape`, kWidth<T> lanes at a time; their output is added into out[0..3].
template <typename T>
KV_LANE void RunGroup(VoiceSound& st, const Shape& shape, uint32_t lanes, int32_t* out) {
  constexpr uint32_t kAll = (1u << kWidth<T>) - 1;
  T sum[4] = {Splat<T>(0), Splat<T>(0), Splat<T>(0), Splat<T>(0)};
  for (int o = 0; o < kLanes; o += kWidth<T>) {
    const uint32_t bits = (lanes >> o) & kAll;
    if (bits == 0) continue;
    const Lanes<T> h{o, LaneMask<T>(bits), bits == kAll};
    BlockLanes(st, shape, h, sum);
  }
  AddAcrossLanes(sum, out);
}

}  // namespace KV_KERNELS
}  // namespace kv
