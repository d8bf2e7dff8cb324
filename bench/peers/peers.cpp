// kv_peers: renders one note workload through the Korvane DXi module and
// through peer synthesizers installed on this machine, in the same run, and
// prints real-time factors side by side.
//
// Workload: 1, 8 and 16 held notes spread over three octaves (C3..C6),
// velocity 100, all sent at frame 0 of the first block; 30 s at 44100 Hz in
// 256-frame blocks. CPU time is read with CLOCK_PROCESS_CPUTIME_ID around the
// render loop only; every instance is created, connected and activated before
// the clock starts and freed after it stops, and the note events go in with the
// first timed block. Each case runs 7 times on a fresh instance, after one
// warm-up round that is not counted; the rounds go through all cases in turn,
// forward and backward by turns, so that a change of the machine's speed
// during the run falls on every case alike. The median and the slowest and
// fastest runs are reported. On a shared (virtual) machine one core's speed
// moves by up to 1.6x over seconds to minutes with what else the host runs;
// that moves the AVX2 code more than scalar code, so a case's range says how
// far to trust its median. The process is pinned to one core (its current one,
// or --cpu) and starts no threads; the process clock counts every thread, so
// helper threads a plug-in starts are charged to it.
//
// Ours: KVDXi.so through DllGetClassObject, the class factory and the Synth's
// interface tables, with a heavy factory program and "01-Sine", each with
// Voices = 16; and the same two programs through our LV2 instrument (its
// presets, voices 16) in the lilv host the LV2 peers run in. Peers: LV2 instruments through lilv (synthv1, ZynAddSubFX),
// DSSI through dlopen (amsynth). The LV2 worker runs synchronously inside
// schedule_work, on the rendering thread, so scheduled work is measured too.
#include <dlfcn.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <dssi.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include "engine/patch.h"
#include "host/com_ref.h"
#include "plugin/synth_interfaces.h"
#include "tests/support/fake_host.h"

