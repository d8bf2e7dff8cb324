// The three oscillators of a voice. Oscillator 1 is the carrier (FM, sync slave,
// ring modulation, pulse width and sweep), oscillator 2 the modulator and sync
// master, oscillator 3 a plain third voice that follows the keyboard.
//
// Every waveform runs four samples per call on locals and reads its per-pitch
// values (increment, feedback, offset, blend weights) once per block. Outputs
// are signed 32-bit with 2^30 as the sine's amplitude.
#include "engine/oscillator.h"

#include "engine/fixed.h"
#include "engine/patch.h"
#include "engine/tables.h"
#include "engine/voice.h"

namespace kv {
namespace {

constexpr int32_t kSmoothing = 268435456;        // 1/16 as a fraction of 2^32
constexpr uint32_t kPulseWidthScale = 26633830;  // per Osc1PulseWidth step
constexpr uint32_t kPulseWidthBase = 16777248;   // 1/256 cycle + 32: the narrowest pulse
constexpr uint32_t kVolumeScale = 26843545;      // per volume step, 80 -> 2147483600
constexpr int32_t kTuneScale = 10066329;         // ((tune + mt) * scale) >> 16: 0.6 semitone
constexpr int32_t kNoiseBias = 1073741824;

// Signed overflow of the 32-bit addition old + step (the phase passed 2^31).
inline bool PassedHalfCycle(uint32_t old, uint32_t step, uint32_t sum) {
  return ((old ^ sum) & (step ^ sum)) >> 31;
}

inline bool On(uint8_t byte) { return byte != 0; }

// Position j - 1 and j - 2 within the 4-entry block history, across blocks.
inline int Back1(int j) { return (j - 1) & 3; }
inline int Back2(int j) { return (j - 2) & 3; }

// Every waveform below is instantiated for what the oscillator needs this
// block, so the common cases run without per-sample tests:
//   kFm      phase modulation fm[j] (oscillator 1 with an FM amount);
//   kSyncIn  restarts before the samples whose bit is set in syncIn
//            (oscillator 1 with a pending sync mask);
//   kSyncOut the returned mask of samples in which the phase wrapped
//            (oscillator 2 as the sync master).

// Sine; wraps are carries out of 2^32.
template <bool kFm, bool kSyncIn, bool kSyncOut>
uint32_t RenderSine(Oscillator& o, uint32_t inc, const int32_t* fm, uint32_t syncIn) {
  uint32_t phase = o.phase;
  uint32_t wraps = 0;
  for (int j = 0; j < 4; ++j) {
    if (kSyncIn && ((syncIn >> j) & 1)) phase = 0;
    o.out[j] = SineTable[phase >> 18];
    const uint32_t next = phase + inc + (kFm ? static_cast<uint32_t>(fm[j]) : 0u);
    if (kSyncOut && next < phase) wraps |= 1u << j;
    phase = next;
  }
  o.phase = phase;
  return wraps;
}

// Triangle cross-faded into a sine of the same amplitude at high pitches.
template <bool kFm, bool kSyncIn, bool kSyncOut>
uint32_t RenderTriangle(Oscillator& o, uint32_t inc, int pitch, const int32_t* fm,
                        uint32_t syncIn) {
  const int32_t triWeight = TriangleBlendTable[pitch];
  const int32_t sineWeight = SineBlendTable[pitch];
  // Below the cross-fade (most notes) the sine's weight is 0 and its term drops out.
  const bool pure = sineWeight == 0;
  uint32_t phase = o.phase;
  uint32_t wraps = 0;
  for (int j = 0; j < 4; ++j) {
    if (kSyncIn && ((syncIn >> j) & 1)) phase = 0;
    const uint32_t x = phase >> 18;
    const int32_t triangle = MulHigh(TriangleTable[x], triWeight);
    o.out[j] = pure ? triangle : WrapAdd(triangle, WrapShl(MulHigh(SineTable[x], sineWeight), 1));
    const uint32_t step = inc + (kFm ? static_cast<uint32_t>(fm[j]) : 0u);
    const uint32_t next = phase + step;
    if (kSyncOut && PassedHalfCycle(phase, step, next)) wraps |= 1u << j;
    phase = next;
  }
  o.phase = phase;
  return wraps;
}

// 2 * (((s - older) * feedback) >> 32): the self-modulation term.
inline uint32_t Feedback(int32_t s, int32_t older, int32_t feedback) {
  return static_cast<uint32_t>(WrapShl(MulHigh(WrapSub(s, older), feedback), 1));
}

// Self-modulated sine: the difference of the last two sine values fed back
// into the phase bends it into a sawtooth.
template <bool kFm, bool kSyncIn, bool kSyncOut>
uint32_t RenderSawtooth(Oscillator& o, uint32_t inc, int pitch, const int32_t* fm,
                        uint32_t syncIn) {
  const int32_t feedback = SawFeedbackTable[pitch];
  const int32_t offset = SawOffsetTable[pitch];
  uint32_t phase = o.phase;
  uint32_t wraps = 0;
  int32_t h[4] = {o.history[0], o.history[1], o.history[2], o.history[3]};
  for (int j = 0; j < 4; ++j) {
    if (kSyncIn && ((syncIn >> j) & 1)) {
      phase = kPhaseQuarter;
      h[Back1(j)] = h[Back2(j)] = static_cast<int32_t>(kPhaseQuarter);
    }
    const int32_t s = SineTable[phase >> 18];
    const int32_t older = h[Back2(j)];
    h[j] = s;
    o.out[j] = WrapAdd(s, offset);
    const uint32_t step =
        inc + (kFm ? static_cast<uint32_t>(fm[j]) : 0u) + Feedback(s, older, feedback);
    const uint32_t next = phase + step;
    if (kSyncOut && PassedHalfCycle(phase, step, next)) wraps |= 1u << j;
    phase = next;
  }
  for (int j = 0; j < 4; ++j) o.history[j] = h[j];
  o.phase = phase;
  return wraps;
}

// Difference of two self-modulated soft sines, the second read `width` ahead.
// The second accumulator's passage through 2^31 is the sync event.
template <bool kFm, bool kSyncIn, bool kSyncOut>
uint32_t RenderPulse(Oscillator& o, uint32_t inc, int pitch, uint32_t width, const int32_t* fm,
                     uint32_t syncIn) {
  const int32_t feedback = PulseFeedbackTable[pitch];
  uint32_t phase = o.phase;
  uint32_t phase2 = o.phase2;
  uint32_t wraps = 0;
  int32_t h[4] = {o.history[0], o.history[1], o.history[2], o.history[3]};
  int32_t h2[4] = {o.history2[0], o.history2[1], o.history2[2], o.history2[3]};
  for (int j = 0; j < 4; ++j) {
    if (kSyncIn && ((syncIn >> j) & 1)) {
      phase = phase2 = 0;
      h[Back1(j)] = h[Back2(j)] = 0;
      h2[Back1(j)] = h2[Back2(j)] = 0;
    }
    const uint32_t base = inc + (kFm ? static_cast<uint32_t>(fm[j]) : 0u);
    const int32_t s1 = SoftSineTable[phase >> 18];
    const int32_t older1 = h[Back2(j)];
    h[j] = s1;
    phase += base + Feedback(s1, older1, feedback);
    const int32_t s2 = SoftSineTable[(phase2 + width) >> 18];
    const int32_t older2 = h2[Back2(j)];
    h2[j] = s2;
    o.out[j] = WrapSub(s1, s2);
    const uint32_t step2 = base + Feedback(s2, older2, feedback);
    const uint32_t next2 = phase2 + step2;
    if (kSyncOut && PassedHalfCycle(phase2, step2, next2)) wraps |= 1u << j;
    phase2 = next2;
  }
  for (int j = 0; j < 4; ++j) {
    o.history[j] = h[j];
    o.history2[j] = h2[j];
  }
  o.phase = phase;
  o.phase2 = phase2;
  return wraps;
}

// Sample-and-hold noise at twice the oscillator frequency: a new value each
// time the 31-bit accumulator passes 2^31. Each draw also counts as a sync
// event, so a noise master resets the slave at irregular instants.
uint32_t RenderNoise(Oscillator& o, uint32_t step) {
  uint32_t phase = o.noisePhase;
  uint32_t n = o.noiseCounter;
  uint32_t r = o.noiseSeed;
  int32_t value = o.noiseValue;
  uint32_t draws = 0;
  for (int j = 0; j < 4; ++j) {
    const uint32_t next = phase + step;
    if (PassedHalfCycle(phase, step, next)) {
      phase = next & 0x7FFFFFFFu;
      n += 1;
      r = (r + n) * (r + n);
      value = static_cast<int32_t>(r & 0x7FFFFFFFu) - kNoiseBias;
      draws |= 1u << j;
    } else {
      phase = next;
    }
    o.out[j] = value;
  }
  o.noisePhase = phase;
  o.noiseCounter = n;
  o.noiseSeed = r;
  o.noiseValue = value;
  return draws;
}

void Silence(Oscillator& o) {
  for (int j = 0; j < 4; ++j) o.out[j] = 0;
}

inline int ClampPitch(int32_t pitch) { return Clamp(pitch, 0, kPitchMaxIndex); }

// Renders one oscillator with waveform 1..5 (anything else plays the sine).
// fm is the per-sample phase modulation, noiseFm the per-block term of the
// noise waveform. Returns the wrap (or noise draw) mask when kSyncOut is set.
template <bool kFm, bool kSyncIn, bool kSyncOut>
uint32_t RenderWaveform(Oscillator& o, int32_t waveform, int pitch, uint32_t width,
                        const int32_t* fm, int32_t noiseFm, uint32_t syncIn) {
  const uint32_t inc = IncrementTable[pitch];
  switch (waveform) {
    case 2: return RenderTriangle<kFm, kSyncIn, kSyncOut>(o, inc, pitch, fm, syncIn);
    case 3: return RenderSawtooth<kFm, kSyncIn, kSyncOut>(o, inc, pitch, fm, syncIn);
    case 4: return RenderPulse<kFm, kSyncIn, kSyncOut>(o, inc, pitch, width, fm, syncIn);
    case 5: return RenderNoise(o, inc + static_cast<uint32_t>(noiseFm));
    default: return RenderSine<kFm, kSyncIn, kSyncOut>(o, inc, fm, syncIn);
  }
}


// ((tune + MasterTune - 40) * 10066329) >> 16 in 32-bit arithmetic.
inline int32_t TuneBase(uint8_t tune, uint8_t masterTune) {
  const int32_t b = static_cast<int32_t>(tune) + static_cast<int32_t>(masterTune) - 40;
  return Sar(WrapMul(b, kTuneScale), 16);
}

struct TuneTargets {
  int32_t value[3];
};

// Tune targets in 1/256 semitone, before the pitch offset.
TuneTargets Targets(const uint8_t* patch) {
  const uint8_t mt = patch[MasterTune];
  return {
      {TuneBase(patch[Osc1Tune], mt),
       WrapAdd(TuneBase(patch[Osc2Tune], mt), (static_cast<int32_t>(patch[Osc2Finetune]) - 40) * 4),
       WrapAdd(TuneBase(patch[Osc3Tune], mt),
               (static_cast<int32_t>(patch[Osc3Finetune]) - 40) * 4)}};
}

inline uint32_t VolumeTarget(uint8_t byte) {
  return static_cast<uint32_t>(ParamIndex(byte)) * kVolumeScale;
}

inline uint32_t PulseWidthTarget(uint8_t byte) { return byte * kPulseWidthScale + kPulseWidthBase; }

// One sixteenth of the signed distance toward target.
inline int32_t Approach(int32_t value, int32_t target) {
  return WrapAdd(value, MulHigh(WrapSub(target, value), kSmoothing));
}
inline uint32_t ApproachU(uint32_t value, uint32_t target) {
  return static_cast<uint32_t>(Approach(static_cast<int32_t>(value), static_cast<int32_t>(target)));
}

// Waveforms, switches, flags, FM amount and pulse-width step from the patch.
void SetSwitches(OscillatorSettings& s, const uint8_t* patch) {
  s.waveform[0] = patch[Osc1Waveform];
  const bool osc1Pulse = patch[Osc1Waveform] == 4;
  s.pulseWidthStep = osc1Pulse ? patch[Osc1PulseWidthMod] * 16384u : 0u;
  if (On(patch[Osc2State])) {
    s.waveform[1] = patch[Osc2Waveform];
    s.waveform[2] = On(patch[Osc3State]) ? patch[Osc3Waveform] : 0;
    s.syncFlag = patch[Osc2Sync];
    s.ringFlag = patch[Osc2RingMod];
    s.fmAmount = WrapShl(ParamIndex(patch[Osc2FmAmount]), 24);
  } else {
    // The FM amount keeps its last value; with oscillator 2 silent it has no effect.
    s.waveform[1] = 0;
    s.waveform[2] = 0;
    s.syncFlag = 0;
    s.ringFlag = 0;
  }
}

// Pitch indexes from the tune offsets and the glide pitch, clamped.
void SetPitches(OscillatorSettings& s, const uint8_t* patch, int32_t glidePitch) {
  const int32_t* t = s.tuneOffset;
  const int32_t p1 = On(patch[Osc1KbdTracking]) ? WrapAdd(glidePitch, t[0]) : WrapMul(3, t[0]);
  const int32_t p2 = On(patch[Osc2KbdTracking]) ? WrapAdd(glidePitch, t[1]) : WrapMul(3, t[1]);
  const int32_t p3 = WrapAdd(glidePitch, t[2]);
  s.pitchIndex[0] = Clamp(p1, 0, kOsc1MaxPitch);
  s.pitchIndex[1] = Clamp(p2, 0, kPitchMaxIndex);
  s.pitchIndex[2] = Clamp(p3, 0, kPitchMaxIndex);
}

}  // namespace

void RenderOscillators(Voice& voice) {
  OscillatorSettings& s = voice.oscSettings;
  Oscillator& o1 = voice.osc[0];
  Oscillator& o2 = voice.osc[1];
  Oscillator& o3 = voice.osc[2];

  // Oscillator 1, modulated by oscillator 2's output of the previous block.
  const int pitch1 = ClampPitch(s.effectivePitch[0]);
  const int32_t a = s.effectiveFm;
  int32_t fm[4] = {0, 0, 0, 0};
  int32_t noiseFm = 0;
  if (a != 0) {
    const int32_t scale = FmScaleTable[pitch1];
    for (int j = 0; j < 4; ++j) fm[j] = MulHigh(WrapShl(MulHigh(o2.out[j], a), 2), scale);
    noiseFm = WrapShl(MulHigh(o2.out[0], a), 2);
  }
  const int32_t w1 = ValidWaveform(s.waveform[0]) ? s.waveform[0] : 1;
  const uint32_t width = s.effectivePulseWidth;
  const uint32_t mask = s.syncMask;
  if (a != 0) {
    if (mask != 0) {
      RenderWaveform<true, true, false>(o1, w1, pitch1, width, fm, noiseFm, mask);
    } else {
      RenderWaveform<true, false, false>(o1, w1, pitch1, width, fm, noiseFm, 0);
    }
  } else if (mask != 0) {
    RenderWaveform<false, true, false>(o1, w1, pitch1, width, fm, 0, mask);
  } else {
    RenderWaveform<false, false, false>(o1, w1, pitch1, width, fm, 0, 0);
  }
  s.syncMask = 0;
  s.pulseWidth += s.pulseWidthStep;  // the sweep shows from the next block on

  // Oscillator 2, the sync master; silent outside 1..5, taking oscillator 3 along.
  if (!ValidWaveform(s.waveform[1])) {
    Silence(o2);
    Silence(o3);
  } else {
    const int pitch2 = ClampPitch(s.effectivePitch[1]);
    if (s.syncFlag != 0) {
      s.syncMask = RenderWaveform<false, false, true>(o2, s.waveform[1], pitch2, kSquareWidth,
                                                      nullptr, 0, 0);
    } else {
      RenderWaveform<false, false, false>(o2, s.waveform[1], pitch2, kSquareWidth, nullptr, 0, 0);
    }
    if (ValidWaveform(s.waveform[2])) {
      RenderWaveform<false, false, false>(o3, s.waveform[2], ClampPitch(s.effectivePitch[2]),
                                          kSquareWidth, nullptr, 0, 0);
    } else {
      Silence(o3);
    }
  }

  if (s.ringFlag != 0) {
    for (int j = 0; j < 4; ++j) o1.out[j] = MulShift(o1.out[j], o2.out[j], 30);
  }
}

void UpdateOscillatorSettings(Voice& voice, const uint8_t* patch, int32_t pitchOffset,
                              int32_t glidePitch) {
  OscillatorSettings& s = voice.oscSettings;
  const TuneTargets targets = Targets(patch);
  for (int k = 0; k < 3; ++k) {
    s.tuneOffset[k] = Approach(s.tuneOffset[k], WrapAdd(targets.value[k], pitchOffset));
  }
  SetPitches(s, patch, glidePitch);
  SetSwitches(s, patch);
  // A running sweep owns the pulse width; otherwise it glides to Osc1PulseWidth.
  if (s.pulseWidthStep == 0)
    s.pulseWidth = ApproachU(s.pulseWidth, PulseWidthTarget(patch[Osc1PulseWidth]));
  s.volume2 = ApproachU(s.volume2, VolumeTarget(patch[Osc2Volume]));
  s.volume3 = ApproachU(s.volume3, VolumeTarget(patch[Osc3Volume]));
}

void InitOscillatorSettings(Voice& voice, const uint8_t* patch, int32_t glidePitch) {
  OscillatorSettings& s = voice.oscSettings;
  const TuneTargets targets = Targets(patch);
  for (int k = 0; k < 3; ++k) s.tuneOffset[k] = targets.value[k];
  SetPitches(s, patch, glidePitch);
  SetSwitches(s, patch);
  s.pulseWidth = PulseWidthTarget(patch[Osc1PulseWidth]);
  s.volume2 = VolumeTarget(patch[Osc2Volume]);
  s.volume3 = VolumeTarget(patch[Osc3Volume]);
  for (int k = 0; k < 3; ++k) s.effectivePitch[k] = s.pitchIndex[k];
  s.effectiveVolume2 = s.volume2;
  s.effectiveFm = s.fmAmount;
  s.effectivePulseWidth = s.pulseWidth;
}

}  // namespace kv
