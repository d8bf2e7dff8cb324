// The settings of a voice's three oscillators. Oscillator 1 is the carrier (FM,
// sync slave, ring modulation, pulse width and sweep), oscillator 2 the
// modulator and sync master, oscillator 3 a plain third voice that follows the
// keyboard. Tunes, volumes and the pulse width glide toward the patch once per
// control block; the samples are computed by the block kernels.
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

inline bool On(uint8_t byte) { return byte != 0; }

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
void SetSwitches(VoiceRef v, const uint8_t* patch) {
  OscillatorSettings& s = v.voice.oscSettings;
  VoiceSound& sound = v.sound;
  const int l = v.lane;
  s.waveform[0] = patch[Osc1Waveform];
  const bool osc1Pulse = patch[Osc1Waveform] == 4;
  sound.pulseWidthStep[l] = osc1Pulse ? patch[Osc1PulseWidthMod] * 16384u : 0u;
  if (On(patch[Osc2State])) {
    s.waveform[1] = patch[Osc2Waveform];
    s.waveform[2] = On(patch[Osc3State]) ? patch[Osc3Waveform] : 0;
    sound.syncFlag[l] = patch[Osc2Sync];
    s.ringFlag = patch[Osc2RingMod];
    sound.fmAmount[l] = WrapShl(ParamIndex(patch[Osc2FmAmount]), 24);
  } else {
    // The FM amount keeps its last value; with oscillator 2 silent it has no effect.
    s.waveform[1] = 0;
    s.waveform[2] = 0;
    sound.syncFlag[l] = 0;
    s.ringFlag = 0;
  }
}

// Pitch indexes from the tune offsets and the glide pitch, clamped.
void SetPitches(VoiceRef v, const uint8_t* patch, int32_t glidePitch) {
  const int32_t* t = v.voice.oscSettings.tuneOffset;
  const int32_t p1 = On(patch[Osc1KbdTracking]) ? WrapAdd(glidePitch, t[0]) : WrapMul(3, t[0]);
  const int32_t p2 = On(patch[Osc2KbdTracking]) ? WrapAdd(glidePitch, t[1]) : WrapMul(3, t[1]);
  const int32_t p3 = WrapAdd(glidePitch, t[2]);
  VoiceSound& sound = v.sound;
  sound.pitchIndex[0][v.lane] = Clamp(p1, 0, kOsc1MaxPitch);
  sound.pitchIndex[1][v.lane] = Clamp(p2, 0, kPitchMaxIndex);
  sound.pitchIndex[2][v.lane] = Clamp(p3, 0, kPitchMaxIndex);
}

}  // namespace

void UpdateOscillatorSettings(VoiceRef v, const uint8_t* patch, int32_t pitchOffset,
                              int32_t glidePitch) {
  OscillatorSettings& s = v.voice.oscSettings;
  VoiceSound& sound = v.sound;
  const int l = v.lane;
  const TuneTargets targets = Targets(patch);
  for (int k = 0; k < 3; ++k) {
    s.tuneOffset[k] = Approach(s.tuneOffset[k], WrapAdd(targets.value[k], pitchOffset));
  }
  SetPitches(v, patch, glidePitch);
  SetSwitches(v, patch);
  // A running sweep owns the pulse width; otherwise it glides to Osc1PulseWidth.
  if (sound.pulseWidthStep[l] == 0)
    sound.pulseWidth[l] = ApproachU(sound.pulseWidth[l], PulseWidthTarget(patch[Osc1PulseWidth]));
  sound.volume2[l] = ApproachU(sound.volume2[l], VolumeTarget(patch[Osc2Volume]));
  sound.volume3[l] = ApproachU(sound.volume3[l], VolumeTarget(patch[Osc3Volume]));
}

void InitOscillatorSettings(VoiceRef v, const uint8_t* patch, int32_t glidePitch) {
  OscillatorSettings& s = v.voice.oscSettings;
  VoiceSound& sound = v.sound;
  const int l = v.lane;
  const TuneTargets targets = Targets(patch);
  for (int k = 0; k < 3; ++k) s.tuneOffset[k] = targets.value[k];
  SetPitches(v, patch, glidePitch);
  SetSwitches(v, patch);
  sound.pulseWidth[l] = PulseWidthTarget(patch[Osc1PulseWidth]);
  sound.volume2[l] = VolumeTarget(patch[Osc2Volume]);
  sound.volume3[l] = VolumeTarget(patch[Osc3Volume]);
}

}  // namespace kv