namespace {

// Shared by every subject: the instances are created at this rate, and the real-time factor and
// the time per voice-sample come from frame counts at it.
constexpr uint32_t kRate = 44100;
// Each Render call passes exactly this many frames. Lv2Subject promises its plug-ins a fixed,
// bounded, power-of-two block length, so the value has to stay a power of two, and its one-block
// buffers are sized from it.
constexpr uint32_t kBlock = 256;
constexpr uint8_t kVelocity = 100;
constexpr uint8_t kBenchVoices = kv::kMaxVoices;  // Voices byte for our cases

// ---------------------------------------------------------------------------
// Workload and measurement

// n keys spread evenly over C3 (48) .. C6 (84); one note is middle C.
std::vector<uint8_t> SpreadKeys(int n) {
  // Handled apart because the formula below divides by n - 1.
  if (n == 1) return {60};
  std::vector<uint8_t> keys;
  // Adding (n - 1) / 2 before the division rounds to the nearest key. For n = 8 the steps are 0,
  // 5, 10, 15, 21, 26, 31 and 36, giving keys 48, 53, 58, 63, 69, 74, 79 and 84. Up to n = 37 the
  // keys are distinct; beyond that they would repeat, which is why main clamps the note counts to
  // 37.
  for (int i = 0; i < n; ++i) keys.push_back(static_cast<uint8_t>(48 + (i * 36 + (n - 1) / 2) / (n - 1)));
  return keys;
}

// The default clock adds up all threads of the process. RunOnce also passes the thread clock, and
// the difference between the two shows the work done by helper threads.
double CpuSeconds(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One plug-in instance per run. Begin and End are not timed; Render is.
class Subject {
 public:
  virtual ~Subject() = default;
  // Creates and activates a fresh instance and queues note-ons for `keys`,
  // delivered at frame 0 of the first Render call.
  virtual void Begin(std::span<const uint8_t> keys) = 0;
  // Renders frames [pos, pos + n) into `out`, which holds 2 * total floats:
  // planar (left then right) or interleaved, as the subject's format is.
  virtual void Render(float* out, uint32_t total, uint32_t pos, uint32_t n) = 0;
  virtual void End() = 0;
  // Anything worth telling about the last run, for the progress lines.
  virtual std::string Detail() const { return {}; }
  // Address of the instance's own object (null where unknown), for the
  // progress lines: its place mod 4096 tells one placement from another.
  virtual const void* Placement() const { return nullptr; }
  // Voices that sound for `notes` held notes.
  int Voices(int notes) const { return voiceLimit_ > 0 ? std::min(notes, voiceLimit_) : notes; }
  void SetVoiceLimit(int limit) { voiceLimit_ = limit; }

 private:
  int voiceLimit_ = 0;  // 0: every note sounds
};

struct Take {
  double cpuSeconds = 0;     // the whole process
  double threadSeconds = 0;  // the rendering thread alone
  double rms = 0;
  long minorFaults = 0;  // page faults taken inside the timed loop
  uintptr_t placement = 0;
};

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

Take RunOnce(Subject& subject, std::span<const uint8_t> keys, uint32_t totalFrames,
             std::vector<float>& out) {
  subject.Begin(keys);
  std::fill(out.begin(), out.end(), 0.0f);  // pages touched before the clock starts
  const long faults0 = MinorFaults();
  const double thread0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const double t0 = CpuSeconds();
  try {
    for (uint32_t pos = 0; pos < totalFrames; pos += kBlock) subject.Render(out.data(), totalFrames, pos, kBlock);
  } catch (...) {
    subject.End();
    throw;
  }
  const double t1 = CpuSeconds();
  const double thread1 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const long faults = MinorFaults() - faults0;
  const auto placement = reinterpret_cast<uintptr_t>(subject.Placement());
  subject.End();
  double sum = 0;
  for (float s : out) sum += static_cast<double>(s) * s;
  return {t1 - t0, thread1 - thread0, std::sqrt(sum / static_cast<double>(out.size())), faults, placement};
}

// ---------------------------------------------------------------------------
// LV2 host side

class UridMap {
 public:
  // Gives each distinct URI a number, counting from 1 because LV2 keeps 0 for "no URID". The first
  // URI makes uris_ one long and so gets id 1, and asking again returns the same id. Entries are
  // not removed, so an id stays valid for the life of the map.
  LV2_URID Map(const char* uri) {
    // Plug-ins may map URIs from threads of their own, so both directions take the lock.
    std::lock_guard lock(mutex_);
    auto it = ids_.find(uri);
    if (it != ids_.end()) return it->second;
    // Each string sits in its own allocation, so the pointers that Unmap hands out stay valid when
    // the vector grows and moves its elements.
    uris_.push_back(std::make_unique<std::string>(uri));
    const auto id = static_cast<LV2_URID>(uris_.size());
    ids_.emplace(*uris_.back(), id);
    return id;
  }
  const char* Unmap(LV2_URID id) {
    std::lock_guard lock(mutex_);
    // Id n is stored at index n - 1. Zero and numbers not yet given out yield null.
    return id >= 1 && id <= uris_.size() ? uris_[id - 1]->c_str() : nullptr;
  }
  // LV2 calls plain C functions with an opaque handle. Lv2Subject puts the address of the map in
  // that handle, and the thunks cast it back.
  static LV2_URID MapThunk(LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->Map(uri); }
  static const char* UnmapThunk(LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridMap*>(h)->Unmap(id); }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<std::string>> uris_;
  std::unordered_map<std::string, LV2_URID> ids_;
};

// One map serves the whole process, so an id means the same to each instance. The log functions
// rely on this too: their handle is null and they reach the map only through here.
UridMap& Urids() {
  static UridMap map;
  return map;
}

int LogPrintf(LV2_Log_Handle, LV2_URID type, const char* fmt, ...);
int LogVPrintf(LV2_Log_Handle, LV2_URID type, const char* fmt, va_list ap) {
  // Errors are printed regardless; other messages need KV_PEERS_LOG to be present in the
  // environment, whatever its value. A dropped message reports 0 characters written.
  if (std::getenv("KV_PEERS_LOG") == nullptr && type != Urids().Map(LV2_LOG__Error)) return 0;
  std::fprintf(stderr, "  [lv2 log] ");
  return std::vfprintf(stderr, fmt, ap);
}
int LogPrintf(LV2_Log_Handle h, LV2_URID type, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int r = LogVPrintf(h, type, fmt, ap);
  va_end(ap);
  return r;
}

// worker:schedule served synchronously: work() runs inside schedule_work on
// the calling (rendering) thread; responses are delivered after run() returns,
// followed by end_run. Requests made before the instance exists wait for it.
class SyncWorker {
 public:
  void Attach(const LV2_Worker_Interface* iface, LV2_Handle handle) {
    iface_ = iface;
    handle_ = handle;
    // Counting restarts for each instance. Requests queued during instantiation are replayed
    // below, after this reset, so they belong to the new count.
    jobs_ = 0;
    for (auto& request : early_) Schedule(static_cast<uint32_t>(request.size()), request.data());
    early_.clear();
    Deliver(false);
  }
  // Jobs run since the last Attach.
  uint64_t Jobs() const { return jobs_; }
  void Detach() {
    iface_ = nullptr;
    handle_ = nullptr;
    responses_.clear();
    early_.clear();
  }
  // Hands over the responses; after a run() also calls end_run.
  void Deliver(bool afterRun) {
    // A plug-in without the worker extension has a null interface, so there is nothing to deliver
    // and no end_run to call.
    if (iface_ == nullptr) return;
    while (!responses_.empty()) {
      // The batch is moved aside before it is walked, because work_response may schedule more
      // work. That work runs at once and appends to responses_, which would disturb a loop over
      // the same vector. The outer loop repeats until a round brings no new responses.
      pending_.swap(responses_);
      responses_.clear();
      for (auto& r : pending_)
        if (iface_->work_response) iface_->work_response(handle_, static_cast<uint32_t>(r.size()), r.data());
      pending_.clear();
    }
    // end_run is optional in the worker interface and belongs after a run(), so the deliveries
    // made during set-up leave it out.
    if (afterRun && iface_->end_run) iface_->end_run(handle_);
  }
  LV2_Worker_Status Schedule(uint32_t size, const void* data) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (iface_ == nullptr) {
      // The bytes are copied because the plug-in's buffer need not outlive the call. With no
      // interface known yet, the request waits for Attach and the plug-in is told it succeeded.
      early_.emplace_back(bytes, bytes + size);
      return LV2_WORKER_SUCCESS;
    }
    if (iface_->work == nullptr) return LV2_WORKER_ERR_UNKNOWN;
    ++jobs_;
    // The job is finished before this call returns, so its cost falls on the thread that called
    // run(). Answers do not reach the plug-in from here: Respond only stores them.
    return iface_->work(handle_, &SyncWorker::Respond, this, size, data);
  }
  static LV2_Worker_Status ScheduleThunk(LV2_Worker_Schedule_Handle h, uint32_t size, const void* data) {
    return static_cast<SyncWorker*>(h)->Schedule(size, data);
  }
  static LV2_Worker_Status Respond(LV2_Worker_Respond_Handle h, uint32_t size, const void* data) {
    auto* self = static_cast<SyncWorker*>(h);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Keeps a copy for Deliver instead of calling work_response directly, since the plug-in may
    // still be in the middle of the run() that scheduled the job.
    self->responses_.emplace_back(bytes, bytes + size);
    return LV2_WORKER_SUCCESS;
  }

 private:
  const LV2_Worker_Interface* iface_ = nullptr;
  LV2_Handle handle_ = nullptr;
  uint64_t jobs_ = 0;
  std::vector<std::vector<uint8_t>> early_, responses_, pending_;
};

class Lv2World {
 public:
  // Loading reads the descriptions of all installed LV2 bundles, which takes time, so main creates
  // the world only when an LV2 peer is wanted.
  Lv2World() : world_(lilv_world_new()) { lilv_world_load_all(world_); }
  ~Lv2World() { lilv_world_free(world_); }
  Lv2World(const Lv2World&) = delete;
  Lv2World& operator=(const Lv2World&) = delete;
  ::LilvWorld* get() const { return world_; }
  // Returns null when no installed plug-in has this URI. The result belongs to the world and is
  // not freed by the caller; the node serves only as the search key and is released at once.
  const LilvPlugin* Find(const char* uri) const {
    LilvNode* node = lilv_new_uri(world_, uri);
    const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), node);
    lilv_node_free(node);
    return p;
  }

 private:
  ::LilvWorld* world_;
};

// An owned LilvNode.
struct Node {
  LilvNode* node;
  Node(Lv2World& w, const char* uri) : node(lilv_new_uri(w.get(), uri)) {}
  ~Node() { lilv_node_free(node); }
  // A copy would free the same lilv node twice.
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
};

