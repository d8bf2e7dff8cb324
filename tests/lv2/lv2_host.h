// A small LV2 host over lilv for the plug-in tests: URID map, a worker that
// runs jobs at once on the calling thread and hands the responses over after
// run(), MIDI and atom objects queued at frames, planar output collected per
// block, state through lilv.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include "lv2/ports.h"

namespace kv::test {

// Hands out URIDs counting up from 1, since LV2 reserves 0 as an invalid id, and gives a known URI
// the number it already has. The structs map_ and unmap_ carry `this` as their handle, so the
// object has to stay at one address for as long as a plug-in or lilv uses them.
class UridMap {
 public:
  LV2_URID Map(const char* uri) {
    // The std::less<> comparator lets find() compare the const char* directly, without a temporary
    // std::string. The allocation test depends on this, because its Midi() and Run() calls come
    // through here while allocations are being counted.
    auto it = ids_.find(uri);
    if (it != ids_.end()) return it->second;
    names_.push_back(std::make_unique<std::string>(uri));
    // The id is the size after the push: the first URI gets 1 and sits in names_[0], which is why
    // Unmap subtracts 1.
    const auto id = static_cast<LV2_URID>(names_.size());
    ids_.emplace(*names_.back(), id);
    return id;
  }
  const char* Unmap(LV2_URID id) const { return id >= 1 && id <= names_.size() ? names_[id - 1]->c_str() : nullptr; }
  LV2_URID_Map* map() { return &map_; }
  LV2_URID_Unmap* unmap() { return &unmap_; }

 private:
  std::map<std::string, LV2_URID, std::less<>> ids_;
  // Held by pointer so that a growing vector does not move the strings; the c_str() pointers
  // returned by Unmap stay valid.
  std::vector<std::unique_ptr<std::string>> names_;
  LV2_URID_Map map_{this, [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->Map(uri); }};
  LV2_URID_Unmap unmap_{this, [](LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridMap*>(h)->Unmap(id); }};
};

// The lilv world with the build's bundle folder as the only LV2 path.
class Lv2World {
 public:
  // The path option has to be set before lilv_world_load_all, which is when lilv searches for
  // bundles.
  explicit Lv2World(const char* lv2Path) : world_(lilv_world_new()) {
    LilvNode* path = lilv_new_string(world_, lv2Path);
    lilv_world_set_option(world_, LILV_OPTION_LV2_PATH, path);
    lilv_node_free(path);
    lilv_world_load_all(world_);
    LilvNode* uri = lilv_new_uri(world_, lv2::kPluginUri);
    // The description belongs to the world and is not freed by itself. It is null when no loaded
    // bundle describes kPluginUri, so plugin() has to be checked before an instance is made.
    plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
    lilv_node_free(uri);
  }
  ~Lv2World() { lilv_world_free(world_); }
  Lv2World(const Lv2World&) = delete;
  Lv2World& operator=(const Lv2World&) = delete;

  LilvWorld* world() const { return world_; }
  const LilvPlugin* plugin() const { return plugin_; }
  UridMap& urids() { return urids_; }

 private:
  LilvWorld* world_;
  const LilvPlugin* plugin_ = nullptr;
  UridMap urids_;
};

// Planar samples, one float per frame in either channel. Run appends to both, so successive blocks
// join into one recording.
struct StereoAudio {
  std::vector<float> left, right;
};

// One plug-in instance with its port buffers.
class Lv2Instance {
 public:
  // Bytes in an event buffer. It has to be a multiple of 8, since the buffers are made of
  // kAtomBytes / 8 = 2048 uint64_t.
  static constexpr uint32_t kAtomBytes = 16384;
  // The largest block that Run may be given: the audio buffers connected to the output ports are
  // this long.
  static constexpr uint32_t kMaxBlock = 8192;

