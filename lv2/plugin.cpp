#include "lv2/plugin.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/log/logger.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include "engine/synth_engine.h"
#include "instruments/instrument_file.h"
#include "lv2/ports.h"

namespace kv::lv2 {
namespace {

constexpr int32_t kChunkFrames = 4096;  // frames per render call of the engine
constexpr size_t kRingFrames = 8192;    // holds a chunk and the alignment frames
constexpr size_t kRingMask = kRingFrames - 1;
static_assert(kChunkFrames % kAudioBlock == 0 && kRingFrames >= kChunkFrames + 2 * kAudioBlock);
constexpr uint32_t kPathMax = 4096;     // longest instrument path taken
constexpr int kNoteStack = 8;           // sounding notes per channel and key
constexpr uint32_t kQueueLast = kQueueCapacity - 1;
constexpr uint8_t kNoParameter = 0x7F;  // registered parameter number 127/127: none selected

struct Uris {
  LV2_URID atomChunk, atomPath, atomObject, atomBlank, atomUrid, atomSequence, midiEvent;
  LV2_URID patchSet, patchGet, patchProperty, patchValue;
  LV2_URID instrument, patch;

  explicit Uris(const LV2_URID_Map* map) {
    auto m = [map](const char* uri) { return map->map(map->handle, uri); };
    atomChunk = m(LV2_ATOM__Chunk);
    atomPath = m(LV2_ATOM__Path);
    atomObject = m(LV2_ATOM__Object);
    atomBlank = m(LV2_ATOM__Blank);
    atomUrid = m(LV2_ATOM__URID);
    atomSequence = m(LV2_ATOM__Sequence);
    midiEvent = m(LV2_MIDI__MidiEvent);
    patchSet = m(LV2_PATCH__Set);
    patchGet = m(LV2_PATCH__Get);
    patchProperty = m(LV2_PATCH__property);
    patchValue = m(LV2_PATCH__value);
    instrument = m(kInstrumentPropertyUri);
    patch = m(kPatchPropertyUri);
  }
};

// The worker's answer to a load request.
struct LoadResult {
  uint8_t loaded;  // 1: bytes hold the sound; 0: the file was refused or unreadable
  uint8_t bytes[kPatchSize];
  uint32_t pathLength;
  char path[kPathMax];
};

// Bytes of the Patch that the saved state carries: all but the two meters.
constexpr bool StateByte(int i) { return i < MeterLeft; }

// One plug-in instance. Each entry point says its thread; Run, WorkResponse
// and everything they call never allocate, lock, wait or perform I/O.
class Instrument {
 public:
  // Instantiation thread: rate tables for `rate`, the engine reset.
  Instrument(double rate, const LV2_URID_Map* map, const LV2_Worker_Schedule* schedule,
             const LV2_Log_Log* log)
      : uris_(map), schedule_(schedule) {
    lv2_atom_forge_init(&forge_, const_cast<LV2_URID_Map*>(map));
    lv2_log_logger_init(&logger_, const_cast<LV2_URID_Map*>(map), const_cast<LV2_Log_Log*>(log));
    rate_ = static_cast<uint32_t>(std::lround(rate));
    lead_ = NoteLeadFrames(rate_);
    latency_ = LatencyFrames(rate_);
    WaveFormat format;
    format.formatTag = 3;
    format.channels = 2;
    format.samplesPerSecond = rate_;
    format.bitsPerSample = 32;
    format.blockAlign = 8;
    format.bytesPerSecond = rate_ * 8;
    engine_.SetFormat(format);
    engine_.Reset();
    std::fill(std::begin(seen_), std::end(seen_), std::numeric_limits<float>::quiet_NaN());
    std::memset(rpn_, kNoParameter, sizeof rpn_);
  }

  // Audio thread (or before activation).
  void Connect(uint32_t port, void* data) {
    if (port < kPortCount) ports_[port] = data;
  }

  // Instantiation thread: the next run starts the transport at sample 0.
  void Activate() {
    startPending_ = true;
    position_ = 0;
    rendered_ = 0;
    meterFrames_ = 0;
    std::memset(stackCount_, 0, sizeof stackCount_);
  }

