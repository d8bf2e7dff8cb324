/*
 * Turns the bytes of a standard MIDI file into a MidiSong with times in seconds. ReadMidiFile
 * loads the file under a size limit and hands it to ReadMidi, which checks the header and lets
 * ParseTrack append the events of each track, still in ticks, to one list. A TempoMap built from
 * the tempo events of the whole file then gives each tick its time. Last, the events are sorted
 * and note-ons are paired with note-offs. A failure at any stage returns no song and puts the
 * reason in `error`.
 */
#include "host/midi_file.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kv {
namespace {

constexpr size_t kMaxFileBytes = 64u << 20;
// Applies from tick 0 until the first tempo event of the file.
constexpr uint32_t kDefaultTempo = 500000;  // microseconds per quarter note (120 BPM)

// Reads big-endian numbers and variable-length quantities from a byte range;
// every read checks the bytes that are left and reports failure instead of
// reading past the end.
class ByteReader {
 public:
  // The reader keeps a view and no copy, so the bytes must outlive it.
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t Remaining() const { return bytes_.size() - pos_; }
  size_t Position() const { return pos_; }

  bool U8(uint8_t& out) {
    if (Remaining() < 1) return false;
    out = bytes_[pos_++];
    return true;
  }
  bool Peek(uint8_t& out) const {
    if (Remaining() < 1) return false;
    out = bytes_[pos_];
    return true;
  }
  bool U16(uint32_t& out) {
    if (Remaining() < 2) return false;
    out = uint32_t{bytes_[pos_]} << 8 | bytes_[pos_ + 1];
    pos_ += 2;
    return true;
  }
  bool U32(uint32_t& out) {
    if (Remaining() < 4) return false;
    out = uint32_t{bytes_[pos_]} << 24 | uint32_t{bytes_[pos_ + 1]} << 16 |
          uint32_t{bytes_[pos_ + 2]} << 8 | bytes_[pos_ + 3];
    pos_ += 4;
    return true;
  }
  // A variable-length quantity: at most 4 bytes of 7 bits, so at most 0x0FFFFFFF.
  // Sets `malformed` when a fifth byte would be needed.
  bool Vlq(uint32_t& out, bool& malformed) {
    // The bytes 0x83 0x60 give 3 * 128 + 96 = 480. False with `malformed` unset means that the
    // data ran out, and the callers word their errors by that difference.
    out = 0;
    malformed = false;
    for (int i = 0; i < 4; ++i) {
      uint8_t byte;
      if (!U8(byte)) return false;
      out = out << 7 | (byte & 0x7F);
      if ((byte & 0x80) == 0) return true;
    }
    malformed = true;
    return false;
  }
  bool Skip(size_t count) {
    if (Remaining() < count) return false;
    pos_ += count;
    return true;
  }
  std::span<const uint8_t> Take(size_t count) {
    auto part = bytes_.subspan(pos_, count);  // callers check Remaining() first
    pos_ += count;
    return part;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

enum class RawType : uint8_t { NoteOn, NoteOff, Controller, Program, Wheel, Tempo };

// One event as found in a track, with its time still in ticks.
struct RawEvent {
  // Counted from the start of the track, not from the event before, so events of different tracks
  // can be sorted together.
  uint64_t tick;
  RawType type;
  uint8_t channel;
  uint8_t data1;
  uint8_t data2;
  uint32_t tempo;  // microseconds per quarter note, for RawType::Tempo
};

struct TrackInfo {
  // Bit n stands for channel n. Note-offs set it as well, unlike channelsUsed of the song.
  uint16_t channels = 0;  // channels of its channel events
  std::string instrumentName;
  std::string trackName;
  uint64_t endTick = 0;
  uint32_t damagedBytes = 0;  // data bytes above 127 inside channel events
};

// Keeps printable ASCII of a name text, at most 64 characters.
std::string NameText(std::span<const uint8_t> bytes) {
  // Other bytes are left out, not replaced, so the result can be empty. ParseTrack then still
  // accepts a later name event.
  std::string text;
  for (uint8_t byte : bytes) {
    if (text.size() >= 64) break;
    if (byte >= 0x20 && byte < 0x7F) text.push_back(static_cast<char>(byte));
  }
  return text;
}

std::string TrackLabel(int track) { return "track " + std::to_string(track + 1); }

// Parses the events of one track chunk into `events`. Returns false with the
// reason in `error`.
bool ParseTrack(std::span<const uint8_t> data, int track, std::vector<RawEvent>& events,
                TrackInfo& info, std::string& error) {
  ByteReader in(data);
  uint64_t tick = 0;
  // Zero means that no channel event has come yet. It starts afresh in each track.
  uint8_t running = 0;  // running status: the last channel status byte
  const std::string label = TrackLabel(track);
  const auto cut = [&] {
    error = "truncated MIDI file (" + label + " ends inside an event)";
    return false;
  };
  // A track that simply runs out of bytes between two events is accepted, even without an
  // end-of-track event.
  while (in.Remaining() > 0) {
    uint32_t delta;
    bool malformed;
    if (!in.Vlq(delta, malformed)) {
      if (malformed) {
        error = "bad MIDI file (" + label + ": delta time longer than 4 bytes)";
        return false;
      }
      return cut();
    }
    tick += delta;
    uint8_t status;
    // The byte is only looked at, because below 0x80 it is already the first data byte of a
    // message under running status. After 90 3C 40, the bytes 00 3E 40 are a delta of 0 and
    // another note-on, for key 0x3E.
    if (!in.Peek(status)) return cut();
    if (status & 0x80) {
      in.Skip(1);
    } else if (running != 0) {
      status = running;
    } else {
      error = "bad MIDI file (" + label + ": data byte without a status byte)";
      return false;
    }

    if (status < 0xF0) {
      // Meta and system exclusive events do not come through here, so they leave the running
      // status as it is.
      running = status;
      const uint8_t kind = status & 0xF0;
      const uint8_t channel = status & 0x0F;
      const int dataCount = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
      uint8_t data[2] = {0, 0};
      for (int i = 0; i < dataCount; ++i) {
        if (!in.U8(data[i])) return cut();
        // Damaged files (velocities of 0xFF are common) are read the way
        // players read them: the byte's low 7 bits.
        if (data[i] & 0x80) {
          data[i] &= 0x7F;
          ++info.damagedBytes;
        }
      }
      RawEvent event{tick, RawType::Controller, channel, data[0], data[1], 0};
      switch (kind) {
        case 0x80: event.type = RawType::NoteOff; break;
        // A note-on with velocity 0 is MIDI's other way to write a note-off.
        case 0x90: event.type = data[1] == 0 ? RawType::NoteOff : RawType::NoteOn; break;
        case 0xB0: event.type = RawType::Controller; break;
        case 0xC0: event.type = RawType::Program; break;
        case 0xE0: event.type = RawType::Wheel; break;
        default: continue;  // key and channel pressure are read and dropped
      }
      info.channels |= static_cast<uint16_t>(1u << channel);
      events.push_back(event);
      continue;
    }

    if (status == 0xFF) {
      uint8_t type;
      uint32_t length;
      bool malformedLength;
      if (!in.U8(type)) return cut();
      if (!in.Vlq(length, malformedLength)) {
        if (malformedLength) {
          error = "bad MIDI file (" + label + ": meta event length longer than 4 bytes)";
          return false;
        }
        return cut();
      }
      // Take does not check its range, so the length is tested here first.
      if (length > in.Remaining()) return cut();
      const auto body = in.Take(length);
      // Leaves the loop instead of returning, so endTick is still set. `tick` includes the delta
      // before this event, so silence at the end counts towards the song.
      if (type == 0x2F) break;  // end of track: anything after it is ignored
      if (type == 0x51 && length == 3) {
        // The bytes 07 A1 20 give 500000, which is 120 BPM. A tempo of 0 is ignored, as it would
        // stop time for the rest of the song.
        const uint32_t tempo = uint32_t{body[0]} << 16 | uint32_t{body[1]} << 8 | body[2];
        if (tempo > 0) events.push_back({tick, RawType::Tempo, 0, 0, 0, tempo});
      } else if (type == 0x04 && info.instrumentName.empty()) {
        info.instrumentName = NameText(body);
      } else if (type == 0x03 && info.trackName.empty()) {
        info.trackName = NameText(body);
      }
      continue;
    }

    if (status == 0xF0 || status == 0xF7) {  // system exclusive: skipped
      uint32_t length;
      bool malformedLength;
      if (!in.Vlq(length, malformedLength)) {
        if (malformedLength) {
          error = "bad MIDI file (" + label + ": sysex length longer than 4 bytes)";
          return false;
        }
        return cut();
      }
      if (!in.Skip(length)) return cut();
      continue;
    }

    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", status);
    error = "bad MIDI file (" + label + ": unexpected status byte " + hex + ")";
    return false;
  }
  info.endTick = tick;
  return true;
}

// Converts ticks to seconds through the tempo changes of the song.
class TempoMap {
 public:
  // `secondsPerTick` is set for SMPTE time (tempo changes then do not apply);
  // otherwise `ticksPerQuarter` and the tempo events give the time.
  TempoMap(std::vector<RawEvent> tempos, double ticksPerQuarter, double smpteSecondsPerTick) {
    if (smpteSecondsPerTick > 0) {
      segments_.push_back({0, 0.0, smpteSecondsPerTick});
      return;
    }
    // With 480 ticks per quarter note a tick lasts 0.5 / 480 seconds, about 1.04 ms.
    segments_.push_back({0, 0.0, kDefaultTempo * 1e-6 / ticksPerQuarter});
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const RawEvent& a, const RawEvent& b) { return a.tick < b.tick; });
    for (const RawEvent& tempo : tempos) {
      const Segment& last = segments_.back();
      // A segment starts at the time its predecessor has reached. At 480 ticks per quarter, a
      // change to 250000 at tick 960 starts at 1.0 s, and tick 1440 then falls at 1.25 s.
      const double at = last.seconds + static_cast<double>(tempo.tick - last.tick) * last.secondsPerTick;
      const double perTick = tempo.tempo * 1e-6 / ticksPerQuarter;
      if (tempo.tick == last.tick) {
        // A tempo at tick 0 replaces the default this way, so ticks stay strictly rising and the
        // first segment stays at 0, as Seconds requires.
        segments_.back().secondsPerTick = perTick;  // the later change at one tick wins
      } else {
        segments_.push_back({tempo.tick, at, perTick});
      }
    }
  }

