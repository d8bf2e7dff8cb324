// Pieces of the voice render shared by the walk of one voice at a time
// (voice_render.cpp) and the render of many voices in lanes (voice_lanes.cpp).
// Render path: nothing here allocates, blocks or performs I/O.
#pragma once

#include <cstdint>

#include "engine/voice.h"

namespace kv {

inline constexpr int32_t kDistortionKnee = 9437184;  // Distortion 36: the pre-gain starts rising
inline constexpr int32_t kUnityGain29 = 536870912;   // 1.0 with 29 fractional bits
inline constexpr int32_t kClipLimit = 13631488;      // clip threshold before the distortion term

// Walks one voice through samples [from, to) of the block being rendered:
// its events at their sample, note starts, control and audio blocks as they
// fall. `working` is the Patch copy the voice reads and its controller events
// write. Returns `to`.
uint32_t WalkVoice(SynthEngine& synth, Voice& voice, uint8_t* working, uint32_t from, uint32_t to);

// First position in [from, to) whose slot holds an event, or `to`.
uint32_t NextEvent(const uint8_t* slotTypes, uint32_t from, uint32_t to);

// Renders `count` samples (a multiple of 4) of the first `voices` voices with
// the voices that sound side by side in lanes, as RenderVoice would one voice
// at a time, and leaves the last voice's working copy in synth.working.
// Returns false, having done nothing, where lanes bring nothing (fewer than two
// voices with work, or no lanes on this processor).
bool RenderVoicesInLanes(SynthEngine& synth, int voices, uint32_t count);

// Advances the counters of a silent voice over `samples` samples without events.
void SkipSamples(Voice& voice, uint32_t samples);

// The control block (every 64 samples of a sounding voice).
void ControlBlock(Voice& voice, const uint8_t* working);

// The first part of an audio block, before any sample is computed: the steal
// fade, the modulation envelope, the LFO and the amplifier envelope (its output
// in voice.ampOut). Returns the amplifier output of the previous block.
int32_t BeginAudioBlock(Voice& voice);

// A whole audio block of a sounding voice, adding its samples into out[0..3].
void AudioBlock(Voice& voice, int32_t* out);

// The samples of an audio block: oscillator mix with the amplifier ramp from
// `previousAmp` to `amp`, and the output stage adding into out[0..3].
void MixOscillators(Voice& voice, int32_t amp, int32_t previousAmp);
void OutputStage(Voice& voice, int32_t* out);

// Samples of an output-stage ramp: gain base - j * step for sample j, and the
// distortion's pre-gain and clip limit when `distorted`.
struct OutputRamp {
  int32_t base;
  int32_t step;
  int32_t gain;
  int32_t limit;
  bool distorted;
  bool filtered;
};
// Takes the block's fade gains (previousFadeGain becomes the current one).
OutputRamp NextOutputRamp(Voice& voice);

}  // namespace kv