  // Audio thread: ports into the Patch, events into the queue at their
  // frames, the engine's output to the host, meters and announcements.
  void Run(uint32_t frames) {
    ApplyPorts();
    if (startPending_) {
      // Taken after the ports, so the transport start takes their level and
      // pan without a gain ramp, as a host's start does with a chosen sound.
      engine_.Reset();
      engine_.TransportStart();
      startPending_ = false;
    }
    if (auto* latency = static_cast<float*>(ports_[kPortLatency])) *latency = static_cast<float>(latency_);
    StartNotify();
    if (const auto* control = static_cast<const LV2_Atom_Sequence*>(ports_[kPortControl])) {
      LV2_ATOM_SEQUENCE_FOREACH(control, ev) {
        const int64_t frame = std::clamp<int64_t>(ev->time.frames, 0, frames == 0 ? 0 : frames - 1);
        if (ev->body.type == uris_.midiEvent) {
          Midi(reinterpret_cast<const uint8_t*>(ev + 1), ev->body.size, position_ + frame);
        } else if (lv2_atom_forge_is_object_type(&forge_, ev->body.type)) {
          Message(reinterpret_cast<const LV2_Atom_Object*>(&ev->body));
        }
      }
    }
    Render(frames);
    Meters(frames);
    AnnouncePatchWhenChanged(announcePatch_.exchange(false));
    if (announcePath_) {
      announcePath_ = false;
      AnnouncePath();
    }
    EndNotify();
  }

