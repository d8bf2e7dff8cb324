// The host side of the plug-in frame: the objects a host hands to a Synth (host
// context, event list, live input list), the controller list and property page
// protocols, the two factory tables the proxy library calls, the host's record
// layouts, and every identifier under which the host and the proxy ask for an
// interface.
//
// THE IDENTIFIERS BELOW NEVER CHANGE. Registrations, host projects and stored
// files name the interfaces by these values; a new value is a new interface.
#pragma once

#include <cstdint>

#include "plugin/com_basics.h"

namespace kv {

// --- Interface identifiers of the host -----------------------------------------

// The three identifiers under which a host asks for the plug-in interface
// (answered with ISynthPlugin, the object's identity).
inline constexpr IID IID_IHostSynthPlugin = {
    0xFB2AC6CE, 0xE8B5, 0x49F8, {0xB9, 0x6C, 0xFB, 0xC4, 0x86, 0x16, 0x14, 0x3D}};
inline constexpr IID IID_IHostSynthPlugin2 = {
    0xAC26CAE6, 0x5159, 0x478F, {0x9B, 0x28, 0x0D, 0xC0, 0xAC, 0x2C, 0x73, 0x8D}};
inline constexpr IID IID_IHostSynthPlugin3 = {
    0x8FAB5A59, 0xA968, 0x4480, {0x93, 0xDF, 0xFB, 0xF8, 0x1D, 0x2A, 0x06, 0x4E}};
// Sequencing (ISynthSequencing).
inline constexpr IID IID_IHostSequencing = {
    0xA79CD4BC, 0x5096, 0x40CF, {0x90, 0xC7, 0xD7, 0xAD, 0x49, 0xCC, 0xBF, 0xB2}};
// Per-channel settings (IChannelFilter).
inline constexpr IID IID_IHostChannelFilter = {
    0xA626EFF6, 0x8B7E, 0x484F, {0x9C, 0x31, 0x1B, 0x73, 0xBD, 0xE4, 0x9C, 0x02}};
// The editor-open flag (IStateFlag).
inline constexpr IID IID_IHostStateFlag = {
    0xE0B926CB, 0xB27D, 0x4D29, {0x87, 0x2E, 0x40, 0xED, 0x2B, 0xC8, 0xB4, 0xD0}};
// Program list (IProgramNames).
inline constexpr IID IID_IHostProgramNames = {
    0x29A4EAFF, 0x7484, 0x4C36, {0x98, 0xD9, 0x26, 0x13, 0xCC, 0x69, 0x00, 0x26}};
// The two identifiers of the controller name list (IControllerNameList).
inline constexpr IID IID_IControllerNameList = {
    0xECD3F7D8, 0xB8B6, 0x4F7A, {0xB3, 0xCB, 0xC7, 0xA3, 0xB3, 0xF1, 0x37, 0xE0}};
inline constexpr IID IID_IControllerNameList2 = {
    0x5912FC37, 0x07A5, 0x46E8, {0xAE, 0x98, 0xC8, 0x38, 0x67, 0x9A, 0x41, 0x87}};
// The two identifiers of the property page protocol (IHostPropertyPage).
inline constexpr IID IID_IHostPropertyPage = {
    0x8F9848EE, 0xCFCD, 0x42AD, {0xA3, 0xE9, 0x8D, 0x4E, 0x80, 0x38, 0x86, 0xF9}};
inline constexpr IID IID_IHostPropertyPage2 = {
    0x664D7D94, 0xC597, 0x4E38, {0xB0, 0x7B, 0xB8, 0x0F, 0xEA, 0xBC, 0x73, 0xA7}};
// The host context a Synth keeps after connect (IHostContext).
inline constexpr IID IID_IHostContext = {
    0x4612A72A, 0x2E71, 0x45A0, {0xBA, 0xCF, 0x03, 0xAD, 0x43, 0x8B, 0x8A, 0x01}};

// --- Host records (packed, little-endian; read byte by byte) ---------------------

// One sequenced event of an event list: 17 bytes.
//   0  int32  time, host time units      10 uint8  data 1 (key, controller, program)
//   4  uint8  byte A (mute bits)         11 uint8  data 2 (velocity, controller value)
//   5  uint8  byte B (mute mask)         12 uint8  data 3 (release velocity)
//   6  int32  event type                 13 int32  duration of a note, host time units
// Pitch wheel: int16 position -8192..8191 at 10. Program change: uint16 bank at 12.
namespace host_event {
inline constexpr int kSize = 17;
inline constexpr int kTime = 0, kByteA = 4, kByteB = 5, kType = 6, kData1 = 10, kData2 = 11,
                     kData3 = 12, kDuration = 13, kWheel = 10, kBank = 12;
// Event types.
inline constexpr int32_t kNote = 0, kController = 2, kProgram = 3, kPitchWheel = 5,
                         kMuteBits = 11;
}  // namespace host_event

// One item of a live input list: 8 bytes; a MIDI short message at offset 4.
namespace live_item {
inline constexpr int kSize = 8;
inline constexpr int kStatus = 4, kData1 = 5, kData2 = 6;
}  // namespace live_item

// The per-channel settings record: int32 kind at 0, int32 channel at 4, int8
// value at 8, uint8 mask at 9.
namespace channel_settings {
inline constexpr int kSize = 10;
inline constexpr int kKind = 0, kChannel = 4, kValue = 8, kMask = 9;
}  // namespace channel_settings

// The 18-byte wave format record: uint16 tag, uint16 channels, uint32 sample
// rate, uint32 bytes per second, uint16 block align, uint16 bits per sample,
// uint16 extra size.
namespace wave_format {
inline constexpr int kSize = 18;
}  // namespace wave_format

// --- Objects of the host -------------------------------------------------------

// The host context: converts the host's time unit. Queried by connect.
struct IHostContext : public IUnknown {
  // Host time (ticks of the host's clock) to milliseconds.
  virtual int64_t STDMETHODCALLTYPE HostTimeToMilliseconds(int64_t hostTime) = 0;  // slot 3
};

// A batch of sequenced events.
struct IHostEventList : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCount(int32_t* count) = 0;  // slot 3
  // Fills host_event::kSize bytes of `record`.
  virtual HRESULT STDMETHODCALLTYPE GetEvent(int32_t index, uint8_t* record) = 0;  // slot 4
};

