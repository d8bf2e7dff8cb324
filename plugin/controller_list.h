// ControllerNameList: the reference-counted list of the 56 MIDI controllers a
// Synth answers to, with their display texts, handed to the host by slot 15 of
// ISynthSequencing. Built once per Synth and never changed afterwards, so its
// operations take no lock. The reference count is a plain counter: AddRef and
// Release come from one thread at a time.
#pragma once

#include <cstdint>

#include "plugin/com_basics.h"
#include "plugin/host_interfaces.h"

namespace kv {

// Copies `text` into `buffer` of `length` characters the way every text slot
// of the list does: at most `length` characters, the rest of the buffer after
// the text's end filled with terminators, and the last character always the
// terminator, so a longer text is cut to length - 1 characters. Nothing is
// written when length < 1.
void CopyListText(const char* text, char* buffer, int32_t length);

class ControllerNameList final : public IControllerNameList {
 public:
  static constexpr int32_t kRange = 128;       // controller numbers 0..127 may be asked for
  static constexpr int32_t kEntryCount = 56;
  static constexpr const char* kTitle = "Korvane DXi controllers";

  // A new list with all 56 entries and reference count 0, or null without memory.
  static ControllerNameList* Create();

  // IUnknown: the list itself for IUnknown and both controller-list identifiers.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;  // 0
  ULONG STDMETHODCALLTYPE AddRef() override;                                     // 1
  ULONG STDMETHODCALLTYPE Release() override;  // 2: frees the list at 0

  HRESULT STDMETHODCALLTYPE GetTitle(char* buffer, int32_t length) override;   // 3
  HRESULT STDMETHODCALLTYPE GetControllerRange(int32_t* range) override;       // 4
  HRESULT STDMETHODCALLTYPE GetControllerName(int32_t controller, char* buffer,
                                              int32_t length) override;  // 5
  HRESULT STDMETHODCALLTYPE GetEntryCount(int32_t* count) override;      // 6
  HRESULT STDMETHODCALLTYPE GetFirstPosition(void** position) override;  // 7
  HRESULT STDMETHODCALLTYPE GetNextEntry(void** position, int32_t* controller, char* buffer,
                                         int32_t length) override;  // 8
  HRESULT STDMETHODCALLTYPE LookUpController(int32_t controller, char* buffer,
                                             int32_t length) override;  // 9
  // Slot 10: destroys the list and, with bit 0 of `flags`, frees its storage.
  virtual void* STDMETHODCALLTYPE DeletingDestructor(uint32_t flags);

 private:
  struct Entry {
    int32_t controller;
    const char* text;  // static text
  };

  ControllerNameList();
  ~ControllerNameList() = default;
  // Inserts in controller order; a controller already present keeps its entry.
  void Insert(int32_t controller, const char* text);
  // The entry of `controller`, or null.
  const Entry* Find(int32_t controller) const;

  uint32_t references_ = 0;
  const char* title_ = kTitle;
  int32_t range_ = kRange;
  // The map: sorted by controller number, without duplicates.
  Entry entries_[kEntryCount] = {};
  int32_t count_ = 0;
};

}  // namespace kv