  // Builds the feature list, instantiates, connects the ports by index to member buffers, and
  // activates last. When instantiation fails the rest is skipped: ok() is false, controls_ is
  // empty, and the methods that reach the plug-in must not be called.
  explicit Lv2Instance(Lv2World& world, double rate = 44100) : world_(world) {
    schedule_ = {this, &Lv2Instance::ScheduleThunk};
    log_ = {this, &Lv2Instance::LogPrintf, [](LV2_Log_Handle, LV2_URID, const char*, va_list) { return 0; }};
    features_ = {{LV2_URID__map, world.urids().map()},
                 {LV2_URID__unmap, world.urids().unmap()},
                 {LV2_WORKER__schedule, &schedule_},
                 {LV2_LOG__log, &log_}};
    // These point into features_, which must not grow afterwards or they would dangle. The null
    // entry ends the list, as LV2 requires. Saving and restoring state pass the same list again.
    for (auto& f : features_) featurePointers_.push_back(&f);
    featurePointers_.push_back(nullptr);
    instance_ = lilv_plugin_instantiate(world.plugin(), rate, featurePointers_.data());
    if (instance_ == nullptr) return;
    worker_ = static_cast<const LV2_Worker_Interface*>(
        lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));
    const uint32_t ports = lilv_plugin_get_num_ports(world.plugin());
    // Sized once, before the ports are connected: the plug-in keeps the addresses of these floats,
    // and a later resize could move them.
    controls_.assign(ports, 0.0f);
    std::vector<float> defaults(ports);
    lilv_plugin_get_port_ranges_float(world.plugin(), nullptr, nullptr, defaults.data());
    for (uint32_t i = 0; i < ports; ++i) {
      if (i == lv2::kPortControl) {
        lilv_instance_connect_port(instance_, i, input_.data());
      } else if (i == lv2::kPortNotify) {
        lilv_instance_connect_port(instance_, i, notify_.data());
      } else if (i == lv2::kPortOutLeft) {
        lilv_instance_connect_port(instance_, i, left_.data());
      } else if (i == lv2::kPortOutRight) {
        lilv_instance_connect_port(instance_, i, right_.data());
      } else {
        // Ports outside the four buffers start at the bundle's default. The latency and meter
        // outputs are floats as well and land here, which is how Control() can read them.
        controls_[i] = defaults[i];
        lilv_instance_connect_port(instance_, i, &controls_[i]);
      }
    }
    ClearInput();
    lilv_instance_activate(instance_);
  }
  ~Lv2Instance() {
    if (instance_ == nullptr) return;
    lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
  }
  // A copy would share the plug-in, whose ports and schedule handle point into the original
  // object.
  Lv2Instance(const Lv2Instance&) = delete;
  Lv2Instance& operator=(const Lv2Instance&) = delete;

  bool ok() const { return instance_ != nullptr; }
  LilvInstance* instance() { return instance_; }
  // Refers to the very float the port is connected to: a value written here is what the next Run
  // sees, and for an output port it reads what the plug-in last wrote.
  float& Control(uint32_t port) { return controls_[port]; }
  float& Parameter(int patchByte) { return controls_[static_cast<uint32_t>(lv2::PortOfByte(patchByte))]; }

  void Reactivate() {
    lilv_instance_deactivate(instance_);
    lilv_instance_activate(instance_);
  }

