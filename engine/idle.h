// The voice render of a stretch in which no voice has anything to do: no voice
// sounds or waits to start a note, and no event lies in any voice's slots. Then
// the voice render only moves every voice's block counters and the mix is
// silence through the output filter; the render call takes this shortcut
// instead, with the same result in every observable detail (output, voices and
// their sound state, Patch and meters, output filter, path counters).
//
// Runs on the audio thread under the Synth lock, within the render call.
// Nothing here allocates, blocks or performs I/O.
#pragma once

#include <cstdint>

namespace kv {

class SynthEngine;

// True when the first `voices` voices are silent (fade gain 0), have no note
// pending (countdown 0) and no event placed in their slots (slotReach 0).
bool VoicesAtRest(const SynthEngine& synth, int voices);

enum class RestRender : uint8_t {
  kNotTaken,  // the voice render must run; nothing changed that it does not set again
  kTaken,     // rendered; the mix holds what the output filter still puts out
  kSilent,    // rendered; the mix is all zero
};

// What RenderVoices does for `count` samples (a multiple of 4, at most 16384)
// when the voices it renders are at rest. Not taken when they are not, or when
// the shortcut does not apply (restShortcut off, another voiceRenderer).
RestRender RenderAtRest(SynthEngine& synth, uint32_t count);

}  // namespace kv
