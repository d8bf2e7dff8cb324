// The objects the host hands to a Synth: its host context and the event list of
// one batch. Both are component objects with a plain reference count, created
// with one reference for their creator, used on the host's one thread.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "plugin/host_interfaces.h"

namespace kv {

// Host time is counted in milliseconds, so the conversion is the identity; the
// Synth turns milliseconds into samples itself.
class HostContext final : public IHostContext {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override;
  int64_t STDMETHODCALLTYPE HostTimeToMilliseconds(int64_t hostTime) override { return hostTime; }

  ULONG references() const { return references_; }

 private:
  ULONG references_ = 1;
};

using HostEventRecord = std::array<uint8_t, host_event::kSize>;

// A note with its duration, both in milliseconds; keys and velocities 0..127.
HostEventRecord NoteRecord(int32_t timeMs, int32_t durationMs, uint8_t key, uint8_t velocity,
                           uint8_t releaseVelocity);
HostEventRecord ControllerRecord(int32_t timeMs, uint8_t controller, uint8_t value);
// Wheel position -8192..8191, 0 = centre.
HostEventRecord PitchWheelRecord(int32_t timeMs, int16_t position);

// The events of one batch as packed 17-byte records.
class HostEventList final : public IHostEventList {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetCount(int32_t* count) override;
  // E_INVALIDARG for an index outside the list, E_POINTER for a null record.
  HRESULT STDMETHODCALLTYPE GetEvent(int32_t index, uint8_t* record) override;

  void Clear() { records_.clear(); }
  void Add(const HostEventRecord& record) { records_.push_back(record); }
  size_t size() const { return records_.size(); }

 private:
  ULONG references_ = 1;
  std::vector<HostEventRecord> records_;
};

}  // namespace kv
