// Pieces of the voice render shared by the walk of one voice at a time
// (voice_render.cpp) and the render of many voices in lanes (voice_lanes.cpp).
// Render path: nothing here allocates, blocks or performs I/O.
#pragma once

#include <cstdint>

#include "engine/voice.h"

namespace kv {

// Walks voice `index` through samples [from, to) of the block being rendered:
// its events at their sample, note starts, control and audio blocks as they
// fall. `working` is the Patch copy the voice reads and its controller events
// write. Returns `to`.
uint32_t WalkVoice(SynthEngine& synth, int index, uint8_t* working, uint32_t from, uint32_t to);

// First position in [from, to) whose slot holds an event, or `to`.
uint32_t NextEvent(const uint8_t* slotTypes, uint32_t from, uint32_t to);

// Renders `count` samples (a multiple of 4) of the first `voices` voices with
// the voices that sound side by side in lanes, as RenderVoice would one voice
// at a time, and leaves the last voice's working copy in synth.working.
// Returns false, having done nothing, where lanes bring nothing (fewer than two
// voices with work, or no lanes on this processor).
bool RenderVoicesInLanes(SynthEngine& synth, int voices, uint32_t count);

// Advances the counters of a silent voice over `samples` samples without events.
inline void SkipSamples(VoiceRef v, uint32_t samples) {
  const uint32_t audio = static_cast<uint32_t>(v.sound.audioCounter[v.lane]) + samples;
  v.sound.lfoCounter[v.lane] =
      static_cast<int32_t>((static_cast<uint32_t>(v.sound.lfoCounter[v.lane]) + (audio >> 2)) & 3);
  v.sound.audioCounter[v.lane] = static_cast<int32_t>(audio & 3);
  v.sound.controlCounter[v.lane] =
      static_cast<int32_t>((static_cast<uint32_t>(v.sound.controlCounter[v.lane]) + samples) & 63);
}

// The control block (every 64 samples of a sounding voice). Returns true where
// it changed the voice's Shape.
bool ControlBlock(VoiceRef voice, const uint8_t* working);

// A whole audio block of a sounding voice, adding its samples into out[0..3].
void AudioBlock(VoiceSound& sound, const Shape& shape, int lane, int32_t* out);

// Whole audio blocks of a sounding voice from p (the start of a block) while
// they fit before `end` and the voice sounds; returns the position reached.
// The control block runs before the audio block when it falls on the block's
// first sample, after it (unless that block silenced the voice) when it falls
// on one of the other three. The audio counter stays at 3. `working` is the
// voice's working copy of the Patch.
uint32_t RenderBlocks(VoiceRef voice, const uint8_t* working, int32_t* mix, uint32_t p,
                      uint32_t end);

// Sets the voice's Shape from its settings; a changed waveform or filter type
// drops the lookups its lane keeps for them. Returns true where it changed.
bool UpdateShape(VoiceRef voice);

}  // namespace kv
