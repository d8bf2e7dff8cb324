// The six interface tables of a Synth, in the order in which the object holds
// them: ISynthParameters, ISynthSequencing, IChannelFilter, ISynthPlugin,
// IStateFlag, IProgramNames. Hosts, the proxy and the editor call the slots by
// position, so every class declares its virtual functions in exact slot order
// and none of them has a virtual destructor (which would add table entries).
#pragma once

#include <cstdint>

#include "plugin/com_basics.h"
#include "plugin/host_interfaces.h"

namespace kv {

// --- Identifiers of this instrument (never change) -------------------------------

// The synthesizer class.
inline constexpr CLSID CLSID_KorvaneSynth = {
    0x5C1E9A40, 0x3B2D, 0x4F6A, {0x9D, 0x18, 0x2E, 0x7B, 0x4C, 0x6A, 0x0F, 0x51}};
// The editor's property page class.
inline constexpr CLSID CLSID_KorvanePropertyPage = {
    0x5C1E9A41, 0x3B2D, 0x4F6A, {0x9D, 0x18, 0x2E, 0x7B, 0x4C, 0x6A, 0x0F, 0x51}};
// ISynthParameters.
inline constexpr IID IID_ISynthParameters = {
    0x8E2D4B71, 0x1A3C, 0x4E5F, {0xB6, 0x07, 0x9C, 0x1D, 0x2E, 0x3F, 0x4A, 0x50}};
// The type library describing ISynthParameters, version 1.0, language neutral.
inline constexpr GUID LIBID_KorvaneParameters = {
    0x8E2D4B70, 0x1A3C, 0x4E5F, {0xB6, 0x07, 0x9C, 0x1D, 0x2E, 0x3F, 0x4A, 0x50}};

// The 60 getter/setter pairs of ISynthParameters in pair order: X(Name, pair).
// Pair p addresses the byte PairToByte(p) of the Patch.
#define KV_PARAMETER_PAIRS(X)                                                         \
  X(Osc1Waveform, 0) X(Osc1Tune, 1) X(Osc1PulseWidth, 2) X(Osc1PulseWidthMod, 3)      \
  X(Osc1KbdTracking, 4) X(Osc2State, 5) X(Osc2Waveform, 6) X(Osc2Tune, 7)             \
  X(Osc2Finetune, 8) X(Osc2KbdTracking, 9) X(Osc2FmAmount, 10) X(Osc2Sync, 11)        \
  X(Osc2RingMod, 12) X(Osc2Volume, 13) X(Osc3State, 14) X(Osc3Waveform, 15)           \
  X(Osc3Tune, 16) X(Osc3Finetune, 17) X(Osc3Volume, 18) X(Reserved19, 19)             \
  X(AmpAttack, 20) X(AmpDecay, 21) X(AmpSustain, 22) X(AmpRelease, 23)                \
  X(AmpGain, 24) X(FilterState, 25) X(FilterType, 26) X(FilterCutoff, 27)             \
  X(FilterResonance, 28) X(FilterAttack, 29) X(FilterDecay, 30) X(FilterSustain, 31)  \
  X(FilterRelease, 32) X(FilterGain, 33) X(FilterKbdTracking, 34) X(LfoState, 35)     \
  X(LfoDestination, 36) X(LfoWaveform, 37) X(LfoRate, 38) X(LfoDepth, 39)             \
  X(EnvState, 40) X(EnvAttack, 41) X(EnvDecay, 42) X(EnvSustain, 43)                  \
  X(EnvRelease, 44) X(EnvGain, 45) X(EnvDestination, 46) X(VibratoDelay, 47)          \
  X(VibratoDepth, 48) X(VibratoRate, 49) X(Portamento, 50) X(AutoKeyoff, 51)          \
  X(Distortion, 52) X(Level, 53) X(Pan, 54) X(Voices, 55) X(MeterLeft, 56)            \
  X(MeterRight, 57) X(MasterTune, 58) X(ModWheelTarget, 59)

// Slots 7 + 2p (getter) and 8 + 2p (setter) of pair p.
#define KV_DECLARE_PARAMETER_PAIR(Name, pair)                                  \
  virtual HRESULT STDMETHODCALLTYPE Get##Name(uint8_t* value) = 0;             \
  virtual HRESULT STDMETHODCALLTYPE Set##Name(int32_t value) = 0;

// The parameter interface, 128 slots. The editor and program selection call
// it by position. Getters take the Synth lock; setters store the low byte of
// their argument without a lock and without a range check.
struct ISynthParameters : public IUnknown {                          // slots 0..2
  // Dispatch slots, answered from the registered type library when there is one.
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale,
                                                ITypeInfo** info) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count,
                                                  LCID locale, DISPID* ids) = 0;  // 5
  virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID iid, LCID locale,
                                           WORD flags, DISPPARAMS* parameters,
                                           VARIANT* result, EXCEPINFO* exception,
                                           UINT* argumentError) = 0;  // 6
  KV_PARAMETER_PAIRS(KV_DECLARE_PARAMETER_PAIR)                       // 7..126
  // The object's deleting destructor: destroys the object and, when bit 0 of
  // `flags` is set, frees its storage. Called by the last Release. An explicit
  // method rather than a C++ destructor, so it is exactly one slot.
  virtual void* STDMETHODCALLTYPE DeletingDestructor(uint32_t flags) = 0;  // 127

 protected:
  ~ISynthParameters() = default;
};