  // --- Worker --------------------------------------------------------------
  LV2_Worker_Status Work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                         uint32_t size, const void* data) {
    // A load request: the path, terminated. Runs on the host's worker thread.
    auto result = std::make_unique<LoadResult>();
    const auto* text = static_cast<const char*>(data);
    const uint32_t length = static_cast<uint32_t>(strnlen(text, std::min(size, kPathMax - 1)));
    std::memcpy(result->path, text, length);
    result->path[length] = '\0';
    result->pathLength = length;
    std::ifstream file(result->path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const InstrumentLoad load = DecodeInstrument(bytes);
    if (!file.good() && !file.eof()) {
      lv2_log_error(&logger_, "Korvane DXi: cannot read %s\n", result->path);
    } else if (load.status != InstrumentStatus::Loaded) {
      lv2_log_error(&logger_, "Korvane DXi: %s is not a Korvane instrument file\n", result->path);
    } else {
      result->loaded = 1;
      std::memcpy(result->bytes, load.patch.data(), kPatchSize);
    }
    return respond(handle, static_cast<uint32_t>(offsetof(LoadResult, path) + length + 1), result.get());
  }

  // Audio thread, after a run: puts a loaded sound into the Patch.
  LV2_Worker_Status WorkResponse(uint32_t size, const void* data) {
    if (size < offsetof(LoadResult, path) + 1) return LV2_WORKER_ERR_UNKNOWN;
    const auto* result = static_cast<const LoadResult*>(data);
    if (result->loaded == 0) return LV2_WORKER_SUCCESS;
    for (int i = 0; i < kPatchSize; ++i)
      if (InstrumentLoad::Sets(i)) engine_.SetByte(i, result->bytes[i]);
    const uint32_t length = std::min(result->pathLength, kPathMax - 1);
    std::memcpy(path_, result->path, length);
    path_[length] = '\0';
    announcePatch_ = true;
    announcePath_ = true;
    return LV2_WORKER_SUCCESS;
  }

  // --- State ---------------------------------------------------------------
  // Any thread: reads the Patch bytes without a lock, one byte at a time.
  LV2_State_Status Save(LV2_State_Store_Function store, LV2_State_Handle handle) {
    uint8_t bytes[kPatchSize];
    engine_.CopyOut(bytes, kPatchSize);
    return store(handle, uris_.patch, bytes, MeterLeft, uris_.atomChunk,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
  }

  // Main thread, never during a run (no thread-safe restore is offered).
  LV2_State_Status Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const void* value = retrieve(handle, uris_.patch, &size, &type, &flags);
    if (value == nullptr) {
      // A preset: its sound is in the port values the host sets with it. They
      // are written in the next run even where a port keeps its value, so a
      // byte a MIDI controller moved comes back too, as selecting a program
      // sets every byte.
      reapplyPorts_ = true;
      return LV2_STATE_SUCCESS;
    }
    if (type != uris_.atomChunk || size < MeterLeft) return LV2_STATE_ERR_BAD_TYPE;
    const auto* bytes = static_cast<const uint8_t*>(value);
    for (int i = 0; i < kPatchSize; ++i)
      if (StateByte(i)) engine_.SetByte(i, bytes[i]);
    // The restored sound wins over the port values the host had before.
    adoptPorts_ = true;
    announcePatch_ = true;
    return LV2_STATE_SUCCESS;
  }

 private:
  // --- Parameters ----------------------------------------------------------
  void ApplyPorts() {
    const bool adopt = adoptPorts_.exchange(false);
    const auto ports = ParameterPorts();
    if (reapplyPorts_.exchange(false)) {
      for (int i = 0; i < kParameterPortCount; ++i)
        if (ports[i].byte != ModWheelTarget) seen_[i] = std::numeric_limits<float>::quiet_NaN();
    }
    for (int i = 0; i < kParameterPortCount; ++i) {
      const auto* value = static_cast<const float*>(ports_[kFirstParameterPort + i]);
      if (value == nullptr) continue;
      const float v = *value;
      if (v == seen_[i]) continue;  // NaN never equals: the first run writes every port
      seen_[i] = v;
      if (!adopt) engine_.SetByte(ports[i].byte, PortValueToByte(ports[i], v));
    }
  }

  // --- MIDI ----------------------------------------------------------------
  static uint8_t QueueKey(uint8_t midiKey) { return midiKey < 12 ? 0 : static_cast<uint8_t>(midiKey - 12); }

  void Append(const QueuedEvent& entry) {
    EventQueue& queue = engine_.sequenced;
    queue.entries[queue.count] = entry;
    if (queue.count < kQueueLast) ++queue.count;
  }

  void NoteOn(uint8_t channel, uint8_t key, uint8_t velocity, int64_t time) {
    uint8_t& count = stackCount_[channel][key];
    if (count == kNoteStack) NoteOff(channel, key, 0, time);  // the oldest of a key pressed too often
    const int16_t id = engine_.noteIdCounter;
    engine_.noteIdCounter = static_cast<int16_t>(id + 1 == 255 ? 0 : id + 1);
    Append(QueuedEvent{0, kQueuedNoteOn, time, QueueKey(key), velocity, id});
    stack_[channel][key][count++] = id;
  }

  // Ends the oldest sounding note of the key, the way a sequencer pairs them.
  void NoteOff(uint8_t channel, uint8_t key, uint8_t velocity, int64_t time) {
    uint8_t& count = stackCount_[channel][key];
    if (count == 0) return;
    int16_t* ids = stack_[channel][key];
    const int16_t id = ids[0];
    std::memmove(ids, ids + 1, sizeof(int16_t) * (count - 1));
    --count;
    Append(QueuedEvent{0, kQueuedNoteOff, time + lead_, QueueKey(key), velocity, id});
  }

  void Midi(const uint8_t* msg, uint32_t size, int64_t time) {
    if (size < 1) return;
    const uint8_t status = msg[0] & 0xF0, channel = msg[0] & 0x0F;
    const uint8_t d1 = size > 1 ? msg[1] & 0x7F : 0, d2 = size > 2 ? msg[2] & 0x7F : 0;
    const int64_t late = time + lead_;
    switch (status) {
      case LV2_MIDI_MSG_NOTE_ON:
        if (size < 3) return;
        if (d2 > 0) {
          NoteOn(channel, d1, d2, time);
        } else {
          NoteOff(channel, d1, 0, time);
        }
        break;
      case LV2_MIDI_MSG_NOTE_OFF:
        if (size < 3) return;
        NoteOff(channel, d1, d2, time);
        break;
      case LV2_MIDI_MSG_BENDER:
        if (size < 3) return;
        engine_.QueuePitchWheel(0, late, (d2 << 7 | d1) - 8192);
        break;
      case LV2_MIDI_MSG_CONTROLLER:
        if (size < 3) return;
        Controller(channel, d1, d2, late);
        break;
      default:
        break;  // program changes: the factory programs are the plug-in's presets
    }
  }

  void Controller(uint8_t channel, uint8_t number, uint8_t value, int64_t time) {
    const bool afterBankSelect = lastController_[channel] == LV2_MIDI_CTL_MSB_BANK;
    lastController_[channel] = number;
    switch (number) {
      case LV2_MIDI_CTL_MSB_BANK:
        return;
      case LV2_MIDI_CTL_LSB_BANK:
        if (afterBankSelect) return;
        break;
      case LV2_MIDI_CTL_NRPN_LSB:
      case LV2_MIDI_CTL_NRPN_MSB:
        rpn_[channel][0] = rpn_[channel][1] = kNoParameter;
        parameterSelected_[channel] = true;
        return;
      case LV2_MIDI_CTL_RPN_LSB:
        rpn_[channel][1] = value;
        parameterSelected_[channel] = true;
        return;
      case LV2_MIDI_CTL_RPN_MSB:
        rpn_[channel][0] = value;
        parameterSelected_[channel] = true;
        return;
      case LV2_MIDI_CTL_MSB_DATA_ENTRY:
        // Registered parameter 0: the pitch-bend range in semitones.
        if (rpn_[channel][0] == 0 && rpn_[channel][1] == 0)
          engine_.bendRange = static_cast<uint32_t>(std::min<uint8_t>(value, 63)) << 25;
        if (parameterSelected_[channel]) return;
        break;
      case LV2_MIDI_CTL_LSB_DATA_ENTRY:
      case LV2_MIDI_CTL_DATA_INCREMENT:
      case LV2_MIDI_CTL_DATA_DECREMENT:
        if (parameterSelected_[channel]) return;
        break;
      case LV2_MIDI_CTL_ALL_SOUNDS_OFF:
      case LV2_MIDI_CTL_ALL_NOTES_OFF:
        for (int key = 0; key < 128; ++key)
          while (stackCount_[channel][key] > 0) NoteOff(channel, static_cast<uint8_t>(key), 0, time - lead_);
        return;
      default:
        break;
    }
    engine_.QueueController(0, time, number, value);
  }

  // --- Messages ------------------------------------------------------------
  void Message(const LV2_Atom_Object* object) {
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    lv2_atom_object_get(object, uris_.patchProperty, &property, uris_.patchValue, &value, 0);
    const bool hasProperty = property != nullptr && property->type == uris_.atomUrid;
    const LV2_URID key = hasProperty ? reinterpret_cast<const LV2_Atom_URID*>(property)->body : 0;
    if (object->body.otype == uris_.patchGet) {
      if (!hasProperty || key == uris_.instrument) announcePath_ = true;
      if (!hasProperty || key == uris_.patch) announcePatch_ = true;
      return;
    }
    if (object->body.otype != uris_.patchSet || !hasProperty || value == nullptr) return;
    if (key == uris_.instrument && value->type == uris_.atomPath) {
      if (schedule_ == nullptr || value->size == 0 || value->size > kPathMax) return;
      char request[kPathMax];
      std::memcpy(request, LV2_ATOM_BODY_CONST(value), value->size);
      request[value->size - 1] = '\0';
      schedule_->schedule_work(schedule_->handle, value->size, request);
    } else if (key == uris_.patch && value->type == uris_.atomChunk && value->size >= MeterLeft) {
      const auto* bytes = static_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(value));
      for (int i = 0; i < kPatchSize; ++i)
        if (StateByte(i)) engine_.SetByte(i, bytes[i]);
    }
  }

