// The editor window of kvdxi play: a top-level X11 window over the Synth of
// MIDI channel 1, with the editor's settings read when it opens and written
// when it closes.
#include "host/live_window.h"

#include "editor/settings.h"
#include "editor/x11/x11_editor.h"

namespace kv {
namespace {

class X11LiveWindow final : public LiveWindow {
 public:
  explicit X11LiveWindow(std::unique_ptr<x11::X11Editor> editor) : editor_(std::move(editor)) {}
  ~X11LiveWindow() override {
    editor_.reset();
    editor::SaveSettings();
  }
  bool Pump(int milliseconds) override {
    editor_->Pump(milliseconds);
    return !editor_->closed();
  }

 private:
  std::unique_ptr<x11::X11Editor> editor_;
};

}  // namespace

std::unique_ptr<LiveWindow> OpenLiveWindow(ISynthParameters* synth, int scale,
                                           std::function<bool()> interrupted, std::string& error) {
  editor::LoadSettings();
  x11::X11Editor::Options options;
  options.scale = x11::ChooseScale(scale, 0);
  options.title = "Korvane DXi";
  options.interrupted = std::move(interrupted);
  auto editor = x11::X11Editor::Open(options, synth, error);
  if (!editor) return nullptr;
  return std::make_unique<X11LiveWindow>(std::move(editor));
}

}  // namespace kv
