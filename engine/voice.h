// One of the 16 voices: its event side (note ownership and the per-sample event
// slots filled by the render call) and its control side (the note, the
// control-rate settings). Its sound state, with the steal countdown and the
// block counters, is its lane of the engine's VoiceSound.
#pragma once

#include <cstdint>

#include "engine/constants.h"
#include "engine/envelope.h"
#include "engine/filter.h"
#include "engine/modulation.h"
#include "engine/oscillator.h"
#include "engine/voice_sound.h"

namespace kv {

class SynthEngine;

// Event-slot types, indexed by sample offset within the block being rendered.
enum SlotType : uint8_t {
  kSlotEmpty = 0,
  kSlotSequencedNoteOn = 1,
  kSlotLiveNoteOn = 2,
  kSlotNoteOff = 3,
  kSlotPitchWheel = 4,
  kSlotWheelVibrato = 5,
  kSlotController = 6,
};

struct EventSlots {
  uint8_t type[kSlotCount];
  uint8_t key[kSlotCount];
  uint8_t previousKey[kSlotCount];  // key of the note started before, for portamento
  uint8_t word[kSlotCount];         // note id low byte, controller number, or wheel low byte
  uint8_t value[kSlotCount];        // velocity, controller value, or wheel high part
};

struct Voice {
  // Event side.
  int32_t noteId = -1;  // note owning the voice; -1 = free
  EventSlots slots{};

  // Note.
  int32_t key = 0;
  int32_t pendingKey = 0;
  int32_t noteIdByte = 0;
  int32_t glideStart = 0;   // previous key * 256, 0 = none
  uint32_t velocity80 = 0;
  int32_t resonanceHalving = 0;

  // Control-rate state.
  uint32_t autoKeyoffCounter = 0;  // control blocks, 0 = off
  VibratoGlide vibrato;
  OscillatorSettings oscSettings;
  Filter filter;
  Lfo lfo;
  int32_t modDestination = 0;  // EnvDestination at note start, 0 when EnvState was off

  // How its audio blocks are computed, set at note start and by control blocks.
  Shape shape{};
};

// One voice: its event and control side and its lane of the sound state.
struct VoiceRef {
  Voice& voice;
  VoiceSound& sound;
  int lane;
};

// Renders `count` samples (a multiple of 4, 4..65532) of every active voice into
// the engine's mix buffer (24 fractional bits), raises the meters and commits
// controller changes into the Patch. Called by the render call under the Synth
// lock. Never allocates, blocks or performs I/O.
void RenderVoices(SynthEngine& synth, uint32_t count);

// The same render with every voice walked on its own, never in lanes: the
// reference the lane render must match bit for bit.
void RenderVoicesOneAtATime(SynthEngine& synth, uint32_t count);

// The ways of rendering the voices of a call.
enum class VoicePath : uint8_t {
  kWalk,        // one voice at a time
  kAvx2Lanes,   // sounding voices side by side, eight to an AVX2 register, where that pays
  kNeonLanes,   // the same, four to a NEON register
};

// The path chosen at load for this processor.
VoicePath LoadedVoicePath();

// Work done on each path: render calls whose voices were all walked one at a
// time, render calls that took voices into lanes, and the audio blocks (four
// samples) computed in lanes within those calls.
struct VoicePathCounts {
  uint64_t walkCalls = 0;
  uint64_t laneCalls = 0;
  uint64_t laneBlocks = 0;
};

// The steps of RenderVoices in their order, for tests that act between them:
// clear the mix and take the commit copy; render one voice (working copy and
// per-sample loop); commit the working copy; output filter, peak and meters.
void BeginVoiceRender(SynthEngine& synth, uint32_t count);
void RenderVoice(SynthEngine& synth, int index, uint32_t count);
void CommitWorkingCopy(SynthEngine& synth);
void FinishVoiceRender(SynthEngine& synth, uint32_t count);
// BeginVoiceRender's clearing of the mix and FinishVoiceRender, for a render
// in which no voice adds anything to the mix: the same mix, output filter and
// meters, without reading the mix. True where the mix it leaves is all zero.
bool FinishSilentVoiceRender(SynthEngine& synth, uint32_t count);

// Puts a voice into its idle state (used by transport start and stop).
void ClearVoiceSound(VoiceRef voice);

}  // namespace kv
