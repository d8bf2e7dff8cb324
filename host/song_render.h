// Renders a MIDI song through Synth instances into a WAV file: one Synth per
// channel in use, events delivered in batches ahead of their time, the
// instances' output summed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/host_objects.h"
#include "host/midi_file.h"
#include "host/synth_module.h"
#include "host/wav_writer.h"

namespace kv {

// Longest song kvdxi renders; host times are 32-bit milliseconds.
inline constexpr double kMaxSongSeconds = 4 * 3600;
// After the last event: how long the output may ring until silence at most,
// and how long a silence ends it.
inline constexpr double kMaxRingSeconds = 10;
inline constexpr double kSilenceSeconds = 0.25;
inline constexpr int kMaxBlockFrames = 16384;  // one event slot per frame of a block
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

// The host events of `channel` (0..15): notes with durations, controllers and
// pitch wheel, in time order. Program changes are not sent (programs are chosen
// through the program list), nor are bank selects and the data entry of
// registered and non-registered parameters, whose numbers the Synth would take
// for sound parameters.
std::vector<ScheduledEvent> ChannelSchedule(const MidiSong& song, int channel);

// The sample position at which a Synth places a host time in milliseconds.
inline int64_t SamplePosition(int64_t ms, int sampleRate) { return ms * sampleRate / 1000; }

struct ChannelSound {
  int channel = 0;                   // 0..15
  std::optional<int> program;        // factory program to select
  std::optional<PatchBytes> patch;   // whole Patch to copy in (wins over program)
};

struct SongRenderOptions {
  int sampleRate = 44100;
  int blockFrames = 512;
  WavFormat format = WavFormat::Float32;
  std::optional<double> tailSeconds;  // nothing: until silence, at most kMaxRingSeconds
  bool progress = false;              // draw a progress bar on standard error
  std::string songName;               // the song's file, named in error messages
};

struct SongRenderReport {
  int64_t frames = 0;
  double cpuSeconds = 0;
  float peak = 0;            // largest absolute sample
  int droppedEvents = 0;     // events that found no room in a Synth's queue in time
  int instances = 0;
};

// Renders `song` with one Synth per entry of `sounds` into `outputPath`. The
// file appears only when everything succeeded. Returns false with the reason
// as "FILE: problem", naming the output file or the song.
bool RenderSong(const MidiSong& song, SynthModule& module, const std::vector<ChannelSound>& sounds,
                const SongRenderOptions& options, const std::string& outputPath,
                SongRenderReport& report, std::string& error);

}  // namespace kv
