// Renders a MIDI song through Synth instances into a stream of mixed float
// frames: one Synth per part (a channel, or one drum kind of the percussion
// channel), events delivered in batches ahead of their time, the parts
// rendered in parallel threads and summed in a fixed order.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/host_objects.h"
#include "host/midi_file.h"
#include "host/synth_module.h"

namespace kv {

// Longest song kvdxi renders; host times are 32-bit milliseconds.
inline constexpr double kMaxSongSeconds = 4 * 3600;
// After the last event: how long the output may ring until silence at most,
// how long a silence ends it, and how long a tail still sounding at the limit
// takes to fade out.
inline constexpr double kMaxRingSeconds = 10;
inline constexpr double kSilenceSeconds = 0.25;
inline constexpr double kFadeSeconds = 0.5;
inline constexpr int kMaxBlockFrames = 65536;  // the most a render call accepts
// The engine queues sequenced note-ons this much before their time.
inline constexpr int kNoteLeadMs = 4;
// Usable entries of a Synth's sequenced queue.
inline constexpr size_t kQueueEntries = 8191;

// One host event of a channel, in time order; times in milliseconds.
struct ScheduledEvent {
  int32_t timeMs = 0;
  int32_t endMs = -1;  // a note's end, -1 for other events
  HostEventRecord record{};
};

// Which notes of a channel a part plays, and at which keys: -1 skips a key.
using KeyMap = std::array<int16_t, 128>;

// The host events of `channel` (0..15): notes with durations, controllers and
// pitch wheel, in time order, and a release of the sustain pedal at the song's
// end when it is still down there (as a sequencer releases it at stop).
// Program changes are not sent (they are host-side program selections, see
// ProgramChanges), nor are bank selects and the data entry of registered and
// non-registered parameters, whose numbers the Synth would take for sound
// parameters. With `keys`, only the notes it maps are kept, at the mapped key.
std::vector<ScheduledEvent> ChannelSchedule(const MidiSong& song, int channel,
                                            const KeyMap* keys = nullptr);

// A program change of a channel: the General MIDI program and when it comes.
struct ProgramChange {
  int32_t timeMs = 0;
  uint8_t gmProgram = 0;
};
// The program changes of `channel` after its first one (which chose its
// program before the song starts), in time order.
std::vector<ProgramChange> LaterProgramChanges(const MidiSong& song, int channel);

// The sample position at which a Synth places a host time in milliseconds.
inline int64_t SamplePosition(int64_t ms, int sampleRate) { return ms * sampleRate / 1000; }

// What one Synth plays.
struct SongPart {
  int channel = 0;                   // 0..15
  std::optional<int> program;        // factory program to select
  std::optional<PatchBytes> patch;   // whole Patch to copy in (wins over program)
  std::optional<KeyMap> keys;        // only these notes (drum kinds); nothing: all
  // Factory program for each General MIDI program, when program changes in the
  // song select the part's program; empty: they are ignored.
  std::vector<int> programForGm;
};

struct SongRenderOptions {
  int sampleRate = 44100;
  int blockFrames = 512;
  std::optional<double> tailSeconds;  // nothing: until silence, at most ringSeconds
  double ringSeconds = kMaxRingSeconds;
  int jobs = 1;                       // threads rendering the parts
  std::string songName;               // the song's file, named in error messages
  // Called with the fraction done after every stretch of frames.
  std::function<void(double)> progress;
};

struct SongRenderReport {
  int64_t frames = 0;
  float peak = 0;            // largest absolute sample of the mix
  double sumSquares = 0;     // of every sample of the mix
  int droppedEvents = 0;     // events that found no room in a Synth's queue in time
  int instances = 0;
  bool fadedOut = false;     // still sounding at the ring limit: faded out
};

// Receives the mix in order: `frames` interleaved stereo frames.
using MixSink = std::function<bool(const float* frames, int64_t count, std::string& error)>;

// Renders `song` with one Synth per part and hands the mix to `sink`. The
// output is the same for every number of jobs. The parts render on the
// calling thread and on jobs - 1 threads of its own (each Synth on one
// thread at a time); `sink` and `options.progress` are called on the calling
// thread only. Returns false with the reason as "FILE: problem" (the song's,
// or the sink's error as it gave it).
bool RenderSong(const MidiSong& song, SynthModule& module, const std::vector<SongPart>& parts,
                const SongRenderOptions& options, const MixSink& sink, SongRenderReport& report,
                std::string& error);

}  // namespace kv
