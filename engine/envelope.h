// Envelope generators: the amplifier, filter and modulation envelopes of a voice.
// Stage phases are 19-bit (a stage ends at 524288) and step once per audio block.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/constants.h"
#include "engine/fixed.h"

namespace kv {

struct Voice;

enum EnvelopeStage : int32_t { kStageAttack = 0, kStageDecay = -1, kStageSustain = 1 };

struct Envelope {
  int32_t stage = 0;          // kStageAttack, kStageDecay, kStageSustain (also release)
  int32_t gate = 0;           // 1 while the key is held
  uint32_t attackPhase = 0;
  uint32_t decayPhase = 0;
  uint32_t releasePhase = 0;
  uint32_t attackRate = 0;    // phase steps per audio block
  uint32_t decayRate = 0;
  uint32_t releaseRate = 0;
  int32_t level = 0;          // J = 0..31, row of the shape tables
  uint32_t sustain = 0;       // fraction of 2^32
  uint32_t peak = 0;          // last attack value
  uint32_t current = 0;       // value that decay and release scale
};

// Note start: levels, rates and sustain from the working patch; stages, phases 0,
// gates 1. velocity80 is 0..79.
void StartEnvelopes(Voice& voice, const uint8_t* patch, uint32_t velocity80);

// Matching note-off: all gates 0, all stages to sustain/release.
void KeyOff(Voice& voice);

inline constexpr uint32_t kStageEnd = 1u << 19;  // a stage ends when its phase reaches this
inline constexpr uint32_t kReleaseEnd = 507904;  // fall shape entry 1984: the release is over

// Shape position of a phase; clamped for release rates that overshoot the table
// at very low sample rates.
inline uint32_t ShapePosition(uint32_t phase) {
  return std::min<uint32_t>(phase >> 8, kShapeEntries - 1);
}

// One audio block of one envelope; returns the block's output, a fraction of 2^32.
// Inline: the voice render steps up to three envelopes in every audio block.
inline uint32_t StepEnvelope(Envelope& env, const uint32_t (*riseShape)[kShapeEntries],
                             const uint32_t* fallShape) {
  const int32_t level = env.level;
  if (level == 0) return 0;
  if (env.stage == kStageAttack) {
    const uint32_t old = env.attackPhase;
    env.attackPhase = old + env.attackRate;
    if ((old & kStageEnd) == 0) {
      const uint32_t value = riseShape[level][old >> 8];
      env.peak = env.current = value;
      return value;
    }
    env.stage = kStageDecay;
  }
  if (env.stage == kStageDecay) {
    const uint32_t old = env.decayPhase;
    env.decayPhase = old + env.decayRate;
    if ((old & kStageEnd) == 0) {
      env.current = env.sustain + MulHighU(env.peak - env.sustain, fallShape[old >> 8]);
      return env.current;
    }
    env.stage = kStageSustain;
    env.current = env.sustain;
  }
  if (env.gate == 0) {
    if (env.releasePhase >= kReleaseEnd) return 0;  // ended
    env.releasePhase += env.releaseRate;
  }
  return MulHighU(env.current, fallShape[ShapePosition(env.releasePhase)]);
}

// Sets this block's effective oscillator and filter values, replacing the one that
// the modulation envelope's destination names with the modulated value of
// `output`. Runs every audio block (with output 0 and no destination when off).
void ApplyModEnvelope(Voice& voice, uint32_t output);

// Control block: the automatic key-off counter.
void StepAutoKeyoff(Voice& voice);

}  // namespace kv
