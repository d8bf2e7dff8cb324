// Process-wide lookup tables of the sound generation. All curves, frequencies,
// rates and filter coefficients come from here, so the voice render needs no
// transcendental function, division or floating point per sample.
//
// BuildFixedTables() fills the rate-independent tables once per process;
// BuildRateTables(rate) fills the rate-dependent ones and returns at once when
// called again with the same rate. Both run outside the render path (module
// start-up, and setting a Synth's output format under that Synth's lock).
// Readers only read; they clamp their indexes themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/constants.h"

namespace kv {

// Oscillator waveforms, one cycle each: index = phase >> 18.
extern int32_t SineTable[kWaveEntries];       // amplitude 2^30
extern int32_t SoftSineTable[kWaveEntries];   // amplitude 671088640
extern int32_t TriangleTable[kWaveEntries];   // amplitude 2^31 - 1

// LFO waveforms, one cycle each: index = phase >> 22; amplitude 2^31 - 1.
extern int32_t LfoSineTable[kLfoEntries];
extern int32_t LfoSawTable[kLfoEntries];
extern int32_t LfoSquareTable[kLfoEntries];

// Pitch-indexed tables (pitch index 6144 = 16.3516 Hz, 256 per semitone).
extern uint32_t IncrementTable[kPitchEntries];     // phase step per sample (rate)
extern int32_t FmScaleTable[kPitchEntries];        // FM depth scale by carrier pitch
extern int32_t TriangleBlendTable[kPitchMaxIndex + 1];  // triangle weight, Q31
extern int32_t SineBlendTable[kPitchMaxIndex + 1];      // sine weight, Q31
extern int32_t PulseFeedbackTable[kPitchEntries];  // pulse self-modulation
extern int32_t SawFeedbackTable[kPitchEntries];    // sawtooth self-modulation (rate)
extern int32_t SawOffsetTable[kPitchEntries];      // sawtooth output offset (rate)

// Envelope shapes, unsigned fractions of 2^32: rows J = 0..31, positions 0..2047.
extern uint32_t AttackShapeTable[kShapeRows][kShapeEntries];  // parabolic rise
extern uint32_t RiseShapeTable[kShapeRows][kShapeEntries];    // linear rise
extern uint32_t DecayShape[kShapeEntries];                    // parabolic fall
extern uint32_t FallShape[kShapeEntries];                     // linear fall
extern uint32_t SustainLevelTable[kParamEntries];             // k * 1599078

// Envelope and modulation rates, parameter-indexed (rate dependent).
extern uint32_t AttackRateTable[kParamEntries];    // attack phase step per audio block
extern uint32_t DecayRateTable[kParamEntries];     // decay/release phase step per block
extern uint32_t LfoRateTable[kParamEntries];       // LFO phase step per 16 samples
extern uint32_t VibratoRateTable[kParamEntries];   // vibrato phase step per control block
extern uint32_t VibratoDelayTable[kParamEntries];  // vibrato delay in control blocks
extern uint32_t KeyoffTimeTable[kParamEntries];    // auto key-off delay in control blocks
extern uint32_t GlideTable[kParamEntries];         // portamento coefficient, fraction of 2^32

// Two-pole section coefficients: 32 resonance rows x 8192 cutoff indexes.
// b0 is Q28-scaled input gain, c1 and c2 are Q30 feedback coefficients.
struct FilterCoefficientSet {
  int32_t b0[kFilterRows][kCutoffEntries];
  int32_t c1[kFilterRows][kCutoffEntries];
  int32_t c2[kFilterRows][kCutoffEntries];
};
extern FilterCoefficientSet FilterSetA;
extern FilterCoefficientSet FilterSetB;
extern int32_t HighPassGainTable[kFilterRows];

// Output stage.
extern float LevelTable[kParamEntries];  // gain per Level value
extern float PanTable[41][2];            // (left, right) gain per Pan 0..40
extern uint8_t MeterTable[257];          // scaled peak 0..256 -> meter step 0..7

// Voice-steal fade (rate dependent).
extern uint32_t StealCountdown;  // 4 ms in samples
extern uint32_t StealFadeStep;   // fade gain decrement per audio block

// Fills the rate-independent tables; later calls return at once.
void BuildFixedTables();

// Fills the rate-dependent tables for sampleRate (samples per second); returns at
// once when the tables were last built for the same rate. Any rate is accepted.
void BuildRateTables(uint32_t sampleRate);

// The rate the rate-dependent tables were last built for (0 before the first build).
uint32_t TableSampleRate();

// Total bytes of static storage the tables take.
std::size_t TableBytes();

// Building blocks of the builders, shared between their source files. Build
// time only; none of them is meant for the render path.

// x truncated toward zero through a 64-bit integer, low 32 bits kept (values
// from 2^31 on read back as unsigned; negative values as two's complement).
uint32_t TruncLow32(double x);
inline int32_t TruncToInt32(double x) { return static_cast<int32_t>(TruncLow32(x)); }

// Self-modulation curve of the pulse and sawtooth oscillators: 31744 values
// trunc(top - w_i), clamped at 0, with w_0 = 100000, w_(i+1) = w_i * v_i,
// v_0 = 1.0005, v_(i+1) = v_i * ratioDecay.
inline constexpr int kFeedbackCurveLength = 31744;
void FillFeedbackCurve(double top, double ratioDecay, int32_t* out);

// Entries by which the sawtooth tables read their 44100 Hz sources at a rate:
// data[i] = source[i + shift]. Fixed for 11025, 22050, 44100, 48000 and 96000 Hz;
// trunc(3072 * log2(44100 / rate)) toward zero for any other rate.
int SawRateShift(uint32_t sampleRate);

// Fills FilterSetA, HighPassGainTable and FilterSetB for R = 44100 / rate.
void BuildFilterTables(double rateRatio);

}  // namespace kv
