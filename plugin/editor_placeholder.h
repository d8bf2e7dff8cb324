// Stand-ins for the editor until it exists: the settings and editor-resource
// calls of module start-up and shut-down, which do nothing yet, and a property
// page without a window.
//
// The page answers the host's page protocol completely: it attaches to a Synth
// through ISynthParameters, sets and clears the Synth's state flag when it is
// activated and deactivated, and refreshes without effect. Only its window
// cannot be created (CreateEditorWindow returns null), which a host handles as
// a failed page window while the page stays usable and is released normally.
#pragma once

#include "plugin/com_basics.h"
#include "plugin/host_interfaces.h"

namespace kv {

struct ISynthParameters;

// Reads the editor's stored settings (nothing to read yet).
void LoadSettings();
// Writes the editor's settings back (nothing to write yet).
void SaveSettings();
// Creates the module-wide value window and skin bitmaps (none yet).
void CreateEditorResources();
// Deletes them again (none yet).
void DestroyEditorResources();

class PlaceholderPage final : public IHostPropertyPage {
 public:
  // A new page with count 0, or null without memory.
  static PlaceholderPage* Create();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  BOOL STDMETHODCALLTYPE AttachSynth(IUnknown* synth) override;
  BOOL STDMETHODCALLTYPE DetachSynth() override;
  BOOL STDMETHODCALLTYPE Unused5(int32_t, int32_t, int32_t, int32_t) override;
  BOOL STDMETHODCALLTYPE Activate() override;
  BOOL STDMETHODCALLTYPE Deactivate() override;
  BOOL STDMETHODCALLTYPE Unused8(int32_t) override;
  BOOL STDMETHODCALLTYPE Unused9() override;
  BOOL STDMETHODCALLTYPE RefreshFromSynth() override;
  BOOL STDMETHODCALLTYPE Unused11(int32_t) override;
  HWND STDMETHODCALLTYPE CreateEditorWindow(HWND parent) override;
  BOOL STDMETHODCALLTYPE DestroyEditorWindow() override;

  ISynthParameters* synth() const { return synth_; }

 private:
  PlaceholderPage() = default;
  ~PlaceholderPage();
  // Calls the set (true) or clear operation of the attached Synth's state flag.
  void ChangeStateFlag(bool set);

  uint32_t references_ = 0;
  ISynthParameters* synth_ = nullptr;  // one counted reference while attached
};

// The page factory's page maker: a PlaceholderPage as its page interface.
IHostPropertyPage* CreatePlaceholderPage();

}  // namespace kv
