/*
 * Refuses each request for an editor window and gives the reason.
 */
#include "host/live_window.h"

namespace kv {

std::unique_ptr<LiveWindow> OpenLiveWindow(SynthInstance&, int, std::string& error) {
  error = "this kvdxi has no editor window";
  return nullptr;
}

}  // namespace kv
