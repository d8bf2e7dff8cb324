/*
 * Builds a table of MIDI controller numbers and display texts once, in the constructor, and then
 * serves it read-only through the interface slots. Insert keeps the table sorted and free of
 * duplicates, so walking it by position yields ascending controller numbers. A walk starts with
 * GetFirstPosition and passes the same position variable to GetNextEntry until that returns
 * S_FALSE. Texts leave through CopyListText, so the caller owns its buffer and no internal pointer
 * is handed out.
 */
#include "plugin/controller_list.h"

#include <cstddef>
#include <new>

#include "engine/patch.h"

namespace kv {

namespace {

constexpr const char* kSustainText = "64 - Sustain pedal";

// The controller text of the Patch byte that `controller` drives, or null.
const char* ParameterText(int controller) {
  for (const ParameterRow& param : kParameterRows)
    if (param.controllerText != nullptr && param.controller == controller)
      return param.controllerText;
  return nullptr;
}

// A position designates entry index + 1; null designates none.
void* PositionOf(int32_t index) {
  // The offset of 1 keeps entry 0 distinct from null: index 0 becomes position 1, index 55 becomes
  // 56.
  return reinterpret_cast<void*>(static_cast<uintptr_t>(index) + 1);
}
// The entry index a position designates, or -1 for null and foreign values.
int32_t IndexOf(const void* position, int32_t count) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(position);
  // Checked at full pointer width before the narrowing cast, so a large foreign value cannot wrap
  // into a valid index.
  if (value == 0 || value > static_cast<uintptr_t>(count)) return -1;
  return static_cast<int32_t>(value - 1);
}

}  // namespace

void CopyListText(const char* text, char* buffer, int32_t length) {
  if (length < 1) return;
  bool ended = false;
  for (int32_t i = 0; i < length; ++i) {
    if (!ended && text[i] == '\0') ended = true;
    // Once the terminator is seen, text is not read again; the rest of the buffer is zero-filled.
    buffer[i] = ended ? '\0' : text[i];
  }
  buffer[length - 1] = '\0';
}

ControllerNameList* ControllerNameList::Create() {
  return new (std::nothrow) ControllerNameList();
}

ControllerNameList::ControllerNameList() {
  // Level, Pan, the 52 sound controllers, the sustain pedal, master tune.
  Insert(7, ParameterText(7));
  Insert(10, ParameterText(10));
  for (int controller = 12; controller <= 63; ++controller)
    Insert(controller, ParameterText(controller));
  Insert(64, kSustainText);
  Insert(70, ParameterText(70));
}

// A null text adds no entry, so a controller without a text in kParameterRows is left out of the
// list and of count_.
void ControllerNameList::Insert(int32_t controller, const char* text) {
  if (text == nullptr || count_ == kEntryCount) return;
  int32_t at = 0;
  while (at < count_ && entries_[at].controller < controller) ++at;
  if (at < count_ && entries_[at].controller == controller) return;
  // Shifts from the back so that no entry is overwritten before it is moved; the check for a full
  // table guarantees a free element at count_.
  for (int32_t i = count_; i > at; --i) entries_[i] = entries_[i - 1];
  entries_[at] = {controller, text};
  ++count_;
}

const ControllerNameList::Entry* ControllerNameList::Find(int32_t controller) const {
  for (int32_t i = 0; i < count_; ++i)
    if (entries_[i].controller == controller) return &entries_[i];
  return nullptr;
}

HRESULT ControllerNameList::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IControllerNameList ||
      iid == IID_IControllerNameList2) {
    *object = static_cast<IControllerNameList*>(this);
    // The new reference belongs to the caller. As Create hands out a count of 0, this may be the
    // first one.
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG ControllerNameList::AddRef() { return ++references_; }

ULONG ControllerNameList::Release() {
  if (--references_ != 0) return references_;
  DeletingDestructor(1);
  // A literal, because references_ no longer exists once the object is destroyed.
  return 0;
}

void* ControllerNameList::DeletingDestructor(uint32_t flags) {
  this->~ControllerNameList();
  if (flags & 1) ::operator delete(this);
  return this;
}

HRESULT ControllerNameList::GetTitle(char* buffer, int32_t length) {
  if (buffer == nullptr) return E_POINTER;
  CopyListText(title_, buffer, length);
  return S_OK;
}

HRESULT ControllerNameList::GetControllerRange(int32_t* range) {
  if (range == nullptr) return E_POINTER;
  *range = range_;
  return S_OK;
}

HRESULT ControllerNameList::GetControllerName(int32_t controller, char* buffer,
                                              int32_t length) {
  if (buffer == nullptr && length > 0) return E_POINTER;
  if (controller < 0 || controller >= range_) return E_INVALIDARG;
  const Entry* entry = Find(controller);
  // A controller in range but not in the list succeeds with an empty text, whereas
  // LookUpController returns S_FALSE and leaves the buffer alone.
  if (buffer != nullptr) CopyListText(entry != nullptr ? entry->text : "", buffer, length);
  return S_OK;
}

HRESULT ControllerNameList::GetEntryCount(int32_t* count) {
  if (count == nullptr) return E_POINTER;
  *count = count_;
  return S_OK;
}

HRESULT ControllerNameList::GetFirstPosition(void** position) {
  if (position == nullptr) return E_POINTER;
  *position = count_ > 0 ? PositionOf(0) : nullptr;
  return S_OK;
}

HRESULT ControllerNameList::GetNextEntry(void** position, int32_t* controller, char* buffer,
                                         int32_t length) {
  if (position == nullptr || (buffer == nullptr && length > 0)) return E_POINTER;
  const int32_t index = IndexOf(*position, count_);
  // Also ends the walk: with 56 entries the last one stores position 57, which IndexOf rejects on
  // the next call, leaving the outputs and the position unchanged.
  if (index < 0 || index >= count_) return S_FALSE;
  const Entry& entry = entries_[index];
  if (controller != nullptr) *controller = entry.controller;
  if (buffer != nullptr) CopyListText(entry.text, buffer, length);
  *position = PositionOf(index + 1);
  return S_OK;
}

HRESULT ControllerNameList::LookUpController(int32_t controller, char* buffer,
                                             int32_t length) {
  if (buffer == nullptr && length > 0) return E_POINTER;
  const Entry* entry = Find(controller);
  if (entry == nullptr) return S_FALSE;
  if (buffer != nullptr) CopyListText(entry->text, buffer, length);
  return S_OK;
}

}  // namespace kv
