// Helpers shared by the tests of the plug-in frame and the proxy: calling a
// slot by position the way a host does, host-side objects whose answers a test
// chooses, and a private registry folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "plugin/com_basics.h"
#include "plugin/host_interfaces.h"

namespace kv::test {

// Calls slot `slot` of the table behind `object` with `object` as first argument.
template <typename R, typename... Args>
R CallSlot(void* object, int slot, Args... args) {
  using Function = R(STDMETHODCALLTYPE*)(void*, Args...);
  void** table = *static_cast<void***>(object);
  return reinterpret_cast<Function>(table[slot])(object, args...);
}

// The 18-byte wave format record.
inline std::array<uint8_t, 18> WaveFormatRecord(uint16_t tag, uint16_t channels, uint32_t rate,
                                                uint16_t bits) {
  std::array<uint8_t, 18> r{};
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  auto put16 = [&](int at, uint16_t v) { r[at] = v & 0xFF; r[at + 1] = v >> 8; };
  auto put32 = [&](int at, uint32_t v) { for (int i = 0; i < 4; ++i) r[at + i] = (v >> (8 * i)) & 0xFF; };
  put16(0, tag);
  put16(2, channels);
  put32(4, rate);
  put32(8, rate * align);
  put16(12, align);
  put16(14, bits);
  put16(16, 0);
  return r;
}
inline std::array<uint8_t, 18> FloatStereo(uint32_t rate) { return WaveFormatRecord(3, 2, rate, 32); }

inline void Put32(uint8_t* at, int32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

// A host context whose host time unit is 1/ticksPerMs of a millisecond and
// whose reference count and query answer a test can see and choose.
class FakeHostContext final : public IHostContext {
 public:
  explicit FakeHostContext(int64_t ticksPerMs = 1) : ticksPerMs_(ticksPerMs) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (queryResult != S_OK) {
      *object = nullptr;
      return queryResult;
    }
    if (iid == IID_IUnknown || iid == IID_IHostContext) {
      *object = static_cast<IHostContext*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  int64_t STDMETHODCALLTYPE HostTimeToMilliseconds(int64_t hostTime) override {
    return hostTime / ticksPerMs_;
  }

  ULONG references = 1;  // the host's own
  HRESULT queryResult = S_OK;

 private:
  int64_t ticksPerMs_;
};

using EventRecord = std::array<uint8_t, host_event::kSize>;

inline EventRecord MakeEvent(int32_t time, int32_t type, uint8_t d1 = 0, uint8_t d2 = 0,
                             uint8_t d3 = 0, int32_t duration = 0) {
  EventRecord r{};
  Put32(&r[host_event::kTime], time);
  Put32(&r[host_event::kType], type);
  r[host_event::kData1] = d1;
  r[host_event::kData2] = d2;
  r[host_event::kData3] = d3;
  Put32(&r[host_event::kDuration], duration);
  return r;
}

// An event list; items listed in `failing` fail to read, items listed in
// `keepAB` are written without bytes A and B (offsets 4 and 5).
class FakeEventList final : public IHostEventList {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetCount(int32_t* count) override {
    if (countResult != S_OK) return countResult;
    *count = static_cast<int32_t>(records.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetEvent(int32_t index, uint8_t* record) override {
    if (index < 0 || static_cast<size_t>(index) >= records.size()) return E_INVALIDARG;
    for (int f : failing)
      if (f == index) return E_FAIL;
    bool keep = false;
    for (int k : keepAB) keep |= k == index;
    for (int i = 0; i < host_event::kSize; ++i)
      if (!keep || (i != host_event::kByteA && i != host_event::kByteB))
        record[i] = records[static_cast<size_t>(index)][static_cast<size_t>(i)];
    return S_OK;
  }

  std::vector<EventRecord> records;
  std::vector<int> failing;
  std::vector<int> keepAB;
  HRESULT countResult = S_OK;
};

// A live input list of MIDI short messages; `results[i]` is the answer of item
// i's read (S_OK when not given).
class FakeLiveList final : public IHostLiveInputList {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetCount(int32_t* count) override {
    if (countResult != S_OK) return countResult;
    *count = static_cast<int32_t>(messages.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItem(int32_t index, uint8_t* item) override {
    const auto i = static_cast<size_t>(index);
    const HRESULT result = i < results.size() ? results[i] : S_OK;
    if (FAILED(result)) return result;
    std::memset(item, 0xEE, live_item::kSize);  // the unused field
    item[live_item::kStatus] = messages[i][0];
    item[live_item::kData1] = messages[i][1];
    item[live_item::kData2] = messages[i][2];
    return result;
  }

  std::vector<std::array<uint8_t, 3>> messages;
  std::vector<HRESULT> results;
  HRESULT countResult = S_OK;
};

#if defined(_WIN32)
// The system registry needs no private folder (the Wine lane gives every run a
// fresh prefix).
class TemporaryConfigHome {
 public:
  TemporaryConfigHome() {}
  ~TemporaryConfigHome() {}
  TemporaryConfigHome(const TemporaryConfigHome&) = delete;
  TemporaryConfigHome& operator=(const TemporaryConfigHome&) = delete;
};
#else
// Points XDG_CONFIG_HOME at a fresh folder for the life of the object.
class TemporaryConfigHome {
 public:
  TemporaryConfigHome() {
    char pattern[] = "/tmp/kvdxi-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    folder_ = made != nullptr ? made : "/tmp";
    const char* previous = getenv("XDG_CONFIG_HOME");
    hadPrevious_ = previous != nullptr;
    if (hadPrevious_) previous_ = previous;
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
  }
  ~TemporaryConfigHome() {
    if (hadPrevious_)
      setenv("XDG_CONFIG_HOME", previous_.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  TemporaryConfigHome(const TemporaryConfigHome&) = delete;
  TemporaryConfigHome& operator=(const TemporaryConfigHome&) = delete;

  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  std::string previous_;
  bool hadPrevious_ = false;
};
#endif

}  // namespace kv::test
