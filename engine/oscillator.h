// The settings of a voice's three oscillators (their samples are computed by
// the block kernels in engine/voice_kernels.h).
#pragma once

#include <cstdint>

namespace kv {

struct VoiceRef;

inline constexpr uint32_t kPhaseQuarter = 1u << 30;  // sawtooth restart phase
inline constexpr uint32_t kSquareWidth = 1u << 31;   // fixed pulse width of oscillators 2, 3

// Waveforms 1..5 play; any other value of an oscillator's waveform does not.
inline bool ValidWaveform(int32_t w) { return w >= 1 && w <= 5; }

// Per-voice oscillator settings that stay with the voice: written every
// control block and at note start. Pitches are in 1/256 semitone.
struct OscillatorSettings {
  int32_t waveform[3] = {};    // 1..5; 0 = oscillator off
  int32_t tuneOffset[3] = {};  // smoothed tune, 1/256 semitone
  int32_t ringFlag = 0;
};

// Control block: smooths tunes, volumes and pulse width toward the working
// patch and sets pitches, waveforms, switches and flags. pitchOffset is vibrato
// plus bend, glidePitch the portamento pitch, both in 1/256 semitone.
void UpdateOscillatorSettings(VoiceRef voice, const uint8_t* patch, int32_t pitchOffset,
                              int32_t glidePitch);

// Note start: settings straight from the working patch, without smoothing.
void InitOscillatorSettings(VoiceRef voice, const uint8_t* patch, int32_t glidePitch);

}  // namespace kv