class Lv2Subject final : public Subject {
 public:
  Lv2Subject(Lv2World& world, const char* uri) : world_(world), plugin_(world.Find(uri)) {
    if (plugin_ == nullptr) throw std::runtime_error(std::string("LV2 plug-in not found: ") + uri);
    auto& u = Urids();
    midiEvent_ = u.Map(LV2_MIDI__MidiEvent);
    sequenceType_ = u.Map(LV2_ATOM__Sequence);
    chunkType_ = u.Map(LV2_ATOM__Chunk);
    const LV2_URID intType = u.Map(LV2_ATOM__Int), floatType = u.Map(LV2_ATOM__Float);
    // The options below hold the addresses of these members, not their values, so the values must
    // be set here and stay in the object while an instance may read them. Minimum, maximum and
    // nominal block length share block_ because every run() has the same length.
    block_ = static_cast<int32_t>(kBlock);
    sequenceSize_ = static_cast<int32_t>(kAtomCapacity);
    rate_ = static_cast<float>(kRate);
    // The last entry, with key and value zero, marks the end of the array for the plug-in.
    options_ = {
        {LV2_OPTIONS_INSTANCE, 0, u.Map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), intType, &block_},
        {LV2_OPTIONS_INSTANCE, 0, u.Map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), intType, &block_},
        {LV2_OPTIONS_INSTANCE, 0, u.Map(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t), intType, &block_},
        {LV2_OPTIONS_INSTANCE, 0, u.Map(LV2_BUF_SIZE__sequenceSize), sizeof(int32_t), intType, &sequenceSize_},
        {LV2_OPTIONS_INSTANCE, 0, u.Map(LV2_PARAMETERS__sampleRate), sizeof(float), floatType, &rate_},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    map_ = {&u, &UridMap::MapThunk};
    unmap_ = {&u, &UridMap::UnmapThunk};
    schedule_ = {&worker_, &SyncWorker::ScheduleThunk};
    log_ = {nullptr, &LogPrintf, &LogVPrintf};
    // CheckRequiredFeatures treats this list as everything the host offers. Entries with null data
    // are plain promises: the three block length features hold because Render is given kBlock =
    // 256 frames each time.
    featureList_ = {
        {LV2_URID__map, &map_},
        {LV2_URID__unmap, &unmap_},
        {LV2_WORKER__schedule, &schedule_},
        {LV2_OPTIONS__options, options_.data()},
        {LV2_BUF_SIZE__boundedBlockLength, nullptr},
        {LV2_BUF_SIZE__fixedBlockLength, nullptr},
        {LV2_BUF_SIZE__powerOf2BlockLength, nullptr},
        {LV2_LOG__log, &log_},
    };
    // The pointers are taken only now that featureList_ is complete, since growing it would move
    // its entries. The null pointer pushed afterwards ends the array, as LV2 expects.
    for (auto& f : featureList_) features_.push_back(&f);
    features_.push_back(nullptr);
    CheckRequiredFeatures();
    ClassifyPorts();
  }
  Lv2Subject(const Lv2Subject&) = delete;  // the features point into the object
  Lv2Subject& operator=(const Lv2Subject&) = delete;

  void Begin(std::span<const uint8_t> keys) override {
    instance_ = lilv_plugin_instantiate(plugin_, kRate, features_.data());
    if (instance_ == nullptr) throw std::runtime_error("LV2 instantiate failed");
    const auto* iface = static_cast<const LV2_Worker_Interface*>(
        lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));
    worker_.Attach(iface, lilv_instance_get_handle(instance_));
    for (uint32_t i = 0; i < ports_.size(); ++i) {
      Port& p = ports_[i];
      switch (p.kind) {
        case Kind::ControlIn:
          p.value = p.override ? p.overrideValue : p.defaultValue;
          lilv_instance_connect_port(instance_, i, &p.value);
          break;
        case Kind::ControlOut: lilv_instance_connect_port(instance_, i, &p.value); break;
        case Kind::AudioIn:
        case Kind::Other: lilv_instance_connect_port(instance_, i, zeros_.data()); break;
        case Kind::AudioOut: lilv_instance_connect_port(instance_, i, scratch_.data()); break;
        case Kind::AtomIn: lilv_instance_connect_port(instance_, i, atomIn_.data()); break;
        case Kind::AtomOut: break;  // below, one buffer each
      }
    }
    for (size_t k = 0; k < atomOutPorts_.size(); ++k) lilv_instance_connect_port(instance_, atomOutPorts_[k], AtomOut(k));
    keys_.assign(keys.begin(), keys.end());
    lilv_instance_activate(instance_);
    worker_.Deliver(false);
  }

  // Writes planar sound: the left channel fills the first `total` floats and the right channel the
  // rest. The ports are reconnected for each block, so the plug-in writes straight into the take
  // with no copy inside the timed loop.
  void Render(float* out, uint32_t total, uint32_t pos, uint32_t n) override {
    lilv_instance_connect_port(instance_, outLeft_, out + pos);
    lilv_instance_connect_port(instance_, outRight_, out + total + pos);
    auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(atomIn_.data());
    seq->atom.type = sequenceType_;
    // Starts each block with an empty sequence, whose size counts only the 8-byte body. Without
    // this reset the note-ons of the first block would be sent again in every block.
    seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
    seq->body.unit = 0;
    seq->body.pad = 0;
    // No note-off follows in later blocks, so the notes stay held to the end of the take.
    if (pos == 0) {
      for (uint8_t key : keys_) {
        // The three MIDI bytes must follow the 16-byte event header directly, as they do in this
        // struct. Only 16 + 3 = 19 bytes are copied, without the padding at the end of the struct.
        struct {
          LV2_Atom_Event event;
          uint8_t msg[3];
        } ev{};
        ev.event.time.frames = 0;
        ev.event.body.type = midiEvent_;
        ev.event.body.size = 3;
        // Note-on status for the first MIDI channel.
        ev.msg[0] = 0x90;
        ev.msg[1] = key;
        ev.msg[2] = kVelocity;
        auto* end = lv2_atom_sequence_end(&seq->body, seq->atom.size);
        std::memcpy(end, &ev, sizeof(LV2_Atom_Event) + 3);
        // Events start on 8-byte boundaries, so 19 bytes advance the size by 24. Sixteen notes
        // make 8 + 16 * 24 = 392 bytes, and the largest count main allows, 37, makes 896, far
        // below kAtomCapacity.
        seq->atom.size += lv2_atom_pad_size(sizeof(LV2_Atom_Event) + 3);
      }
    }
    for (size_t k = 0; k < atomOutPorts_.size(); ++k) {
      auto* atom = reinterpret_cast<LV2_Atom*>(AtomOut(k));
      // Before each run the host announces the room in an output port as a chunk of the free size,
      // here 16384 - 8 = 16376 bytes. The plug-in overwrites this header with its own output, so
      // it is written again for every block.
      atom->type = chunkType_;
      atom->size = kAtomCapacity - sizeof(LV2_Atom);
    }
    lilv_instance_run(instance_, n);
    // Responses and end_run come after run() but still inside Render, so their cost is part of the
    // measured time.
    worker_.Deliver(true);
  }

  std::string Detail() const override { return "worker jobs: " + std::to_string(jobs_); }
  const void* Placement() const override { return instance_ ? lilv_instance_get_handle(instance_) : nullptr; }

  // The text values of the plug-in's saved state (state:interface), between
  // Begin and End; empty without the extension.
  std::string SavedStateText() {
    const auto* state = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
    std::string text;
    if (state == nullptr || state->save == nullptr) return text;
    // The lambda captures nothing, so it converts to the C function pointer that save() takes; the
    // target string travels through the handle. Only string values are kept, byte for byte as
    // given. Other types are skipped but still reported as stored, so the plug-in goes on saving.
    auto store = [](LV2_State_Handle h, uint32_t, const void* value, size_t size, uint32_t type,
                    uint32_t) -> LV2_State_Status {
      if (type == Urids().Map(LV2_ATOM__String)) static_cast<std::string*>(h)->append(static_cast<const char*>(value), size);
      return LV2_STATE_SUCCESS;
    };
    state->save(lilv_instance_get_handle(instance_), store, &text, LV2_STATE_IS_POD, features_.data());
    return text;
  }

  // Takes the control values of the plug-in's preset labelled `label` for
  // every later Begin; false when there is no such preset.
  bool UsePreset(const std::string& label) {
    Node presetClass(world_, LV2_PRESETS__Preset);
    Node labelProperty(world_, LILV_NS_RDFS "label");
    LilvNodes* presets = lilv_plugin_get_related(plugin_, presetClass.node);
    bool found = false;
    LILV_FOREACH(nodes, i, presets) {
      const LilvNode* preset = lilv_nodes_get(presets, i);
      lilv_world_load_resource(world_.get(), preset);
      LilvNode* name = lilv_world_get(world_.get(), preset, labelProperty.node, nullptr);
      const bool match = name != nullptr && label == lilv_node_as_string(name);
      lilv_node_free(name);
      if (!match) continue;
      LilvState* state = lilv_state_new_from_world(world_.get(), &map_, preset);
      if (state == nullptr) break;
      lilv_state_emit_port_values(
          state,
          [](const char* symbol, void* self, const void* value, uint32_t size, uint32_t type) {
            auto* me = static_cast<Lv2Subject*>(self);
            if (size == sizeof(float) && type == Urids().Map(LV2_ATOM__Float)) {
              float v;
              std::memcpy(&v, value, sizeof v);
              me->SetControl(symbol, v);
            }
          },
          this);
      lilv_state_free(state);
      found = true;
      break;
    }
    lilv_nodes_free(presets);
    return found;
  }

  // Sets control input `symbol` to `value` for every later Begin.
  bool SetControl(const char* symbol, float value) {
    LilvNode* node = lilv_new_string(world_.get(), symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin_, node);
    lilv_node_free(node);
    if (port == nullptr) return false;
    Port& p = ports_[lilv_port_get_index(plugin_, port)];
    if (p.kind != Kind::ControlIn) return false;
    p.override = true;
    p.overrideValue = value;
    return true;
  }

  void End() override {
    lilv_instance_deactivate(instance_);
    jobs_ = worker_.Jobs();
    // Drops queued responses and forgets the handle before the instance is freed, so nothing can
    // be delivered to it afterwards.
    worker_.Detach();
    lilv_instance_free(instance_);
    instance_ = nullptr;
  }

 private:
  static constexpr uint32_t kAtomCapacity = 16384;
  enum class Kind { ControlIn, ControlOut, AudioIn, AudioOut, AtomIn, AtomOut, Other };
  struct Port {
    Kind kind = Kind::Other;
    float defaultValue = 0;
    float value = 0;
    bool override = false;  // a value of a preset or of the benchmark instead of the default
    float overrideValue = 0;
  };

  // Compares what the plug-in declares as required with featureList_, by URI text. A plug-in that
  // needs anything else is refused in the constructor, before an instance exists.
  void CheckRequiredFeatures() {
    LilvNodes* required = lilv_plugin_get_required_features(plugin_);
    LILV_FOREACH(nodes, it, required) {
      const char* uri = lilv_node_as_uri(lilv_nodes_get(required, it));
      bool have = false;
      for (auto& f : featureList_) have = have || std::strcmp(f.URI, uri) == 0;
      if (!have) {
        lilv_nodes_free(required);
        throw std::runtime_error(std::string("required LV2 feature not provided: ") + uri);
      }
    }
    lilv_nodes_free(required);
  }

  void ClassifyPorts() {
    Node input(world_, LV2_CORE__InputPort), output(world_, LV2_CORE__OutputPort);
    Node audio(world_, LV2_CORE__AudioPort), control(world_, LV2_CORE__ControlPort);
    Node atom(world_, LV2_ATOM__AtomPort), midi(world_, LV2_MIDI__MidiEvent);
    const uint32_t count = lilv_plugin_get_num_ports(plugin_);
    std::vector<float> mins(count), maxs(count), defs(count);
    lilv_plugin_get_port_ranges_float(plugin_, mins.data(), maxs.data(), defs.data());
    ports_.resize(count);
    std::vector<uint32_t> audioOuts;
    bool midiIn = false;
    for (uint32_t i = 0; i < count; ++i) {
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
      const bool in = lilv_port_is_a(plugin_, port, input.node);
      const bool out = lilv_port_is_a(plugin_, port, output.node);
      Port& p = ports_[i];
      if (lilv_port_is_a(plugin_, port, control.node)) {
        p.kind = in ? Kind::ControlIn : Kind::ControlOut;
        // lilv reports NaN for a value the plug-in does not state. The start value is the declared
        // default, else the minimum, else 0.
        p.defaultValue = !std::isnan(defs[i]) ? defs[i] : !std::isnan(mins[i]) ? mins[i] : 0.0f;
      } else if (lilv_port_is_a(plugin_, port, audio.node)) {
        p.kind = in ? Kind::AudioIn : Kind::AudioOut;
        if (out) audioOuts.push_back(i);
      } else if (lilv_port_is_a(plugin_, port, atom.node)) {
        p.kind = in ? Kind::AtomIn : Kind::AtomOut;
        // One MIDI-capable atom input is enough. Begin connects all atom inputs to the same
        // buffer, so each of them sees the notes.
        if (in) midiIn = midiIn || lilv_port_supports_event(plugin_, port, midi.node);
        if (out) atomOutPorts_.push_back(i);
      }
    }
    if (audioOuts.empty()) throw std::runtime_error("LV2 plug-in has no audio output");
    if (!midiIn) throw std::runtime_error("LV2 plug-in has no MIDI atom input");
    // The first two audio outputs in port order are taken as left and right.
    outLeft_ = audioOuts[0];
    outRight_ = audioOuts.size() > 1 ? audioOuts[1] : audioOuts[0];
    zeros_.assign(kBlock, 0.0f);
    scratch_.assign(kBlock, 0.0f);
    atomIn_.assign(kAtomCapacity / 8, 0);
    // One allocation is cut into equal parts, one for each atom output; AtomOut(k) finds the k-th.
    // The max() keeps the buffer non-empty when there is no such port.
    atomOut_.assign(kAtomCapacity / 8 * std::max<size_t>(1, atomOutPorts_.size()), 0);
  }
  // The buffer of the k-th atom output.
  uint64_t* AtomOut(size_t k) { return atomOut_.data() + k * (kAtomCapacity / 8); }

  Lv2World& world_;
  const LilvPlugin* plugin_;
  LilvInstance* instance_ = nullptr;
  std::vector<Port> ports_;
  std::vector<uint32_t> atomOutPorts_;
  uint32_t outLeft_ = 0, outRight_ = 0;
  std::vector<float> zeros_, scratch_;
  std::vector<uint64_t> atomIn_, atomOut_;  // 64-bit aligned atom buffers
  std::vector<uint8_t> keys_;
  LV2_URID midiEvent_ = 0, sequenceType_ = 0, chunkType_ = 0;
  int32_t block_ = 0, sequenceSize_ = 0;
  float rate_ = 0;
  std::vector<LV2_Options_Option> options_;
  LV2_URID_Map map_{};
  LV2_URID_Unmap unmap_{};
  LV2_Worker_Schedule schedule_{};
  LV2_Log_Log log_{};
  SyncWorker worker_;
  uint64_t jobs_ = 0;
  std::vector<LV2_Feature> featureList_;
  std::vector<const LV2_Feature*> features_;
};

