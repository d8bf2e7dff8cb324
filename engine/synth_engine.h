// The engine side of one synthesizer instance: the Patch, the two event queues,
// the per-channel settings, the 16 voices with their event slots, the note
// bookkeeping, the transport, the output stage and the lock. The component
// object of the plug-in frame owns one SynthEngine by value and forwards its
// interface slots here.
//
// Locking: every operation marked "lock held" expects the caller to hold
// mutex(); the parameter setters, CopyOut and program selection never lock.
// The engine itself never takes the lock, so a caller can hold it across a
// whole event batch.
#pragma once

#include <cstdint>
#include <mutex>

#include "engine/constants.h"
#include "engine/patch.h"
#include "engine/voice.h"

namespace kv {

struct ChannelState {
  uint8_t muteBits = 0;        // non-zero drops sequenced note-ons
  int32_t keyOffsetA = 0;      // added to every key of the channel
  int32_t keyOffsetB = 0;
  int32_t velocityOffsetA = 0; // added to every note-on velocity of the channel
  int32_t velocityOffsetB = 0;
};

enum QueuedType : uint8_t {
  kQueuedNoteOn = 1,
  kQueuedNoteOff = 2,
  kQueuedController = 3,
  kQueuedPitchWheel = 4,
  kQueuedProgram = 5,
  kQueuedMute = 6,
};

struct QueuedEvent {
  uint8_t channel;
  uint8_t type;   // QueuedType
  int64_t time;   // sequenced: absolute sample position; live: offset into the next block
  uint8_t key;    // key, controller number, or mute mask
  uint8_t value;  // velocity, controller value, or mute bits
  int16_t word;   // note id, wheel position 0..16383, or bank
};

struct EventQueue {
  QueuedEvent entries[kQueueCapacity];
  uint32_t count;
};

struct SustainedNote {
  uint8_t key;
  int16_t noteId;
};

struct HeldNote {
  uint8_t key;
  int16_t noteId;
  int64_t start;  // sample position of the note-on
  int32_t voice;
};

// The host's 18-byte wave format record, unpacked.
struct WaveFormat {
  uint16_t formatTag = 0;       // 3 = IEEE float
  uint16_t channels = 0;
  uint32_t samplesPerSecond = 0;
  uint32_t bytesPerSecond = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraSize = 0;
};

// Millisecond clock used for live-input timing (the system's multimedia timer
// on Windows, the steady clock elsewhere); tests inject their own.
using MillisecondClock = uint32_t (*)(void* context);
uint32_t SystemMilliseconds(void*);

class SynthEngine {
 public:
  SynthEngine();
  SynthEngine(const SynthEngine&) = delete;
  SynthEngine& operator=(const SynthEngine&) = delete;

  std::mutex& mutex() { return lock_; }

  // --- Parameters ------------------------------------------------------------
  // Getter (lock held by the caller) and setter (no lock) of one Patch byte.
  uint8_t GetByte(int index) const { return patch.Load(index); }
  void SetByte(int index, uint8_t value) { patch.Store(index, value); }
  // Whole-block copies; both return false and touch nothing unless size is 60.
  // CopyOut takes no lock; CopyIn expects the lock held.
  bool CopyOut(uint8_t* destination, uint32_t size) const;
  bool CopyIn(const uint8_t* source, uint32_t size);

  // --- Lifecycle (lock held) -------------------------------------------------
  static bool CheckFormat(const WaveFormat& format);
  // Stores the format and rebuilds the rate tables for its sample rate.
  void SetFormat(const WaveFormat& format);
  uint32_t SampleRate() const { return format.samplesPerSecond; }
  void Reset();
  void TransportStart();
  // Loop between two times already converted to milliseconds by the host context.
  void TransportLoop(int64_t restartMs, int64_t stopMs);
  void TransportStop();

  // Host milliseconds to a sample position: ms * rate / 1000, 64-bit, truncating.
  int64_t MillisecondsToSamples(int64_t ms) const;

