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
//
// The engine renders its voices in whole audio blocks of 4 samples and carries
// what it rendered beyond a call into the next one; events of a call whose
// size is not a multiple of 4 then sound up to 3 samples late, by a carry that
// depends on how the host cut its blocks. So the plug-in calls the engine only
// with multiples of 4 frames from sample 0 on, and hands the output over 3
// frames later, whatever the host's block size: 3 more frames of latency, and
// the same samples at every block size.
#pragma once

#include <cstdint>

#include <lv2/core/lv2.h>

namespace kv::lv2 {

const LV2_Descriptor* Descriptor();

// How much earlier than its sound a note-on takes effect (the steal fade).
inline uint32_t NoteLeadFrames(uint32_t sampleRate) { return sampleRate * 4u / 1000u; }
// Frames between the engine's output and the host's: the 4-sample alignment.
inline constexpr uint32_t kAlignFrames = 3;
// The reported latency: the delay between an event and its sound, in frames.
inline uint32_t LatencyFrames(uint32_t sampleRate) { return NoteLeadFrames(sampleRate) + kAlignFrames; }

}  // namespace kv::lv2
