// The 95 factory programs.
//
// Each program is one row: its name and the Patch bytes that differ from the
// plain sine ("01-Sine"), by field name, in Patch order. MakeRecord turns a row
// into the 84-byte PresetRecord at compile time and fills in what is the same
// in every record: the preset header, Reserved19 = 0, Pan = 40,
// MasterTune = 40, ModWheelTarget = 0, and the two meter bytes from one value.
//
// Units worth knowing when reading a row: a tune step is 0.6 semitone
// (20 steps = one octave, 40 = centre), a finetune step 1/64 semitone; a
// cutoff step 1.45 semitones (0 = 56 Hz, 40 = 1.6 kHz at 44.1 kHz); an attack
// byte k lasts about 4.76 s / 1.085^(80 - k), a decay or release byte about
// 5.9 s / 1.06^(80 - k); an envelope gain of 80 spans the whole range of its
// destination. AmpGain is the floor to which velocity is added (0 = fully
// velocity-sensitive, 80 = velocity has no effect).
#include "instruments/factory_programs.h"

#include <cstdint>

#include "engine/patch.h"

namespace kv::factory {
namespace {

// Values of the enumerated bytes.
enum : uint8_t { kSine = 1, kTriangle = 2, kSaw = 3, kPulse = 4, kNoise = 5 };
enum : uint8_t { kLowPass12 = 1, kLowPass24 = 2, kHighPass = 3, kBandPass = 4, kTwinPeak = 5 };
enum : uint8_t { kLfoOsc1Pitch = 1, kLfoOsc2Pitch = 2, kLfoPulseWidth = 3, kLfoCutoff = 4 };
enum : uint8_t { kLfoSine = 1, kLfoSaw = 2, kLfoSquare = 3, kLfoRandom = 4 };
enum : uint8_t {
  kEnvFm = 1, kEnvPulseWidth = 2, kEnvOsc1Pitch = 3, kEnvOsc2Pitch = 4, kEnvOsc2Volume = 5,
  kEnvCutoff = 6,
};

// The sound bytes of one program, named as the Patch fields. The defaults are
// the plain sine: oscillator 1 alone, filter off (its cutoff at 0), full
// sustain, fully velocity-sensitive.
struct Sound {
  uint8_t Osc1Waveform = kSine, Osc1Tune = 40, Osc1PulseWidth = 80, Osc1PulseWidthMod = 0,
          Osc1KbdTracking = 1;
  uint8_t Osc2State = 0, Osc2Waveform = kSine, Osc2Tune = 40, Osc2Finetune = 40,
          Osc2KbdTracking = 1, Osc2FmAmount = 0, Osc2Sync = 0, Osc2RingMod = 0, Osc2Volume = 80;
  uint8_t Osc3State = 0, Osc3Waveform = kSine, Osc3Tune = 40, Osc3Finetune = 40,
          Osc3Volume = 80;
  uint8_t AmpAttack = 0, AmpDecay = 0, AmpSustain = 80, AmpRelease = 0, AmpGain = 0;
  uint8_t FilterState = 0, FilterType = kLowPass12, FilterCutoff = 0, FilterResonance = 0,
          FilterAttack = 0, FilterDecay = 0, FilterSustain = 0, FilterRelease = 0,
          FilterGain = 0, FilterKbdTracking = 0;
  uint8_t LfoState = 0, LfoDestination = kLfoOsc1Pitch, LfoWaveform = kLfoSine, LfoRate = 0,
          LfoDepth = 0;
  uint8_t EnvState = 0, EnvAttack = 0, EnvDecay = 0, EnvSustain = 0, EnvRelease = 0,
          EnvGain = 0, EnvDestination = kEnvFm;
  uint8_t VibratoDelay = 0, VibratoDepth = 0, VibratoRate = 0;
  uint8_t Portamento = 0, AutoKeyoff = 0, Distortion = 0;
  uint8_t Level = 63;
  uint8_t Voices = 0;  // every row sets it: 1, 2, 4 or 8 by group
  uint8_t Meter = 0;   // MeterLeft and MeterRight, 0..6
};

struct Row {
  const char* name;
  Sound sound;
};

constexpr PresetRecord MakeRecord(const Sound& s) {
  PresetRecord r{};
  for (int i = 0; i < 11; ++i) {
    r.header[2 * i] = 0x30;
    r.header[2 * i + 1] = 0x00;
  }
  r.header[22] = 0x20;
  r.header[23] = 0x00;

  uint8_t* p = r.patch;
  p[Osc1Waveform] = s.Osc1Waveform;
  p[Osc1Tune] = s.Osc1Tune;
  p[Osc1PulseWidth] = s.Osc1PulseWidth;
  p[Osc1PulseWidthMod] = s.Osc1PulseWidthMod;
  p[Osc1KbdTracking] = s.Osc1KbdTracking;
  p[Osc2State] = s.Osc2State;
  p[Osc2Waveform] = s.Osc2Waveform;
  p[Osc2Tune] = s.Osc2Tune;
  p[Osc2Finetune] = s.Osc2Finetune;
  p[Osc2KbdTracking] = s.Osc2KbdTracking;
  p[Osc2FmAmount] = s.Osc2FmAmount;
  p[Osc2Sync] = s.Osc2Sync;
  p[Osc2RingMod] = s.Osc2RingMod;
  p[Osc2Volume] = s.Osc2Volume;
  p[Osc3State] = s.Osc3State;
  p[Osc3Waveform] = s.Osc3Waveform;
  p[Osc3Tune] = s.Osc3Tune;
  p[Osc3Finetune] = s.Osc3Finetune;
  p[Osc3Volume] = s.Osc3Volume;
  p[Reserved19] = 0;
  p[AmpAttack] = s.AmpAttack;
  p[AmpDecay] = s.AmpDecay;
  p[AmpSustain] = s.AmpSustain;
  p[AmpRelease] = s.AmpRelease;
  p[AmpGain] = s.AmpGain;
  p[FilterState] = s.FilterState;
  p[FilterType] = s.FilterType;
  p[FilterCutoff] = s.FilterCutoff;
  p[FilterResonance] = s.FilterResonance;
  p[FilterAttack] = s.FilterAttack;
  p[FilterDecay] = s.FilterDecay;
  p[FilterSustain] = s.FilterSustain;
  p[FilterRelease] = s.FilterRelease;
  p[FilterGain] = s.FilterGain;
  p[FilterKbdTracking] = s.FilterKbdTracking;
  p[LfoState] = s.LfoState;
  p[LfoDestination] = s.LfoDestination;
  p[LfoWaveform] = s.LfoWaveform;
  p[LfoRate] = s.LfoRate;
  p[LfoDepth] = s.LfoDepth;
  p[EnvState] = s.EnvState;
  p[EnvAttack] = s.EnvAttack;
  p[EnvDecay] = s.EnvDecay;
  p[EnvSustain] = s.EnvSustain;
  p[EnvRelease] = s.EnvRelease;
  p[EnvGain] = s.EnvGain;
  p[EnvDestination] = s.EnvDestination;
  p[VibratoDelay] = s.VibratoDelay;
  p[VibratoDepth] = s.VibratoDepth;
  p[VibratoRate] = s.VibratoRate;
  p[Portamento] = s.Portamento;
  p[AutoKeyoff] = s.AutoKeyoff;
  p[Distortion] = s.Distortion;
  p[Level] = s.Level;
  p[Pan] = 40;
  p[MasterTune] = 40;
  p[Voices] = s.Voices;
  p[ModWheelTarget] = 0;
  p[MeterLeft] = s.Meter;
  p[MeterRight] = s.Meter;
  return r;
}

// Programs 1 to 5 are "01-Sine" with another waveform (and pulse width for
// "05-Pulse"); their meter bytes differ as well.
constexpr Sound Plain(uint8_t waveform, uint8_t pulseWidth, uint8_t meter) {
  Sound s{.Voices = 4, .Meter = meter};
  s.Osc1Waveform = waveform;
  s.Osc1PulseWidth = pulseWidth;
  return s;
}

// clang-format off
constexpr Row kRows[FactoryBank::kCount] = {
    // --- Plain waveform programs: one oscillator, no filter, 4 voices ------------------
    {"01-Sine", {.Voices = 4, .Meter = 3}},
    {"02-Triangle", Plain(kTriangle, 80, 4)},
    {"03-Sawtooth", Plain(kSaw, 80, 4)},
    {"04-Square", Plain(kPulse, 80, 1)},
    {"05-Pulse", Plain(kPulse, 40, 3)},
    {"06-Noise", Plain(kNoise, 80, 0)},

    // --- Bass: played two octaves below middle C; 2 voices (mono ones say so) ----------
    {"Bass: 01-Soft Bass", {  // two saws, one detuned, and a quiet square, 24 dB low-pass
        .Osc1Waveform = kSaw,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Finetune = 30,
        .Osc3State = 1, .Osc3Waveform = kPulse, .Osc3Finetune = 46, .Osc3Volume = 29,
        .AmpDecay = 27,
        .FilterState = 1, .FilterType = kLowPass24, .FilterCutoff = 20, .FilterResonance = 14,
        .FilterDecay = 24, .FilterSustain = 6, .FilterGain = 17,
        .Distortion = 32, .Voices = 2}},
    {"Bass: 02-Picked Bass", {  // saw over a triangle, plucked by a fast filter decay
        .Osc1Waveform = kSaw,
        .Osc2State = 1, .Osc2Waveform = kTriangle, .Osc2Volume = 50,
        .AmpDecay = 40, .AmpSustain = 34, .AmpRelease = 14, .AmpGain = 30,
        .FilterState = 1, .FilterCutoff = 16, .FilterResonance = 10,
        .FilterDecay = 20, .FilterRelease = 10, .FilterGain = 30,
        .Voices = 2}},
    {"Bass: 03-Dry dist. Bass", {  // square and saw into the clipper, no release
        .Osc1Waveform = kPulse, .Osc1PulseWidth = 60,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Finetune = 43, .Osc2Volume = 60,
        .AmpDecay = 30, .AmpSustain = 62, .AmpRelease = 6, .AmpGain = 40,
        .FilterState = 1, .FilterType = kLowPass24, .FilterCutoff = 20, .FilterResonance = 8,
        .FilterDecay = 22, .FilterSustain = 12, .FilterGain = 18,
        .Distortion = 50, .Voices = 2}},
    {"Bass: 04-Commodore Bass", {  // slowly swept pulse through a plain low-pass
        .Osc1Waveform = kPulse, .Osc1PulseWidth = 30, .Osc1PulseWidthMod = 6,
        .AmpDecay = 35, .AmpSustain = 56, .AmpRelease = 10, .AmpGain = 40,
        .FilterState = 1, .FilterCutoff = 30, .FilterResonance = 20,
        .Voices = 2}},
    {"Bass: 05-Sawtooth Bass 1", {  // one saw, 24 dB low-pass opened by the envelope
        .Osc1Waveform = kSaw,
        .AmpDecay = 30, .AmpSustain = 70, .AmpRelease = 8, .AmpGain = 30,
        .FilterState = 1, .FilterType = kLowPass24, .FilterCutoff = 22, .FilterResonance = 12,
        .FilterDecay = 28, .FilterSustain = 18, .FilterGain = 24,
        .Voices = 2}},
    {"Bass: 06-Sawtooth Bass 2", {  // saw with a sub-octave saw, resonant 12 dB low-pass
        .Osc1Waveform = kSaw,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Tune = 20, .Osc2Finetune = 42, .Osc2Volume = 60,
        .AmpDecay = 40, .AmpSustain = 60, .AmpRelease = 10,
        .FilterState = 1, .FilterCutoff = 18, .FilterResonance = 18,
        .FilterDecay = 22, .FilterSustain = 8, .FilterGain = 28,
        .Voices = 2}},
    {"Bass: 07-Distorted Resonance", {  // high resonance driven into the clipper
        .Osc1Waveform = kSaw,
        .AmpDecay = 30, .AmpSustain = 70, .AmpRelease = 8, .AmpGain = 40,
        .FilterState = 1, .FilterType = kLowPass24, .FilterCutoff = 16, .FilterResonance = 60,
        .FilterDecay = 30, .FilterSustain = 10, .FilterGain = 32,
        .Distortion = 60, .Voices = 2}},
    {"Bass: 08-FM Synth Bass", {  // sine carrier, octave modulator whose depth decays
        .Osc2State = 1, .Osc2Tune = 60, .Osc2FmAmount = 6, .Osc2Volume = 0,
        .AmpDecay = 35, .AmpSustain = 60, .AmpRelease = 10, .AmpGain = 30,
        .EnvState = 1, .EnvDecay = 25, .EnvSustain = 10, .EnvRelease = 10, .EnvGain = 14,
        .EnvDestination = kEnvFm,
        .Voices = 2}},
    {"Bass: 09-Tech Bass 1", {  // short squares with a sub octave, resonant pluck
        .Osc1Waveform = kPulse, .Osc1PulseWidth = 50,
        .Osc2State = 1, .Osc2Waveform = kPulse, .Osc2Tune = 20, .Osc2Volume = 60,
        .AmpDecay = 22, .AmpSustain = 50, .AmpRelease = 5, .AmpGain = 40,
        .FilterState = 1, .FilterType = kLowPass24, .FilterCutoff = 14, .FilterResonance = 40,
        .FilterDecay = 16, .FilterGain = 30,
        .Voices = 2}},
    {"Bass: 10-Tech Bass 2", {  // oscillator 1 synced to 2, its pitch swept down by the envelope
        .Osc1Waveform = kSaw, .Osc1Tune = 50,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Sync = 1, .Osc2Volume = 40,
        .AmpDecay = 25, .AmpSustain = 55, .AmpRelease = 5,
        .FilterState = 1, .FilterCutoff = 28, .FilterResonance = 24, .FilterDecay = 20,
        .FilterSustain = 10, .FilterGain = 18,
        .EnvState = 1, .EnvDecay = 20, .EnvGain = 18, .EnvDestination = kEnvOsc1Pitch,
        .Voices = 2}},
    {"Bass: 11-Amnesia", {  // three detuned saws under a slowly breathing resonant filter
        .Osc1Waveform = kSaw,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Finetune = 46,
        .Osc3State = 1, .Osc3Waveform = kSaw, .Osc3Tune = 20, .Osc3Finetune = 36, .Osc3Volume = 40,
        .AmpDecay = 40, .AmpSustain = 70, .AmpRelease = 15,
        .FilterState = 1, .FilterType = kLowPass24, .FilterCutoff = 20, .FilterResonance = 35,
        .LfoState = 1, .LfoDestination = kLfoCutoff, .LfoRate = 25, .LfoDepth = 10,
        .Voices = 2}},
    {"Bass: 12-Visitors", {  // ring-modulated triangle, eerie and gliding (mono)
        .Osc1Waveform = kTriangle,
        .Osc2State = 1, .Osc2Tune = 47, .Osc2RingMod = 1, .Osc2Volume = 20,
        .AmpAttack = 5, .AmpDecay = 45, .AmpSustain = 60, .AmpRelease = 20, .AmpGain = 40,
        .FilterState = 1, .FilterCutoff = 24, .FilterResonance = 30,
        .Portamento = 50, .Voices = 1}},
    {"Bass: 13-Portamento Bass", {  // saw and sub square that glide between notes
        .Osc1Waveform = kSaw,
        .Osc2State = 1, .Osc2Waveform = kPulse, .Osc2Tune = 20, .Osc2Volume = 50,
        .AmpDecay = 30, .AmpSustain = 70, .AmpRelease = 10, .AmpGain = 20,
        .FilterState = 1, .FilterType = kLowPass24, .FilterCutoff = 22, .FilterResonance = 25,
        .FilterDecay = 30, .FilterSustain = 20, .FilterGain = 20,
        .Portamento = 66, .Voices = 2}},
    {"Bass: 14-Synth Bass 1", {  // saw and detuned square, classic resonant sweep
        .Osc1Waveform = kSaw,
        .Osc2State = 1, .Osc2Waveform = kPulse, .Osc2Finetune = 44, .Osc2Volume = 60,
        .AmpDecay = 30, .AmpSustain = 70, .AmpRelease = 10,
        .FilterState = 1, .FilterType = kLowPass24, .FilterCutoff = 18, .FilterResonance = 25,
        .FilterDecay = 25, .FilterSustain = 15, .FilterGain = 26,
        .Voices = 2}},
    {"Bass: 15-Synth Bass 2", {  // pulse over a sub-octave saw, 12 dB low-pass
        .Osc1Waveform = kPulse, .Osc1PulseWidth = 40,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Tune = 20, .Osc2Volume = 50,
        .AmpDecay = 28, .AmpSustain = 60, .AmpRelease = 10, .AmpGain = 30,
        .FilterState = 1, .FilterCutoff = 20, .FilterResonance = 32, .FilterDecay = 20,
        .FilterSustain = 5, .FilterGain = 24,
        .Voices = 2}},
    {"Bass: 16-Synth Bass 3", {  // two squares and a sub sine, round and steady
        .Osc1Waveform = kPulse,
        .Osc2State = 1, .Osc2Waveform = kPulse, .Osc2Finetune = 45,
        .Osc3State = 1, .Osc3Tune = 20, .Osc3Volume = 60,
        .AmpDecay = 20, .AmpSustain = 75, .AmpRelease = 8, .AmpGain = 30,
        .FilterState = 1, .FilterType = kLowPass24, .FilterCutoff = 24, .FilterResonance = 20,
        .FilterDecay = 35, .FilterSustain = 30, .FilterGain = 14,
        .Voices = 2}},
    {"Bass: 17-Synth Bass 4", {  // saw with a touch of sub-octave FM
        .Osc1Waveform = kSaw,
        .Osc2State = 1, .Osc2Tune = 20, .Osc2FmAmount = 4, .Osc2Volume = 40,
        .AmpDecay = 30, .AmpSustain = 65, .AmpRelease = 8, .AmpGain = 30,
        .FilterState = 1, .FilterCutoff = 26, .FilterResonance = 15,
        .FilterDecay = 22, .FilterSustain = 10, .FilterGain = 20,
        .Distortion = 20, .Voices = 2}},
    {"Bass: 18-Deep Bass", {  // sine an octave down with a soft triangle
        .Osc1Tune = 20,
        .Osc2State = 1, .Osc2Waveform = kTriangle, .Osc2Volume = 40,
        .AmpAttack = 2, .AmpDecay = 40, .AmpSustain = 70, .AmpRelease = 12, .AmpGain = 40,
        .FilterState = 1, .FilterCutoff = 14,
        .Voices = 2}},
    {"Bass: 19-Bass Soft Synth", {  // triangle and a little detuned saw, gently filtered
        .Osc1Waveform = kTriangle,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Finetune = 42, .Osc2Volume = 30,
        .AmpAttack = 3, .AmpDecay = 35, .AmpSustain = 65, .AmpRelease = 12, .AmpGain = 20,
        .FilterState = 1, .FilterType = kLowPass24, .FilterCutoff = 20, .FilterResonance = 10,
        .FilterDecay = 30, .FilterSustain = 20, .FilterGain = 12,
        .Voices = 2}},
    {"Bass: 20-Hard Synched Bass", {  // saw hard-synced to a square, sync sweep on attack
        .Osc1Waveform = kSaw, .Osc1Tune = 50,
        .Osc2State = 1, .Osc2Waveform = kPulse, .Osc2Sync = 1, .Osc2Volume = 50,
        .AmpDecay = 30, .AmpSustain = 60, .AmpRelease = 8, .AmpGain = 20,
        .FilterState = 1, .FilterCutoff = 20, .FilterResonance = 15,
        .FilterDecay = 30, .FilterSustain = 10, .FilterGain = 10,
        .EnvState = 1, .EnvDecay = 35, .EnvSustain = 20, .EnvRelease = 10, .EnvGain = 16,
        .EnvDestination = kEnvOsc1Pitch,
        .Voices = 2}},
    {"Bass: 21-Throat", {  // two saws through the twin-peak filter: a vowel (mono)
        .Osc1Waveform = kSaw,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Finetune = 43, .Osc2Volume = 60,
        .AmpAttack = 4, .AmpDecay = 40, .AmpSustain = 70, .AmpRelease = 15, .AmpGain = 30,
        .FilterState = 1, .FilterType = kTwinPeak, .FilterCutoff = 20, .FilterResonance = 40,
        .FilterAttack = 20, .FilterDecay = 40, .FilterSustain = 20, .FilterRelease = 10,
        .FilterGain = 12,
        .LfoState = 1, .LfoDestination = kLfoCutoff, .LfoRate = 15, .LfoDepth = 4,
        .Voices = 1}},
    {"Bass: 22-Strange Bass", {  // square frequency-modulated at an odd ratio
        .Osc1Waveform = kPulse,
        .Osc2State = 1, .Osc2Tune = 47, .Osc2FmAmount = 10, .Osc2Volume = 0,
        .AmpDecay = 35, .AmpSustain = 55, .AmpRelease = 10, .AmpGain = 30,
        .FilterState = 1, .FilterCutoff = 24, .FilterResonance = 30,
        .Voices = 2}},
    {"Bass: 23-Highpass Reso", {  // resonant high-pass riding just above the notes (mono)
        .Osc1Waveform = kSaw,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Tune = 20, .Osc2Volume = 60,
        .AmpDecay = 35, .AmpSustain = 60, .AmpRelease = 10, .AmpGain = 30,
        .FilterState = 1, .FilterType = kHighPass, .FilterCutoff = 14, .FilterResonance = 60,
        .Level = 60, .Voices = 1}},
    {"Bass: 24-Acid Bass", {  // saw, steep resonant low-pass, sliding (mono)
        .Osc1Waveform = kSaw,
        .AmpDecay = 40, .AmpSustain = 60, .AmpRelease = 5, .AmpGain = 20,
        .FilterState = 1, .FilterType = kLowPass24, .FilterCutoff = 14, .FilterResonance = 62,
        .FilterDecay = 22, .FilterGain = 32,
        .Portamento = 55, .Distortion = 25, .Voices = 1}},

    // --- Synth: leads, keys and ensembles around middle C; 8 voices --------------------
    {"Synth: 01-Solo 1", {  // two saws, delayed vibrato, a little glide
        .Osc1Waveform = kSaw,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Finetune = 44, .Osc2Volume = 40,
        .AmpAttack = 2, .AmpDecay = 40, .AmpSustain = 70, .AmpRelease = 20,
        .FilterState = 1, .FilterType = kLowPass24, .FilterCutoff = 40, .FilterResonance = 10,
        .FilterDecay = 35, .FilterSustain = 40, .FilterGain = 10,
        .VibratoDelay = 20, .VibratoDepth = 15, .VibratoRate = 32,
        .Portamento = 30, .Voices = 8}},
    {"Synth: 02-Solo 2", {  // square with an octave square above
        .Osc1Waveform = kPulse,
        .Osc2State = 1, .Osc2Waveform = kPulse, .Osc2Tune = 60, .Osc2Volume = 40,
        .AmpAttack = 3, .AmpDecay = 40, .AmpSustain = 75, .AmpRelease = 20,
        .FilterState = 1, .FilterCutoff = 48, .FilterResonance = 10,
        .VibratoDelay = 25, .VibratoDepth = 12, .VibratoRate = 30,
        .Voices = 8}},
    {"Synth: 03-Solo 3", {  // synced saw whose sync pitch falls after the attack
        .Osc1Waveform = kSaw, .Osc1Tune = 50,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Sync = 1, .Osc2Volume = 40,
        .AmpAttack = 2, .AmpDecay = 40, .AmpSustain = 70, .AmpRelease = 20,
        .FilterState = 1, .FilterCutoff = 50, .FilterResonance = 10,
        .EnvState = 1, .EnvAttack = 20, .EnvDecay = 40, .EnvSustain = 30, .EnvRelease = 20,
        .EnvGain = 12, .EnvDestination = kEnvOsc1Pitch,
        .VibratoDelay = 25, .VibratoDepth = 12, .VibratoRate = 32,
        .Voices = 8}},
    {"Synth: 04-Lead 1", {  // gently swept pulse with a detuned saw
        .Osc1Waveform = kPulse, .Osc1PulseWidth = 40, .Osc1PulseWidthMod = 3,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Finetune = 45, .Osc2Volume = 30,
        .AmpDecay = 30, .AmpSustain = 75, .AmpRelease = 18,
        .FilterState = 1, .FilterType = kLowPass24, .FilterCutoff = 46, .FilterResonance = 15,
        .FilterDecay = 30, .FilterSustain = 20, .FilterGain = 8,
        .Voices = 8}},
    {"Synth: 05-Lead 2", {  // three detuned saws, bright
        .Osc1Waveform = kSaw,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Finetune = 46, .Osc2Volume = 50,
        .Osc3State = 1, .Osc3Waveform = kSaw, .Osc3Finetune = 34, .Osc3Volume = 40,
        .AmpDecay = 20, .AmpSustain = 80, .AmpRelease = 20,
        .FilterState = 1, .FilterCutoff = 48, .FilterResonance = 15,
        .VibratoDelay = 30, .VibratoDepth = 10, .VibratoRate = 34,
        .Voices = 8}},
    {"Synth: 06-Lead 3", {  // FM lead: octave modulator, bright attack
        .Osc2State = 1, .Osc2Tune = 60, .Osc2FmAmount = 10, .Osc2Volume = 20,
        .AmpDecay = 35, .AmpSustain = 70, .AmpRelease = 20,
        .EnvState = 1, .EnvDecay = 35, .EnvSustain = 30, .EnvRelease = 20, .EnvGain = 10,
        .EnvDestination = kEnvFm,
        .VibratoDelay = 25, .VibratoDepth = 12, .VibratoRate = 32,
        .Voices = 8}},
    {"Synth: 07-Lead 4", {  // square and saw into the clipper
        .Osc1Waveform = kPulse, .Osc1PulseWidth = 60,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Finetune = 43,
        .AmpDecay = 30, .AmpSustain = 75, .AmpRelease = 18, .AmpGain = 40,
        .FilterState = 1, .FilterCutoff = 42, .FilterResonance = 20,
        .VibratoDelay = 30, .VibratoDepth = 12, .VibratoRate = 32,
        .Distortion = 50, .Voices = 8}},
    {"Synth: 08-Lead 5", {  // saw and a fourth above, resonant filter sweep
        .Osc1Waveform = kSaw,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Tune = 48, .Osc2Finetune = 33, .Osc2Volume = 30,
        .AmpDecay = 30, .AmpSustain = 75, .AmpRelease = 20,
        .FilterState = 1, .FilterType = kLowPass24, .FilterCutoff = 36, .FilterResonance = 15,
        .FilterDecay = 40, .FilterSustain = 25, .FilterGain = 10,
        .Voices = 8}},
    {"Synth: 09-Brass", {  // two saws, a filter that opens with the swell like a horn
        .Osc1Waveform = kSaw,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Finetune = 43, .Osc2Volume = 50,
        .AmpAttack = 28, .AmpDecay = 40, .AmpSustain = 70, .AmpRelease = 22,
        .FilterState = 1, .FilterType = kLowPass24, .FilterCutoff = 22, .FilterResonance = 5,
        .FilterAttack = 30, .FilterDecay = 40, .FilterSustain = 40, .FilterRelease = 20,
        .FilterGain = 16, .FilterKbdTracking = 1,
        .VibratoDelay = 30, .VibratoDepth = 8, .VibratoRate = 30,
        .Voices = 8}},
    {"Synth: 10-Ensemble", {  // three detuned saws, slow attack and long release
        .Osc1Waveform = kSaw,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Finetune = 45, .Osc2Volume = 60,
        .Osc3State = 1, .Osc3Waveform = kSaw, .Osc3Tune = 60, .Osc3Finetune = 36, .Osc3Volume = 40,
        .AmpAttack = 38, .AmpDecay = 40, .AmpSustain = 75, .AmpRelease = 48, .AmpGain = 30,
        .FilterState = 1, .FilterCutoff = 50, .FilterResonance = 5,
        .VibratoDepth = 4, .VibratoRate = 28,
        .Voices = 8}},
    {"Synth: 11-Strings", {  // fast-swept narrow pulse an octave up over two detuned saws
        .Osc1Waveform = kPulse, .Osc1Tune = 60, .Osc1PulseWidth = 0, .Osc1PulseWidthMod = 80,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Finetune = 31,
        .Osc3State = 1, .Osc3Waveform = kSaw, .Osc3Finetune = 47,
        .AmpAttack = 39, .AmpDecay = 41, .AmpSustain = 66, .AmpRelease = 51,
        .FilterCutoff = 80,
        .Voices = 8}},
    {"Synth: 12-Blown", {  // triangle with breath noise, like a flute
        .Osc1Waveform = kTriangle,
        .Osc2State = 1, .Osc2Waveform = kNoise, .Osc2Volume = 14,
        .AmpAttack = 30, .AmpDecay = 40, .AmpSustain = 72, .AmpRelease = 25, .AmpGain = 30,
        .FilterState = 1, .FilterCutoff = 36, .FilterKbdTracking = 1,
        .VibratoDelay = 30, .VibratoDepth = 10, .VibratoRate = 30,
        .Voices = 8}},
    {"Synth: 13-Elektrik", {  // triangle ring-modulated by its octave: a hollow electric tine
        .Osc1Waveform = kTriangle,
        .Osc2State = 1, .Osc2Tune = 60, .Osc2RingMod = 1, .Osc2Volume = 24,
        .AmpDecay = 50, .AmpSustain = 24, .AmpRelease = 28,
        .FilterState = 1, .FilterCutoff = 40, .FilterDecay = 35, .FilterGain = 10,
        .FilterKbdTracking = 1,
        .Voices = 8}},
    {"Synth: 14-Duckles", {  // quacking saw through the twin-peak filter's envelope
        .Osc1Waveform = kSaw,
        .AmpDecay = 35, .AmpSustain = 40, .AmpRelease = 15,
        .FilterState = 1, .FilterType = kTwinPeak, .FilterCutoff = 32, .FilterResonance = 60,
        .FilterDecay = 25, .FilterGain = 26,
        .Voices = 8}},
    {"Synth: 15-Marimba", {  // sine with its two-octave partial, decays by itself
        .Osc2State = 1, .Osc2Tune = 80, .Osc2Volume = 26,
        .AmpDecay = 36, .AmpSustain = 0, .AmpRelease = 30,
        .EnvState = 1, .EnvDecay = 12, .EnvGain = 8, .EnvDestination = kEnvFm,
        .Voices = 8}},
    {"Synth: 16-Rhodes", {  // unison FM, bell-like tine fading to a mellow tone
        .Osc2State = 1, .Osc2FmAmount = 4, .Osc2Volume = 0,
        .AmpDecay = 60, .AmpSustain = 20, .AmpRelease = 35, .AmpGain = 10,
        .EnvState = 1, .EnvDecay = 40, .EnvGain = 20, .EnvDestination = kEnvFm,
        .Voices = 8}},
    {"Synth: 17-Clavinet", {  // narrow pulse, snappy tracked filter
        .Osc1Waveform = kPulse, .Osc1PulseWidth = 20,
        .AmpDecay = 45, .AmpSustain = 20, .AmpRelease = 8,
        .FilterState = 1, .FilterCutoff = 22, .FilterResonance = 10, .FilterDecay = 20,
        .FilterSustain = 10, .FilterGain = 22, .FilterKbdTracking = 1,
        .Voices = 8}},
    {"Synth: 18-Plucked", {  // saw whose tracked filter closes quickly: a plucked string
        .Osc1Waveform = kSaw,
        .AmpDecay = 45, .AmpSustain = 0, .AmpRelease = 25, .AmpGain = 30,
        .FilterState = 1, .FilterType = kLowPass24, .FilterCutoff = 10, .FilterDecay = 22,
        .FilterGain = 30, .FilterKbdTracking = 1,
        .Voices = 8}},
    {"Synth: 19-Sweeping Keys", {  // saw and square under an LFO-swept resonant filter
        .Osc1Waveform = kSaw,
        .Osc2State = 1, .Osc2Waveform = kPulse, .Osc2Finetune = 44, .Osc2Volume = 30,
        .AmpDecay = 45, .AmpSustain = 50, .AmpRelease = 30,
        .FilterState = 1, .FilterType = kLowPass24, .FilterCutoff = 30, .FilterResonance = 15,
        .LfoState = 1, .LfoDestination = kLfoCutoff, .LfoRate = 20, .LfoDepth = 12,
        .Voices = 8}},
    {"Synth: 20-Analogic 1", {  // two detuned saws, classic filter envelope
        .Osc1Waveform = kSaw,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Finetune = 45, .Osc2Volume = 30,
        .AmpDecay = 40, .AmpSustain = 60, .AmpRelease = 25,
        .FilterState = 1, .FilterType = kLowPass24, .FilterCutoff = 30, .FilterResonance = 15,
        .FilterDecay = 35, .FilterSustain = 20, .FilterGain = 12,
        .Voices = 8}},
    {"Synth: 21-Analogic 2", {  // swept pulse with a sub-octave saw
        .Osc1Waveform = kPulse, .Osc1PulseWidth = 50, .Osc1PulseWidthMod = 4,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Tune = 20, .Osc2Volume = 40,
        .AmpAttack = 3, .AmpDecay = 35, .AmpSustain = 60, .AmpRelease = 25,
        .FilterState = 1, .FilterCutoff = 34, .FilterResonance = 25, .FilterDecay = 30,
        .FilterSustain = 20, .FilterGain = 14,
        .Voices = 8}},
    {"Synth: 22-Portamento", {  // gliding saw lead
        .Osc1Waveform = kSaw,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Finetune = 44, .Osc2Volume = 30,
        .AmpDecay = 20, .AmpSustain = 80, .AmpRelease = 20,
        .FilterState = 1, .FilterType = kLowPass24, .FilterCutoff = 40, .FilterResonance = 15,
        .VibratoDelay = 30, .VibratoDepth = 10, .VibratoRate = 32,
        .Portamento = 68, .Voices = 8}},
    {"Synth: 23-Transistor", {  // buzzy square through a narrow band, clipped
        .Osc1Waveform = kPulse, .Osc1PulseWidth = 70,
        .Osc2State = 1, .Osc2Waveform = kPulse, .Osc2Tune = 60, .Osc2Volume = 30,
        .AmpDecay = 30, .AmpSustain = 70, .AmpRelease = 12, .AmpGain = 40,
        .FilterState = 1, .FilterType = kBandPass, .FilterCutoff = 42, .FilterResonance = 20,
        .Distortion = 45, .Voices = 8}},
    {"Synth: 24-Square Thing", {  // square and a square a fifth above
        .Osc1Waveform = kPulse,
        .Osc2State = 1, .Osc2Waveform = kPulse, .Osc2Tune = 52, .Osc2Finetune = 27,
        .Osc2Volume = 30,
        .AmpDecay = 30, .AmpSustain = 70, .AmpRelease = 15,
        .FilterState = 1, .FilterCutoff = 36, .FilterResonance = 20, .FilterDecay = 30,
        .FilterSustain = 10, .FilterGain = 18,
        .Voices = 8}},
    {"Synth: 25-Strange Wurlitzer", {  // triangle with a wobbling FM tine
        .Osc1Waveform = kTriangle,
        .Osc2State = 1, .Osc2Tune = 60, .Osc2Finetune = 43, .Osc2FmAmount = 4,
        .Osc2Volume = 0,
        .AmpDecay = 50, .AmpSustain = 30, .AmpRelease = 25, .AmpGain = 20,
        .LfoState = 1, .LfoDestination = kLfoOsc2Pitch, .LfoRate = 40, .LfoDepth = 2,
        .EnvState = 1, .EnvDecay = 35, .EnvGain = 12, .EnvDestination = kEnvFm,
        .Voices = 8}},
    {"Synth: 26-Vibra Stuff", {  // sine and two-octave partial with a slow vibrato
        .Osc2State = 1, .Osc2Tune = 80, .Osc2Finetune = 42, .Osc2Volume = 24,
        .AmpDecay = 58, .AmpSustain = 0, .AmpRelease = 40,
        .VibratoDepth = 6, .VibratoRate = 30,
        .Voices = 8}},
    {"Synth: 27-Simple Solo", {  // one square, filtered, delayed vibrato
        .Osc1Waveform = kPulse,
        .AmpDecay = 30, .AmpSustain = 75, .AmpRelease = 15, .AmpGain = 40,
        .FilterState = 1, .FilterCutoff = 42,
        .VibratoDelay = 20, .VibratoDepth = 10, .VibratoRate = 30,
        .Voices = 8}},
    {"Synth: 28-Softsynth", {  // triangle with a soft detuned saw
        .Osc1Waveform = kTriangle,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Finetune = 43, .Osc2Volume = 30,
        .AmpAttack = 15, .AmpDecay = 40, .AmpSustain = 70, .AmpRelease = 35,
        .FilterState = 1, .FilterCutoff = 32, .FilterKbdTracking = 1,
        .Voices = 8}},
    {"Synth: 29-Fake Harpsi", {  // narrow pulse and octave saw, bright and decaying
        .Osc1Waveform = kPulse, .Osc1PulseWidth = 25,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Tune = 60, .Osc2Volume = 20,
        .AmpDecay = 50, .AmpSustain = 0, .AmpRelease = 20,
        .FilterState = 1, .FilterCutoff = 34, .FilterDecay = 25, .FilterGain = 16,
        .FilterKbdTracking = 1,
        .Voices = 8}},
    {"Synth: 30-Hitsound", {  // orchestra hit: saws and noise, short and clipped
        .Osc1Waveform = kSaw,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Tune = 20, .Osc2Finetune = 45, .Osc2Volume = 60,
        .Osc3State = 1, .Osc3Waveform = kNoise, .Osc3Volume = 20,
        .AmpDecay = 38, .AmpSustain = 0, .AmpRelease = 30, .AmpGain = 60,
        .FilterState = 1, .FilterType = kLowPass24, .FilterCutoff = 30, .FilterResonance = 10,
        .FilterDecay = 30, .FilterGain = 30,
        .Distortion = 20, .Voices = 8}},

    // --- Organ: instant attack, full sustain, short release; 8 voices ------------------
    {"Organ: 01-Electric", {  // square, octave square and a high sine: combo organ
        .Osc1Waveform = kPulse,
        .Osc2State = 1, .Osc2Waveform = kPulse, .Osc2Tune = 60, .Osc2Volume = 40,
        .Osc3State = 1, .Osc3Tune = 80, .Osc3Volume = 30,
        .AmpRelease = 8, .AmpGain = 60,
        .FilterState = 1, .FilterCutoff = 48,
        .Voices = 8}},
    {"Organ: 02-Jazz", {  // drawbars 8', 4' and 2 2/3' with a little rotary vibrato
        .Osc2State = 1, .Osc2Tune = 60, .Osc2Volume = 45,
        .Osc3State = 1, .Osc3Tune = 72, .Osc3Finetune = 27, .Osc3Volume = 30,
        .AmpRelease = 8, .AmpGain = 60,
        .VibratoDepth = 3, .VibratoRate = 40,
        .Voices = 8}},
    {"Organ: 03-Percussive", {  // drawbars with a decaying 2 2/3' percussion
        .Osc2State = 1, .Osc2Tune = 72, .Osc2Finetune = 27,
        .Osc3State = 1, .Osc3Tune = 60, .Osc3Volume = 45,
        .AmpRelease = 8, .AmpGain = 60,
        .EnvState = 1, .EnvDecay = 30, .EnvGain = 40, .EnvDestination = kEnvOsc2Volume,
        .Voices = 8}},
    {"Organ: 04-That's It!", {  // overdriven rock organ with a fast rotary vibrato
        .Osc1Waveform = kPulse,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Tune = 60, .Osc2Volume = 40,
        .Osc3State = 1, .Osc3Tune = 20, .Osc3Volume = 60,
        .AmpRelease = 10, .AmpGain = 60,
        .FilterState = 1, .FilterCutoff = 44,
        .VibratoDepth = 5, .VibratoRate = 45,
        .Distortion = 35, .Voices = 8}},
    {"Organ: 05-Church", {  // pipes at 16', 8' and 4', slow speech, the church's echo
        .Osc2State = 1, .Osc2Waveform = kTriangle, .Osc2Tune = 60, .Osc2Volume = 50,
        .Osc3State = 1, .Osc3Tune = 20, .Osc3Volume = 50,
        .AmpAttack = 14, .AmpRelease = 42, .AmpGain = 60,
        .FilterState = 1, .FilterCutoff = 50,
        .Voices = 8}},

    // --- Pad: slow attacks, long releases; 8 voices ------------------------------------
    {"Pad: 01-Shaking", {  // three sines, FM and a fast shallow LFO on the pitch
        .Osc2State = 1, .Osc2Finetune = 49, .Osc2FmAmount = 8,
        .Osc3State = 1, .Osc3Finetune = 49,
        .AmpAttack = 8, .AmpDecay = 67, .AmpSustain = 0, .AmpRelease = 46,
        .FilterCutoff = 80,
        .LfoState = 1, .LfoRate = 80, .LfoDepth = 1,
        .EnvState = 1, .EnvDecay = 49, .EnvRelease = 49, .EnvGain = 23,
        .Voices = 8}},
    {"Pad: 02-Warm", {  // detuned saws over a sub triangle, dark
        .Osc1Waveform = kSaw,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Finetune = 45,
        .Osc3State = 1, .Osc3Waveform = kTriangle, .Osc3Tune = 20, .Osc3Volume = 60,
        .AmpAttack = 50, .AmpDecay = 50, .AmpSustain = 75, .AmpRelease = 55,
        .FilterState = 1, .FilterType = kLowPass24, .FilterCutoff = 24, .FilterResonance = 10,
        .FilterKbdTracking = 1,
        .Voices = 8}},
    {"Pad: 03-Sweep", {  // three saws, resonant filter opened slowly by its envelope
        .Osc1Waveform = kSaw,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Finetune = 46, .Osc2Volume = 60,
        .Osc3State = 1, .Osc3Waveform = kSaw, .Osc3Finetune = 34, .Osc3Volume = 50,
        .AmpAttack = 45, .AmpSustain = 80, .AmpRelease = 55,
        .FilterState = 1, .FilterType = kLowPass24, .FilterCutoff = 10, .FilterResonance = 35,
        .FilterAttack = 60, .FilterDecay = 60, .FilterSustain = 30, .FilterRelease = 50,
        .FilterGain = 22,
        .Voices = 8}},
    {"Pad: 04-Chord", {  // each key plays a major triad (root, third, fifth)
        .Osc1Waveform = kSaw,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Tune = 47, .Osc2Finetune = 27,
        .Osc3State = 1, .Osc3Waveform = kSaw, .Osc3Tune = 52, .Osc3Finetune = 27,
        .AmpAttack = 40, .AmpDecay = 50, .AmpSustain = 75, .AmpRelease = 50,
        .FilterState = 1, .FilterCutoff = 34,
        .Voices = 8}},
    {"Pad: 05-Spiked", {  // resonant filter spiked by a sawtooth LFO
        .Osc1Waveform = kSaw,
        .Osc2State = 1, .Osc2Waveform = kPulse, .Osc2Finetune = 44, .Osc2Volume = 40,
        .AmpAttack = 40, .AmpDecay = 50, .AmpSustain = 70, .AmpRelease = 50,
        .FilterState = 1, .FilterType = kLowPass24, .FilterCutoff = 26, .FilterResonance = 25,
        .LfoState = 1, .LfoDestination = kLfoCutoff, .LfoWaveform = kLfoSaw, .LfoRate = 35,
        .LfoDepth = 8,
        .Voices = 8}},
    {"Pad: 06-Filter", {  // two saws under a slow sine LFO on a resonant cutoff
        .Osc1Waveform = kSaw,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Finetune = 45, .Osc2Volume = 40,
        .AmpAttack = 42, .AmpSustain = 80, .AmpRelease = 50,
        .FilterState = 1, .FilterType = kLowPass24, .FilterCutoff = 26, .FilterResonance = 22,
        .LfoState = 1, .LfoDestination = kLfoCutoff, .LfoRate = 12, .LfoDepth = 16,
        .Voices = 8}},
    {"Pad: 07-Space", {  // sine, octave triangle and a high sine, drifting
        .Osc2State = 1, .Osc2Waveform = kTriangle, .Osc2Tune = 60, .Osc2Finetune = 44,
        .Osc2Volume = 50,
        .Osc3State = 1, .Osc3Tune = 80, .Osc3Finetune = 36, .Osc3Volume = 30,
        .AmpAttack = 58, .AmpDecay = 60, .AmpSustain = 70, .AmpRelease = 62,
        .LfoState = 1, .LfoDestination = kLfoOsc2Pitch, .LfoRate = 6, .LfoDepth = 1,
        .VibratoDepth = 4, .VibratoRate = 15,
        .Voices = 8}},
    {"Pad: 08-Thin Rez", {  // two saws through a resonant band-pass, slowly moving
        .Osc1Waveform = kSaw,
        .Osc2State = 1, .Osc2Waveform = kSaw, .Osc2Finetune = 45,
        .AmpAttack = 45, .AmpSustain = 80, .AmpRelease = 55,
        .FilterState = 1, .FilterType = kBandPass, .FilterCutoff = 26, .FilterResonance = 35,
        .FilterKbdTracking = 1,
        .LfoState = 1, .LfoDestination = kLfoCutoff, .LfoRate = 8, .LfoDepth = 14,
        .Voices = 8}},
    {"Pad: 09-Soft", {  // triangle and an octave sine, gently filtered
        .Osc1Waveform = kTriangle,
        .Osc2State = 1, .Osc2Tune = 60, .Osc2Finetune = 43, .Osc2Volume = 40,
        .AmpAttack = 55, .AmpSustain = 80, .AmpRelease = 55,
        .FilterState = 1, .FilterCutoff = 30,
        .Voices = 8}},
    {"Pad: 10-Pulse", {  // slowly swept pulse and a detuned square
        .Osc1Waveform = kPulse, .Osc1PulseWidth = 40, .Osc1PulseWidthMod = 2,
        .Osc2State = 1, .Osc2Waveform = kPulse, .Osc2Finetune = 45, .Osc2Volume = 50,
        .AmpAttack = 45, .AmpSustain = 80, .AmpRelease = 50,
        .FilterState = 1, .FilterCutoff = 38,
        .Voices = 8}},

    // --- Percussion: decay by themselves, fixed pitch unless tuned drums; 1 voice ------
    {"Percussion: 01-Bassdrum", {  // low sine with a falling pitch envelope
        .Osc1Tune = 23, .Osc1KbdTracking = 0,
        .AmpDecay = 27, .AmpSustain = 0, .AmpGain = 80,
        .FilterCutoff = 80,
        .EnvState = 1, .EnvDecay = 12, .EnvGain = 19, .EnvDestination = kEnvOsc1Pitch,
        .Distortion = 14, .Voices = 1}},
    {"Percussion: 02-Kick 1", {  // shorter, punchier sine kick
        .Osc1Tune = 26, .Osc1KbdTracking = 0,
        .AmpDecay = 24, .AmpSustain = 0, .AmpGain = 80,
        .EnvState = 1, .EnvDecay = 10, .EnvGain = 24, .EnvDestination = kEnvOsc1Pitch,
        .Distortion = 20, .Voices = 1}},
    {"Percussion: 03-Kick 2", {  // triangle kick, deeper and rounder
        .Osc1Waveform = kTriangle, .Osc1Tune = 23, .Osc1KbdTracking = 0,
        .AmpDecay = 30, .AmpSustain = 0, .AmpGain = 80,
        .EnvState = 1, .EnvDecay = 14, .EnvGain = 22, .EnvDestination = kEnvOsc1Pitch,
        .Distortion = 10, .Voices = 1}},
    {"Percussion: 04-Hardcore Kick", {  // long pitch sweep into heavy clipping
        .Osc1Tune = 25, .Osc1KbdTracking = 0,
        .AmpDecay = 34, .AmpSustain = 0, .AmpGain = 80,
        .EnvState = 1, .EnvDecay = 18, .EnvGain = 28, .EnvDestination = kEnvOsc1Pitch,
        .Distortion = 72, .Voices = 1}},
    {"Percussion: 05-Electro Snare 1", {  // white noise over a dropping tone
        .Osc1Waveform = kNoise, .Osc1Tune = 80, .Osc1KbdTracking = 0,
        .Osc2State = 1, .Osc2Waveform = kTriangle, .Osc2Tune = 36, .Osc2KbdTracking = 0,
        .Osc2Volume = 60,
        .AmpDecay = 22, .AmpSustain = 0, .AmpRelease = 15, .AmpGain = 60,
        .FilterState = 1, .FilterCutoff = 62,
        .EnvState = 1, .EnvDecay = 10, .EnvGain = 10, .EnvDestination = kEnvOsc2Pitch,
        .Voices = 1}},
    {"Percussion: 06-Electro Snare 2", {  // triangle body under high-passed noise, clipped
        .Osc1Waveform = kTriangle, .Osc1Tune = 38, .Osc1KbdTracking = 0,
        .Osc2State = 1, .Osc2Waveform = kNoise, .Osc2Tune = 80, .Osc2KbdTracking = 0,
        .Osc2Volume = 50,
        .AmpDecay = 26, .AmpSustain = 0, .AmpRelease = 15, .AmpGain = 60,
        .FilterState = 1, .FilterType = kHighPass, .FilterCutoff = 20, .FilterResonance = 10,
        .Distortion = 20, .Voices = 1}},
    {"Percussion: 07-Electro Tom", {  // tuned sine tom with a pitch drop
        .Osc2State = 1, .Osc2Waveform = kTriangle, .Osc2Finetune = 46, .Osc2Volume = 30,
        .AmpDecay = 38, .AmpSustain = 0, .AmpRelease = 25, .AmpGain = 60,
        .EnvState = 1, .EnvDecay = 25, .EnvGain = 14, .EnvDestination = kEnvOsc1Pitch,
        .Voices = 1}},
    // Shaker, Hihats and Rain play their noise on oscillator 2, whose volume sets
    // its level (oscillator 1 has no volume of its own); oscillator 1 is then a
    // sine at the lowest pitch, 16 Hz, which their high-pass removes.
    {"Percussion: 08-Shaker", {  // high-passed noise with a soft onset
        .Osc1Tune = 0, .Osc1KbdTracking = 0,
        .Osc2State = 1, .Osc2Waveform = kNoise, .Osc2Tune = 80, .Osc2KbdTracking = 0,
        .Osc2Volume = 36,
        .AmpAttack = 12, .AmpDecay = 18, .AmpSustain = 0, .AmpRelease = 10, .AmpGain = 50,
        .FilterState = 1, .FilterType = kHighPass, .FilterCutoff = 58, .FilterResonance = 10,
        .Voices = 1}},
    {"Percussion: 09-Hihats", {  // bright noise, very short
        .Osc1Tune = 0, .Osc1KbdTracking = 0,
        .Osc2State = 1, .Osc2Waveform = kNoise, .Osc2Tune = 80, .Osc2KbdTracking = 0,
        .Osc2Volume = 30,
        .AmpDecay = 14, .AmpSustain = 0, .AmpRelease = 8, .AmpGain = 50,
        .FilterState = 1, .FilterType = kHighPass, .FilterCutoff = 64, .FilterResonance = 10,
        .Voices = 1}},
    {"Percussion: 10-Lazer Zap", {  // square whose pitch dives several octaves
        .Osc1Waveform = kPulse,
        .AmpDecay = 34, .AmpSustain = 0, .AmpRelease = 20, .AmpGain = 60,
        .FilterState = 1, .FilterCutoff = 56,
        .EnvState = 1, .EnvDecay = 26, .EnvGain = 40, .EnvDestination = kEnvOsc1Pitch,
        .Voices = 1}},

    // --- Effect: textures and noises; 1 voice ------------------------------------------
    {"Effect: 01-Deep Space", {  // ring-modulated sines, drifting pitch, long fades
        .Osc2State = 1, .Osc2Tune = 47, .Osc2Finetune = 44, .Osc2RingMod = 1, .Osc2Volume = 40,
        .AmpAttack = 60, .AmpSustain = 80, .AmpRelease = 64, .AmpGain = 40,
        .FilterState = 1, .FilterCutoff = 36, .FilterResonance = 40,
        .LfoState = 1, .LfoRate = 3, .LfoDepth = 4,
        .Voices = 1}},
    {"Effect: 02-Radio Noise", {  // noise through a band-pass that wanders at random
        .Osc1Waveform = kNoise, .Osc1Tune = 80, .Osc1KbdTracking = 0,
        .Osc2State = 1, .Osc2Tune = 58, .Osc2KbdTracking = 0, .Osc2Volume = 16,
        .AmpAttack = 5, .AmpSustain = 80, .AmpRelease = 20, .AmpGain = 50,
        .FilterState = 1, .FilterType = kBandPass, .FilterCutoff = 45, .FilterResonance = 55,
        .LfoState = 1, .LfoDestination = kLfoCutoff, .LfoWaveform = kLfoRandom, .LfoRate = 60,
        .LfoDepth = 20,
        .Voices = 1}},
    {"Effect: 03-Rain", {  // noise under a resonant high-pass flickering at random
        .Osc1Tune = 0, .Osc1KbdTracking = 0,
        .Osc2State = 1, .Osc2Waveform = kNoise, .Osc2Tune = 66, .Osc2KbdTracking = 0,
        .Osc2Volume = 40,
        .AmpAttack = 30, .AmpSustain = 80, .AmpRelease = 40, .AmpGain = 50,
        .FilterState = 1, .FilterType = kHighPass, .FilterCutoff = 50, .FilterResonance = 40,
        .LfoState = 1, .LfoDestination = kLfoCutoff, .LfoWaveform = kLfoRandom, .LfoRate = 80,
        .LfoDepth = 30,
        .Voices = 1}},
    {"Effect: 04-Wind", {  // noise through a resonant band-pass, slowly gusting
        .Osc1Waveform = kNoise, .Osc1Tune = 80, .Osc1KbdTracking = 0,
        .AmpAttack = 55, .AmpSustain = 80, .AmpRelease = 60, .AmpGain = 50,
        .FilterState = 1, .FilterType = kBandPass, .FilterCutoff = 40, .FilterResonance = 60,
        .LfoState = 1, .LfoDestination = kLfoCutoff, .LfoRate = 8, .LfoDepth = 18,
        .Voices = 1}},
    {"Effect: 05-Phone", {  // ring-modulated trill in a telephone's narrow band
        .Osc1Waveform = kPulse,
        .Osc2State = 1, .Osc2Tune = 60, .Osc2RingMod = 1, .Osc2Volume = 0,
        .AmpSustain = 80, .AmpRelease = 5, .AmpGain = 60,
        .FilterState = 1, .FilterType = kBandPass, .FilterCutoff = 44, .FilterResonance = 30,
        .LfoState = 1, .LfoWaveform = kLfoSquare, .LfoRate = 80, .LfoDepth = 2,
        .Voices = 1}},
    {"Effect: 06-Sound Asylum", {  // synced square over a sub sine, every modulator busy
        .Osc1Waveform = kPulse, .Osc1Tune = 71, .Osc1PulseWidth = 63, .Osc1PulseWidthMod = 63,
        .Osc2State = 1, .Osc2Tune = 12, .Osc2Finetune = 46, .Osc2FmAmount = 3, .Osc2Sync = 1,
        .Osc2Volume = 72,
        .Osc3Tune = 42,
        .AmpAttack = 53, .AmpDecay = 45, .AmpSustain = 30, .AmpRelease = 52, .AmpGain = 52,
        .LfoState = 1, .LfoDestination = kLfoOsc2Pitch, .LfoWaveform = kLfoSquare, .LfoRate = 5,
        .LfoDepth = 56,
        .EnvState = 1, .EnvAttack = 48, .EnvDecay = 23, .EnvSustain = 61, .EnvRelease = 58,
        .EnvGain = 6, .EnvDestination = kEnvOsc1Pitch,
        .VibratoDelay = 56, .VibratoDepth = 52, .VibratoRate = 53,
        .Portamento = 6, .Distortion = 41, .Voices = 1}},
    {"Effect: 07-Robo Talk", {  // twin-peak vowels chattering at random
        .Osc1Waveform = kPulse, .Osc1PulseWidth = 30,
        .AmpSustain = 80, .AmpRelease = 10, .AmpGain = 50,
        .FilterState = 1, .FilterType = kTwinPeak, .FilterCutoff = 40, .FilterResonance = 55,
        .LfoState = 1, .LfoDestination = kLfoCutoff, .LfoWaveform = kLfoRandom, .LfoRate = 55,
        .LfoDepth = 24,
        .Voices = 1}},
    {"Effect: 08-Spacy Sine", {  // beating sines, wobbling pitch, slow glide
        .Osc2State = 1, .Osc2Finetune = 48, .Osc2Volume = 40,
        .AmpAttack = 30, .AmpSustain = 80, .AmpRelease = 60, .AmpGain = 40,
        .LfoState = 1, .LfoRate = 20, .LfoDepth = 6,
        .Portamento = 60, .Voices = 1}},
    {"Effect: 09-Filter", {  // saw and noise under a slow resonant filter sweep
        .Osc1Waveform = kSaw,
        .Osc2State = 1, .Osc2Waveform = kNoise, .Osc2Volume = 30,
        .AmpAttack = 10, .AmpSustain = 80, .AmpRelease = 40, .AmpGain = 50,
        .FilterState = 1, .FilterType = kLowPass24, .FilterCutoff = 5, .FilterResonance = 40,
        .FilterAttack = 55, .FilterDecay = 60, .FilterRelease = 40, .FilterGain = 35,
        .Voices = 1}},
    {"Effect: 10-Stick", {  // a dry click: high square and noise, gone at once
        .Osc1Waveform = kPulse, .Osc1Tune = 60,
        .Osc2State = 1, .Osc2Waveform = kNoise, .Osc2Volume = 40,
        .AmpDecay = 12, .AmpSustain = 0, .AmpRelease = 5, .AmpGain = 60,
        .FilterState = 1, .FilterType = kHighPass, .FilterCutoff = 45,
        .Voices = 1}},
};
// clang-format on

constexpr std::array<Program, FactoryBank::kCount> BuildPrograms() {
  std::array<Program, FactoryBank::kCount> programs{};
  for (int i = 0; i < FactoryBank::kCount; ++i) {
    programs[i] = {kRows[i].name, MakeRecord(kRows[i].sound)};
  }
  return programs;
}

}  // namespace

constinit const std::array<Program, FactoryBank::kCount> kPrograms = BuildPrograms();

}  // namespace kv::factory
