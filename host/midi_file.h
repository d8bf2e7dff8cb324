// Standard MIDI File reader (formats 0 and 1). The reader is defensive by
// construction: every length and count in the file is checked against the
// bytes that are left, so any input either yields a song or a one-line reason.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kv {

// One note: a note-on paired with its note-off (or with the end of its track).
struct MidiNote {
  double start = 0;     // seconds from the start of the song
  double duration = 0;  // seconds, >= 0
  uint8_t channel = 0;  // 0..15
  uint8_t key = 0;      // MIDI key 0..127
  uint8_t velocity = 0;         // 1..127
  uint8_t releaseVelocity = 0;  // 0..127 (0 when the note-off was a note-on with velocity 0)
};

enum class MidiEventKind : uint8_t { Controller, ProgramChange, PitchWheel };

// A channel event other than a note.
struct MidiEvent {
  double time = 0;  // seconds from the start of the song
  MidiEventKind kind = MidiEventKind::Controller;
  uint8_t channel = 0;  // 0..15
  uint8_t number = 0;   // controller number, or program 0..127
  uint8_t value = 0;    // controller value 0..127
  int16_t wheel = 0;    // pitch wheel -8192..8191, 0 = centre
};

struct MidiSong {
  int format = 0;       // 0 or 1
  int trackCount = 0;   // tracks read
  std::vector<MidiNote> notes;    // sorted by start time, file order for equal times
  std::vector<MidiEvent> events;  // sorted by time, file order for equal times
  double length = 0;    // seconds: the end of the last note or event or track
  uint16_t channelsUsed = 0;  // bit c set when channel c has a note or event
  // The first program change of each channel, if any.
  std::array<std::optional<uint8_t>, 16> firstProgram{};
  // The instrument name (meta event 4) of the first track that plays on each
  // channel and carries one.
  std::array<std::string, 16> instrumentName{};
  // What was wrong with a file that was read all the same (data bytes above
  // 127, read as their low 7 bits), for one warning; empty for a sound file.
  std::string damage;
};

// Parses a whole file held in memory. Returns the song, or nothing with the
// reason in `error` (for example "not a MIDI file (no MThd header)").
std::optional<MidiSong> ReadMidi(std::span<const uint8_t> bytes, std::string& error);

// Reads the file at `path` and parses it; read failures are reported in
// `error` like parse failures. Files larger than 64 MiB are refused.
std::optional<MidiSong> ReadMidiFile(const std::string& path, std::string& error);

}  // namespace kv
