// Envelope generators: the amplifier, filter and modulation envelopes of a voice.
// Stage phases are 19-bit (a stage ends at 524288) and step once per audio block.
#pragma once

#include <cstdint>

#include "engine/constants.h"
#include "engine/fixed.h"
#include "engine/voice_sound.h"

namespace kv {

struct VoiceRef;

// Note start: levels, rates and sustain from the working patch; stages, phases 0,
// gates 1. velocity80 is 0..79.
void StartEnvelopes(VoiceRef voice, const uint8_t* patch, uint32_t velocity80);

// Matching note-off: all gates 0, all stages to sustain/release.
void KeyOff(VoiceRef voice);

inline constexpr uint32_t kStageEnd = 1u << 19;  // a stage ends when its phase reaches this
inline constexpr uint32_t kReleaseEnd = 507904;  // fall shape entry 1984: the release is over

// Control block: the automatic key-off counter.
void StepAutoKeyoff(VoiceRef voice);

}  // namespace kv
