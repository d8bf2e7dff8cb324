// Modulators of a voice: the LFO, vibrato (own or from the modulation wheel),
// portamento and the pitch-bend offset.
#pragma once

#include <cstdint>

namespace kv {

struct Voice;
struct VoiceRef;

inline constexpr int32_t kRandomSmoothing = 134217728;  // LFO random: 1/32 of the way per update

// The LFO settings that stay with the voice (its phase and value are in the
// sound state).
struct Lfo {
  int32_t waveform = 0;       // 1 sine, 2 sawtooth, 3 square, 4 smoothed random
  int32_t destination = 0;    // 0 none, 1 pulse width, 2 osc 1 pitch, 3 osc 2 pitch, 4 cutoff
};

struct VibratoGlide {
  uint32_t phase = 0;         // vibrato phase, reset at note start
  uint32_t delayCounter = 0;  // control blocks until the vibrato starts
  int32_t wheelActive = 0;
  int32_t wheelDepth = 0;     // 1..59
  int32_t bendOffset = 0;     // 1/256 semitone
  int32_t glidePitch = 0;     // 1/256 semitone, key * 256 when settled
};

struct PitchControl {
  int32_t pitchOffset;  // vibrato + bend, 1/256 semitone
  int32_t glidePitch;   // portamento pitch, 1/256 semitone
};

// Control block: LFO waveform, depth, step and destination from the working patch.
void UpdateLfoSettings(VoiceRef voice, const uint8_t* patch);

// Control block: vibrato, portamento and pitch offset.
PitchControl UpdateVibratoAndGlide(Voice& voice, const uint8_t* patch);

}  // namespace kv
