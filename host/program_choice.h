// Which factory program plays a MIDI channel when the user does not say.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/midi_file.h"

namespace kv {

// The MIDI channel of General MIDI percussion (channel 10, index 9).
inline constexpr int kPercussionChannel = 9;

// The factory program name that stands in for General MIDI program 0..127.
const char* GmProgramName(int gmProgram);

// The factory program name for a percussion channel.
const char* PercussionProgramName();

// How the percussion channel is played: one Synth per drum kind, each on a
// percussion program of the bank, every General MIDI percussion key at a
// fitting key of its program.
struct DrumKey {
  const char* kind;     // "bass drums", "snares", ...: one Synth each
  const char* program;  // the factory program of the kind
  uint8_t playedKey;    // the key the program plays
};
DrumKey GmDrum(int key);

// The factory program for `channel` (0..15) of `song`, given the bank's names
// as the module lists them (index = program number):
//   1. the channel's instrument name, when it is the name of a factory program;
//   2. on the percussion channel, the percussion program;
//   3. the channel's first program change, through GmProgramName;
//   4. General MIDI program 0 through GmProgramName.
// Returns nothing only when a name of the tables is missing from `names`.
std::optional<int> DefaultProgram(const MidiSong& song, int channel,
                                  std::span<const std::string> names);

// The number of the program called `name` in `names`, if any.
std::optional<int> FindProgram(std::span<const std::string> names, const std::string& name);

}  // namespace kv
