#include "host/live_audio.h"

namespace kv {

// Windows hosts bring their own audio and MIDI; kvdxi play is a Linux program.
std::unique_ptr<LiveAudio> OpenLiveAudio(const LiveAudioOptions&, std::string& error) {
  error = "kvdxi play needs JACK or ALSA, which this system does not have";
  return nullptr;
}

}  // namespace kv

#include "host/live_window.h"

namespace kv {

std::unique_ptr<LiveWindow> OpenLiveWindow(ISynthParameters*, int, std::function<bool()>, std::string& error) {
  error = "kvdxi play has no editor window on Windows";
  return nullptr;
}

}  // namespace kv
