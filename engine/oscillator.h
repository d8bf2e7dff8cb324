// The three oscillators of a voice: phase accumulators, five waveforms,
// frequency modulation, hard sync, ring modulation and the pulse-width sweep.
#pragma once

#include <cstdint>

namespace kv {

struct Voice;

inline constexpr uint32_t kPhaseQuarter = 1u << 30;  // sawtooth restart phase
inline constexpr uint32_t kSquareWidth = 1u << 31;   // fixed pulse width of oscillators 2, 3

// Waveforms 1..5 play; any other value of an oscillator's waveform does not.
inline bool ValidWaveform(int32_t w) { return w >= 1 && w <= 5; }

// One oscillator's running state; all zero in a new Synth.
struct Oscillator {
  uint32_t phase = 0;       // one cycle = 2^32
  uint32_t phase2 = 0;      // second accumulator of the pulse waveform
  int32_t history[4] = {};  // last table values of the first accumulator, by block position
  int32_t history2[4] = {}; // same for the second accumulator
  int32_t out[4] = {};      // output of the current block, 2^30 = full sine amplitude
  int32_t noiseValue = 0;   // held sample-and-hold value
  uint32_t noiseCounter = 0;  // n
  uint32_t noiseSeed = 0;     // r
  uint32_t noisePhase = 0;    // 31-bit accumulator
};

// Per-voice oscillator settings: written every control block and at note
// start, read once per audio block. Pitches are pitch indexes (256 per semitone).
struct OscillatorSettings {
  int32_t waveform[3] = {};        // 1..5; 0 = oscillator off
  int32_t tuneOffset[3] = {};      // smoothed tune, 1/256 semitone
  int32_t pitchIndex[3] = {};      // clamped pitch index of the control block
  int32_t effectivePitch[3] = {};  // pitch index after envelope and LFO, per audio block
  uint32_t volume2 = 0;            // 0..2147483600, smoothed
  uint32_t volume3 = 0;
  uint32_t effectiveVolume2 = 0;
  int32_t fmAmount = 0;            // min(Osc2FmAmount, 80) << 24
  int32_t effectiveFm = 0;
  uint32_t pulseWidth = 0;         // fraction of the cycle, 2^31 = square
  uint32_t pulseWidthStep = 0;     // sweep per audio block
  uint32_t effectivePulseWidth = 0;
  int32_t syncFlag = 0;
  int32_t ringFlag = 0;
  uint32_t syncMask = 0;           // bit j: oscillator 2 wrapped during sample j
};

// Produces out[0..3] of the three oscillators for the current audio block, then
// applies ring modulation to oscillator 1 when the ring flag is set.
// Render path: no allocation, no locks.
void RenderOscillators(Voice& voice);

// Control block: smooths tunes, volumes and pulse width toward the working
// patch and sets pitches, waveforms, switches and flags. pitchOffset is vibrato
// plus bend, glidePitch the portamento pitch, both in 1/256 semitone.
void UpdateOscillatorSettings(Voice& voice, const uint8_t* patch, int32_t pitchOffset,
                              int32_t glidePitch);

// Note start: settings straight from the working patch, without smoothing.
void InitOscillatorSettings(Voice& voice, const uint8_t* patch, int32_t glidePitch);

}  // namespace kv