// Live MIDI input received since the last call.
struct IHostLiveInputList : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCount(int32_t* count) = 0;  // slot 3
  // Fills live_item::kSize bytes of `item`.
  virtual HRESULT STDMETHODCALLTYPE GetItem(int32_t index, uint8_t* item) = 0;  // slot 4
};

// --- Controller names ------------------------------------------------------------

// The named controllers of an instrument. Buffers are 8-bit text; a position is
// an opaque cursor owned by the caller, valid while the list lives.
struct IControllerNameList : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTitle(char* buffer, int32_t length) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE GetControllerRange(int32_t* range) = 0;     // 4
  virtual HRESULT STDMETHODCALLTYPE GetControllerName(int32_t controller, char* buffer,
                                                      int32_t length) = 0;  // 5
  virtual HRESULT STDMETHODCALLTYPE GetEntryCount(int32_t* count) = 0;      // 6
  virtual HRESULT STDMETHODCALLTYPE GetFirstPosition(void** position) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE GetNextEntry(void** position, int32_t* controller,
                                                 char* buffer, int32_t length) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE LookUpController(int32_t controller, char* buffer,
                                                     int32_t length) = 0;  // 9
};

// --- Property page protocol --------------------------------------------------------

// The page a host embeds for a plug-in's editor. Slots 3 to 13 answer 1 for
// success and 0 for failure, not result codes.
struct IHostPropertyPage : public IUnknown {
  virtual BOOL STDMETHODCALLTYPE AttachSynth(IUnknown* synth) = 0;                  // 3
  virtual BOOL STDMETHODCALLTYPE DetachSynth() = 0;                                 // 4
  virtual BOOL STDMETHODCALLTYPE Unused5(int32_t, int32_t, int32_t, int32_t) = 0;  // 5
  virtual BOOL STDMETHODCALLTYPE Activate() = 0;                                    // 6
  virtual BOOL STDMETHODCALLTYPE Deactivate() = 0;                                  // 7
  virtual BOOL STDMETHODCALLTYPE Unused8(int32_t) = 0;                              // 8
  virtual BOOL STDMETHODCALLTYPE Unused9() = 0;                                     // 9
  virtual BOOL STDMETHODCALLTYPE RefreshFromSynth() = 0;                            // 10
  virtual BOOL STDMETHODCALLTYPE Unused11(int32_t) = 0;                             // 11
  virtual HWND STDMETHODCALLTYPE CreateEditorWindow(HWND parent) = 0;               // 12
  virtual BOOL STDMETHODCALLTYPE DestroyEditorWindow() = 0;                         // 13
};

// --- Factories handed to the proxy library ---------------------------------------------

// First table of the synthesizer factory.
struct ISynthClassTemplate {
  virtual const CLSID* STDMETHODCALLTYPE ClassId() = 0;  // 0
  // Wide display name; the buffer is the factory's and rewritten by every call.
  virtual const WCHAR* STDMETHODCALLTYPE DisplayName() = 0;  // 1
  // A new object with reference count 0 (its identity), or null without memory.
  virtual IUnknown* STDMETHODCALLTYPE Create() = 0;  // 2

 protected:
  ~ISynthClassTemplate() = default;
};

// Second table of the synthesizer factory: what the host shows of the instrument.
struct ISynthDescription {
  virtual const char* STDMETHODCALLTYPE Name() = 0;      // 0
  virtual const char* STDMETHODCALLTYPE HelpFile() = 0;  // 1
  virtual int32_t STDMETHODCALLTYPE IsInstrument() = 0;  // 2: 1

 protected:
  ~ISynthDescription() = default;
};

struct ISynthFactory : public ISynthClassTemplate, public ISynthDescription {
 protected:
  ~ISynthFactory() = default;
};

// The property page factory.
struct IPropPageFactory {
  virtual const CLSID* STDMETHODCALLTYPE ClassId() = 0;      // 0
  virtual const WCHAR* STDMETHODCALLTYPE DisplayName() = 0;  // 1
  // A new page with reference count 0, or null without memory.
  virtual IHostPropertyPage* STDMETHODCALLTYPE Create() = 0;  // 2
  // The module whose resources hold the page's dialog.
  virtual HINSTANCE STDMETHODCALLTYPE ModuleInstance() = 0;  // 3
  virtual int32_t STDMETHODCALLTYPE DialogTemplate() = 0;    // 4

 protected:
  ~IPropPageFactory() = default;
};

}  // namespace kv
