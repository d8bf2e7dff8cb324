// MIDI handling of a SynthEngine: entering sequenced and live events into the
// two queues, the per-channel settings, and applying due queue entries to the
// voices (key and velocity offsets, note identifiers, round-robin allocation
// and stealing, sustain, the held-note list, broadcast of controllers and
// wheels) by placing them on the voices' per-sample event slots.
//
// Everything here runs with the caller holding the engine lock and never
// allocates, blocks or throws: queues, lists and slots are fixed arrays.
#include <cstring>

#include "engine/fixed.h"
#include "engine/synth_engine.h"

namespace kv {

namespace {

constexpr uint32_t kQueueLastIndex = kQueueCapacity - 1;  // a queue's count stops here
constexpr uint32_t kHeldLastIndex = kHeldNoteSlots - 1;
constexpr uint32_t kSustainLastIndex = kSustainSlots - 1;
constexpr int32_t kWheelCentre = 8192;  // 14-bit wheel position 0..16383
constexpr int32_t kWheelMax = 16383;
constexpr uint32_t kSemitoneBend = 1u << 25;  // bend range per semitone
constexpr uint8_t kMaxBendSemitones = 63;     // 64 * 2^25 overflows the signed scale
constexpr uint8_t kNoLiveKey = 0xFF;
constexpr int32_t kDropped = -1;  // PlaceEvent found no room for the event

// A queue entry is always written at index count; count grows only while it is
// below the last index, so a full queue keeps overwriting its last slot.
void Append(EventQueue& queue, const QueuedEvent& entry) {
  queue.entries[queue.count] = entry;
  if (queue.count < kQueueLastIndex) ++queue.count;
}

// Keys enter the queues as MIDI key - 12, clamped to 0..127.
uint8_t QueueKey(int midiKey) { return static_cast<uint8_t>(Clamp(midiKey - 12, 0, 127)); }

uint8_t ClampMidi(int64_t x) { return static_cast<uint8_t>(Clamp<int64_t>(x, 0, 127)); }

int16_t NextNoteId(int16_t id) { return static_cast<int16_t>(id + 1 == 255 ? 0 : id + 1); }

}  // namespace

bool SynthEngine::OutsideLoop(int64_t time) const {
  return loopActive != 0 && (time < loopStart || time >= loopEnd);
}

// --- Sequenced events --------------------------------------------------------

void SynthEngine::QueueNote(uint8_t channel, uint8_t midiKey, uint8_t velocity,
                            uint8_t releaseVelocity, int64_t start, int64_t end) {
  if (OutsideLoop(start)) return;
  const int16_t id = noteIdCounter;
  const uint8_t key = QueueKey(midiKey);

  // The voice starts a note 4 ms after its note-on slot (the steal fade), so
  // the note-on is queued that much early. It never goes before position 0,
  // and inside an active loop never before the loop start: the render call
  // drops entries before the loop start, which would silence a note that
  // starts right on the loop's first beat.
  const int64_t earliest = loopActive != 0 ? loopStart : 0;
  int64_t onTime = start - static_cast<int64_t>(SampleRate()) * 4 / 1000;
  if (onTime < earliest) onTime = earliest;
  Append(sequenced, QueuedEvent{channel, kQueuedNoteOn, onTime, key, velocity, id});

  // A note that is still sounding at the loop end gets no note-off: the loop
  // wrap ends it through the held-note list. An entry at exactly the loop end
  // could never be due before the host wraps, and would pile up pass by pass.
  if (loopActive == 0 || end < loopEnd) {
    Append(sequenced, QueuedEvent{channel, kQueuedNoteOff, end, key, releaseVelocity, id});
  }
  // Every queued note takes its own identifier, also one without a note-off:
  // sharing it with the next note would let that note's note-off cut this one.
  noteIdCounter = NextNoteId(id);
}

void SynthEngine::QueueController(uint8_t channel, int64_t time, uint8_t controller,
                                  uint8_t value) {
  if (OutsideLoop(time)) return;
  Append(sequenced, QueuedEvent{channel, kQueuedController, time, controller, value, 0});
}

void SynthEngine::QueuePitchWheel(uint8_t channel, int64_t time, int32_t wheel) {
  if (OutsideLoop(time)) return;
  const int32_t position = Clamp(wheel + kWheelCentre, 0, kWheelMax);
  Append(sequenced, QueuedEvent{channel, kQueuedPitchWheel, time, 0, 0,
                                static_cast<int16_t>(position)});
}

void SynthEngine::QueueProgram(uint8_t channel, int64_t time, uint8_t program, uint8_t value,
                               int16_t bank) {
  if (OutsideLoop(time)) return;
  Append(sequenced, QueuedEvent{channel, kQueuedProgram, time, program, value, bank});
}

void SynthEngine::QueueMute(uint8_t channel, int64_t time, uint8_t mask, uint8_t bits) {
  if (OutsideLoop(time)) return;
  Append(sequenced, QueuedEvent{channel, kQueuedMute, time, mask, bits, 0});
}

// --- Live input ----------------------------------------------------------------

// Live items are played one block late, at the distance from the block start
// at which they arrived after the previous render call started.
int64_t SynthEngine::LiveOffset() {
  const uint32_t now = clock(clockContext);
  const uint32_t rate = SampleRate();
  if (rate == 0) return 0;
  const uint32_t lengthMs = lastFrames * 1000u / rate;
  int64_t offset = 0;
  if (lengthMs > 5) {
    // The millisecond clock wraps; the difference read as signed stays right.
    const int64_t elapsed = Clamp<int64_t>(static_cast<int32_t>(now - lastRenderMs), 0,
                                           static_cast<int64_t>(lengthMs) - 1);
    offset = static_cast<int64_t>(static_cast<float>(static_cast<int64_t>(rate)) * 0.001f *
                                  static_cast<float>(elapsed));
  }
  if (lastFrames >= 16 && offset >= static_cast<int64_t>(lastFrames) - 16) {
    offset = static_cast<int64_t>(lastFrames) - 16;
  }
  return offset;
}

void SynthEngine::QueueLiveMessage(uint8_t channel, uint8_t status, uint8_t data1,
                                   uint8_t data2, int64_t offset) {
  data1 &= 0x7F;
  data2 &= 0x7F;
  switch (status & 0xF0) {
    case 0x90:
      if (data2 > 0) {
        const int16_t id = noteIdCounter;
        const uint8_t key = QueueKey(data1);
        Append(live, QueuedEvent{channel, kQueuedNoteOn, offset, key, data2, id});
        liveKeys[id] = key;
        noteIdCounter = NextNoteId(id);
        return;
      }
      [[fallthrough]];  // velocity 0 is a note-off
    case 0x80: {
      // One note-off ends every live note sounding on the key.
      const uint8_t key = QueueKey(data1);
      const uint8_t release = (status & 0xF0) == 0x80 ? data2 : 0;
      for (int id = 0; id < kNoteIds; ++id) {
        if (liveKeys[id] != key) continue;
        Append(live, QueuedEvent{channel, kQueuedNoteOff, offset, key, release,
                                 static_cast<int16_t>(id)});
        liveKeys[id] = kNoLiveKey;
      }
      return;
    }
    case 0xE0:
      Append(live, QueuedEvent{channel, kQueuedPitchWheel, offset, 0, 0,
                               static_cast<int16_t>(data2 * 128 + data1)});
      return;
    case 0xB0:
      // Registered parameter 0/0 (pitch-bend range) through 101, 100, 6.
      if (data1 == 101 && rpnState == 0) {
        rpnState = 1;
        rpnHigh = data2;
        return;
      }
      if (data1 == 100 && rpnState == 1) {
        rpnState = 2;
        rpnLow = data2;
        return;
      }
      if (data1 == 6 && rpnState == 2) {
        if (rpnHigh == 0 && rpnLow == 0) {
          // The voice multiplies the range as a signed 32-bit number, so 63
          // semitones is the widest range that fits.
          const uint8_t semitones = data2 > kMaxBendSemitones ? kMaxBendSemitones : data2;
          bendRange = semitones * kSemitoneBend;
        }
        rpnState = 0;
        return;
      }
      rpnState = 0;
      Append(live, QueuedEvent{channel, kQueuedController, offset, data1, data2, 0});
      return;
    default:
      return;
  }
}

// --- Per-channel settings -------------------------------------------------------

void SynthEngine::ChannelSettings(int32_t kind, int32_t channel, int8_t value, uint8_t mask) {
  if (channel < 0 || channel >= kChannelCount) return;
  ChannelState& c = channels[channel];
  switch (kind) {
    case 1:
      c.muteBits = static_cast<uint8_t>((c.muteBits & ~mask) | static_cast<uint8_t>(value));
      break;
    case 2: c.velocityOffsetA = value; break;
    case 3: c.velocityOffsetB = value; break;
    case 4: c.keyOffsetA = value; break;
    case 5: c.keyOffsetB = value; break;
    default: break;
  }
}

// --- Applying entries ----------------------------------------------------------

// Scans the voice's slots from `from` upward to the first empty one and writes
// the event there. A scan that runs past the stretch continues in the next
// stretch: the event is kept for it with the offset reached beyond the end.
// Returns the offset where the event landed (slotLimit_ or more when it was
// kept for the next stretch), or kDropped when it found no room at all.
int32_t SynthEngine::PlaceEvent(int voice, int32_t from, uint8_t type, uint8_t key,
                                uint8_t previousKey, uint8_t word, uint8_t value) {
  EventSlots& s = voices[voice].slots;
  int32_t i = from < 0 ? 0 : from;
  while (i < slotLimit_ && s.type[i] != kSlotEmpty) ++i;
  if (i >= slotLimit_) {
    // The scan goes on over the offsets already kept for this voice, as it
    // would over their slots in a longer block.
    uint32_t& count = spilledCount_[voice];
    int32_t next = i - slotLimit_;
    for (uint32_t k = 0; k < count;) {
      if (spilled_[voice][k].offset == next) {
        ++next;
        k = 0;
      } else {
        ++k;
      }
    }
    if (count >= kSpillSlots || next >= kSlotCount) return kDropped;
    spilled_[voice][count++] = SpilledEvent{static_cast<uint16_t>(next), type, key, previousKey, word, value};
    return slotLimit_ + next;
  }
  if (i >= slotReach[voice]) slotReach[voice] = static_cast<uint16_t>(i + 1);
  s.type[i] = type;
  s.key[i] = key;
  s.previousKey[i] = previousKey;
  s.word[i] = word;
  s.value[i] = value;
  return i;
}

// The events kept from the previous stretch, before anything else of this one,
// in the order they were placed.
void SynthEngine::PlaceSpilledEvents() {
  for (int v = 0; v < kMaxVoices; ++v) {
    const uint32_t count = spilledCount_[v];
    if (count == 0) continue;
    spilledCount_[v] = 0;
    // A stretch shorter than the kept events spills the rest again; entry k is
    // read before anything is written at index k or below.
    for (uint32_t k = 0; k < count; ++k) {
      const SpilledEvent e = spilled_[v][k];
      PlaceEvent(v, e.offset, e.type, e.key, e.previousKey, e.word, e.value);
    }
  }
}

// One event on every playing voice; each voice's scan starts where the
// previous voice's ended, so a collision moves the later voices along too.
void SynthEngine::Broadcast(int32_t offset, uint8_t type, uint8_t word, uint8_t value) {
  int32_t at = offset;
  for (int v = 0; v < callVoices_; ++v) {
    const int32_t landed = PlaceEvent(v, at, type, 0, 0, word, value);
    if (landed != kDropped) at = landed;
  }
}

void SynthEngine::RemoveHeldNote(int16_t noteId, int voice) {
  for (uint32_t i = 0; i < heldCount; ++i) {
    if (held[i].noteId != noteId || held[i].voice != voice) continue;
    std::memmove(&held[i], &held[i + 1], (heldCount - i - 1) * sizeof(HeldNote));
    --heldCount;
    return;
  }
}

void SynthEngine::ApplyNoteOn(const QueuedEvent& e, int32_t offset, bool live) {
  const ChannelState& ch = channels[e.channel];
  if (!live && ch.muteBits != 0) return;
  const uint8_t key = ClampMidi(int64_t{e.key} + ch.keyOffsetA + ch.keyOffsetB);
  const uint8_t velocity = ClampMidi(int64_t{e.value} + ch.velocityOffsetA + ch.velocityOffsetB);

  // Round robin from the index: the first free voice, or, when all are owned,
  // the voice at the starting index (the oldest note in allocation order).
  for (int steps = 0; voices[roundRobin].noteId != -1 && steps < callVoices_; ++steps) {
    roundRobin = roundRobin + 1 == callVoices_ ? 0 : roundRobin + 1;
  }
  const int chosen = roundRobin;
  const uint8_t type = live ? kSlotLiveNoteOn : kSlotSequencedNoteOn;
  if (PlaceEvent(chosen, offset, type, key, lastKey, static_cast<uint8_t>(e.word), velocity) ==
      kDropped) {
    return;
  }
  // A stolen note has nothing left to end at a loop wrap; dropping its held
  // entry keeps the list for the notes that still sound.
  if (voices[chosen].noteId != -1) {
    RemoveHeldNote(static_cast<int16_t>(voices[chosen].noteId), chosen);
  }
  lastKey = key;
  voices[chosen].noteId = e.word;
  if (!live) {
    held[heldCount] = HeldNote{key, e.word, e.time, chosen};
    if (heldCount < kHeldLastIndex) ++heldCount;
  }
  roundRobin = chosen + 1 == callVoices_ ? 0 : chosen + 1;
}

void SynthEngine::ApplyNoteOff(const QueuedEvent& e, int32_t offset, bool live) {
  if (e.word < 0) return;  // no note owns a negative identifier; free voices hold -1
  const ChannelState& ch = channels[e.channel];
  const uint8_t key = ClampMidi(int64_t{e.key} + ch.keyOffsetA + ch.keyOffsetB);
  int32_t at = offset;
  for (int v = 0; v < kMaxVoices; ++v) {
    if (voices[v].noteId != e.word) continue;
    if (sustainDown != 0) {
      sustained[sustainedCount] = SustainedNote{key, e.word};
      if (sustainedCount < kSustainLastIndex) ++sustainedCount;
      continue;
    }
    voices[v].noteId = -1;
    const int32_t landed = PlaceEvent(v, at, kSlotNoteOff, key, 0, static_cast<uint8_t>(e.word), 0);
    if (landed == kDropped) continue;
    at = landed;
    if (!live) RemoveHeldNote(e.word, v);
  }
}

void SynthEngine::ApplyControllerEntry(const QueuedEvent& e, int32_t offset) {
  const uint8_t value = e.value;
  switch (e.key) {
    case 1: {
      // The modulation wheel drives the vibrato, or impersonates the
      // controller in ModWheelTarget with its lowest values as a dead zone:
      // (max(v, 8) - 8) * 1.07, so 0..8 give 0 and 127 gives 127.
      const uint8_t target = patch.Load(ModWheelTarget);
      if (target == 0) {
        Broadcast(offset, kSlotWheelVibrato, 0, value);
      } else {
        const int scaled = ((value > 8 ? value : 8) - 8) * 107 / 100;
        Broadcast(offset, kSlotController, target, ClampMidi(scaled));
      }
      return;
    }
    case 64: {
      if (value >= 64) {
        sustainDown = 1;
        return;
      }
      int32_t at = offset;
      for (uint32_t i = 0; i < sustainedCount; ++i) {
        const SustainedNote& n = sustained[i];
        for (int v = 0; v < kMaxVoices; ++v) {
          if (n.noteId < 0 || voices[v].noteId != n.noteId) continue;
          voices[v].noteId = -1;
          const int32_t landed = PlaceEvent(v, at, kSlotNoteOff, n.key, 0, static_cast<uint8_t>(n.noteId), 0);
          if (landed == kDropped) continue;
          // Its note-off is rendered now, so a sequenced note is no longer held.
          at = landed;
          RemoveHeldNote(n.noteId, v);
        }
      }
      sustainDown = 0;
      sustainedCount = 0;
      return;
    }
    default:
      Broadcast(offset, kSlotController, e.key, value);
      return;
  }
}

void SynthEngine::ApplyEntry(const QueuedEvent& e, int32_t offset, bool live) {
  switch (e.type) {
    case kQueuedNoteOn: ApplyNoteOn(e, offset, live); return;
    case kQueuedNoteOff: ApplyNoteOff(e, offset, live); return;
    case kQueuedController: ApplyControllerEntry(e, offset); return;
    case kQueuedPitchWheel: {
      const int32_t position = Clamp<int32_t>(e.word, 0, kWheelMax);
      Broadcast(offset, kSlotPitchWheel, static_cast<uint8_t>(position & 0xFF),
                static_cast<uint8_t>(position >> 8));
      return;
    }
    case kQueuedMute:
      if (!live) {
        ChannelState& ch = channels[e.channel];
        ch.muteBits = static_cast<uint8_t>((ch.muteBits & ~e.key) | e.value);
      }
      return;
    default:  // program changes are kept in the queue but select nothing
      return;
  }
}

// Applies and removes the sequenced entries with from <= time < to, placing
// them at time - start, where start is the first sample the voices render
// (from + the carry count) and to is one past the last. An entry before start
// was due in the previous call, which rendered its sample; it is still queued
// only when it arrived after that call (a batch for a loop's next pass, a
// note-on held at the loop start, a call after a transport start), and is
// placed on the first sample rendered rather than left in the queue for good.
// Entries are applied in time order, entries of equal time in queue order: the
// queue itself is in arrival order (a note's note-off sits right behind its
// note-on), and applying a late note-off before an earlier note-on of the same
// block would hand that note-on a voice that is still sounding. Time order
// makes allocation independent of how the host cuts the song into blocks.
// Entries that are not due keep their order.
void SynthEngine::ApplyDueSequenced(int64_t from, int64_t start, int64_t to) {
  const uint32_t count = sequenced.count;
  QueuedEvent* entries = sequenced.entries;
  auto offsetOf = [start](int64_t t) {
    return t < start ? uint32_t{0} : static_cast<uint32_t>(t - start);
  };
  uint32_t due = 0;
  for (uint32_t i = 0; i < count; ++i) due += entries[i].time >= from && entries[i].time < to ? 1 : 0;
  if (due == 0) return;  // most stretches: no counts to clear
  // A stable counting sort by offset into the stretch: linear in the entries
  // and the stretch length, however the host interleaved its events. A stretch
  // that renders nothing still sorts its (late) entries at offset 0.
  const int64_t rendered = to - start;  // 0..kSlotCount
  const uint32_t span = rendered > 0 ? static_cast<uint32_t>(rendered) : 1u;
  std::memset(dueStart_, 0, (span + 1) * sizeof dueStart_[0]);
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t t = entries[i].time;
    if (t < from || t >= to) continue;
    ++dueStart_[offsetOf(t) + 1];
  }
  for (uint32_t o = 1; o <= span; ++o) dueStart_[o] += dueStart_[o - 1];
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t t = entries[i].time;
    if (t < from || t >= to) continue;
    dueOrder_[dueStart_[offsetOf(t)]++] = static_cast<uint16_t>(i);
  }

  for (uint32_t k = 0; k < due; ++k) {
    const QueuedEvent& e = entries[dueOrder_[k]];
    if (OutsideLoop(e.time)) continue;  // removed without effect
    ApplyEntry(e, static_cast<int32_t>(offsetOf(e.time)), false);
  }
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t t = entries[i].time;
    if (t >= from && t < to) continue;
    if (kept != i) entries[kept] = entries[i];
    ++kept;
  }
  sequenced.count = kept;
}

// Applies the live entries that fall into the stretch starting callOffset
// frames into the call (all remaining ones in the call's last stretch), in
// queue order, and removes them. Live offsets count from the call's start.
void SynthEngine::ApplyLive(int32_t callOffset, int32_t frames, bool lastStretch) {
  const uint32_t count = live.count;
  QueuedEvent* entries = live.entries;
  const int64_t stretchEnd = int64_t{callOffset} + frames;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const QueuedEvent& e = entries[i];
    if (lastStretch || e.time < stretchEnd) {
      const int64_t local = Clamp<int64_t>(e.time - callOffset, 0, frames);
      ApplyEntry(e, static_cast<int32_t>(local), true);
    } else {
      if (kept != i) entries[kept] = e;
      ++kept;
    }
  }
  live.count = kept;
}

}  // namespace kv
