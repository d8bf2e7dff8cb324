#include "host/song_render.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <functional>
#include <queue>

#include "host/progress.h"

namespace kv {
namespace {

int32_t Milliseconds(double seconds) {
  const double ms = std::round(std::clamp(seconds, 0.0, kMaxSongSeconds) * 1000.0);
  return static_cast<int32_t>(ms);
}

// Controller numbers with a meaning of their own in MIDI files.
constexpr uint8_t kBankSelect = 0, kBankSelectFine = 32;
constexpr uint8_t kDataEntry = 6, kDataEntryFine = 38, kDataIncrement = 96, kDataDecrement = 97;
constexpr uint8_t kParameterFirst = 98, kParameterLast = 101;  // NRPN and RPN numbers

// One Synth with the state of its event delivery.
struct Player {
  SynthInstance synth;
  int channel;
  std::vector<ScheduledEvent> schedule;
  size_t next = 0;  // first event not yet delivered
  // Positions of the entries delivered and not yet rendered (the queue's
  // contents), earliest first.
  std::priority_queue<int64_t, std::vector<int64_t>, std::greater<>> pending;
};

}  // namespace

std::vector<ScheduledEvent> ChannelSchedule(const MidiSong& song, int channel) {
  std::vector<ScheduledEvent> schedule;
  // Notes and events are each in time order; merge them with the events first
  // at equal times, so a controller that sets up a note comes before it.
  size_t n = 0, e = 0;
  bool parameterSelected = false;  // an (N)RPN number was sent: data entry follows
  int32_t bankSelectMs = -1;       // time of the last bank select
  while (n < song.notes.size() || e < song.events.size()) {
    const bool takeNote =
        e >= song.events.size() || (n < song.notes.size() && song.notes[n].start < song.events[e].time);
    if (takeNote) {
      const MidiNote& note = song.notes[n++];
      if (note.channel != channel) continue;
      const int32_t start = Milliseconds(note.start);
      const int32_t end = std::max(start, Milliseconds(note.start + note.duration));
      schedule.push_back({start, end,
                          NoteRecord(start, end - start, note.key, note.velocity, note.releaseVelocity)});
      continue;
    }
    const MidiEvent& event = song.events[e++];
    if (event.channel != channel) continue;
    const int32_t time = Milliseconds(event.time);
    if (event.kind == MidiEventKind::PitchWheel) {
      schedule.push_back({time, -1, PitchWheelRecord(time, event.wheel)});
      continue;
    }
    if (event.kind != MidiEventKind::Controller) continue;
    const uint8_t number = event.number;
    if (number == kBankSelect) {
      bankSelectMs = time;
      continue;
    }
    if (number == kBankSelectFine && bankSelectMs == time) continue;
    if (number >= kParameterFirst && number <= kParameterLast) {
      parameterSelected = true;
      continue;
    }
    if (parameterSelected && (number == kDataEntry || number == kDataEntryFine ||
                              number == kDataIncrement || number == kDataDecrement)) {
      continue;
    }
    schedule.push_back({time, -1, ControllerRecord(time, number, event.value)});
  }
  return schedule;
}

bool RenderSong(const MidiSong& song, SynthModule& module, const std::vector<ChannelSound>& sounds,
                const SongRenderOptions& options, const std::string& outputPath,
                SongRenderReport& report, std::string& error) {
  report = {};
  const std::clock_t cpuStart = std::clock();
  if (song.length > kMaxSongSeconds) {
    error = options.songName + ": the song lasts " + std::to_string(static_cast<long long>(song.length / 60)) +
            " minutes; at most 4 hours can be rendered";
    return false;
  }
  const int rate = options.sampleRate;
  const int block = options.blockFrames;

  WavWriter writer;
  std::string reason;
  if (!writer.Open(outputPath, rate, 2, options.format, reason)) {
    error = outputPath + ": " + reason;
    return false;
  }

  std::vector<Player> players;
  players.reserve(sounds.size());
  for (const ChannelSound& sound : sounds) {
    auto synth = module.Create(reason);
    if (!synth) {
      error = options.songName + ": " + reason;
      return false;
    }
    if (!synth->SetFloatStereoFormat(rate, reason) || !synth->Connect(reason)) {
      error = options.songName + ": " + reason;
      return false;
    }
    if (!synth->Reset()) {
      error = options.songName + ": the Synth did not reset";
      return false;
    }
    if (sound.patch) {
      if (!synth->CopyStateIn(*sound.patch)) {
        error = options.songName + ": the Synth did not take the instrument";
        return false;
      }
    } else if (sound.program && !synth->SelectProgram(*sound.program)) {
      error = options.songName + ": program " + std::to_string(*sound.program) + " does not exist";
      return false;
    }
    // Transport start takes the level and pan of the sound just set.
    if (!synth->TransportStart(reason)) {
      error = options.songName + ": " + reason;
      return false;
    }
    players.push_back({std::move(*synth), sound.channel, ChannelSchedule(song, sound.channel), 0, {}});
  }
  report.instances = static_cast<int>(players.size());

  // Before each block a Synth receives the events up to one block plus
  // kNoteLeadMs past the following block. A note-on, which the Synth queues
  // kNoteLeadMs early, thus always arrives at least one block before it is due.
  const int64_t leadFrames = static_cast<int64_t>(rate) * kNoteLeadMs / 1000;
  const int64_t lookahead = leadFrames + block;
  const int64_t songEnd = SamplePosition(Milliseconds(song.length), rate) + 1;
  const bool fixedTail = options.tailSeconds.has_value();
  const int64_t fixedEnd = songEnd + static_cast<int64_t>(std::llround(options.tailSeconds.value_or(0) * rate));
  const int64_t ringLimit = songEnd + static_cast<int64_t>(kMaxRingSeconds * rate);
  const int64_t silenceFrames = static_cast<int64_t>(kSilenceSeconds * rate);
  constexpr float kSilence = 1.0f / (1 << 20);

  ProgressBar progress(options.progress,
                       "rendering " + std::filesystem::path(options.songName).filename().string());
  std::vector<float> buffer(static_cast<size_t>(block) * 2);
  HostEventList* batch = new HostEventList;  // one reference, ours
  int64_t position = 0;
  int64_t silentRun = 0;
  bool ok = true;
  for (;;) {
    const int64_t end = fixedTail ? fixedEnd : ringLimit;
    if (position >= end) break;
    if (!fixedTail && position >= songEnd && silentRun >= silenceFrames) break;
    const int32_t frames = static_cast<int32_t>(std::min<int64_t>(block, end - position));

    for (Player& player : players) {
      batch->Clear();
      const int64_t window = position + block + lookahead;
      while (player.next < player.schedule.size()) {
        const ScheduledEvent& event = player.schedule[player.next];
        const int64_t at = SamplePosition(event.timeMs, rate);
        if (at >= window) break;
        const bool note = event.endMs >= 0;
        const int64_t due = note ? std::max<int64_t>(0, at - leadFrames) : at;
        if (due < position) {  // held back too long: it would never be rendered
          ++report.droppedEvents;
          ++player.next;
          continue;
        }
        const size_t entries = note ? 2 : 1;
        if (player.pending.size() + entries > kQueueEntries) break;  // queue full: wait
        player.pending.push(due);
        if (note) player.pending.push(SamplePosition(event.endMs, rate));
        batch->Add(event.record);
        ++player.next;
      }
      if (batch->size() > 0) {
        const auto fromMs = static_cast<int32_t>(position * 1000 / rate);
        const auto toMs = static_cast<int32_t>(window * 1000 / rate);
        player.synth.DeliverEvents(fromMs, toMs, player.channel, *batch);
      }
    }

    std::fill(buffer.begin(), buffer.end(), 0.0f);
    for (Player& player : players) {
      // The render call adds to the buffer, which sums the instances.
      if (!player.synth.Render(position, buffer.data(), block)) {
        error = options.songName + ": the Synth refused to render a block of " + std::to_string(block) + " frames";
        ok = false;
        break;
      }
      while (!player.pending.empty() && player.pending.top() < position + block) player.pending.pop();
    }
    if (!ok) break;

    float blockPeak = 0;
    for (size_t i = 0; i < static_cast<size_t>(frames) * 2; ++i) blockPeak = std::max(blockPeak, std::fabs(buffer[i]));
    report.peak = std::max(report.peak, blockPeak);
    silentRun = blockPeak <= kSilence ? silentRun + frames : 0;
    if (!writer.Write(buffer.data(), frames, reason)) {
      error = outputPath + ": " + reason;
      ok = false;
      break;
    }
    position += frames;
    progress.Update(static_cast<double>(position) / static_cast<double>(fixedTail ? fixedEnd : songEnd));
  }
  batch->Release();
  progress.Finish();
  players.clear();  // disconnect and release every Synth before the file is final
  if (!ok) return false;
  if (!writer.Commit(reason)) {
    error = outputPath + ": " + reason;
    return false;
  }
  report.frames = position;
  report.cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  return true;
}

}  // namespace kv
