/*
 * Connects the host's page calls to three things: the attached synth's parameter interface, the
 * editor state and one platform window. Attaching trades the host's pointer for ISynthParameters,
 * and that one reference is given back on detach or destruction. Activation pulls the synth's
 * values into the state and then sets the synth's state flag; deactivation clears it. The window
 * works on the same state and synth through this object, so it has to go before either does.
 */
#include "editor/synth_editor.h"

#include <new>

#include "platform/live_objects.h"
#include "plugin/synth_interfaces.h"

namespace kv {

SynthEditor* SynthEditor::Create(const EditorWindowSystem* windows) {
  return new (std::nothrow) SynthEditor(windows);
}

SynthEditor::SynthEditor(const EditorWindowSystem* windows) : windows_(windows) {
  ModuleObjectCreated();
}

SynthEditor::~SynthEditor() {
  // A host that releases the page with its window still open leaves the
  // window without an object behind it; close it first.
  if (window_ != nullptr) DestroyEditorWindow();
  if (synth_ != nullptr) synth_->Release();
  ModuleObjectDestroyed();
}

HRESULT SynthEditor::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IHostPropertyPage || iid == IID_IHostPropertyPage2) {
    *object = static_cast<IHostPropertyPage*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG SynthEditor::AddRef() { return ++references_; }

ULONG SynthEditor::Release() {
  if (--references_ != 0) return references_;
  // Nothing of the object may be touched after this, hence the literal 0 below.
  delete this;
  return 0;
}

BOOL SynthEditor::AttachSynth(IUnknown* synth) {
  // A null synth is refused before the detach, so the current one stays attached; a synth without
  // ISynthParameters leaves the page with none.
  if (synth == nullptr) return 0;
  DetachSynth();
  ISynthParameters* parameters = nullptr;
  if (FAILED(synth->QueryInterface(IID_ISynthParameters, reinterpret_cast<void**>(&parameters))))
    parameters = nullptr;
  synth_ = parameters;
  return synth_ != nullptr ? 1 : 0;
}

BOOL SynthEditor::DetachSynth() {
  if (synth_ != nullptr) synth_->Release();
  synth_ = nullptr;
  return 1;
}

void SynthEditor::ChangeStateFlag(bool set) {
  if (synth_ == nullptr) return;
  IStateFlag* flag = nullptr;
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

BOOL SynthEditor::Unused5(int32_t, int32_t, int32_t, int32_t) { return 0; }

BOOL SynthEditor::Activate() {
  RefreshFromSynth();
  ChangeStateFlag(true);
  return 1;
}

BOOL SynthEditor::Deactivate() {
  ChangeStateFlag(false);
  return 1;
}

BOOL SynthEditor::Unused8(int32_t) { return 1; }
BOOL SynthEditor::Unused9() { return 1; }

// The 50 ms timer repaints the window; no repaint is asked for here.
BOOL SynthEditor::RefreshFromSynth() {
  if (window_ == nullptr || synth_ == nullptr) return 1;
  synth_->SetMeterLeft(0);
  synth_->SetMeterRight(0);
  editor::PullParameters(state_, synth_);
  return 1;
}

BOOL SynthEditor::Unused11(int32_t) { return 1; }

HWND SynthEditor::CreateEditorWindow(HWND parent) {
  // A second call while a window exists answers null, not the existing window.
  if (windows_ == nullptr || windows_->create == nullptr || window_ != nullptr) return nullptr;
  window_ = windows_->create(*this, parent);
  return window_;
}

BOOL SynthEditor::DestroyEditorWindow() {
  if (window_ == nullptr || windows_ == nullptr) return 0;
  const HWND window = window_;
  // Cleared before the destroy call, during which the Windows editor window reports back through
  // WindowDestroyed; a nested call then finds nothing left to destroy.
  window_ = nullptr;
  return windows_->destroy(window);
}

}  // namespace kv