  void StartNotify() {
    notifyOpen_ = false;
    auto* notify = static_cast<LV2_Atom_Sequence*>(ports_[kPortNotify]);
    if (notify == nullptr) return;
    const uint32_t capacity = notify->atom.size;
    lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(notify), capacity);
    notifyOpen_ = lv2_atom_forge_sequence_head(&forge_, &sequenceFrame_, 0) != 0;
  }

  void EndNotify() {
    if (notifyOpen_) lv2_atom_forge_pop(&forge_, &sequenceFrame_);
  }

  bool OpenSet(LV2_Atom_Forge_Frame& frame, LV2_URID property) {
    if (!notifyOpen_) return false;
    if (lv2_atom_forge_frame_time(&forge_, 0) == 0) return false;
    if (lv2_atom_forge_object(&forge_, &frame, 0, uris_.patchSet) == 0) return false;
    lv2_atom_forge_key(&forge_, uris_.patchProperty);
    lv2_atom_forge_urid(&forge_, property);
    return lv2_atom_forge_key(&forge_, uris_.patchValue) != 0;
  }

  // Sends the Patch when a byte of it (the meters aside) differs from the
  // last one sent, whatever changed it: a port, a MIDI controller, a loaded
  // file, a restored state. So a UI can follow, and write the values back to
  // the host's ports.
  void AnnouncePatchWhenChanged(bool always) {
    uint8_t bytes[kPatchSize];
    engine_.CopyOut(bytes, kPatchSize);
    if (!always && std::memcmp(bytes, announced_, MeterLeft) == 0) return;
    LV2_Atom_Forge_Frame frame;
    if (!OpenSet(frame, uris_.patch)) return;
    lv2_atom_forge_atom(&forge_, kPatchSize, uris_.atomChunk);
    lv2_atom_forge_write(&forge_, bytes, kPatchSize);
    lv2_atom_forge_pop(&forge_, &frame);
    std::memcpy(announced_, bytes, kPatchSize);
  }