#undef KV_DECLARE_PARAMETER_PAIR

inline constexpr int kParametersSlotCount = 128;
inline constexpr int kFirstPairSlot = 7;

// Sequencing: host context, transport, events, and the host's questions about
// banks and names. Every slot takes the Synth lock.
struct ISynthSequencing : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Connect(IUnknown* hostContext) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE Disconnect() = 0;                   // 4
  virtual HRESULT STDMETHODCALLTYPE TransportStart(int32_t time) = 0;   // 5
  virtual HRESULT STDMETHODCALLTYPE TransportLoop(int32_t restartTime,
                                                  int32_t stopTime) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE TransportStop(int32_t time) = 0;      // 7
  virtual HRESULT STDMETHODCALLTYPE EventBatch(int32_t from, int32_t to, int32_t channel,
                                               IHostEventList* events) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE LiveInput(int32_t channel,
                                              IHostLiveInputList* items) = 0;  // 9
  // An empty list: a one-element array from CoTaskMemAlloc, element and count 0.
  virtual HRESULT STDMETHODCALLTYPE EmptyList(int32_t** array, int32_t* count) = 0;  // 10
  virtual HRESULT STDMETHODCALLTYPE HasProgram(int32_t bank, int32_t program) = 0;    // 11
  virtual HRESULT STDMETHODCALLTYPE CheckProgram(int32_t bank, int32_t program) = 0;  // 12
  virtual HRESULT STDMETHODCALLTYPE BankName(int32_t bank, void* out) = 0;            // 13
  virtual HRESULT STDMETHODCALLTYPE ProgramName(int32_t bank, int32_t value,
                                                void* out) = 0;  // 14
  virtual HRESULT STDMETHODCALLTYPE GetControllerList(IControllerNameList** list) = 0;  // 15
  virtual HRESULT STDMETHODCALLTYPE InstrumentName(void* out) = 0;                      // 16
  virtual HRESULT STDMETHODCALLTYPE InstrumentInfo(void* out) = 0;                      // 17

 protected:
  ~ISynthSequencing() = default;
};

// Per-channel settings.
struct IChannelFilter : public IUnknown {
  // `record` holds channel_settings::kSize bytes. Takes the Synth lock.
  virtual HRESULT STDMETHODCALLTYPE ChannelSettings(const uint8_t* record) = 0;  // 3

 protected:
  ~IChannelFilter() = default;
};

// The plug-in interface, the object's identity. Slots 4, 5 and 8 to 15 take the
// Synth lock; 3, 6 and 7 do not. Slots 6 to 11 and 15 answer numbers, not
// result codes.
struct ISynthPlugin : public IUnknown {
  // The property pages: one class identifier in a CoTaskMemAlloc array.
  virtual HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) = 0;               // 3
  virtual HRESULT STDMETHODCALLTYPE Unused4() = 0;                             // 4
  virtual HRESULT STDMETHODCALLTYPE Unused5(void*, void*, void*) = 0;          // 5
  virtual int32_t STDMETHODCALLTYPE StateSize() = 0;                           // 6: 60
  virtual int32_t STDMETHODCALLTYPE CopyStateOut(uint8_t* destination, int32_t size) = 0;  // 7
  virtual int32_t STDMETHODCALLTYPE CopyStateIn(const uint8_t* source, int32_t size) = 0;  // 8
  // `format` holds wave_format::kSize bytes.
  virtual int32_t STDMETHODCALLTYPE CheckOutputFormat(const uint8_t* format) = 0;  // 9
  virtual int32_t STDMETHODCALLTYPE SetOutputFormat(const uint8_t* format) = 0;    // 10
  virtual int32_t STDMETHODCALLTYPE Reset() = 0;                                   // 11
  virtual HRESULT STDMETHODCALLTYPE Unused12(void*, void*, int32_t* value) = 0;    // 12
  virtual HRESULT STDMETHODCALLTYPE Unused13() = 0;                                // 13
  virtual HRESULT STDMETHODCALLTYPE Unused14(void*, void*) = 0;                    // 14
  // Adds `frames` interleaved stereo float frames (left first) at sample
  // position (high << 32 | low) to `output`. 1 when rendered, 0 otherwise.
  virtual int32_t STDMETHODCALLTYPE Render(uint32_t positionLow, int32_t positionHigh,
                                           float* output, int32_t frames) = 0;  // 15

 protected:
  ~ISynthPlugin() = default;
};

// A flag the editor sets while its page is active. Nothing reads it.
struct IStateFlag : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetFlag(void* unused) = 0;    // 3
  virtual HRESULT STDMETHODCALLTYPE ClearFlag(void* unused) = 0;  // 4

 protected:
  ~IStateFlag() = default;
};

// The host's view of the factory programs.
struct IProgramNames : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetProgramCount(int32_t* count) = 0;  // 3
  // The name as wide text into `buffer` of `length` characters, terminated
  // when it fits.
  virtual HRESULT STDMETHODCALLTYPE GetProgramName(int32_t index, WCHAR* buffer,
                                                   int32_t length) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE SelectProgram(int32_t index) = 0;    // 5

 protected:
  ~IProgramNames() = default;
};

}  // namespace kv
