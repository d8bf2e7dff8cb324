#include "host/program_choice.h"

#include <array>

namespace kv {
namespace {

// General MIDI programs by family of eight, each mapped to the factory program
// closest in role and colour.
constexpr std::array<const char*, 128> kGmToFactory = {
    // 0-7 pianos, harpsichord, clavinet
    "Synth: 16-Rhodes", "Synth: 16-Rhodes", "Synth: 16-Rhodes", "Synth: 16-Rhodes",
    "Synth: 16-Rhodes", "Synth: 16-Rhodes", "Synth: 29-Fake Harpsi", "Synth: 17-Clavinet",
    // 8-15 chromatic percussion
    "Synth: 26-Vibra Stuff", "Synth: 26-Vibra Stuff", "Synth: 26-Vibra Stuff", "Synth: 26-Vibra Stuff",
    "Synth: 15-Marimba", "Synth: 15-Marimba", "Synth: 26-Vibra Stuff", "Synth: 18-Plucked",
    // 16-23 organs, accordion, harmonica
    "Organ: 01-Electric", "Organ: 03-Percussive", "Organ: 04-That's It!", "Organ: 05-Church",
    "Organ: 02-Jazz", "Organ: 02-Jazz", "Synth: 12-Blown", "Organ: 02-Jazz",
    // 24-31 guitars
    "Synth: 18-Plucked", "Synth: 18-Plucked", "Synth: 18-Plucked", "Synth: 13-Elektrik",
    "Synth: 17-Clavinet", "Synth: 04-Lead 1", "Synth: 05-Lead 2", "Synth: 18-Plucked",
    // 32-39 basses
    "Bass: 01-Soft Bass", "Bass: 01-Soft Bass", "Bass: 02-Picked Bass", "Bass: 18-Deep Bass",
    "Bass: 04-Commodore Bass", "Bass: 09-Tech Bass 1", "Bass: 14-Synth Bass 1", "Bass: 15-Synth Bass 2",
    // 40-47 strings, harp, timpani
    "Synth: 11-Strings", "Synth: 11-Strings", "Synth: 11-Strings", "Synth: 11-Strings",
    "Synth: 11-Strings", "Synth: 18-Plucked", "Synth: 18-Plucked", "Percussion: 07-Electro Tom",
    // 48-55 ensembles, choirs, orchestra hit
    "Synth: 10-Ensemble", "Synth: 11-Strings", "Pad: 02-Warm", "Pad: 02-Warm",
    "Pad: 09-Soft", "Pad: 09-Soft", "Pad: 09-Soft", "Synth: 30-Hitsound",
    // 56-63 brass
    "Synth: 09-Brass", "Synth: 09-Brass", "Synth: 09-Brass", "Synth: 09-Brass",
    "Synth: 09-Brass", "Synth: 09-Brass", "Synth: 09-Brass", "Synth: 09-Brass",
    // 64-71 reeds
    "Synth: 12-Blown", "Synth: 12-Blown", "Synth: 12-Blown", "Synth: 12-Blown",
    "Synth: 12-Blown", "Synth: 12-Blown", "Synth: 12-Blown", "Synth: 12-Blown",
    // 72-79 pipes
    "Synth: 27-Simple Solo", "Synth: 27-Simple Solo", "Synth: 27-Simple Solo", "Synth: 27-Simple Solo",
    "Synth: 12-Blown", "Synth: 12-Blown", "Synth: 27-Simple Solo", "Synth: 27-Simple Solo",
    // 80-87 synth leads
    "Synth: 24-Square Thing", "Synth: 04-Lead 1", "Synth: 01-Solo 1", "Synth: 02-Solo 2",
    "Synth: 05-Lead 2", "Synth: 03-Solo 3", "Synth: 06-Lead 3", "Synth: 07-Lead 4",
    // 88-95 synth pads
    "Pad: 04-Chord", "Pad: 02-Warm", "Pad: 10-Pulse", "Pad: 09-Soft",
    "Pad: 06-Filter", "Pad: 08-Thin Rez", "Pad: 07-Space", "Pad: 03-Sweep",
    // 96-103 synth effects
    "Effect: 03-Rain", "Pad: 07-Space", "Effect: 08-Spacy Sine", "Effect: 01-Deep Space",
    "Synth: 19-Sweeping Keys", "Effect: 06-Sound Asylum", "Effect: 09-Filter", "Effect: 07-Robo Talk",
    // 104-111 ethnic
    "Synth: 18-Plucked", "Synth: 18-Plucked", "Synth: 18-Plucked", "Synth: 18-Plucked",
    "Synth: 15-Marimba", "Synth: 12-Blown", "Synth: 11-Strings", "Synth: 12-Blown",
    // 112-119 percussive
    "Synth: 26-Vibra Stuff", "Synth: 15-Marimba", "Synth: 15-Marimba", "Effect: 10-Stick",
    "Percussion: 01-Bassdrum", "Percussion: 07-Electro Tom", "Percussion: 07-Electro Tom", "Effect: 04-Wind",
    // 120-127 sound effects
    "Effect: 10-Stick", "Effect: 04-Wind", "Effect: 04-Wind", "Effect: 08-Spacy Sine",
    "Effect: 05-Phone", "Effect: 02-Radio Noise", "Effect: 02-Radio Noise", "Percussion: 10-Lazer Zap",
};

}  // namespace

// The mask keeps the index inside the 128 entries for any int: 128 wraps to 0 and -1 to 127. The
// result points to a string literal, so the caller must not free it.
const char* GmProgramName(int gmProgram) {
  return kGmToFactory[static_cast<size_t>(gmProgram & 0x7F)];
}

DrumKey GmDrum(int key) {
  key &= 0x7F;
  const auto k = static_cast<uint8_t>(key);
  // Bass drums, snares and toms keep their keys: the programs are tuned for
  // the General MIDI keys, and the toms' keys rise from the floor tom up.
  switch (key) {
    case 35: return {"bass drums", "Percussion: 01-Bassdrum", 33};
    case 36: return {"bass drums", "Percussion: 01-Bassdrum", 36};
    case 38: case 40: return {"snares", "Percussion: 05-Electro Snare 1", k};
    case 39: return {"claps", "Percussion: 06-Electro Snare 2", 45};
    case 41: case 43: case 45: case 47: case 48: case 50:
      return {"toms", "Percussion: 07-Electro Tom", k};
    case 42: case 44: case 46: return {"hi-hats", "Percussion: 09-Hihats", k};
    // Crash, ride, china and splash: the hi-hat noise a little lower.
    case 49: case 51: case 52: case 53: case 55: case 57: case 59:
      return {"cymbals", "Percussion: 09-Hihats", static_cast<uint8_t>(key - 7)};
    case 54: case 58: case 69: case 70: case 82:
      return {"shakers", "Percussion: 08-Shaker", k};
    // Bongos, congas, timbales, agogo, cuica, surdo: a tom of its own at
    // their keys, above the drum kit's toms.
    case 60: case 61: case 62: case 63: case 64: case 65: case 66: case 67: case 68:
    case 78: case 79: case 86: case 87:
      return {"hand drums", "Percussion: 07-Electro Tom", k};
    default:  // side stick, cowbell, claves, wood blocks, triangles, whistles, clicks
      return {"wood and metal", "Effect: 10-Stick", k};
  }
}

// One program plays every key of a percussion channel; a tom follows the keys,
// so a drum part keeps its rhythm and its high and low strokes.
const char* PercussionProgramName() { return "Percussion: 07-Electro Tom"; }

// Compares exactly, case included, and returns the first match when a name occurs twice. An empty
// `name` would match an empty entry, a case DefaultProgram rules out before it calls.
std::optional<int> FindProgram(std::span<const std::string> names, const std::string& name) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return std::nullopt;
}

std::optional<int> DefaultProgram(const MidiSong& song, int channel,
                                  std::span<const std::string> names) {
  // Wraps the channel into the 16 entries of the song's arrays: 16 reads as 0.
  const size_t index = static_cast<size_t>(channel & 15);
  // A name the bank doesn't have is no error; the choice falls through to the rules below.
  if (!song.instrumentName[index].empty()) {
    if (auto named = FindProgram(names, song.instrumentName[index])) return named;
  }
  // Tested before the program change, so one on this channel has no effect. If the percussion name
  // is missing, the result is empty and the General MIDI table isn't tried.
  if ((channel & 15) == kPercussionChannel) return FindProgram(names, PercussionProgramName());
  // A first program of 38 gives "Bass: 14-Synth Bass 1"; a channel without a program change counts
  // as 0 and gives "Synth: 16-Rhodes".
  return FindProgram(names, GmProgramName(song.firstProgram[index].value_or(0)));
}

}  // namespace kv
