// The editor window of kvdxi play, over the Synth of MIDI channel 1.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "plugin/synth_interfaces.h"

namespace kv {

class LiveWindow {
 public:
  virtual ~LiveWindow() = default;
  // Main thread. Handles the window's events and its 50 ms tick for up to
  // `milliseconds`; false once the user has closed the window.
  virtual bool Pump(int milliseconds) = 0;
};

// Opens the window over `synth` (kept alive by the caller while the window
// lives) on the display of $DISPLAY at `scale` (0: chosen from the screen's
// density); null with the reason in `error` when there is no display.
// `interrupted` is asked while a message or menu of the window waits for the
// user; true closes the window.
std::unique_ptr<LiveWindow> OpenLiveWindow(ISynthParameters* synth, int scale,
                                           std::function<bool()> interrupted, std::string& error);

}  // namespace kv
