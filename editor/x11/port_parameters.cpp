/*
 * Keeps two tables in step: the bytes the editor reads and, for each byte, the value the host's
 * port is known to hold. Parameter events from the host fill both. Writes by the editor and
 * announced patches change the first table and go out to the host only where the second differs,
 * so a value the host has just reported is not echoed back to it.
 */
#include "editor/x11/port_parameters.h"

#include <algorithm>
#include <cmath>

#include "engine/patch.h"

namespace kv::x11 {

PortParameters::PortParameters(PortWriter writer) : writer_(std::move(writer)) {
  // -1 lies outside the byte range, so the first write to a port goes out even when it equals the
  // default set below.
  portValue_.fill(-1);
  // The ports' defaults until the host reports its values.
  for (const lv2::ParameterPort& port : lv2::ParameterPorts()) {
    bytes_[port.byte] = lv2::PortValueToByte(port, lv2::PortDefault(port));
  }
}

HRESULT PortParameters::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_ISynthParameters) {
    *object = static_cast<ISynthParameters*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT PortParameters::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

void PortParameters::PortEvent(uint32_t port, float value) {
  if (port == lv2::kPortMeterLeft || port == lv2::kPortMeterRight) {
    const int step = std::isfinite(value) ? std::clamp(static_cast<int>(std::lround(value)), 0, lv2::kMeterPortMax) : 0;
    uint8_t& meter = bytes_[port == lv2::kPortMeterLeft ? MeterLeft : MeterRight];
    // Keeps the peak between two ticks: with the meter at 6, a report of 3.6 rounds to 4 and
    // changes nothing. A value that is not finite counts as 0.
    meter = std::max<uint8_t>(meter, static_cast<uint8_t>(step));
    return;
  }
  if (port < lv2::kFirstParameterPort || port >= lv2::kPortCount) return;
  const lv2::ParameterPort& info = lv2::ParameterPorts()[port - lv2::kFirstParameterPort];
  const uint8_t b = lv2::PortValueToByte(info, value);
  bytes_[info.byte] = b;
  portValue_[info.byte] = b;
}

void PortParameters::PatchAnnounced(const uint8_t* bytes, uint32_t size) {
  const int count = std::min<int>(static_cast<int>(size), MeterLeft);  // never the meters
  for (int i = 0; i < count; ++i) {
    bytes_[static_cast<size_t>(i)] = bytes[i];
    WritePort(i);
  }
}

HRESULT PortParameters::Get(int byte, uint8_t* value) {
  if (value == nullptr) return E_POINTER;
  *value = bytes_[static_cast<size_t>(byte)];
  return S_OK;
}

HRESULT PortParameters::Set(int byte, int32_t value) {
  // Only the low byte survives: 300 is stored as 44 and -1 as 255.
  bytes_[static_cast<size_t>(byte)] = static_cast<uint8_t>(value & 0xFF);
  WritePort(byte);
  return S_OK;
}

void PortParameters::WritePort(int byte) {
  const int port = lv2::PortOfByte(byte);
  if (port < 0) return;
  const uint8_t b = bytes_[static_cast<size_t>(byte)];
  // A byte beyond the port's range is written as the port holds it.
  const lv2::ParameterPort& info = lv2::ParameterPorts()[static_cast<size_t>(port) - lv2::kFirstParameterPort];
  // bytes_ keeps the editor's full value while the comparison and the write use the port's
  // version; a later report from the host replaces the stored byte with that version.
  const uint8_t held = lv2::PortValueToByte(info, b);
  if (portValue_[static_cast<size_t>(byte)] == held) return;
  portValue_[static_cast<size_t>(byte)] = held;
  writer_(static_cast<uint32_t>(port), static_cast<float>(held));
}

}  // namespace kv::x11
