// Structural constants of the engine: block sizes, counts and table sizes.
#pragma once

#include <cstdint>

namespace kv {

inline constexpr int kPatchSize = 60;          // bytes in one Patch
inline constexpr int kParamMax = 80;           // continuous parameters run 0..80
inline constexpr int kParamEntries = 81;       // parameter-indexed tables

inline constexpr int kAudioBlock = 4;          // samples computed together
inline constexpr int kControlBlock = 64;       // samples between control updates
inline constexpr int kLfoBlock = 16;           // samples between LFO values
inline constexpr int kMaxVoices = 16;
inline constexpr int kSlotCount = 16384;       // event slots per voice (sample offsets)
inline constexpr int kQueueCapacity = 8192;    // entries per event queue
inline constexpr int kMixBufferSize = 65536;   // mono mix samples
inline constexpr int kMaxFrames = 65536;       // largest render call
inline constexpr int kCarryMax = 3;            // samples rendered ahead of the host
inline constexpr int kChannelCount = 256;      // channel indexes 0..255
inline constexpr int kSustainSlots = 128;
inline constexpr int kHeldNoteSlots = 128;
inline constexpr int kNoteIds = 256;           // live key table size

// Pitch index: 256 steps per semitone; index 6144 is 16.3516 Hz.
inline constexpr int kStepsPerSemitone = 256;
inline constexpr int kPitchMargin = 6144;
inline constexpr int kPitchData = 32768;
inline constexpr int kPitchEntries = kPitchMargin + kPitchData + kPitchMargin;  // 45056
inline constexpr int kPitchMaxIndex = 38912;   // highest index a reader uses
inline constexpr int kOsc1MaxPitch = 38400;

// Cutoff index: 0..8191, 64 steps per semitone, in 32 resonance rows.
inline constexpr int kCutoffEntries = 8192;
inline constexpr int kCutoffMax = 8190;
inline constexpr int kFilterRows = 32;

inline constexpr int kWaveEntries = 16384;     // oscillator tables: index = phase >> 18
inline constexpr int kLfoEntries = 1024;       // LFO tables: index = phase >> 22
inline constexpr int kShapeRows = 32;
inline constexpr int kShapeEntries = 2048;

static_assert(kControlBlock % kAudioBlock == 0);
static_assert(kLfoBlock == 4 * kAudioBlock);
static_assert(kMixBufferSize == kMaxFrames);
static_assert(kPitchEntries == 45056);
static_assert(kWaveEntries == (1 << (32 - 18)));
static_assert(kLfoEntries == (1 << (32 - 22)));

}  // namespace kv