  void AnnouncePath() {
    if (path_[0] == '\0') return;
    LV2_Atom_Forge_Frame frame;
    if (!OpenSet(frame, uris_.instrument)) return;
    lv2_atom_forge_path(&forge_, path_, static_cast<uint32_t>(std::strlen(path_)));
    lv2_atom_forge_pop(&forge_, &frame);
  }

  // --- Audio ---------------------------------------------------------------
  // Host frame f carries engine sample f - kAlignFrames. The engine renders
  // multiples of 4 samples from sample 0 on, only as far as the host's frames
  // need, so every event of a run is queued before the engine reaches it.
  void Render(uint32_t frames) {
    auto* left = static_cast<float*>(ports_[kPortOutLeft]);
    auto* right = static_cast<float*>(ports_[kPortOutRight]);
    uint32_t done = 0;
    while (done < frames) {
      const uint32_t n = std::min<uint32_t>(frames - done, kChunkFrames);
      const int64_t need = position_ + n - kAlignFrames;  // engine samples below this are output
      const int64_t target = need <= 0 ? 0 : (need + kAudioBlock - 1) / kAudioBlock * kAudioBlock;
      while (rendered_ < target) {
        const auto m = static_cast<int32_t>(std::min<int64_t>(target - rendered_, kChunkFrames));
        std::fill(scratch_, scratch_ + 2 * m, 0.0f);
        engine_.Render(rendered_, scratch_, m);
        for (int32_t i = 0; i < m; ++i) {
          const auto slot = static_cast<size_t>(rendered_ + i) & kRingMask;
          ring_[2 * slot] = scratch_[2 * i];
          ring_[2 * slot + 1] = scratch_[2 * i + 1];
        }
        rendered_ += m;
      }
      for (uint32_t i = 0; i < n; ++i) {
        const int64_t sample = position_ + i - kAlignFrames;
        const auto slot = static_cast<size_t>(sample) & kRingMask;
        if (left != nullptr) left[done + i] = sample < 0 ? 0.0f : ring_[2 * slot];
        if (right != nullptr) right[done + i] = sample < 0 ? 0.0f : ring_[2 * slot + 1];
      }
      position_ += n;
      done += n;
    }
  }

  // The meter ports show the meter bytes; like the editor's display, the
  // bytes fall by one step every 50 ms.
  void Meters(uint32_t frames) {
    const int byteOf[2] = {MeterLeft, MeterRight};
    const uint32_t ports[2] = {kPortMeterLeft, kPortMeterRight};
    for (int m = 0; m < 2; ++m)
      if (auto* out = static_cast<float*>(ports_[ports[m]]))
        *out = static_cast<float>(std::min<int>(engine_.GetByte(byteOf[m]), kMeterPortMax));
    const uint32_t step = std::max<uint32_t>(rate_ / 20, 1);
    meterFrames_ += frames;
    while (meterFrames_ >= step) {
      meterFrames_ -= step;
      for (int b : byteOf) {
        const uint8_t v = engine_.GetByte(b);
        engine_.SetByte(b, v > 0 ? static_cast<uint8_t>(v - 1) : 0);
      }
    }
  }

