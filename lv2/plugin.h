// The LV2 instrument: one SynthEngine driven directly (no component layer),
// MIDI from an atom sequence placed at each event's frame, control ports
// written into the Patch, the Patch saved and restored as state, ".kvi" files
// loaded through a path parameter and the worker.
//
// Timing: a note-on takes effect at its frame, but the voice starts sounding
// 4 ms later (the steal fade that every note-on runs first). The plug-in
// reports those 4 ms as its latency and delays every other event by the same
// amount, so after the host's latency compensation notes, note-offs,
// controllers and wheels all land where the sequencer put them, and the output
// equals the module's sequenced rendering shifted by the latency.
#pragma once

#include <cstdint>

#include <lv2/core/lv2.h>

namespace kv::lv2 {

const LV2_Descriptor* Descriptor();

// The delay between an event and its sound, in frames, at `sampleRate`.
inline uint32_t LatencyFrames(uint32_t sampleRate) { return sampleRate * 4u / 1000u; }

}  // namespace kv::lv2