// ---------------------------------------------------------------------------
// DSSI host side

float LadspaDefault(const LADSPA_PortRangeHint& hint, float rate) {
  const auto h = hint.HintDescriptor;
  float lo = hint.LowerBound, hi = hint.UpperBound;
  // Such bounds are given as multiples of the sample rate: an upper bound of 0.5 becomes 22050 at
  // 44100 Hz.
  if (LADSPA_IS_HINT_SAMPLE_RATE(h)) {
    lo *= rate;
    hi *= rate;
  }
  // The logarithm needs positive bounds, so a range that touches zero is interpolated linearly
  // even when the port asks for a logarithmic scale.
  const bool log = LADSPA_IS_HINT_LOGARITHMIC(h) && lo > 0 && hi > 0;
  auto mix = [&](float w) {
    // w is the share of the upper bound. Between 20 and 20000, w = 0.5 gives 10010 on the linear
    // scale but about 632 on the logarithmic one.
    return log ? std::exp(std::log(lo) * (1 - w) + std::log(hi) * w) : lo * (1 - w) + hi * w;
  };
  float v = 0;
  switch (h & LADSPA_HINT_DEFAULT_MASK) {
    case LADSPA_HINT_DEFAULT_MINIMUM: v = lo; break;
    case LADSPA_HINT_DEFAULT_LOW: v = mix(0.25f); break;
    case LADSPA_HINT_DEFAULT_MIDDLE: v = mix(0.5f); break;
    case LADSPA_HINT_DEFAULT_HIGH: v = mix(0.75f); break;
    case LADSPA_HINT_DEFAULT_MAXIMUM: v = hi; break;
    case LADSPA_HINT_DEFAULT_0: v = 0; break;
    case LADSPA_HINT_DEFAULT_1: v = 1; break;
    case LADSPA_HINT_DEFAULT_100: v = 100; break;
    case LADSPA_HINT_DEFAULT_440: v = 440; break;
    // With no default hint the lower bound is used if the port declares one, otherwise 0.
    default: v = LADSPA_IS_HINT_BOUNDED_BELOW(h) ? lo : 0; break;
  }
  // Rounded last, because interpolation can land between whole numbers.
  if (LADSPA_IS_HINT_INTEGER(h)) v = std::round(v);
  return v;
}

