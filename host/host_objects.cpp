/*
 * Implements the two counted objects handed to a Synth and the builders for its event records. A
 * builder fills a zeroed byte array at the offsets named in host_event, HostEventList keeps such
 * arrays in the order they were added, and GetEvent copies one out by index.
 */
#include "host/host_objects.h"

#include <cstring>

namespace kv {
namespace {

// Writes the low byte first by shifting, so the result depends neither on the machine's byte order
// nor on the alignment of the offset: 500 (0x1F4) becomes F4 01 00 00.
void PutI32(HostEventRecord& record, int offset, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) record[static_cast<size_t>(offset + i)] = static_cast<uint8_t>(bits >> (8 * i));
}

HostEventRecord Record(int32_t timeMs, int32_t type) {
  // Zeroed first, so bytes that a kind of event does not use read as 0.
  HostEventRecord record{};
  PutI32(record, host_event::kTime, timeMs);
  PutI32(record, host_event::kType, type);
  return record;
}

}  // namespace

HRESULT HostContext::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IHostContext) {
    *object = static_cast<IHostContext*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG HostContext::Release() {
  const ULONG left = --references_;
  // The count is returned from a local because references_ is gone after the delete.
  if (left == 0) delete this;
  return left;
}

HRESULT HostEventList::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown) {
    *object = static_cast<IHostEventList*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG HostEventList::Release() {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT HostEventList::GetCount(int32_t* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<int32_t>(records_.size());
  return S_OK;
}

HRESULT HostEventList::GetEvent(int32_t index, uint8_t* record) {
  if (record == nullptr) return E_POINTER;
  if (index < 0 || static_cast<size_t>(index) >= records_.size()) return E_INVALIDARG;
  // The caller's buffer must hold host_event::kSize bytes; no length is passed to check it.
  std::memcpy(record, records_[static_cast<size_t>(index)].data(), host_event::kSize);
  return S_OK;
}

HostEventRecord NoteRecord(int32_t timeMs, int32_t durationMs, uint8_t key, uint8_t velocity,
                           uint8_t releaseVelocity) {
  HostEventRecord record = Record(timeMs, host_event::kNote);
  record[host_event::kData1] = key;
  record[host_event::kData2] = velocity;
  record[host_event::kData3] = releaseVelocity;
  PutI32(record, host_event::kDuration, durationMs);
  return record;
}

HostEventRecord ControllerRecord(int32_t timeMs, uint8_t controller, uint8_t value) {
  HostEventRecord record = Record(timeMs, host_event::kController);
  record[host_event::kData1] = controller;
  record[host_event::kData2] = value;
  return record;
}

HostEventRecord PitchWheelRecord(int32_t timeMs, int16_t position) {
  HostEventRecord record = Record(timeMs, host_event::kPitchWheel);
  // Going through unsigned keeps the two's complement bits: -8192 is 0xE000, stored as 00 E0.
  const auto bits = static_cast<uint16_t>(position);
  record[host_event::kWheel] = static_cast<uint8_t>(bits);
  record[host_event::kWheel + 1] = static_cast<uint8_t>(bits >> 8);
  return record;
}

}  // namespace kv
