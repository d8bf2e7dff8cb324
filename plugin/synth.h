// Synth: the component object a host creates and drives. It holds, in this
// order, the six interface tables (so their table pointers are the first six
// words of the object), the engine by value, the host context, the controller
// list, the state flag and one reference count shared by all six tables.
//
// The slots decode the host's records and call the engine; a slot takes the
// engine's lock exactly where the interface says so (getters, copy-in, the
// lifecycle, event and render slots), the setters, copy-out and program
// selection never do. The reference count is a plain counter: the host calls
// AddRef and Release from one thread at a time.
#pragma once

#include <cstdint>

#include "engine/synth_engine.h"
#include "plugin/com_basics.h"
#include "plugin/controller_list.h"
#include "plugin/host_interfaces.h"
#include "plugin/synth_interfaces.h"

namespace kv {

class Synth final : public ISynthParameters,
                    public ISynthSequencing,
                    public IChannelFilter,
                    public ISynthPlugin,
                    public IStateFlag,
                    public IProgramNames {
 public:
  // A new object with zero-filled storage, constructed, with reference count 0;
  // null when the memory cannot be had. Freed by its last Release.
  static Synth* Create();

  // The object's identity: its ISynthPlugin table.
  IUnknown* Identity() { return static_cast<ISynthPlugin*>(this); }

  // --- IUnknown (shared by all six tables) ---
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // --- ISynthParameters ---
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count,
                                          LCID locale, DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID iid, LCID locale, WORD flags,
                                   DISPPARAMS* parameters, VARIANT* result,
                                   EXCEPINFO* exception, UINT* argumentError) override;
#define KV_PARAMETER_PAIR_OVERRIDE(Name, pair)                                         \
  HRESULT STDMETHODCALLTYPE Get##Name(uint8_t* value) override {                       \
    return GetParameter(PairToByte(pair), value);                                      \
  }                                                                                    \
  HRESULT STDMETHODCALLTYPE Set##Name(int32_t value) override {                        \
    return SetParameter(PairToByte(pair), value);                                      \
  }
  KV_PARAMETER_PAIRS(KV_PARAMETER_PAIR_OVERRIDE)
#undef KV_PARAMETER_PAIR_OVERRIDE
  void* STDMETHODCALLTYPE DeletingDestructor(uint32_t flags) override;

  // --- ISynthSequencing ---
  HRESULT STDMETHODCALLTYPE Connect(IUnknown* hostContext) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE TransportStart(int32_t time) override;
  HRESULT STDMETHODCALLTYPE TransportLoop(int32_t restartTime, int32_t stopTime) override;
  HRESULT STDMETHODCALLTYPE TransportStop(int32_t time) override;
  HRESULT STDMETHODCALLTYPE EventBatch(int32_t from, int32_t to, int32_t channel,
                                       IHostEventList* events) override;
  HRESULT STDMETHODCALLTYPE LiveInput(int32_t channel, IHostLiveInputList* items) override;
  HRESULT STDMETHODCALLTYPE EmptyList(int32_t** array, int32_t* count) override;
  HRESULT STDMETHODCALLTYPE HasProgram(int32_t bank, int32_t program) override;
  HRESULT STDMETHODCALLTYPE CheckProgram(int32_t bank, int32_t program) override;
  HRESULT STDMETHODCALLTYPE BankName(int32_t bank, void* out) override;
  HRESULT STDMETHODCALLTYPE ProgramName(int32_t bank, int32_t value, void* out) override;
  HRESULT STDMETHODCALLTYPE GetControllerList(IControllerNameList** list) override;
  HRESULT STDMETHODCALLTYPE InstrumentName(void* out) override;
  HRESULT STDMETHODCALLTYPE InstrumentInfo(void* out) override;

  // --- IChannelFilter ---
  HRESULT STDMETHODCALLTYPE ChannelSettings(const uint8_t* record) override;

  // --- ISynthPlugin ---
  HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override;
  HRESULT STDMETHODCALLTYPE Unused4() override;
  HRESULT STDMETHODCALLTYPE Unused5(void*, void*, void*) override;
  int32_t STDMETHODCALLTYPE StateSize() override;
  int32_t STDMETHODCALLTYPE CopyStateOut(uint8_t* destination, int32_t size) override;
  int32_t STDMETHODCALLTYPE CopyStateIn(const uint8_t* source, int32_t size) override;
  int32_t STDMETHODCALLTYPE CheckOutputFormat(const uint8_t* format) override;
  int32_t STDMETHODCALLTYPE SetOutputFormat(const uint8_t* format) override;
  int32_t STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Unused12(void*, void*, int32_t* value) override;
  HRESULT STDMETHODCALLTYPE Unused13() override;
  HRESULT STDMETHODCALLTYPE Unused14(void*, void*) override;
  int32_t STDMETHODCALLTYPE Render(uint32_t positionLow, int32_t positionHigh, float* output,
                                   int32_t frames) override;

  // --- IStateFlag ---
  HRESULT STDMETHODCALLTYPE SetFlag(void* unused) override;
  HRESULT STDMETHODCALLTYPE ClearFlag(void* unused) override;

  // --- IProgramNames ---
  HRESULT STDMETHODCALLTYPE GetProgramCount(int32_t* count) override;
  HRESULT STDMETHODCALLTYPE GetProgramName(int32_t index, WCHAR* buffer,
                                           int32_t length) override;
  HRESULT STDMETHODCALLTYPE SelectProgram(int32_t index) override;

  // --- State (after the six table pointers) ---
  SynthEngine engine;
  IHostContext* hostContext = nullptr;       // held from connect to disconnect
  ControllerNameList* controllerList = nullptr;  // built on first request, one reference
  int32_t stateFlag = 0;                     // set and cleared through IStateFlag
  uint32_t references = 0;

 private:
  Synth() = default;
  ~Synth();

  // Getter (lock taken here) and setter (no lock) of one Patch byte.
  HRESULT GetParameter(int byte, uint8_t* value);
  HRESULT SetParameter(int byte, int32_t value);
  // Host time to a sample position through the host context (lock held, connected).
  int64_t HostTimeToSamples(int64_t hostTime);
};

}  // namespace kv
