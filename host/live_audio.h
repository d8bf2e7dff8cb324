// The sound card side of kvdxi play: audio out and MIDI in through JACK, or
// through ALSA (a PCM device and the ALSA sequencer) when no JACK server runs.
// The back end calls LiveRack::Render on its audio thread and LiveRack::Deliver
// on one MIDI thread of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/live_rack.h"

namespace kv {

enum class LiveBackendChoice { Automatic, Jack, Alsa };

struct LiveAudioOptions {
  LiveBackendChoice backend = LiveBackendChoice::Automatic;
  std::string midiPort;               // JACK port or ALSA sequencer address to take MIDI from
  std::string alsaDevice = "default";  // ALSA PCM device
  int alsaRate = 48000;                // ALSA only; JACK has the server's rate
  int alsaPeriod = 256;                // ALSA only: frames per period, three periods buffered
};

class LiveAudio {
 public:
  virtual ~LiveAudio() = default;
  // "JACK" or "ALSA" with the device, for the report line.
  virtual std::string Name() const = 0;
  virtual int SampleRate() const = 0;
  // Starts the audio and MIDI threads over `rack` (opened at SampleRate()).
  virtual bool Start(LiveRack& rack, std::string& error) = 0;
  // Stops both threads; the rack is not touched afterwards.
  virtual void Stop() = 0;
  // Underruns (JACK xruns, ALSA buffer underruns) since Start.
  virtual uint64_t Underruns() const = 0;
  // True once the sound system ended the session on its own (the JACK server
  // shut down, the ALSA device failed); `why` then says what happened.
  virtual bool Failed(std::string& why) const = 0;
};

// Opens the chosen back end (Automatic: JACK when a server runs, else ALSA).
// Null with one line of explanation in `error` when none can be opened.
std::unique_ptr<LiveAudio> OpenLiveAudio(const LiveAudioOptions& options, std::string& error);

}  // namespace kv