// Hosts a DSSI synth. values_ keeps the defaults worked out once in the constructor, while ports_
// is the live copy that the plug-in reads and writes during one take.
class DssiSubject final : public Subject {
 public:
  explicit DssiSubject(const std::string& path) {
    // RTLD_NOW makes an unresolved symbol fail here with a message instead of in the middle of a
    // timed render, and RTLD_LOCAL keeps the library's symbols from being used by libraries loaded
    // later.
    lib_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib_ == nullptr) throw std::runtime_error("dlopen " + path + ": " + dlerror());
    auto entry = reinterpret_cast<DSSI_Descriptor_Function>(dlsym(lib_, "dssi_descriptor"));
    if (entry == nullptr) throw std::runtime_error("no dssi_descriptor in " + path);
    dssi_ = entry(0);
    // run_synth is optional in DSSI, but it is the only render entry used here, so a plug-in
    // without it is refused.
    if (dssi_ == nullptr || dssi_->LADSPA_Plugin == nullptr || dssi_->run_synth == nullptr)
      throw std::runtime_error("dssi_descriptor(0) is not a synth in " + path);
    const LADSPA_Descriptor* l = dssi_->LADSPA_Plugin;
    values_.assign(l->PortCount, 0.0f);
    for (unsigned long i = 0; i < l->PortCount; ++i) {
      const auto d = l->PortDescriptors[i];
      if (LADSPA_IS_PORT_AUDIO(d) && LADSPA_IS_PORT_OUTPUT(d)) audioOuts_.push_back(i);
      if (LADSPA_IS_PORT_CONTROL(d)) values_[i] = LadspaDefault(l->PortRangeHints[i], kRate);
    }
    if (audioOuts_.empty()) throw std::runtime_error("DSSI plug-in has no audio output");
    zeros_.assign(kBlock, 0.0f);
  }
  ~DssiSubject() override {
    // The library stays loaded: plug-ins may leave exit handlers behind.
  }
  const std::string& Program() const { return program_; }

  void Begin(std::span<const uint8_t> keys) override {
    const LADSPA_Descriptor* l = dssi_->LADSPA_Plugin;
    handle_ = l->instantiate(l, kRate);
    if (handle_ == nullptr) throw std::runtime_error("DSSI instantiate failed");
    // Starts each take from the defaults, undoing what select_program wrote in the last one. This
    // must come before connect_port, which hands out addresses inside ports_.
    ports_ = values_;
    for (unsigned long i = 0; i < l->PortCount; ++i) {
      const auto d = l->PortDescriptors[i];
      if (LADSPA_IS_PORT_CONTROL(d)) l->connect_port(handle_, i, &ports_[i]);
      else l->connect_port(handle_, i, zeros_.data());
    }
    if (l->activate) l->activate(handle_);
    // The default program: bank 0, program 0, which writes its values into
    // the control input ports.
    if (dssi_->select_program) {
      dssi_->select_program(handle_, 0, 0);
      if (dssi_->get_program && program_.empty()) {
        if (const DSSI_Program_Descriptor* p = dssi_->get_program(handle_, 0); p && p->Name) program_ = p->Name;
      }
    }
    // Begin only builds the events. They keep tick 0, the first frame of the block, and reach the
    // plug-in in the first Render call, inside the timed loop.
    events_.assign(keys.size(), snd_seq_event_t{});
    for (size_t k = 0; k < keys.size(); ++k) {
      snd_seq_event_t& e = events_[k];
      e.type = SND_SEQ_EVENT_NOTEON;
      e.time.tick = 0;
      e.data.note.channel = 0;
      e.data.note.note = keys[k];
      e.data.note.velocity = kVelocity;
    }
  }

  void Render(float* out, uint32_t total, uint32_t pos, uint32_t n) override {
    const LADSPA_Descriptor* l = dssi_->LADSPA_Plugin;
    // Planar layout: left in the first half of `out`, right in the second. With a single output
    // the right half keeps the zeros that RunOnce wrote.
    l->connect_port(handle_, audioOuts_[0], out + pos);
    if (audioOuts_.size() > 1) l->connect_port(handle_, audioOuts_[1], out + total + pos);
    // Only the first block carries events; later ones pass none, so the notes stay held.
    if (pos == 0) dssi_->run_synth(handle_, n, events_.data(), events_.size());
    else dssi_->run_synth(handle_, n, nullptr, 0);
  }

  void End() override {
    const LADSPA_Descriptor* l = dssi_->LADSPA_Plugin;
    // deactivate may be missing in a LADSPA descriptor, while cleanup is mandatory and frees the
    // instance.
    if (l->deactivate) l->deactivate(handle_);
    l->cleanup(handle_);
    handle_ = nullptr;
  }

 private:
  void* lib_ = nullptr;
  const DSSI_Descriptor* dssi_ = nullptr;
  LADSPA_Handle handle_ = nullptr;
  std::vector<unsigned long> audioOuts_;
  std::vector<float> values_, ports_, zeros_;
  std::vector<snd_seq_event_t> events_;
  std::string program_;
};