  // --- Sequenced events (lock held) ------------------------------------------
  // Each applies the loop rule and the queue-capacity rule. Keys are MIDI keys.
  void QueueNote(uint8_t channel, uint8_t midiKey, uint8_t velocity, uint8_t releaseVelocity,
                 int64_t start, int64_t end);
  void QueueController(uint8_t channel, int64_t time, uint8_t controller, uint8_t value);
  void QueuePitchWheel(uint8_t channel, int64_t time, int32_t wheel /* -8192..8191 */);
  void QueueProgram(uint8_t channel, int64_t time, uint8_t program, uint8_t value,
                    int16_t bank);
  void QueueMute(uint8_t channel, int64_t time, uint8_t mask, uint8_t bits);

  // --- Live input (lock held) ------------------------------------------------
  // Offset into the next block at which the live items of one call are placed.
  int64_t LiveOffset();
  // Decodes one MIDI short message into live queue entries at `offset`.
  void QueueLiveMessage(uint8_t channel, uint8_t status, uint8_t data1, uint8_t data2,
                        int64_t offset);

  // --- Per-channel settings (lock held) --------------------------------------
  void ChannelSettings(int32_t kind, int32_t channel, int8_t value, uint8_t mask);

  // --- Render (lock held) ----------------------------------------------------
  // Adds `frames` interleaved stereo float frames at sample `position` to `out`.
  // Returns false (touching nothing) unless 1 <= frames <= 65536.
  // Never allocates, blocks or performs I/O.
  bool Render(int64_t position, float* out, int32_t frames);

  // The voice render that Render runs on every stretch it renders (normally
  // RenderVoices). A test may put its own function here to look at the event
  // slots that the render call placed; it must empty the slots it reads.
  using VoiceRenderer = void (*)(SynthEngine& synth, uint32_t count);
  VoiceRenderer voiceRenderer = RenderVoices;

  // The path RenderVoices takes: the lanes where the processor has them
  // (decided once at load), unless walkVoicesOnly makes this engine walk one
  // voice at a time on every processor (tests compare the two paths with it).
  bool walkVoicesOnly = false;
  VoicePath CurrentVoicePath() const {
    return walkVoicesOnly ? VoicePath::kWalk : LoadedVoicePath();
  }
  // What each path has rendered since the engine was made. Plain counters
  // written only under the Synth lock, by the render call.
  VoicePathCounts voicePathCounts{};

  // Lets the render call skip the walk of the voices in a stretch in which no
  // voice has anything to do (engine/idle.h): the same output and state,
  // without visiting the voices' slots. Tests turn it off to compare against
  // the full voice render. Taken only with voiceRenderer at RenderVoices or
  // RenderVoicesOneAtATime.
  bool restShortcut = true;
  // Stretches rendered through that shortcut since the engine was made.
  uint64_t restStretches = 0;

  // --- State -----------------------------------------------------------------
  Patch patch;

  ChannelState channels[kChannelCount];
  EventQueue sequenced{};
  EventQueue live{};
  Voice voices[kMaxVoices];
  // Per voice: one past the highest slot offset at which the render call has
  // placed an event since the voice's slots were last known empty, 0 when they
  // are. The voice render plays the events in [0, count) of the voices it
  // renders; events further out stay for a later, longer stretch (placed while
  // the voice was beyond the polyphony), and so does the reach. Code that
  // writes a voice's slots directly raises it too.
  uint16_t slotReach[kMaxVoices] = {};
  VoiceSound sound{};  // the voices' sound state, voice v in lane v
  VoiceRef VoiceAt(int v) { return {voices[v], sound, v}; }

  // Note bookkeeping.
  int32_t roundRobin = 0;
  uint8_t lastKey = 0;
  int16_t noteIdCounter = 0;       // 0..254
  uint8_t liveKeys[kNoteIds] = {}; // key per live note id, 0xFF = none
  uint32_t sustainDown = 0;
  SustainedNote sustained[kSustainSlots] = {};
  uint32_t sustainedCount = 0;
  HeldNote held[kHeldNoteSlots] = {};
  uint32_t heldCount = 0;
  uint32_t bendRange = 0x4000000;  // semitones * 2^25
  uint32_t rpnState = 0;           // 0 idle, 1 after 101, 2 after 100
  uint8_t rpnHigh = 0;
  uint8_t rpnLow = 0;

  // Transport.
  uint32_t loopActive = 0;
  int64_t loopStart = 0;
  int64_t loopEnd = 0;
  int64_t previousPosition = 0;
  uint32_t lastRenderMs = 0;
  uint32_t lastFrames = 0;
  uint8_t lastVoices = 0;