  // Queues a MIDI message at `frame` of the next block.
  void Midi(uint32_t frame, std::initializer_list<uint8_t> bytes) {
    LV2_Atom_Event event{};
    event.time.frames = frame;
    event.body.type = world_.urids().Map(LV2_MIDI__MidiEvent);
    event.body.size = static_cast<uint32_t>(bytes.size());
    uint8_t data[8] = {};
    std::copy(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), sizeof data), data);
    Append(event, data);
  }
  // Queues an atom (an object built with Forge) at `frame` of the next block.
  void Atom(uint32_t frame, const LV2_Atom* atom) {
    LV2_Atom_Event event{};
    event.time.frames = frame;
    event.body = *atom;
    // An atom's body follows its header in memory, so atom + 1 is the first byte of the body.
    Append(event, atom + 1);
  }

  // Runs one block and appends its output to `out`; the worker's responses
  // follow the run.
  void Run(uint32_t frames, StereoAudio* out = nullptr) {
    // The plug-in learns from atom.size how much room the sequence body has, here 16384 - 8 =
    // 16376 bytes. It replaces the header with that of its own sequence, so the capacity is set
    // again before the next run.
    auto* notify = reinterpret_cast<LV2_Atom*>(notify_.data());
    notify->type = 0;
    notify->size = kAtomBytes - sizeof(LV2_Atom);
    lilv_instance_run(instance_, frames);
    // Jobs scheduled during the run are already done by now; their responses were held back so
    // that the plug-in gets them after run() has returned.
    DeliverResponses();
    // Queued events last for one block, so frames given to Midi and Atom count from the start of
    // the coming Run.
    ClearInput();
    if (out != nullptr) {
      out->left.insert(out->left.end(), left_.begin(), left_.begin() + frames);
      out->right.insert(out->right.end(), right_.begin(), right_.begin() + frames);
    }
  }

  // The atom objects the plug-in wrote to its notify port in the last run.
  std::vector<std::vector<uint8_t>> Notifications() const {
    // Copies the atoms, headers included, because the next run overwrites notify_.
    std::vector<std::vector<uint8_t>> out;
    const auto* seq = reinterpret_cast<const LV2_Atom_Sequence*>(notify_.data());
    LV2_ATOM_SEQUENCE_FOREACH(seq, ev) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(&ev->body);
      out.emplace_back(bytes, bytes + sizeof(LV2_Atom) + ev->body.size);
    }
    return out;
  }

  // The Patch the plug-in saves as its state (60 bytes; the meters not saved read 0).
  std::vector<uint8_t> SavedPatch() {
    const auto* state = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
    std::vector<uint8_t> bytes;
    if (state == nullptr) return bytes;
    struct Sink {
      LV2_URID key;
      std::vector<uint8_t>* bytes;
    } sink{world_.urids().Map(lv2::kPatchPropertyUri), &bytes};
    state->save(
        lilv_instance_get_handle(instance_),
        [](LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t, uint32_t) {
          auto* s = static_cast<Sink*>(h);
          // Other properties are passed over, still with success, so that the plug-in carries on
          // saving.
          if (key == s->key) s->bytes->assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
          return LV2_STATE_SUCCESS;
        },
        &sink, LV2_STATE_IS_POD, featurePointers_.data());
    bytes.resize(60, 0);
    return bytes;
  }

  // State through lilv, as a host saves a session: port values and the plug-in's own state.
  LilvState* SaveState() {
    // lilv asks the callback for port values by symbol. The caller owns the returned state and
    // releases it with lilv_state_free.
    return lilv_state_new_from_instance(
        world_.plugin(), instance_, world_.urids().map(), nullptr, nullptr, nullptr, nullptr,
        [](const char* symbol, void* self, uint32_t* size, uint32_t* type) -> const void* {
          auto* me = static_cast<Lv2Instance*>(self);
          const int index = me->PortIndex(symbol);
          // Indexes below kPortLatency are left out here and outputs by the class test that
          // follows, which leaves the input controls to be saved.
          if (index < 0 || index < static_cast<int>(lv2::kPortLatency)) return nullptr;
          if (!lilv_port_is_a(me->world_.plugin(), me->PortAt(index), me->InputClass())) return nullptr;
          *size = sizeof(float);
          *type = me->world_.urids().Map(LV2_ATOM__Float);
          return &me->controls_[static_cast<size_t>(index)];
        },
        this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, featurePointers_.data());
  }
  // Port values come back through SetPortThunk into controls_, where the plug-in finds them at its
  // next run; its own properties go to its restore function during this call.
  void RestoreState(const LilvState* state) {
    lilv_state_restore(state, instance_, &Lv2Instance::SetPortThunk, this, 0, featurePointers_.data());
  }

  int PortIndex(const char* symbol) {
    LilvNode* node = lilv_new_string(world_.world(), symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(world_.plugin(), node);
    lilv_node_free(node);
    return port == nullptr ? -1 : static_cast<int>(lilv_port_get_index(world_.plugin(), port));
  }

  uint64_t jobs() const { return jobs_; }

 private:
  const ::LilvPort* PortAt(int index) { return lilv_plugin_get_port_by_index(world_.plugin(), static_cast<uint32_t>(index)); }
  const LilvNode* InputClass() {
    if (inputClass_ == nullptr) inputClass_.reset(lilv_new_uri(world_.world(), LILV_URI_INPUT_PORT));
    return inputClass_.get();
  }

  // The plug-in's messages are not shown: the tests look at its effects.
  static int LogPrintf(LV2_Log_Handle, LV2_URID, const char*, ...) { return 0; }

  static void SetPortThunk(const char* symbol, void* self, const void* value, uint32_t size, uint32_t type) {
    auto* me = static_cast<Lv2Instance*>(self);
    const int index = me->PortIndex(symbol);
    // An unknown symbol, or a value that is not a single LV2 float, leaves the ports as they were.
    if (index < 0 || size != sizeof(float) || type != me->world_.urids().Map(LV2_ATOM__Float)) return;
    std::memcpy(&me->controls_[static_cast<size_t>(index)], value, sizeof(float));
  }

  void ClearInput() {
    auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(input_.data());
    seq->atom.type = world_.urids().Map(LV2_ATOM__Sequence);
    // An empty sequence still has a body header: atom.size counts the 8 bytes of unit and pad, but
    // not the atom's own 8.
    seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
    seq->body.unit = 0;
    seq->body.pad = 0;
  }

  // Adds the event at the end without sorting, so callers queue events in frame order. An event
  // that would run past kAtomBytes is dropped and the sequence stays unchanged.
  void Append(const LV2_Atom_Event& event, const void* body) {
    auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(input_.data());
    // The sequence's events follow its header: atom, then body of atom.size bytes.
    uint8_t* end = reinterpret_cast<uint8_t*>(input_.data()) + sizeof(LV2_Atom) + lv2_atom_pad_size(seq->atom.size);
    if (end + sizeof event + event.body.size > reinterpret_cast<uint8_t*>(input_.data()) + kAtomBytes) return;
    std::memcpy(end, &event, sizeof event);
    std::memcpy(end + sizeof event, body, event.body.size);
    // Events start at multiples of 8 bytes. A three-byte MIDI message takes 16 + 3 = 19 bytes and
    // advances the size by 24.
    seq->atom.size += lv2_atom_pad_size(static_cast<uint32_t>(sizeof event + event.body.size));
  }

  // The plug-in calls this from inside run(). The work is done before it returns, and responses
  // are copied because their data need not outlive the respond call.
  static LV2_Worker_Status ScheduleThunk(LV2_Worker_Schedule_Handle h, uint32_t size, const void* data) {
    auto* me = static_cast<Lv2Instance*>(h);
    ++me->jobs_;
    return me->worker_->work(
        lilv_instance_get_handle(me->instance_),
        [](LV2_Worker_Respond_Handle r, uint32_t n, const void* d) {
          const auto* bytes = static_cast<const uint8_t*>(d);
          static_cast<Lv2Instance*>(r)->responses_.emplace_back(bytes, bytes + n);
          return LV2_WORKER_SUCCESS;
        },
        me, size, data);
  }

  void DeliverResponses() {
    for (auto& r : responses_)
      worker_->work_response(lilv_instance_get_handle(instance_), static_cast<uint32_t>(r.size()), r.data());
    responses_.clear();
  }

  struct NodeFree {
    void operator()(LilvNode* n) const { lilv_node_free(n); }
  };

  Lv2World& world_;
  LilvInstance* instance_ = nullptr;
  const LV2_Worker_Interface* worker_ = nullptr;
  LV2_Worker_Schedule schedule_{};
  LV2_Log_Log log_{};
  std::vector<LV2_Feature> features_;
  std::vector<const LV2_Feature*> featurePointers_;
  std::vector<float> controls_;
  // Elements of uint64_t give the buffer the 8-byte alignment that atoms need.
  std::vector<uint64_t> input_ = std::vector<uint64_t>(kAtomBytes / 8);
  std::vector<uint64_t> notify_ = std::vector<uint64_t>(kAtomBytes / 8);
  std::vector<float> left_ = std::vector<float>(kMaxBlock);
  std::vector<float> right_ = std::vector<float>(kMaxBlock);
  std::vector<std::vector<uint8_t>> responses_;
  std::unique_ptr<LilvNode, NodeFree> inputClass_;
  // Counts the jobs scheduled, whether or not they succeed.
  uint64_t jobs_ = 0;
};

}  // namespace kv::test
