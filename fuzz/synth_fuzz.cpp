// libFuzzer target: one Synth driven the way a host drives it, through the
// component object from the synthesizer factory and its interface tables. The
// input is a script of host calls: parameter setters and getters (any byte in
// any position), the 60-byte block copies, program selection, event batches of
// raw 17-byte records and live input items of raw bytes (read through host-side
// list objects, so the record decoding is fuzzed too), per-channel settings,
// transport, reset, format changes, connect and disconnect, and render calls of
// 0 to 65537 frames at any position. Traps on a non-finite output sample, on a
// render that writes where it must not, and on a broken engine invariant.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/constants.h"
#include "engine/synth_engine.h"
#include "plugin/com_basics.h"
#include "plugin/host_interfaces.h"
#include "plugin/module.h"
#include "plugin/synth.h"
#include "plugin/synth_interfaces.h"
#include "tests/support/fake_host.h"

namespace {

using namespace kv;

constexpr int64_t kFrameBudget = 200000;  // frames rendered per input at most
constexpr int kMaxOperations = 600;
constexpr uint32_t kRates[] = {11025, 22050, 32000, 44100, 48000, 96000, 7919};

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The fuzz input, read front to back; zeros once it is used up.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t U16() {
    const uint16_t low = Byte();
    return static_cast<uint16_t>(low | Byte() << 8);
  }
  uint32_t U32() {
    const uint32_t low = U16();
    return low | static_cast<uint32_t>(U16()) << 16;
  }
  uint64_t U64() {
    const uint64_t low = U32();
    return low | uint64_t{U32()} << 32;
  }
  void Bytes(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = Byte();
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Calls slot `slot` of the table behind `object`, as a host calls by position.
template <typename R, typename... Args>
R CallSlot(void* object, int slot, Args... args) {
  using Function = R(STDMETHODCALLTYPE*)(void*, Args...);
  void** table = *static_cast<void***>(object);
  return reinterpret_cast<Function>(table[slot])(object, args...);
}

void Put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The host-side objects, with the host's own reference on the context not
// counted: the Session checks that the Synth gives back every one it took.
using test::FakeEventList;
using test::FakeHostContext;
using test::FakeLiveList;

uint32_t FuzzClock(void* context) { return *static_cast<uint32_t*>(context); }

// Frame counts of a render call: small ones, the edges of the slot and mix
// buffer sizes, and anything from 0 to 65537.
int32_t Frames(Input& in) {
  static constexpr int32_t kEdges[] = {0,     1,     2,     3,     4,     5,     63,
                                       64,    65,    16383, 16384, 16385, 16386, 32768,
                                       65531, 65532, 65533, 65534, 65535, 65536, 65537};
  const uint8_t mode = in.Byte();
  if (mode < 128) return in.Byte() + (mode & 3) * 256;
  if (mode < 192) return kEdges[in.Byte() % (sizeof kEdges / sizeof kEdges[0])];
  return static_cast<int32_t>(in.U32() % 65538);
}

void CheckEngine(const SynthEngine& e) {
  Check(e.sequenced.count < kQueueCapacity && e.live.count < kQueueCapacity);
  Check(e.heldCount < kHeldNoteSlots && e.sustainedCount < kSustainSlots);
  Check(e.carryCount <= kCarryMax);
  Check(e.roundRobin >= 0 && e.roundRobin < kMaxVoices);
  Check(e.noteIdCounter >= 0 && e.noteIdCounter < kNoteIds - 1);
  for (const Voice& v : e.voices) Check(v.noteId >= -1 && v.noteId < kNoteIds - 1);
}

class Session {
 public:
  explicit Session(Synth* synth) : synth_(synth) {
    void* p = nullptr;
    IUnknown* identity = synth->Identity();
    Check(identity->QueryInterface(IID_ISynthParameters, &p) == S_OK);
    parameters_ = p;
    Check(identity->QueryInterface(IID_IHostSequencing, &p) == S_OK);
    sequencing_ = static_cast<ISynthSequencing*>(p);
    Check(identity->QueryInterface(IID_IHostChannelFilter, &p) == S_OK);
    channelFilter_ = static_cast<IChannelFilter*>(p);
    Check(identity->QueryInterface(IID_IHostSynthPlugin, &p) == S_OK);
    plugin_ = static_cast<ISynthPlugin*>(p);
    Check(identity->QueryInterface(IID_IHostProgramNames, &p) == S_OK);
    programs_ = static_cast<IProgramNames*>(p);
    synth->engine.clock = FuzzClock;
    synth->engine.clockContext = &now_;
    context_.references = 0;
  }
  ~Session() {
    sequencing_->Disconnect();
    Check(context_.references == 0);
    static_cast<IUnknown*>(programs_)->Release();
    static_cast<IUnknown*>(channelFilter_)->Release();
    static_cast<IUnknown*>(sequencing_)->Release();
    static_cast<IUnknown*>(parameters_)->Release();
    plugin_->Release();  // the last reference
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void Run(Input& in) {
    const uint8_t timing = in.Byte();
    context_.ticksPerMs = 1 + timing % 16;
    if (timing >= 248) {
      context_.multiplier = in.U64();
      context_.offset = in.U64();
    }
    SetFormat(44100);
    Connect();
    for (int n = 0; n < kMaxOperations && !in.Empty(); ++n) {
      Step(in);
      CheckEngine(synth_->engine);
    }
  }

 private:
  void Step(Input& in) {
    switch (in.Byte() % 19) {
      case 0: Setter(in.Byte() % kPatchSize, static_cast<int32_t>(in.U32())); break;
      case 1: {
        // A burst over consecutive pairs, as the editor and program selection write.
        const int first = in.Byte() % kPatchSize;
        const int count = 1 + in.Byte() % kPatchSize;
        for (int i = 0; i < count; ++i) Setter((first + i) % kPatchSize, in.Byte());
        break;
      }
      case 2: Getter(in.Byte() % kPatchSize, in.Byte() & 1); break;
      case 3: CopyIn(in); break;
      case 4: CopyOut(in); break;
      case 5: SelectProgram(in); break;
      case 6:
      case 7: EventBatch(in); break;
      case 8: LiveInput(in); break;
      case 9:
      case 10:
      case 11: Render(in); break;
      case 12: Transport(in); break;
      case 13: Check(plugin_->Reset() == 1); break;
      case 14: Format(in); break;
      case 15: ChannelSettings(in); break;
      case 16: now_ += in.Byte() < 240 ? in.Byte() : in.U32(); break;
      case 17:
        if (in.Byte() & 1) {
          sequencing_->Disconnect();
        } else {
          Connect();
        }
        break;
      case 18: Phrase(in); break;
    }
  }

  void Setter(int pair, int32_t value) {
    Check(CallSlot<HRESULT>(parameters_, kFirstPairSlot + 1 + 2 * pair, value) == S_OK);
  }

  // A getter reads the byte its pair addresses, as the block copy shows it.
  void Getter(int pair, bool null) {
    uint8_t value = 0;
    const HRESULT hr =
        CallSlot<HRESULT>(parameters_, kFirstPairSlot + 2 * pair, null ? nullptr : &value);
    Check(hr == (null ? E_POINTER : S_OK));
    uint8_t block[kPatchSize];
    Check(plugin_->CopyStateOut(block, kPatchSize) == 1);
    if (!null) Check(value == block[PairToByte(pair)]);
  }

  // Any 60 bytes in; a block copied in comes out unchanged.
  void CopyIn(Input& in) {
    uint8_t block[kPatchSize];
    in.Bytes(block, sizeof block);
    const uint8_t sizeChoice = in.Byte();
    const int32_t size = sizeChoice < 224 ? kPatchSize : static_cast<int32_t>(sizeChoice) - 240;
    const int32_t result = plugin_->CopyStateIn(block, size);
    Check(result == (size == kPatchSize ? 1 : 0));
    if (result == 1) {
      uint8_t out[kPatchSize] = {};
      Check(plugin_->CopyStateOut(out, kPatchSize) == 1);
      Check(std::memcmp(out, block, kPatchSize) == 0);
    }
  }

  void CopyOut(Input& in) {
    const int32_t size = static_cast<int32_t>(in.Byte()) - 128 + kPatchSize;
    std::vector<uint8_t> out(static_cast<size_t>(size > 0 ? size : 1));
    Check(plugin_->CopyStateOut(out.data(), size) == (size == kPatchSize ? 1 : 0));
  }

  void SelectProgram(Input& in) {
    const uint8_t b = in.Byte();
    const int32_t index = b < 200 ? b % 100 - 2 : static_cast<int32_t>(in.U32());
    Check(programs_->SelectProgram(index) == (index >= 0 && index < 95 ? S_OK : E_INVALIDARG));
  }

  // The host time of the next block's start, for records placed near it.
  int64_t HostNow() const {
    const uint32_t rate = synth_->engine.SampleRate();
    if (rate == 0 || next_ < 0 || next_ > (int64_t{1} << 40)) return 0;
    return next_ * 1000 / rate * context_.ticksPerMs;
  }

  void EventBatch(Input& in) {
    FakeEventList list;
    const uint8_t flags = in.Byte();
    const size_t count = in.Byte() % 65;
    // Near: a record falls close to the next block, with a short duration, an
    // accepted type and often a controller the synthesizer acts on; otherwise
    // it is used as read.
    const bool near = flags & 1;
    if ((flags & 0x0E) == 0x0E) list.countResult = E_FAIL;
    list.failEvery = (flags & 0x30) == 0x30 ? 1 + in.Byte() % 8 : 0;
    list.repeat = (flags & 0xC0) == 0xC0 ? 1 + in.Byte() % 160 : 1;
    for (size_t i = 0; i < count; ++i) {
      std::array<uint8_t, host_event::kSize> r;
      in.Bytes(r.data(), r.size());
      if (near) Nearby(r);
      list.records.push_back(r);
    }
    if (list.records.empty()) list.repeat = 0;
    const auto channel = static_cast<int32_t>(flags & 0x10 ? in.U32() : in.Byte() % 4);
    const auto from = static_cast<int32_t>(in.U32());
    const bool null = in.Byte() == 0xFF;
    Check(sequencing_->EventBatch(from, 0, channel, null ? nullptr : &list) == S_OK);
    Check(list.badReads == 0);
  }

  void Nearby(std::array<uint8_t, host_event::kSize>& r) const {
    static constexpr int32_t kTypes[] = {host_event::kNote, host_event::kController,
                                         host_event::kProgram, host_event::kPitchWheel,
                                         host_event::kMuteBits};
    const int64_t ticks = context_.ticksPerMs;
    Put32(&r[host_event::kTime],
          static_cast<uint32_t>(HostNow() + static_cast<int8_t>(r[0]) * ticks));
    Put32(&r[host_event::kDuration],
          static_cast<uint32_t>((r[host_event::kDuration] | (r[14] & 0x0F) << 8) * ticks));
    if (r[host_event::kType + 1] < 0xC0) {
      Put32(&r[host_event::kType], static_cast<uint32_t>(kTypes[r[host_event::kType] % 5]));
      if (r[host_event::kType + 2] & 1) r[host_event::kData1] = Controller(r[host_event::kData1]);
    }
  }

  // A played phrase in one batch, close to the next block: notes whose ends
  // fall while the sustain pedal is down, the pedal's release, the wheel.
  void Phrase(Input& in) {
    FakeEventList list;
    const int64_t now = HostNow();
    const int64_t ticks = context_.ticksPerMs;
    auto add = [&](int64_t ms, int32_t type, uint8_t d1, uint8_t d2, int32_t durationMs) {
      std::array<uint8_t, host_event::kSize> r{};
      Put32(&r[host_event::kTime], static_cast<uint32_t>(now + ms * ticks));
      Put32(&r[host_event::kType], static_cast<uint32_t>(type));
      r[host_event::kData1] = d1;
      r[host_event::kData2] = d2;
      Put32(&r[host_event::kDuration], static_cast<uint32_t>(durationMs * ticks));
      list.records.push_back(r);
    };
    const int notes = 1 + in.Byte() % 6;
    const int pedalDown = in.Byte() % 32;
    const int pedalUp = pedalDown + in.Byte();
    add(pedalDown, host_event::kController, 64, static_cast<uint8_t>(64 + in.Byte() % 64), 0);
    for (int n = 0; n < notes; ++n) {
      const int start = in.Byte() % 64;
      const uint8_t key = in.Byte();
      const uint8_t velocity = in.Byte();
      add(start, host_event::kNote, key, velocity, in.Byte());
    }
    const int wheelAt = in.Byte();
    add(wheelAt, host_event::kController, 1, in.Byte(), 0);
    add(pedalUp, host_event::kController, 64, static_cast<uint8_t>(in.Byte() % 64), 0);
    Check(sequencing_->EventBatch(0, 0, in.Byte() % 4, &list) == S_OK);
    Check(list.badReads == 0);
  }

  // Controllers with a meaning of their own, and a few that drive Patch bytes.
  static uint8_t Controller(uint8_t choice) {
    static constexpr uint8_t kControllers[] = {1, 6, 64, 100, 101, 7, 10, 70, 17, 26, 37, 46};
    return kControllers[choice % sizeof kControllers];
  }

  void LiveInput(Input& in) {
    FakeLiveList list;
    const uint8_t flags = in.Byte();
    const size_t count = in.Byte() % 33;
    // Shaped: every item is a channel message, controllers often meaningful
    // ones, so that sequences such as registered parameters come together.
    const bool shaped = in.Byte() & 1;
    for (size_t i = 0; i < count; ++i) {
      std::array<uint8_t, live_item::kSize> item;
      in.Bytes(item.data(), item.size());
      if (shaped) {
        static constexpr uint8_t kStatus[] = {0x80, 0x90, 0xB0, 0xE0, 0xC0};
        uint8_t& status = item[live_item::kStatus];
        status = static_cast<uint8_t>(kStatus[(status >> 4) % 5] | (status & 0x0F));
        if ((status & 0xF0) == 0xB0 && item[0] & 1) item[live_item::kData1] = Controller(item[1]);
        if (item[0] & 2) {
          // The next controller of a pitch-bend range setting: 101 0, 100 0, 6 n.
          static constexpr uint8_t kRange[] = {101, 100, 6};
          status = static_cast<uint8_t>(0xB0 | (status & 0x0F));
          item[live_item::kData1] = kRange[rangeStep_];
          if (rangeStep_ < 2 && item[0] & 4) item[live_item::kData2] = 0;
          rangeStep_ = rangeStep_ == 2 ? 0 : rangeStep_ + 1;
        }
      }
      list.items.push_back(item);
    }
    const bool failCount = (flags & 0x07) == 0x07;
    if (failCount) list.countResult = E_FAIL;
    const int32_t failAt = (flags & 0x18) == 0x18 ? static_cast<int32_t>(in.Byte() % 33) : -1;
    if (failAt >= 0) {
      list.results.assign(static_cast<size_t>(failAt) + 1, S_OK);
      list.results.back() = E_FAIL;
    }
    const auto channel = static_cast<int32_t>(flags & 0x20 ? in.U32() : in.Byte() % 4);
    const bool null = (flags & 0xC0) == 0xC0;
    const HRESULT hr = sequencing_->LiveInput(channel, null ? nullptr : &list);
    if (null) {
      Check(hr == E_POINTER);
    } else if (failCount || (failAt >= 0 && static_cast<size_t>(failAt) < count)) {
      Check(hr == E_FAIL);
    } else {
      Check(hr == S_OK);
    }
    Check(list.badReads == 0);
  }

  // Renders into a buffer of exactly the frames asked for, which holds 0.25
  // everywhere before: a refused call leaves it so, and every sample is finite.
  void Render(Input& in) {
    int32_t frames = Frames(in);
    const uint8_t where = in.Byte();
    int64_t position = next_;
    if (where >= 224) {
      position = static_cast<int64_t>(in.U64());
    } else if (where >= 192) {
      position = previous_;  // the same block again, as at a loop wrap
    } else if (where >= 160) {
      position = static_cast<int64_t>(static_cast<uint64_t>(next_) - in.U16());
    }
    const bool valid = frames >= 1 && frames <= kMaxFrames;
    if (valid && rendered_ + frames > kFrameBudget) {
      frames = static_cast<int32_t>(kFrameBudget - rendered_);
      if (frames < 1) return;
    }
    std::vector<float> out(2 * static_cast<size_t>(frames > 0 ? frames : 1), 0.25f);
    const auto low = static_cast<uint32_t>(static_cast<uint64_t>(position));
    const auto high = static_cast<int32_t>(static_cast<uint64_t>(position) >> 32);
    const int32_t result = plugin_->Render(low, high, out.data(), frames);
    Check(result == (valid ? 1 : 0));
    for (const float x : out) {
      Check(std::isfinite(x));
      if (!valid) Check(x == 0.25f);
    }
    if (valid) {
      // The block consumed every live entry and every sequenced entry due in it.
      const SynthEngine& e = synth_->engine;
      Check(e.live.count == 0);
      const int64_t end =
          static_cast<int64_t>(static_cast<uint64_t>(position) + static_cast<uint64_t>(frames));
      if (end > position) {
        for (uint32_t i = 0; i < e.sequenced.count; ++i)
          Check(e.sequenced.entries[i].time < position || e.sequenced.entries[i].time >= end);
      }
      rendered_ += frames;
      previous_ = position;
      next_ = static_cast<int64_t>(static_cast<uint64_t>(position) + static_cast<uint64_t>(frames));
      now_ += static_cast<uint32_t>(int64_t{frames} * 1000 / synth_->engine.SampleRate());
    }
  }

  void Transport(Input& in) {
    switch (in.Byte() % 3) {
      case 0: Check(sequencing_->TransportStart(static_cast<int32_t>(in.U32())) == S_OK); break;
      case 1: Check(sequencing_->TransportStop(static_cast<int32_t>(in.U32())) == S_OK); break;
      case 2: {
        int32_t restart = static_cast<int32_t>(in.U32());
        int32_t stop = static_cast<int32_t>(in.U32());
        if (in.Byte() & 1) {  // a loop around the current position
          restart = static_cast<int32_t>(HostNow() - (restart & 0xFFFF));
          stop = static_cast<int32_t>(HostNow() + (stop & 0xFFFF));
        }
        Check(sequencing_->TransportLoop(restart, stop) == S_OK);
        break;
      }
    }
  }

  void SetFormat(uint32_t rate) {
    uint8_t record[wave_format::kSize] = {3, 0, 2, 0};
    Put32(record + 4, rate);
    Put32(record + 8, rate * 8);
    record[12] = 8;
    record[14] = 32;
    Check(plugin_->CheckOutputFormat(record) == 1);
    Check(plugin_->SetOutputFormat(record) == 1);
  }

  // A format record of any bytes is checked; one of the known rates is set.
  // A new rate rebuilds the rate tables, which takes as long as thousands of
  // small inputs: one change per input keeps the fuzzer fast.
  void Format(Input& in) {
    uint8_t record[wave_format::kSize];
    in.Bytes(record, sizeof record);
    const bool accepted = record[0] == 3 && record[1] == 0 && record[2] == 2 && record[3] == 0 &&
                          record[14] == 32 && record[15] == 0;
    Check(plugin_->CheckOutputFormat(record) == (accepted ? 1 : 0));
    Check(plugin_->CheckOutputFormat(nullptr) == 0);
    const uint32_t rate = kRates[in.Byte() % (sizeof kRates / sizeof kRates[0])];
    if (rate != synth_->engine.SampleRate() && formatChanges_ < 1) {
      ++formatChanges_;
      SetFormat(rate);
    }
  }

  void ChannelSettings(Input& in) {
    uint8_t record[channel_settings::kSize];
    in.Bytes(record, sizeof record);
    const uint8_t shape = in.Byte();
    if (shape & 1) Put32(record + channel_settings::kChannel, record[4] % 8);
    if (shape & 2) Put32(record + channel_settings::kKind, record[0] % 7);
    Check(channelFilter_->ChannelSettings(record) == S_OK);
  }

  // The host hands a reference over with the object, which the Synth releases
  // when it keeps the context.
  void Connect() {
    ++context_.references;
    const HRESULT hr = sequencing_->Connect(&context_);
    Check(hr == S_OK || hr == E_UNEXPECTED);
    if (hr != S_OK) --context_.references;
  }

  Synth* synth_;
  void* parameters_ = nullptr;
  ISynthSequencing* sequencing_ = nullptr;
  IChannelFilter* channelFilter_ = nullptr;
  ISynthPlugin* plugin_ = nullptr;
  IProgramNames* programs_ = nullptr;
  FakeHostContext context_;
  uint32_t now_ = 0;         // the millisecond clock the engine reads
  int64_t next_ = 0;         // the position after the last block
  int64_t previous_ = 0;     // the position of the last block
  int64_t rendered_ = 0;     // frames rendered so far
  int formatChanges_ = 0;
  int rangeStep_ = 0;        // position in a shaped pitch-bend range setting
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IUnknown* identity = kv::TheSynthFactory().Create();
  Check(identity != nullptr);
  Input in(data, size);
  {
    // The first query takes the first reference; the session's queries add theirs.
    void* plugin = nullptr;
    Check(identity->QueryInterface(kv::IID_IHostSynthPlugin, &plugin) == S_OK);
    Session session(static_cast<kv::Synth*>(static_cast<kv::ISynthPlugin*>(plugin)));
    static_cast<kv::ISynthPlugin*>(plugin)->Release();
    session.Run(in);
  }
  return 0;
}