  // Output stage.
  int32_t mixBuffer[kMixBufferSize] = {};  // 24 fractional bits, 2^24 = full scale
  int32_t carry[kCarryMax] = {};
  uint32_t carryCount = 0;
  uint32_t beyond = 0;
  uint32_t rampCounter = 0;
  float levelGain = 0.0f;
  float targetLeft = 0.0f, targetRight = 0.0f;
  float currentLeft = 0.0f, currentRight = 0.0f;

  // Output filter of high sample rates (never reset).
  int32_t combHistory[3] = {};  // w of the last three samples
  uint32_t combIndex = 0;
  int32_t stageA = 0;
  int32_t stageB = 0;

  // Working and commit copies of the Patch for one render call.
  uint8_t working[kPatchSize] = {};
  uint8_t commitCopy[kPatchSize] = {};

  WaveFormat format;

  MillisecondClock clock = SystemMilliseconds;
  void* clockContext = nullptr;

 private:
  void ClearForTransport();
  void TakeGains();

  // Render call pieces (render_call.cpp).
  void RenderStretch(int64_t position, float* out, int32_t frames, int32_t callOffset,
                     bool lastStretch);
  void PlaceWrapNoteOffs(int32_t offset);
  void PlaceSpilledEvents();
  // silentMix: the mix samples of the stretch are all zero.
  void OutputStretch(float* out, int32_t frames, uint32_t ahead, bool silentMix);

  // Applying queue entries and placing their events (events.cpp).
  void ApplyDueSequenced(int64_t from, int64_t start, int64_t to);
  void ApplyLive(int32_t callOffset, int32_t frames, bool lastStretch);
  void ApplyEntry(const QueuedEvent& entry, int32_t offset, bool live);
  void ApplyNoteOn(const QueuedEvent& entry, int32_t offset, bool live);
  void ApplyNoteOff(const QueuedEvent& entry, int32_t offset, bool live);
  void ApplyControllerEntry(const QueuedEvent& entry, int32_t offset);
  void Broadcast(int32_t offset, uint8_t type, uint8_t word, uint8_t value);
  int32_t PlaceEvent(int voice, int32_t from, uint8_t type, uint8_t key, uint8_t previousKey,
                     uint8_t word, uint8_t value);
  void RemoveHeldNote(int16_t noteId, int voice);
  bool OutsideLoop(int64_t time) const;

  // State of the render call in progress.
  int32_t slotLimit_ = 0;   // samples the stretch renders: events placed from here on spill over
  int32_t callVoices_ = 1;  // polyphony (Voices clamped to 1..16) of this call
  int32_t wrapOffset_ = 0;  // loop wrap: offset into the call of the held notes' note-offs
  uint32_t wrapCount_ = 0;  // held notes still to end at wrapOffset_
  HeldNote wrapNotes_[kHeldNoteSlots] = {};
  uint16_t dueOrder_[kQueueCapacity] = {};  // sequenced entries due in a stretch, time order
  uint16_t dueStart_[kSlotCount + 1] = {};  // per offset: first place in dueOrder_

  // Events whose slot scan ran past the samples a stretch renders (two events
  // meeting on a voice's last sample push the second one past it; a live
  // event late in a call with a carry, or any event of a stretch that renders
  // nothing, starts there). They go first into the next stretch, from the
  // offset the scan had reached beyond the end, so they land on the sample a
  // longer block would have given them: how the host cuts the song into
  // blocks never drops or moves an event.
  struct SpilledEvent {
    uint16_t offset;  // into the next stretch
    uint8_t type, key, previousKey, word, value;
  };
  static constexpr uint32_t kSpillSlots = 32;  // per voice; events beyond these are dropped
  SpilledEvent spilled_[kMaxVoices][kSpillSlots] = {};
  uint32_t spilledCount_[kMaxVoices] = {};

  std::mutex lock_;
};

// Polyphony: the Voices byte clamped to 1..16.
inline int ActiveVoiceCount(uint8_t voicesByte) {
  return voicesByte == 0 ? 1 : (voicesByte > kMaxVoices ? kMaxVoices : voicesByte);
}

}  // namespace kv