// ---------------------------------------------------------------------------
// Our module, driven through its exports and interface tables

using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using kv::ComRef;

// The host-side objects are the tests' fakes: host time counted in
// milliseconds (the conversion is the identity), one batch of note records.
using kv::test::FakeEventList;
using kv::test::FakeHostContext;

// The 18-byte wave format record of 32-bit float stereo at `rate`.
std::array<uint8_t, kv::wave_format::kSize> FloatStereo(uint32_t rate) {
  std::array<uint8_t, kv::wave_format::kSize> f{};
  // Stores a field of 2 or 4 bytes, low byte first. With a rate of 44100 the bytes-per-second
  // field holds 352800, that is 2 channels of 4 bytes each for every frame.
  auto put = [&](int at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f[static_cast<size_t>(at + i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, 3, 2);             // IEEE float
  put(2, 2, 2);             // channels
  put(4, rate, 4);          // samples per second
  put(8, rate * 8, 4);      // bytes per second
  put(12, 8, 2);            // block align
  put(14, 32, 2);           // bits per sample
  put(16, 0, 2);            // extra size
  return f;
}

// One Synth with the four tables the benchmark drives.
struct OursInstance {
  FakeHostContext context;  // first, so it outlives the Synth's reference
  ComRef<kv::ISynthPlugin> plugin;
  ComRef<kv::ISynthSequencing> sequencing;
  ComRef<kv::IProgramNames> programs;
  ComRef<kv::ISynthParameters> parameters;
  bool connected = false;

  ~OursInstance() {
    // Runs before the members release their interfaces, so the sequencing table is still valid
    // here. The flag keeps an instance that never got as far as Connect from being disconnected.
    if (connected) sequencing->Disconnect();
  }
  std::array<uint8_t, kv::kPatchSize> State() {
    std::array<uint8_t, kv::kPatchSize> bytes{};
    // The size is compared first because the copy goes into a fixed array. These calls report
    // success as 1, not as an HRESULT.
    if (plugin->StateSize() != static_cast<int32_t>(kv::kPatchSize) ||
        plugin->CopyStateOut(bytes.data(), static_cast<int32_t>(kv::kPatchSize)) != 1)
      throw std::runtime_error("CopyStateOut failed");
    return bytes;
  }
  std::string ProgramName(int index) {
    WCHAR wide[64] = {};
    if (FAILED(programs->GetProgramName(index, wide, 64))) return {};
    // Guarantees an end for the loop below, cutting a name to 63 characters at most.
    wide[63] = 0;
    std::string name;
    // Characters outside ASCII become '?', which is enough for printing and for finding "01-Sine".
    // A name that cannot be read is returned as an empty string.
    for (const WCHAR* c = wide; *c != 0; ++c) name.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
    return name;
  }
};

class OursModule {
 public:
  explicit OursModule(const std::string& path) {
    lib_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib_ == nullptr) throw std::runtime_error("dlopen " + path + ": " + dlerror());
    auto entry = reinterpret_cast<GetClassObjectFunction>(dlsym(lib_, "DllGetClassObject"));
    if (entry == nullptr) throw std::runtime_error("no DllGetClassObject in " + path);
    const HRESULT hr = entry(kv::CLSID_KorvaneSynth, IID_IClassFactory, factory_.Out());
    if (FAILED(hr) || !factory_) throw std::runtime_error("DllGetClassObject failed");
  }
  // The library stays loaded to the end of the process.
  ~OursModule() { factory_.Reset(); }

  std::unique_ptr<OursInstance> Create() {
    ComRef<IUnknown> object;
    if (FAILED(factory_->CreateInstance(nullptr, IID_IUnknown, object.Out())) || !object)
      throw std::runtime_error("CreateInstance failed");
    auto s = std::make_unique<OursInstance>();
    const bool ok = SUCCEEDED(object->QueryInterface(kv::IID_IHostSynthPlugin, s->plugin.Out())) &&
                    SUCCEEDED(object->QueryInterface(kv::IID_IHostSequencing, s->sequencing.Out())) &&
                    SUCCEEDED(object->QueryInterface(kv::IID_IHostProgramNames, s->programs.Out())) &&
                    SUCCEEDED(object->QueryInterface(kv::IID_ISynthParameters, s->parameters.Out()));
    if (!ok) throw std::runtime_error("the Synth lacks an interface the benchmark drives");
    const auto format = FloatStereo(kRate);
    if (s->plugin->CheckOutputFormat(format.data()) != 1) throw std::runtime_error("float stereo refused");
    if (s->plugin->SetOutputFormat(format.data()) != 1) throw std::runtime_error("SetOutputFormat failed");
    if (s->plugin->Reset() != 1) throw std::runtime_error("Reset failed");
    // The host's reference is handed over; the Synth releases it on Disconnect.
    if (FAILED(s->sequencing->Connect(&s->context))) throw std::runtime_error("Connect failed");
    s->connected = true;
    return s;
  }

 private:
  void* lib_ = nullptr;
  ComRef<IClassFactory> factory_;
};

struct OursProgram {
  // Stays -1 until a program is found, which PickPrograms checks at its end.
  int index = -1;
  std::string name;
  std::string about;  // what its bytes hold
};

// Describes the bytes of a program: oscillators, filter, envelopes, LFO.
std::string Describe(const std::array<uint8_t, kv::kPatchSize>& b) {
  // The third oscillator counts only when the second is on as well, so a program with Osc2State 0
  // and Osc3State 1 is described as one oscillator. The score in PickPrograms follows the same
  // rule.
  const int oscillators = 1 + (b[kv::Osc2State] != 0) + (b[kv::Osc2State] != 0 && b[kv::Osc3State] != 0);
  std::string text = std::to_string(oscillators) + " osc, ";
  text += b[kv::FilterState] != 0 ? "filter type " + std::to_string(b[kv::FilterType]) + " + filter env, " : "no filter, ";
  text += b[kv::EnvState] != 0 ? "mod env on, " : "mod env off, ";
  text += b[kv::LfoState] != 0 ? "LFO on" : "LFO off";
  text += ", Voices " + std::to_string(b[kv::Voices]);
  return text;
}

// The heaviest factory program by its bytes: three oscillators, filter type 2
// (with its envelope), the modulation envelope and the LFO, one point each;
// sustained sounds first, then the lowest number. And "01-Sine".
std::pair<OursProgram, OursProgram> PickPrograms(OursModule& module) {
  auto s = module.Create();
  int32_t count = 0;
  s->programs->GetProgramCount(&count);
  OursProgram heavy, sine;
  int best = -1;
  for (int i = 0; i < count; ++i) {
    // A program that cannot be selected is passed over; reading the state would show the bytes of
    // the one before it.
    if (FAILED(s->programs->SelectProgram(i))) continue;
    const auto b = s->State();
    const std::string name = s->ProgramName(i);
    if (name == "01-Sine") sine = {i, name, Describe(b)};
    // Each part is worth 2 and a non-zero sustain 1, so sustain only decides between programs with
    // equally many parts: five parts without sustain make 10 and beat four parts with it, which
    // make 9. The highest score is 11.
    const int score = 2 * ((b[kv::Osc2State] != 0) + (b[kv::Osc2State] != 0 && b[kv::Osc3State] != 0) +
                           (b[kv::FilterState] != 0 && b[kv::FilterType] == 2) + (b[kv::EnvState] != 0) +
                           (b[kv::LfoState] != 0)) +
                      (b[kv::AmpSustain] != 0);
    // The strict comparison keeps the earlier program on a tie.
    if (score > best) {
      best = score;
      heavy = {i, name, Describe(b)};
    }
  }
  if (heavy.index < 0) throw std::runtime_error("the module lists no programs");
  if (sine.index < 0) throw std::runtime_error("the module has no program \"01-Sine\"");
  heavy.about += best >= 11 ? " (all asked-for parts)" : " (closest: not every asked-for part)";
  return {heavy, sine};
}

class OursSubject final : public Subject {
 public:
  OursSubject(OursModule& module, int program) : module_(module), program_(program) {}

  void Begin(std::span<const uint8_t> keys) override {
    synth_ = module_.Create();
    if (FAILED(synth_->programs->SelectProgram(program_))) throw std::runtime_error("SelectProgram failed");
    // Polyphony is the program's Voices byte: 16, so every note sounds.
    synth_->parameters->SetVoices(kBenchVoices);
    if (synth_->State()[kv::Voices] != kBenchVoices) throw std::runtime_error("Voices not taken");
    if (FAILED(synth_->sequencing->TransportStart(0))) throw std::runtime_error("TransportStart failed");
    events_.records.clear();
    for (uint8_t key : keys) {
      events_.records.push_back(
          kv::test::MakeEvent(0, kv::host_event::kNote, key, kVelocity, 64, kHoldMs));
    }
  }

  void Render(float* out, uint32_t, uint32_t pos, uint32_t n) override {
    if (pos == 0) synth_->sequencing->EventBatch(0, static_cast<int32_t>(n * 1000 / kRate) + 1, 0, &events_);
    if (synth_->plugin->Render(pos, 0, out + 2 * static_cast<size_t>(pos), static_cast<int32_t>(n)) != 1)
      throw std::runtime_error("Render refused a block");
  }

  void End() override {
    synth_.reset();
  }
  // One of the Synth's interface pointers, at a fixed place in the object.
  const void* Placement() const override { return synth_ ? synth_->plugin.get() : nullptr; }

 private:
  static constexpr int32_t kHoldMs = 3600 * 1000;  // held past the end of any run
  OursModule& module_;
  int program_;
  std::unique_ptr<OursInstance> synth_;
  FakeEventList events_;
};

// ---------------------------------------------------------------------------
// Driver

// One line of the table: a subject with a note count, and its takes.
struct Case {
  std::string plugin, name;
  // Not owned: it points to an object held by `subjects` in main, and several cases with different
  // note counts share it.
  Subject* subject = nullptr;
  int notes = 0;
  std::vector<Take> takes;
};

struct Config {
  std::string module = KV_PEERS_DEFAULT_MODULE;
  std::string dssiPath = "/usr/lib/dssi/amsynth_dssi.so";
  double seconds = 30.0;
  int runs = 7;
  int warmups = 1;  // rounds run first and not counted
  int cpu = -1;     // core to pin to; -1: the one the process starts on
  std::vector<std::string> only;  // plug-in names to run; empty: all
  std::vector<int> notes = {1, 8, 16};
};

bool Wanted(const Config& c, const std::string& name) {
  return c.only.empty() || std::find(c.only.begin(), c.only.end(), name) != c.only.end();
}

// Takes its argument by value, so sorting leaves the caller's order alone. The list must not be
// empty; main skips cases without takes. With an even count the two middle values are averaged, so
// 1, 2, 4 and 9 give 3.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return one + " " + five;
}

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown";
}

