// The editor on X11: the core's state and operations (editor/editor.h) behind
// a Surface. Each window event becomes one call of the core; every repaint the
// core asks for pulls the parameters, composes the frame and puts it on
// screen. The services the core needs (file dialogs, message boxes, help,
// About, the mapping list, the menu, Shift, the clock, the value window) are
// answered here with X11 windows, zenity and xdg-open.
//
// Thread: the thread that owns the window, for every member.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "editor/composer.h"
#include "editor/editor.h"
#include "editor/x11/x11_surface.h"

namespace kv::x11 {

class X11Editor final : public editor::EditorServices, public SurfaceListener {
 public:
  struct Options {
    unsigned long parent = 0;  // the host's window; 0 for a top-level window
    int scale = 1;             // 1 or 2
    std::string title = "Korvane DXi";
    // When set, LOAD asks the host for the instrument file (the host's own
    // file chooser through the plug-in's path parameter) instead of opening
    // one itself; false when the host refused.
    std::function<bool()> hostLoadRequest;
    // See Surface::SetInterrupt.
    std::function<bool()> interrupted;
  };

  // Opens the window over `synth` (not owned; may be null); the editor's
  // initialisation runs at the first Pump. Null with the reason in `error`.
  static std::unique_ptr<X11Editor> Open(const Options& options, ISynthParameters* synth, std::string& error);
  ~X11Editor();

  Surface& surface() { return *surface_; }
  bool closed() const { return surface_->closed(); }
  const editor::Frame& frame() const { return frame_; }
  // Handles events and ticks for up to `milliseconds`.
  void Pump(int milliseconds);
  // Pulls, composes and shows the frame now.
  void Paint();

  // SurfaceListener
  void Press(int x, int y) override;
  void Drag(int x, int y) override;
  void Release(int x, int y) override;
  void RightPress(int x, int y) override;
  void KeyDown(unsigned long keysym) override;
  void Tick() override;

  // EditorServices
  std::optional<std::string> RunFileDialog(const editor::FileDialogRequest& request) override;
  void ShowMessage(const std::string& text, const std::string& caption, editor::MessageButtons buttons,
                   editor::MessageBoxIcon icon) override;
  bool OpenHelpContents() override;
  void RunAboutDialog() override;
  int RunMappingDialog(int selected, editor::Point position) override;
  int RunPopupMenu(editor::Point position) override;
  bool IsShiftHeld() override;
  std::string CurrentDirectory() override;
  bool ChangeCurrentDirectory(const std::string& folder) override;
  uint32_t ClockSeconds() override;
  editor::Point WindowScreenPosition() override;
  void RequestRepaint(bool erase) override;
  void CaptureMouse() override {}  // X grabs the pointer from a press to its release
  void ReleaseMouse() override {}
  bool HasValueWindow() override { return true; }
  void ShowValueWindow(editor::Point position, int width, int height) override;
  void SetValueWindowText(const std::string& text) override;
  void HideValueWindow() override;

 private:
  X11Editor() = default;
  editor::EditorContext Context() { return {*this, synth_, surface_->scale()}; }
  // A screen position the core computed from WindowScreenPosition, as
  // pixels from the window's top-left corner.
  editor::Point ToPanel(editor::Point screen) const;
  void PaintIfAsked();

  std::unique_ptr<Surface> surface_;
  const editor::Skin* skin_ = nullptr;
  ISynthParameters* synth_ = nullptr;
  editor::EditorState state_;
  editor::Frame frame_;
  std::array<uint32_t, 256> palette_{};
  Options options_;
  bool repaint_ = true;
  bool busy_ = false;
  bool initialised_ = false;  // a file chooser of another program is open
  editor::Point valuePosition_;
  int valueWidth_ = 0, valueHeight_ = 0;
  std::string valueText_;
  bool valueShown_ = false;
};

// The HTML help's contents page: $KVDXI_HELP when set, else the first of the
// build's and the installation's help folders that holds one; empty if none.
std::string FindHelpContents();

// The first of zenity's answers: the path chosen in a zenity file chooser, run
// while `wait` keeps the windows alive (called every few milliseconds).
// Nothing when cancelled; `missing` is set when zenity is not installed.
std::optional<std::string> RunZenityFileChooser(const editor::FileDialogRequest& request,
                                                const std::string& folder, const std::function<void()>& wait,
                                                bool& missing);

}  // namespace kv::x11
