/*
 * Provides empty settings and resource calls and a reference-counted page that works without a
 * window. AttachSynth stores the Synth's parameter interface, and Activate and Deactivate reach
 * the state flag through it. Deactivate must come before DetachSynth, because without an attached
 * Synth the flag is left as it is.
 */
#include "plugin/editor_placeholder.h"

#include <new>

#include "plugin/synth_interfaces.h"

namespace kv {

void LoadSettings() {}
void SaveSettings() {}
void CreateEditorResources() {}
void DestroyEditorResources() {}

PlaceholderPage* PlaceholderPage::Create() { return new (std::nothrow) PlaceholderPage(); }

IHostPropertyPage* CreatePlaceholderPage() { return PlaceholderPage::Create(); }

PlaceholderPage::~PlaceholderPage() {
  // Covers a page released while still attached.
  if (synth_ != nullptr) synth_->Release();
}

HRESULT PlaceholderPage::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IHostPropertyPage || iid == IID_IHostPropertyPage2) {
    *object = static_cast<IHostPropertyPage*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG PlaceholderPage::AddRef() { return ++references_; }

ULONG PlaceholderPage::Release() {
  if (--references_ != 0) return references_;
  delete this;
  return 0;
}

// Null is refused and leaves the present attachment alone. Otherwise the old Synth is released
// first, so a failed query leaves the page detached and returns 0.
BOOL PlaceholderPage::AttachSynth(IUnknown* synth) {
  if (synth == nullptr) return 0;
  DetachSynth();
  ISynthParameters* parameters = nullptr;
  if (FAILED(synth->QueryInterface(IID_ISynthParameters, reinterpret_cast<void**>(&parameters))))
    parameters = nullptr;
  // QueryInterface already counted this reference, so no AddRef follows; DetachSynth or the
  // destructor gives it back.
  synth_ = parameters;
  return synth_ != nullptr ? 1 : 0;
}

BOOL PlaceholderPage::DetachSynth() {
  if (synth_ != nullptr) synth_->Release();
  synth_ = nullptr;
  return 1;
}

void PlaceholderPage::ChangeStateFlag(bool set) {
  if (synth_ == nullptr) return;
  IStateFlag* flag = nullptr;
  // The flag interface is requested for each change and released below, so the page holds no
  // lasting reference to it. A Synth without it is silently skipped.
  if (FAILED(synth_->QueryInterface(IID_IHostStateFlag, reinterpret_cast<void**>(&flag))) ||
      flag == nullptr)
    return;
  auto* page = static_cast<IHostPropertyPage*>(this);
  if (set)
    flag->SetFlag(page);
  else
    flag->ClearFlag(page);
  flag->Release();
}

BOOL PlaceholderPage::Unused5(int32_t, int32_t, int32_t, int32_t) { return 0; }

BOOL PlaceholderPage::Activate() {
  RefreshFromSynth();
  ChangeStateFlag(true);
  return 1;
}

BOOL PlaceholderPage::Deactivate() {
  ChangeStateFlag(false);
  return 1;
}

BOOL PlaceholderPage::Unused8(int32_t) { return 1; }
BOOL PlaceholderPage::Unused9() { return 1; }

// There is never a window, so there is nothing to refresh.
BOOL PlaceholderPage::RefreshFromSynth() { return 1; }

BOOL PlaceholderPage::Unused11(int32_t) { return 1; }

HWND PlaceholderPage::CreateEditorWindow(HWND) { return nullptr; }

BOOL PlaceholderPage::DestroyEditorWindow() { return 0; }

}  // namespace kv
