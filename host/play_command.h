// kvdxi play: a live synthesizer. One Synth per MIDI channel, played from a
// MIDI keyboard through JACK or ALSA, with the editor window of channel 1.
#pragma once

#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace kv {

struct PlayArguments {
  bool jack = false;
  bool alsa = false;
  std::optional<int> program;
  std::string midiPort;
  bool noGui = false;
  int scale = 0;  // 0: from the screen
  std::string device = "default";
  int rate = 48000;
  int period = 256;
  std::string modulePath;
};

// Adds the play subcommand with its options to `app`.
CLI::App* AddPlayCommand(CLI::App& app, PlayArguments& args);

// Plays until Ctrl+C (SIGINT or SIGTERM), the window is closed or the sound
// system ends the session; then reports the time played and the underruns.
// 0 on a clean end, 1 when something could not be started (one line on
// standard error).
int RunPlay(const PlayArguments& args);

}  // namespace kv