  SynthEngine engine_;
  Uris uris_;
  const LV2_Worker_Schedule* schedule_;
  LV2_Atom_Forge forge_{};
  LV2_Atom_Forge_Frame sequenceFrame_{};
  bool notifyOpen_ = false;
  LV2_Log_Logger logger_{};
  void* ports_[kPortCount] = {};
  float seen_[kParameterPortCount];
  std::atomic<bool> adoptPorts_{false};    // take the ports' values as seen (after a restore)
  std::atomic<bool> reapplyPorts_{false};  // write every port again (after a preset)
  std::atomic<bool> announcePatch_{false};  // send the Patch even if unchanged
  uint8_t announced_[kPatchSize] = {};      // the Patch as last sent
  bool announcePath_ = false;
  bool startPending_ = true;
  uint32_t rate_ = 44100;
  uint32_t lead_ = 0;     // delay of every event but note-ons
  uint32_t latency_ = 0;  // reported on the latency port
  int64_t position_ = 0;  // host frames run since activation
  int64_t rendered_ = 0;  // engine samples rendered, a multiple of 4
  uint32_t meterFrames_ = 0;
  int16_t stack_[16][128][kNoteStack] = {};
  uint8_t stackCount_[16][128] = {};
  uint8_t lastController_[16] = {};
  uint8_t rpn_[16][2] = {};
  bool parameterSelected_[16] = {};
  char path_[kPathMax] = {};
  float scratch_[2 * kChunkFrames] = {};
  float ring_[2 * kRingFrames] = {};  // engine output not yet handed to the host
};

// --- Descriptor entry points ------------------------------------------------

LV2_Handle Instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
  const LV2_URID_Map* map = nullptr;
  const LV2_Worker_Schedule* schedule = nullptr;
  const LV2_Log_Log* log = nullptr;
  for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
    if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) map = static_cast<const LV2_URID_Map*>(features[i]->data);
    if (std::strcmp(features[i]->URI, LV2_WORKER__schedule) == 0)
      schedule = static_cast<const LV2_Worker_Schedule*>(features[i]->data);
    if (std::strcmp(features[i]->URI, LV2_LOG__log) == 0) log = static_cast<const LV2_Log_Log*>(features[i]->data);
  }
  if (map == nullptr || !(rate >= 1000 && rate <= 1e6)) return nullptr;
  return new (std::nothrow) Instrument(rate, map, schedule, log);
}

Instrument* Self(LV2_Handle h) { return static_cast<Instrument*>(h); }

void ConnectPort(LV2_Handle h, uint32_t port, void* data) { Self(h)->Connect(port, data); }
void Activate(LV2_Handle h) { Self(h)->Activate(); }
void Run(LV2_Handle h, uint32_t frames) { Self(h)->Run(frames); }
void Deactivate(LV2_Handle) {}
void Cleanup(LV2_Handle h) { delete Self(h); }

LV2_Worker_Status Work(LV2_Handle h, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                       uint32_t size, const void* data) {
  try {
    return Self(h)->Work(respond, handle, size, data);
  } catch (...) {
    return LV2_WORKER_ERR_NO_SPACE;
  }
}
LV2_Worker_Status WorkResponse(LV2_Handle h, uint32_t size, const void* data) {
  return Self(h)->WorkResponse(size, data);
}

LV2_State_Status Save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                      const LV2_Feature* const*) {
  return Self(h)->Save(store, handle);
}
LV2_State_Status Restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                         const LV2_Feature* const*) {
  return Self(h)->Restore(retrieve, handle);
}

const void* ExtensionData(const char* uri) {
  static const LV2_Worker_Interface worker = {Work, WorkResponse, nullptr};
  static const LV2_State_Interface state = {Save, Restore};
  if (std::strcmp(uri, LV2_WORKER__interface) == 0) return &worker;
  if (std::strcmp(uri, LV2_STATE__interface) == 0) return &state;
  return nullptr;
}

const LV2_Descriptor kDescriptor = {kPluginUri, Instantiate, ConnectPort, Activate, Run,
                                    Deactivate, Cleanup,     ExtensionData};

}  // namespace

const LV2_Descriptor* Descriptor() { return &kDescriptor; }

}  // namespace kv::lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? kv::lv2::Descriptor() : nullptr;
}
