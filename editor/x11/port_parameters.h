// The Synth's parameter table as the LV2 UI sees the plug-in: the editor core
// reads and writes ISynthParameters, and this object answers from the values
// the host reports on the plug-in's ports and turns the core's writes into
// port writes. The UI runs in the host's process without access to the
// plug-in instance, so the ports are its only way in.
//
// Thread: the host's UI thread, for every member.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "engine/constants.h"
#include "engine/patch.h"
#include "lv2/ports.h"
#include "plugin/synth_interfaces.h"

namespace kv::x11 {

class PortParameters final : public ISynthParameters {
 public:
  // Writes `value` to control input `port` of the plug-in.
  using PortWriter = std::function<void(uint32_t port, float value)>;

  explicit PortParameters(PortWriter writer);

  // The host reports control port `port` at `value`. Parameter ports set
  // their byte; a meter port raises its meter byte to the reported step (the
  // editor's tick lets it fall back).
  void PortEvent(uint32_t port, float value);
  // The plug-in announced its whole Patch (after an instrument file or a
  // restored state): the bytes are taken, and every control input whose value
  // differs is written, so the host's ports follow the sound.
  void PatchAnnounced(const uint8_t* bytes, uint32_t size);

  uint8_t byte(int index) const { return bytes_[static_cast<size_t>(index)]; }

  // --- IUnknown: a member of the UI, not reference counted
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  // --- ISynthParameters: no type library behind it
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
#define KV_PORT_PARAMETER_PAIR(Name, pair)                                                      \
  HRESULT STDMETHODCALLTYPE Get##Name(uint8_t* value) override { return Get(PairToByte(pair), value); } \
  HRESULT STDMETHODCALLTYPE Set##Name(int32_t value) override { return Set(PairToByte(pair), value); }
  KV_PARAMETER_PAIRS(KV_PORT_PARAMETER_PAIR)
#undef KV_PORT_PARAMETER_PAIR
  void* STDMETHODCALLTYPE DeletingDestructor(uint32_t) override { return nullptr; }

 private:
  HRESULT Get(int byte, uint8_t* value);
  // Stores the low byte and writes the byte's port when the host's value differs.
  HRESULT Set(int byte, int32_t value);
  void WritePort(int byte);

  PortWriter writer_;
  std::array<uint8_t, kPatchSize> bytes_{};
  std::array<int, kPatchSize> portValue_{};  // the value the host's port holds; -1 unknown
};

}  // namespace kv::x11
