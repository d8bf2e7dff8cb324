// Host-side objects whose answers a test, the fuzz target or a benchmark
// chooses: a host context, an event list and a live input list, as the host
// hands them to a Synth. Free of any test framework, so every program can use
// them; reads outside a list are answered E_INVALIDARG and counted in
// badReads, for the caller to check.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "plugin/com_basics.h"
#include "plugin/host_interfaces.h"

namespace kv::test {

inline void Put32(uint8_t* at, int32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

// A host context whose host time unit is 1/ticksPerMs of a millisecond, or,
// with a multiplier, one that answers absurd times: host time * multiplier +
// offset, wrapping. Its reference count and query answer are the caller's to
// see and choose.
class FakeHostContext final : public IHostContext {
 public:
  explicit FakeHostContext(int64_t ticks = 1) : ticksPerMs(ticks) {}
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
    if (multiplier != 0)
      return static_cast<int64_t>(static_cast<uint64_t>(hostTime) * multiplier + offset);
    return hostTime / ticksPerMs;
  }

  int64_t ticksPerMs;
  uint64_t multiplier = 0;
  uint64_t offset = 0;
  ULONG references = 1;  // the host's own
  HRESULT queryResult = S_OK;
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

// An event list of records, listed `repeat` times over. The count answers
// countResult when that is a failure; items listed in `failing`, and with
// failEvery = n every n-th item (n-1, 2n-1, ...), fail to read; items listed in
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
    *count = static_cast<int32_t>(records.size() * repeat);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetEvent(int32_t index, uint8_t* record) override {
    if (index < 0 || static_cast<size_t>(index) >= records.size() * repeat) {
      ++badReads;
      return E_INVALIDARG;
    }
    for (int f : failing)
      if (f == index) return E_FAIL;
    if (failEvery != 0 && index % failEvery == failEvery - 1) return E_FAIL;
    bool keep = false;
    for (int k : keepAB) keep |= k == index;
    const EventRecord& r = records[static_cast<size_t>(index) % records.size()];
    for (int i = 0; i < host_event::kSize; ++i)
      if (!keep || (i != host_event::kByteA && i != host_event::kByteB))
        record[i] = r[static_cast<size_t>(i)];
    return S_OK;
  }

  std::vector<EventRecord> records;
  size_t repeat = 1;
  std::vector<int> failing;
  int32_t failEvery = 0;
  std::vector<int> keepAB;
  HRESULT countResult = S_OK;
  int badReads = 0;
};

using LiveItem = std::array<uint8_t, live_item::kSize>;

// A live input list of raw items; `results[i]` is the answer of item i's read
// (S_OK when not given), a failure leaving the item unwritten.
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
    *count = static_cast<int32_t>(items.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItem(int32_t index, uint8_t* item) override {
    const auto i = static_cast<size_t>(index);
    if (index < 0 || i >= items.size()) {
      ++badReads;
      return E_INVALIDARG;
    }
    const HRESULT result = i < results.size() ? results[i] : S_OK;
    if (FAILED(result)) return result;
    std::memcpy(item, items[i].data(), live_item::kSize);
    return result;
  }

  // The list becomes these MIDI short messages (status, data 1, data 2), the
  // unused bytes of each item 0xEE.
  void SetMessages(std::initializer_list<std::array<uint8_t, 3>> messages) {
    items.clear();
    for (const auto& m : messages) {
      LiveItem item;
      item.fill(0xEE);
      item[live_item::kStatus] = m[0];
      item[live_item::kData1] = m[1];
      item[live_item::kData2] = m[2];
      items.push_back(item);
    }
  }

  std::vector<LiveItem> items;
  std::vector<HRESULT> results;
  HRESULT countResult = S_OK;
  int badReads = 0;
};

}  // namespace kv::test