int PinToOneCore(int chosen) {
  const int cpu = chosen >= 0 ? chosen : sched_getcpu();
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0 ? cpu : -1;
}

void Usage() {
  std::fprintf(stderr,
               "usage: kv_peers [--module PATH] [--dssi PATH] [--seconds S] [--runs N] [--warmups N]\n"
               "                [--cpu N] [--notes N,N,...] [--only NAME]...\n"
               "  NAME: korvane, korvane-lv2, amsynth, synthv1, zynaddsubfx\n");
}

}  // namespace

int main(int argc, char** argv) try {
  Config cfg;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--module") cfg.module = value();
    else if (a == "--dssi") cfg.dssiPath = value();
    else if (a == "--seconds") cfg.seconds = std::stod(value());
    else if (a == "--runs") cfg.runs = std::max(1, std::stoi(value()));
    else if (a == "--warmups") cfg.warmups = std::max(0, std::stoi(value()));
    else if (a == "--cpu") cfg.cpu = std::stoi(value());
    else if (a == "--only") cfg.only.push_back(value());
    else if (a == "--notes") {
      cfg.notes.clear();
      const std::string list = value();
      for (size_t at = 0; at < list.size();) {
        const size_t comma = std::min(list.find(',', at), list.size());
        cfg.notes.push_back(std::clamp(std::stoi(list.substr(at, comma - at)), 1, 37));
        at = comma + 1;
      }
    }
    else {
      Usage();
      return a == "--help" || a == "-h" ? 0 : 2;
    }
  }
  const int core = PinToOneCore(cfg.cpu);
  std::printf("kv_peers: %g s at %u Hz in %u-frame blocks, median of %d runs after %d warm-up round%s, CPU: %s "
              "(%ld online), pinned to core %d, load average %s\n",
              cfg.seconds, kRate, kBlock, cfg.runs, cfg.warmups, cfg.warmups == 1 ? "" : "s", CpuModel().c_str(),
              sysconf(_SC_NPROCESSORS_ONLN), core,
              LoadAverage().c_str());
  std::printf("  held notes, velocity 100, sent with the first block: one note is key 60, more are spread over "
              "keys 48..84; LV2 worker: synchronous on the rendering thread (inside the timed loop)\n");

  const uint32_t total = static_cast<uint32_t>(std::ceil(cfg.seconds * kRate / kBlock)) * kBlock;
  const double audioSeconds = static_cast<double>(total) / kRate;
  std::vector<Case> cases;
  auto addCases = [&](const std::string& plugin, const std::string& name, Subject& s) {
    for (int n : cfg.notes) cases.push_back({plugin, name, &s, n, {}});
  };
  int failures = 0;
  auto guarded = [&](const char* what, auto&& body) {
    try {
      body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kv_peers: %s: %s\n", what, e.what());
      ++failures;
    }
  };

  // Every subject is set up first; the runs then go round all cases in turn,
  // so a change of machine load spreads over every plug-in alike.
  std::unique_ptr<OursModule> module;
  std::vector<std::unique_ptr<Subject>> subjects;
  if (Wanted(cfg, "korvane")) {
    guarded("korvane", [&] {
      module = std::make_unique<OursModule>(cfg.module);
      const auto [heavy, sine] = PickPrograms(*module);
      for (const OursProgram& p : {heavy, sine}) {
        std::printf("  korvane program %d \"%s\": %s; Voices set to %d for the benchmark\n", p.index,
                    p.name.c_str(), p.about.c_str(), kBenchVoices);
        subjects.push_back(std::make_unique<OursSubject>(*module, p.index));
        subjects.back()->SetVoiceLimit(kBenchVoices);
        addCases("korvane", p.name, *subjects.back());
      }
    });
  }
  if (Wanted(cfg, "amsynth")) {
    guarded("amsynth", [&] {
      auto s = std::make_unique<DssiSubject>(cfg.dssiPath);
      s->Begin(SpreadKeys(1));  // once, to learn the program's name
      s->End();
      const std::string name = "dssi: " + (s->Program().empty() ? std::string("program 0") : s->Program());
      std::printf("  amsynth: DSSI %s, bank 0 program 0 \"%s\"\n", cfg.dssiPath.c_str(), s->Program().c_str());
      subjects.push_back(std::move(s));
      addCases("amsynth", name, *subjects.back());
    });
  }
  std::unique_ptr<Lv2World> world;
  auto lv2 = [&](const char* name, const char* uri) {
    if (!Wanted(cfg, name)) return;
    guarded(name, [&] {
      if (!world) world = std::make_unique<Lv2World>();
      auto s = std::make_unique<Lv2Subject>(*world, uri);
      // A polyphony limit the default sound declares in its saved state
      // (ZynAddSubFX: the part's key limit): notes beyond it do not sound.
      s->Begin(SpreadKeys(1));
      const std::string state = s->SavedStateText();
      s->End();
      std::string limit;
      if (const size_t at = state.find("name=\"key_limit\" value=\""); at != std::string::npos) {
        const size_t from = at + std::strlen("name=\"key_limit\" value=\"");
        limit = state.substr(from, state.find('"', from) - from);
        if (const int n = std::atoi(limit.c_str()); n > 0) s->SetVoiceLimit(n);
      }
      std::printf("  %s: LV2 %s, control ports at their defaults%s\n", name, uri,
                  limit.empty() ? "" : (", key limit " + limit + " in its state").c_str());
      subjects.push_back(std::move(s));
      addCases(name, "lv2: default sound", *subjects.back());
    });
  };
  // Ours again, as the LV2 instrument through the same lilv host as the LV2
  // peers: the same two factory programs (their presets), Voices = 16.
  if (Wanted(cfg, "korvane-lv2")) {
    guarded("korvane-lv2", [&] {
      if (!module) module = std::make_unique<OursModule>(cfg.module);
      if (!world) world = std::make_unique<Lv2World>();
      const auto [heavy, sine] = PickPrograms(*module);
      for (const OursProgram& p : {heavy, sine}) {
        auto s = std::make_unique<Lv2Subject>(*world, "urn:korvane:dxi");
        if (!s->UsePreset(p.name)) throw std::runtime_error("no preset \"" + p.name + "\"");
        s->SetControl("voices", kBenchVoices);
        s->SetVoiceLimit(kBenchVoices);
        std::printf("  korvane-lv2: LV2 urn:korvane:dxi, preset \"%s\", voices %d\n", p.name.c_str(), kBenchVoices);
        subjects.push_back(std::move(s));
        addCases("korvane-lv2", p.name, *subjects.back());
      }
    });
  }
  lv2("synthv1", "http://synthv1.sourceforge.net/lv2");
  lv2("zynaddsubfx", "http://zynaddsubfx.sourceforge.net");

  std::fflush(stdout);
  std::vector<float> out(2 * static_cast<size_t>(total));
  for (int round = 0; round < cfg.warmups + cfg.runs; ++round) {
    const bool warmup = round < cfg.warmups;
    const std::string label = warmup ? "warm-up" : "run " + std::to_string(round - cfg.warmups + 1);
    for (size_t k = 0; k < cases.size(); ++k) {
      Case& c = cases[round % 2 == 0 ? k : cases.size() - 1 - k];
      guarded(c.plugin.c_str(), [&] {
        const Take t = RunOnce(*c.subject, SpreadKeys(c.notes), total, out);
        if (!warmup) c.takes.push_back(t);
        const std::string detail = c.subject->Detail();
        std::fprintf(stderr,
                     "  %-7s  %-12s %-26s %2d notes: %8.1fx  rms %.4f  at %#05lx mod 4096, %ld faults, other threads "
                     "%.1f%% of CPU%s%s\n",
                     label.c_str(), c.plugin.c_str(), c.name.c_str(), c.notes, audioSeconds / t.cpuSeconds, t.rms,
                     static_cast<unsigned long>(t.placement % 4096), t.minorFaults,
                     std::max(0.0, 100.0 * (t.cpuSeconds - t.threadSeconds) / t.cpuSeconds), detail.empty() ? "" : ", ",
                     detail.c_str());
      });
    }
  }

  std::printf("\n%-12s %-26s %5s %6s %12s %17s %7s %16s %9s\n", "plug-in", "case", "notes", "voices", "RT factor",
              "runs: slow..fast", "spread", "ns/voice-sample", "RMS");
  for (const Case& c : cases) {
    if (c.takes.empty()) continue;
    std::vector<double> cpu;
    double rms = c.takes.front().rms;
    for (const Take& t : c.takes) {
      cpu.push_back(t.cpuSeconds);
      rms = std::min(rms, t.rms);
    }
    const double median = Median(cpu);
    // One voice per sounding note in each of these sounds (ours: Voices = 16).
    const int voices = c.subject->Voices(c.notes);
    const double ns = median * 1e9 / (static_cast<double>(total) * voices);
    const bool silent = rms < 1e-5;
    const auto [fast, slow] = std::minmax_element(cpu.begin(), cpu.end());
    char spread[48];
    std::snprintf(spread, sizeof spread, "%.1f..%.1f", audioSeconds / *slow, audioSeconds / *fast);
    std::printf("%-12s %-26s %5d %6d %11.1fx %17s %6.0f%% %16.1f %9.4f%s\n", c.plugin.c_str(), c.name.c_str(),
                c.notes, voices, audioSeconds / median, spread, 100.0 * (*slow - *fast) / median, ns, rms,
                silent ? "  SILENT" : "");
    failures += silent ? 1 : 0;
  }
  std::printf("\nRT factor: seconds of audio per CPU second of the whole process (all threads), median of the runs;\n"
              "runs: the slowest and fastest run; spread: (slowest - fastest CPU time) / median;\n"
              "ns/voice-sample: median CPU ns / (voices x frames); RMS: both channels over the whole render,\n"
              "the quietest of the runs.\n");
  return failures == 0 ? 0 : 1;
} catch (const std::exception& e) {
  std::fprintf(stderr, "kv_peers: %s\n", e.what());
  return 2;
}
