// The render of a stretch with every voice at rest (engine/idle.h): the steps of
// RenderVoices (engine/voice_render.cpp) for voices that only move their
// counters, in the same order and with the same bookkeeping.
#include "engine/idle.h"

#include <cstring>

#include "engine/constants.h"
#include "engine/synth_engine.h"
#include "engine/voice.h"
#include "engine/voice_blocks.h"

namespace kv {

bool VoicesAtRest(const SynthEngine& synth, int voices) {
  int32_t work = 0;
  for (int v = 0; v < voices; ++v) work |= synth.sound.fadeGain[v] | synth.slotReach[v];
  if (work != 0) return false;
  for (int v = 0; v < voices; ++v) {
    if (synth.sound.countdown[v] != 0) return false;
  }
  return true;
}

// RenderVoices takes the walk for voices at rest on either path (the lanes
// need two voices with work), so the stretch counts as a walked call. The walk
// loads the working copy from the Patch for the last voice and leaves it as it
// is; a copy of the commit copy is that load with no setter landing in
// between, and then the commit has nothing to write back.
RestRender RenderAtRest(SynthEngine& synth, uint32_t count) {
  if (!synth.restShortcut || count > kSlotCount) return RestRender::kNotTaken;
  if (synth.voiceRenderer != RenderVoices && synth.voiceRenderer != RenderVoicesOneAtATime) {
    return RestRender::kNotTaken;
  }
  synth.patch.LoadAll(synth.commitCopy);
  const int voices = ActiveVoiceCount(synth.commitCopy[Voices]);
  if (!VoicesAtRest(synth, voices)) return RestRender::kNotTaken;
  for (int v = 0; v < voices; ++v) SkipSamples(synth.VoiceAt(v), count);
  std::memcpy(synth.working, synth.commitCopy, kPatchSize);
  ++synth.voicePathCounts.walkCalls;
  const bool silent = FinishSilentVoiceRender(synth, count);
  ++synth.restStretches;
  return silent ? RestRender::kSilent : RestRender::kTaken;
}

}  // namespace kv
