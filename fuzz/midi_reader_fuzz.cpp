// libFuzzer target: the Standard MIDI File reader and the host's event
// schedule built from what it accepts.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "host/midi_file.h"
#include "host/song_render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  const auto song = kv::ReadMidi(std::span<const uint8_t>(data, size), error);
  if (!song) {
    if (error.empty()) __builtin_trap();  // every refusal names its reason
    return 0;
  }
  for (const kv::MidiNote& note : song->notes) {
    if (note.channel > 15 || note.key > 127 || note.velocity > 127 || !(note.duration >= 0)) __builtin_trap();
  }
  for (int channel = 0; channel < 16; ++channel) {
    if (song->channelsUsed >> channel & 1) (void)kv::ChannelSchedule(*song, channel);
  }
  return 0;
}