  double Seconds(uint64_t tick) const {
    // Finds the first segment that starts after `tick`; the one before it covers the tick.
    auto it = std::upper_bound(segments_.begin(), segments_.end(), tick,
                               [](uint64_t t, const Segment& s) { return t < s.tick; });
    const Segment& segment = *std::prev(it);  // the first segment starts at tick 0
    return segment.seconds + static_cast<double>(tick - segment.tick) * segment.secondsPerTick;
  }

 private:
  struct Segment {
    uint64_t tick;
    double seconds;
    double secondsPerTick;
  };
  std::vector<Segment> segments_;
};

}  // namespace

std::optional<MidiSong> ReadMidi(std::span<const uint8_t> bytes, std::string& error) {
  ByteReader in(bytes);
  uint32_t magic = 0, headerLength = 0, format = 0, trackCount = 0, division = 0;
  if (!in.U32(magic) || magic != 0x4D546864) {  // "MThd"
    error = "not a MIDI file (no MThd header)";
    return std::nullopt;
  }
  if (!in.U32(headerLength)) {
    error = "truncated MIDI file (header cut short)";
    return std::nullopt;
  }
  if (headerLength < 6) {
    error = "bad MIDI file (header shorter than 6 bytes)";
    return std::nullopt;
  }
  if (headerLength > in.Remaining()) {
    error = "truncated MIDI file (header cut short)";
    return std::nullopt;
  }
  // These reads and the skip cannot fail, since at least 6 header bytes and the full header length
  // were checked above. A longer header is accepted and its extra bytes are passed over.
  in.U16(format);
  in.U16(trackCount);
  in.U16(division);
  in.Skip(headerLength - 6);
  if (format == 2) {
    error = "MIDI file format 2 (independent sequences) is not supported";
    return std::nullopt;
  }
  if (format > 2) {
    error = "bad MIDI file (unknown format " + std::to_string(format) + ")";
    return std::nullopt;
  }
  if (trackCount == 0) {
    error = "bad MIDI file (no tracks)";
    return std::nullopt;
  }
  double ticksPerQuarter = 0;
  double smpteSecondsPerTick = 0;
  if (division & 0x8000) {
    // The high byte is the negated frame rate. For a division of 0xE728 it is -25, so 25 frames of
    // 40 ticks each make a tick of 0.001 s. 29 stands for 29.97 frames per second.
    const int frames = -static_cast<int8_t>(division >> 8);
    const int ticksPerFrame = division & 0xFF;
    const double rate = frames == 29 ? 29.97 : frames;
    if ((frames != 24 && frames != 25 && frames != 29 && frames != 30) || ticksPerFrame == 0) {
      error = "bad MIDI file (bad SMPTE time division)";
      return std::nullopt;
    }
    smpteSecondsPerTick = 1.0 / (rate * ticksPerFrame);
  } else {
    if (division == 0) {
      error = "bad MIDI file (time division 0)";
      return std::nullopt;
    }
    ticksPerQuarter = division;
  }

  std::vector<RawEvent> raw;
  std::vector<TrackInfo> tracks;
  // Counts track chunks alone, so chunks of other kinds do not use up the number in the header.
  // Bytes after the last track are not read.
  while (tracks.size() < trackCount) {
    uint32_t id = 0, length = 0;
    if (!in.U32(id) || !in.U32(length)) {
      error = "truncated MIDI file (" + std::to_string(tracks.size()) + " of " +
              std::to_string(trackCount) + " tracks)";
      return std::nullopt;
    }
    if (length > in.Remaining()) {
      error = id == 0x4D54726B ? "truncated MIDI file (" + TrackLabel(static_cast<int>(tracks.size())) +
                                     " is cut short)"
                               : "truncated MIDI file (a chunk is cut short)";
      return std::nullopt;
    }
    const auto chunk = in.Take(length);
    if (id != 0x4D54726B) continue;  // "MTrk"; other chunks are skipped
    TrackInfo info;
    if (!ParseTrack(chunk, static_cast<int>(tracks.size()), raw, info, error)) return std::nullopt;
    tracks.push_back(std::move(info));
  }

  // Time: tempo changes of every track form one map.
  std::vector<RawEvent> tempos;
  for (const RawEvent& event : raw) {
    if (event.type == RawType::Tempo) tempos.push_back(event);
  }
  const TempoMap map(std::move(tempos), ticksPerQuarter, smpteSecondsPerTick);

  MidiSong song;
  song.format = static_cast<int>(format);
  song.trackCount = static_cast<int>(tracks.size());
  uint64_t endTick = 0;
  // The song ends with its longest track. No event lies beyond its own track's end, so `end` is
  // never earlier than a note's start.
  for (const TrackInfo& track : tracks) endTick = std::max(endTick, track.endTick);
  const double end = map.Seconds(endTick);
  song.length = end;
  for (size_t t = 0; t < tracks.size(); ++t) {
    // Only the first damaged track is reported.
    if (tracks[t].damagedBytes == 0 || !song.damage.empty()) continue;
    song.damage = "damaged MIDI file (" + TrackLabel(static_cast<int>(t)) + ": " +
                  std::to_string(tracks[t].damagedBytes) + " data bytes above 127, read as their low 7 bits)";
  }

  // Merge the tracks in time order (stable: file order within a tick), then
  // pair each note-off with the oldest open note of its channel and key.
  std::stable_sort(raw.begin(), raw.end(),
                   [](const RawEvent& a, const RawEvent& b) { return a.tick < b.tick; });
  // One list per channel and key: channel 1, key 60 is slot 188. The lists hold indexes into
  // song.notes, because pointers would break when that vector grows. openHead marks the oldest
  // note still open.
  std::vector<std::vector<size_t>> open(16 * 128);
  std::vector<size_t> openHead(16 * 128, 0);
  for (const RawEvent& event : raw) {
    const double time = map.Seconds(event.tick);
    const size_t slot = size_t{event.channel} * 128 + event.data1;
    switch (event.type) {
      case RawType::Tempo:
        continue;
      case RawType::NoteOn:
        open[slot].push_back(song.notes.size());
        song.notes.push_back({time, 0, event.channel, event.data1, event.data2, 0});
        break;
      case RawType::NoteOff:
        // A note-off with no open note is ignored. When a key starts at 1.0 and 2.0 and is
        // released at 3.0 and 4.0, both notes last 2 seconds.
        if (openHead[slot] < open[slot].size()) {
          MidiNote& note = song.notes[open[slot][openHead[slot]++]];
          note.duration = time - note.start;
          note.releaseVelocity = event.data2;
          // Once no note is open the list is emptied, so it does not keep growing with each repeat
          // of the key.
          if (openHead[slot] == open[slot].size()) {
            open[slot].clear();
            openHead[slot] = 0;
          }
        }
        continue;  // a note-off alone is not a use of the channel
      case RawType::Controller:
        song.events.push_back({time, MidiEventKind::Controller, event.channel, event.data1, event.data2, 0});
        break;
      case RawType::Program:
        song.events.push_back({time, MidiEventKind::ProgramChange, event.channel, event.data1, 0, 0});
        if (!song.firstProgram[event.channel]) song.firstProgram[event.channel] = event.data1;
        break;
      case RawType::Wheel: {
        // Two 7-bit halves form 0 to 16383, and the centre is moved to 0: data2 64 with data1 0
        // gives 0, and the ends are -8192 and 8191.
        const int position = (event.data2 << 7 | event.data1) - 8192;
        song.events.push_back({time, MidiEventKind::PitchWheel, event.channel, 0, 0,
                               static_cast<int16_t>(position)});
        break;
      }
    }
    song.channelsUsed |= static_cast<uint16_t>(1u << event.channel);
  }
  // Notes still open at the end of the song last until then.
  for (size_t slot = 0; slot < open.size(); ++slot) {
    for (size_t i = openHead[slot]; i < open[slot].size(); ++i) {
      MidiNote& note = song.notes[open[slot][i]];
      note.duration = end - note.start;
    }
  }
  for (int channel = 0; channel < 16; ++channel) {
    for (const TrackInfo& track : tracks) {
      if ((track.channels >> channel & 1) == 0) continue;
      // A channel is named by the first track in file order that uses it and has a name. An
      // unnamed track is passed over, and a track with several channels can name each of them.
      const std::string& name = !track.instrumentName.empty() ? track.instrumentName : track.trackName;
      if (!name.empty()) {
        song.instrumentName[channel] = name;
        break;
      }
    }
  }
  return song;
}

std::optional<MidiSong> ReadMidiFile(const std::string& path, std::string& error) {
  std::error_code code;
  const auto status = std::filesystem::status(path, code);
  if (!std::filesystem::exists(status)) {
    error = "no such file";
    return std::nullopt;
  }
  if (std::filesystem::is_directory(status)) {
    error = "is a folder, not a MIDI file";
    return std::nullopt;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot open the file";
    return std::nullopt;
  }
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  if (size < 0) {
    error = "cannot read the file";
    return std::nullopt;
  }
  // Tested before the buffer is allocated, so an oversized file costs no memory.
  if (static_cast<uint64_t>(size) > kMaxFileBytes) {
    error = "file too large for a MIDI file (over 64 MiB)";
    return std::nullopt;
  }
  file.seekg(0, std::ios::beg);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // An empty file skips the read and goes on to ReadMidi, which reports the missing header.
  if (size > 0 && !file.read(reinterpret_cast<char*>(bytes.data()), size)) {
    error = "cannot read the file";
    return std::nullopt;
  }
  return ReadMidi(bytes, error);
}

}  // namespace kv
