// SynthEditor as the host's property page: the page object that the page
// factory creates, one per editor. It holds the page's reference count, the
// attached Synth's ISynthParameters and the editor's state (editor.h), and it
// creates and destroys the editor window through the window system of the
// platform (EditorWindowSystem). Without one (Linux until its window exists,
// and the tests of the page alone) CreateEditorWindow answers null, which a
// host handles as a failed page window; the page stays usable.
//
// Every operation runs on the host's user-interface thread, the thread that
// owns the editor window. The reference count is a plain counter.
#pragma once

#include <cstdint>

#include "editor/editor.h"
#include "plugin/com_basics.h"
#include "plugin/host_interfaces.h"

namespace kv {

struct ISynthParameters;
class SynthEditor;

// The editor window of one platform.
struct EditorWindowSystem {
  // Creates the editor window of `editor` as a child of `parent` and runs its
  // initialisation; null on failure.
  HWND (*create)(SynthEditor& editor, HWND parent);
  // Stops the window's timer and destroys it; non-zero when it was destroyed.
  BOOL (*destroy)(HWND window);
};

class SynthEditor final : public IHostPropertyPage {
 public:
  // A new page with count 0 (the host takes the first reference), or null
  // without memory. `windows` may be null: the page then has no window.
  static SynthEditor* Create(const EditorWindowSystem* windows);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  BOOL STDMETHODCALLTYPE AttachSynth(IUnknown* synth) override;     // 3
  BOOL STDMETHODCALLTYPE DetachSynth() override;                    // 4
  BOOL STDMETHODCALLTYPE Unused5(int32_t, int32_t, int32_t, int32_t) override;
  BOOL STDMETHODCALLTYPE Activate() override;                       // 6
  BOOL STDMETHODCALLTYPE Deactivate() override;                     // 7
  BOOL STDMETHODCALLTYPE Unused8(int32_t) override;
  BOOL STDMETHODCALLTYPE Unused9() override;
  BOOL STDMETHODCALLTYPE RefreshFromSynth() override;               // 10
  BOOL STDMETHODCALLTYPE Unused11(int32_t) override;
  HWND STDMETHODCALLTYPE CreateEditorWindow(HWND parent) override;  // 12
  BOOL STDMETHODCALLTYPE DestroyEditorWindow() override;            // 13

  // The attached Synth's parameters (no reference added), or null.
  ISynthParameters* synth() const { return synth_; }
  editor::EditorState& state() { return state_; }
  HWND window() const { return window_; }
  // Called by the window system when the window is gone by other means (its
  // parent destroyed it).
  void WindowDestroyed() { window_ = nullptr; }

 private:
  explicit SynthEditor(const EditorWindowSystem* windows);
  ~SynthEditor();
  // Calls the set (true) or clear operation of the attached Synth's state flag.
  void ChangeStateFlag(bool set);

  uint32_t references_ = 0;
  ISynthParameters* synth_ = nullptr;  // one counted reference while attached
  const EditorWindowSystem* windows_;
  HWND window_ = nullptr;
  editor::EditorState state_;
};

}  // namespace kv
