// Temporary weak placeholders so the engine links while its pieces are written
// in parallel; every real definition overrides these. Removed once all exist.
#include "engine/synth_engine.h"

// A weak definition gives way at link time to an ordinary one of the same symbol, without a
// duplicate-definition error. Parameter types are part of a free function's symbol, so a real
// definition with a different signature would leave the placeholder in use.
#define KV_WEAK __attribute__((weak))

namespace kv {

KV_WEAK void RenderOscillators(Voice&) {}
KV_WEAK void UpdateOscillatorSettings(Voice&, const uint8_t*, int32_t, int32_t) {}
KV_WEAK void InitOscillatorSettings(Voice&, const uint8_t*, int32_t) {}
KV_WEAK void StartEnvelopes(Voice&, const uint8_t*, uint32_t) {}
KV_WEAK void KeyOff(Voice&) {}
// A table declared [kShapeRows][kShapeEntries] decays to the second parameter's type, a single-row
// shape to the third's.
KV_WEAK uint32_t StepEnvelope(Envelope&, const uint32_t (*)[kShapeEntries], const uint32_t*) {
  return 0;
}
KV_WEAK void ApplyModEnvelope(Voice&, uint32_t) {}
KV_WEAK void StepAutoKeyoff(Voice&) {}
KV_WEAK void UpdateFilterSettings(Voice&, const uint8_t*, bool) {}
KV_WEAK void RunFilter(Voice&, int32_t*) {}
KV_WEAK void UpdateLfoSettings(Voice&, const uint8_t*) {}
KV_WEAK void StepLfo(Voice&) {}
KV_WEAK PitchControl UpdateVibratoAndGlide(Voice&, const uint8_t*) { return {0, 0}; }
// Default target of voiceRenderer; this empty body leaves mixBuffer and the event slots as they
// were.
KV_WEAK void RenderVoices(SynthEngine&, uint32_t) {}
KV_WEAK void ClearVoiceSound(Voice&) {}

KV_WEAK void SynthEngine::QueueNote(uint8_t, uint8_t, uint8_t, uint8_t, int64_t, int64_t) {}
KV_WEAK void SynthEngine::QueueController(uint8_t, int64_t, uint8_t, uint8_t) {}
KV_WEAK void SynthEngine::QueuePitchWheel(uint8_t, int64_t, int32_t) {}
KV_WEAK void SynthEngine::QueueProgram(uint8_t, int64_t, uint8_t, uint8_t, int16_t) {}
KV_WEAK void SynthEngine::QueueMute(uint8_t, int64_t, uint8_t, uint8_t) {}
// Offset 0 is the first frame of the next block.
KV_WEAK int64_t SynthEngine::LiveOffset() { return 0; }
KV_WEAK void SynthEngine::QueueLiveMessage(uint8_t, uint8_t, uint8_t, uint8_t, int64_t) {}
KV_WEAK void SynthEngine::ChannelSettings(int32_t, int32_t, int8_t, uint8_t) {}
// False tells the caller that out was left untouched.
KV_WEAK bool SynthEngine::Render(int64_t, float*, int32_t) { return false; }

}  // namespace kv
