#include "host/song_render.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>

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
constexpr uint8_t kVolume = 7, kPan = 10, kSustainPedal = 64;

// Frames the parts render between two mixes: long enough that handing the
// work to the threads costs next to nothing, short enough to keep the buffers
// small. Rounded up to whole blocks, so it never depends on the thread count.
constexpr int64_t kStretchFrames = 16384;

// A program selection of a part at a sample position.
struct Selection {
  int64_t at = 0;
  int program = 0;
};

// One Synth with the state of its event delivery.
struct Player {
  SynthInstance synth;
  int channel = 0;
  std::vector<ScheduledEvent> schedule;
  size_t next = 0;  // first event not yet delivered
  std::vector<Selection> selections;
  size_t nextSelection = 0;
  // Positions of the entries delivered and not yet rendered (the queue's
  // contents), earliest first.
  std::priority_queue<int64_t, std::vector<int64_t>, std::greater<>> pending;
  HostEventList* batch = nullptr;  // one reference, ours
  std::vector<float> out;          // this part's frames of the stretch
  int dropped = 0;
  bool failed = false;

  Player(SynthInstance s) : synth(std::move(s)), batch(new HostEventList) {}
  Player(Player&& o) noexcept
      : synth(std::move(o.synth)), channel(o.channel), schedule(std::move(o.schedule)), next(o.next),
        selections(std::move(o.selections)), nextSelection(o.nextSelection), pending(std::move(o.pending)),
        batch(o.batch), out(std::move(o.out)), dropped(o.dropped), failed(o.failed) {
    o.batch = nullptr;
  }
  Player& operator=(Player&&) = delete;
  ~Player() {
    if (batch != nullptr) batch->Release();
  }
};

// Runs a task for every index 0..count-1 on `threads` threads (the caller's
// among them) and returns when all are done. Which thread runs which index is
// free; each index's work is its own, so the results never depend on it.
class TaskPool {
 public:
  TaskPool(int threads, size_t count, std::function<void(size_t)> task)
      : count_(count), task_(std::move(task)) {
    for (int t = 1; t < threads; ++t) workers_.emplace_back([this] { Work(); });
  }
  ~TaskPool() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
      ++generation_;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  void Run() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      nextIndex_ = 0;
      busy_ = workers_.size();
      ++generation_;
    }
    wake_.notify_all();
    Drain();
    std::unique_lock<std::mutex> hold(lock_);
    done_.wait(hold, [this] { return busy_ == 0; });
  }

 private:
  void Drain() {
    for (size_t i = nextIndex_++; i < count_; i = nextIndex_++) task_(i);
  }
  void Work() {
    uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait(hold, [&] { return generation_ != seen; });
        seen = generation_;
        if (stop_) return;
      }
      Drain();
      std::lock_guard<std::mutex> hold(lock_);
      if (--busy_ == 0) done_.notify_one();
    }
  }

  size_t count_;
  std::function<void(size_t)> task_;
  std::vector<std::thread> workers_;
  std::mutex lock_;
  std::condition_variable wake_, done_;
  std::atomic<size_t> nextIndex_{0};
  size_t busy_ = 0;
  uint64_t generation_ = 0;
  bool stop_ = false;
};

// Hands the player the events due up to `window`, and records what its queue
// then holds. A note-on, which the Synth queues kNoteLeadMs early, must arrive
// before the block it is due in is rendered.
void Deliver(Player& player, int64_t position, int64_t window, int rate, int64_t leadFrames) {
  HostEventList& batch = *player.batch;
  batch.Clear();
  while (player.next < player.schedule.size()) {
    const ScheduledEvent& event = player.schedule[player.next];
    const int64_t at = SamplePosition(event.timeMs, rate);
    if (at >= window) break;
    const bool note = event.endMs >= 0;
    const int64_t due = note ? std::max<int64_t>(0, at - leadFrames) : at;
    if (due < position) {  // held back too long: it would never be rendered
      ++player.dropped;
      ++player.next;
      continue;
    }
    const size_t entries = note ? 2 : 1;
    if (player.pending.size() + entries > kQueueEntries) break;  // queue full: wait
    player.pending.push(due);
    if (note) player.pending.push(SamplePosition(event.endMs, rate));
    batch.Add(event.record);
    ++player.next;
  }
  if (batch.size() > 0) {
    const auto fromMs = static_cast<int32_t>(position * 1000 / rate);
    const auto toMs = static_cast<int32_t>(window * 1000 / rate);
    player.synth.DeliverEvents(fromMs, toMs, player.channel, batch);
  }
}

// Renders `frames` (whole blocks) of one player from `start` into player.out.
void RenderStretch(Player& player, int64_t start, int64_t frames, int block, int rate) {
  std::fill(player.out.begin(), player.out.end(), 0.0f);
  // Before each block a Synth receives the events up to one block plus
  // kNoteLeadMs past the following block.
  const int64_t leadFrames = static_cast<int64_t>(rate) * kNoteLeadMs / 1000;
  for (int64_t done = 0; done < frames; done += block) {
    const int64_t position = start + done;
    Deliver(player, position, position + 2 * int64_t{block} + leadFrames, rate, leadFrames);
    float* out = player.out.data() + 2 * done;
    // A program change splits the block: the frames before it are rendered
    // with the old program.
    int64_t from = position;
    const int64_t end = position + block;
    while (player.nextSelection < player.selections.size() &&
           player.selections[player.nextSelection].at < end) {
      const Selection& s = player.selections[player.nextSelection++];
      const int64_t at = std::max(s.at, from);
      if (at > from && !player.synth.Render(from, out + 2 * (from - position), static_cast<int32_t>(at - from))) {
        player.failed = true;
      }
      from = at;
      player.synth.SelectProgram(s.program);
    }
    if (!player.synth.Render(from, out + 2 * (from - position), static_cast<int32_t>(end - from))) {
      player.failed = true;
    }
    while (!player.pending.empty() && player.pending.top() < end) player.pending.pop();
  }
}

}  // namespace

std::vector<ScheduledEvent> ChannelSchedule(const MidiSong& song, int channel, const KeyMap* keys) {
  std::vector<ScheduledEvent> schedule;
  // Notes and events are each in time order; merge them with the events first
  // at equal times, so a controller that sets up a note comes before it.
  size_t n = 0, e = 0;
  bool parameterSelected = false;  // an (N)RPN number was sent: data entry follows
  int32_t bankSelectMs = -1;       // time of the last bank select
  bool pedalDown = false;
  while (n < song.notes.size() || e < song.events.size()) {
    const bool takeNote =
        e >= song.events.size() || (n < song.notes.size() && song.notes[n].start < song.events[e].time);
    if (takeNote) {
      const MidiNote& note = song.notes[n++];
      if (note.channel != channel) continue;
      const int key = keys ? (*keys)[note.key & 0x7F] : note.key;
      if (key < 0) continue;
      const int32_t start = Milliseconds(note.start);
      const int32_t end = std::max(start, Milliseconds(note.start + note.duration));
      schedule.push_back({start, end,
                          NoteRecord(start, end - start, static_cast<uint8_t>(key), note.velocity, note.releaseVelocity)});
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
    if (number == kSustainPedal) pedalDown = event.value >= 64;
    schedule.push_back({time, -1, ControllerRecord(time, number, event.value)});
  }
  if (pedalDown) {
    const int32_t end = Milliseconds(song.length);
    schedule.push_back({end, -1, ControllerRecord(end, kSustainPedal, 0)});
  }
  return schedule;
}

std::vector<ProgramChange> LaterProgramChanges(const MidiSong& song, int channel) {
  std::vector<ProgramChange> changes;
  bool first = true;
  for (const MidiEvent& event : song.events) {
    if (event.channel != channel || event.kind != MidiEventKind::ProgramChange) continue;
    if (first) {
      first = false;
      continue;
    }
    changes.push_back({Milliseconds(event.time), event.number});
  }
  return changes;
}

bool RenderSong(const MidiSong& song, SynthModule& module, const std::vector<SongPart>& parts,
                const SongRenderOptions& options, const MixSink& sink, SongRenderReport& report,
                std::string& error) {
  report = {};
  if (song.length > kMaxSongSeconds) {
    error = options.songName + ": the song lasts " + std::to_string(static_cast<long long>(song.length / 60)) +
            " minutes; at most 4 hours can be rendered";
    return false;
  }
  const int rate = options.sampleRate;
  const int block = options.blockFrames;
  const int64_t leadFrames = static_cast<int64_t>(rate) * kNoteLeadMs / 1000;
  const int64_t stretch = (kStretchFrames + block - 1) / block * block;

  std::string reason;
  std::vector<Player> players;
  players.reserve(parts.size());
  for (const SongPart& part : parts) {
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
    if (part.patch) {
      if (!synth->CopyStateIn(*part.patch)) {
        error = options.songName + ": the Synth did not take the instrument";
        return false;
      }
    } else if (part.program && !synth->SelectProgram(*part.program)) {
      error = options.songName + ": program " + std::to_string(*part.program) + " does not exist";
      return false;
    }
    // Transport start takes the level and pan of the sound just set.
    if (!synth->TransportStart(reason)) {
      error = options.songName + ": " + reason;
      return false;
    }
    Player player(std::move(*synth));
    player.channel = part.channel;
    player.schedule = ChannelSchedule(song, part.channel, part.keys ? &*part.keys : nullptr);
    if (part.programForGm.size() == 128) {
      // Selected as early as the note-ons are queued, so a note starting with
      // the change already plays the new program.
      std::vector<ScheduledEvent> restored;
      for (const ProgramChange& change : LaterProgramChanges(song, part.channel)) {
        // On a multiple of 4 frames, so splitting the render call there
        // carries no samples into the next call (the voices render in 4s).
        const int64_t at = std::max<int64_t>(0, SamplePosition(change.timeMs, rate) - leadFrames) & ~int64_t{3};
        player.selections.push_back({at, part.programForGm[change.gmProgram & 0x7F]});
        // The new program brings its own level and pan; the channel keeps the
        // volume and pan the song gave it.
        for (const uint8_t controller : {kVolume, kPan}) {
          const ScheduledEvent* last = nullptr;
          for (const ScheduledEvent& event : player.schedule) {
            if (event.timeMs > change.timeMs) break;
            if (event.endMs < 0 && event.record[host_event::kType] == host_event::kController &&
                event.record[host_event::kData1] == controller) {
              last = &event;
            }
          }
          if (last != nullptr) {
            restored.push_back({change.timeMs, -1,
                                ControllerRecord(change.timeMs, controller, last->record[host_event::kData2])});
          }
        }
      }
      if (!restored.empty()) {
        // After the events of their time, so they follow the song's own.
        player.schedule.insert(player.schedule.end(), restored.begin(), restored.end());
        std::stable_sort(player.schedule.begin(), player.schedule.end(),
                         [](const ScheduledEvent& a, const ScheduledEvent& b) { return a.timeMs < b.timeMs; });
      }
    }
    player.out.assign(static_cast<size_t>(stretch) * 2, 0.0f);
    players.push_back(std::move(player));
  }
  report.instances = static_cast<int>(players.size());

  const int64_t songEnd = SamplePosition(Milliseconds(song.length), rate) + 1;
  const bool fixedTail = options.tailSeconds.has_value();
  const int64_t fixedEnd = songEnd + static_cast<int64_t>(std::llround(options.tailSeconds.value_or(0) * rate));
  const int64_t ringLimit = songEnd + static_cast<int64_t>(options.ringSeconds * rate);
  const int64_t fadeFrames = static_cast<int64_t>(kFadeSeconds * rate);
  const int64_t end = fixedTail ? fixedEnd : ringLimit + fadeFrames;
  const int64_t silenceFrames = static_cast<int64_t>(kSilenceSeconds * rate);
  // Silence: below -102 dBFS, under what 16-bit samples resolve. A resting
  // Synth can leave a constant residue near -138 dBFS; nine of them summed
  // came to -119 dBFS, above a threshold of -120 dBFS, and a song whose
  // sound had ended ran to the ring limit.
  constexpr float kSilence = 1.0f / (1 << 17);

  std::vector<float> mix(static_cast<size_t>(stretch) * 2);
  int64_t position = 0;  // first frame not yet handed to the sink
  int64_t silentRun = 0;
  int64_t stretchStart = 0;
  TaskPool pool(std::clamp(options.jobs, 1, static_cast<int>(std::max<size_t>(players.size(), 1))),
                players.size(),
                [&](size_t i) { RenderStretch(players[i], stretchStart, stretch, block, rate); });
  bool finished = false;
  while (!finished) {
    pool.Run();
    for (const Player& player : players) {
      if (player.failed) {
        error = options.songName + ": the Synth refused to render a block of " + std::to_string(block) + " frames";
        return false;
      }
    }
    // The parts are summed in their fixed order, whatever thread rendered them.
    std::fill(mix.begin(), mix.end(), 0.0f);
    for (const Player& player : players) {
      for (size_t i = 0; i < mix.size(); ++i) mix[i] += player.out[i];
    }
    // The end is decided block by block, as the frames come.
    for (int64_t offset = 0; offset < stretch; offset += block) {
      if (position >= end || (!fixedTail && position >= songEnd && silentRun >= silenceFrames)) {
        finished = true;
        break;
      }
      const int64_t frames = std::min<int64_t>(block, end - position);
      float* frame = mix.data() + 2 * offset;
      if (!fixedTail && position + frames > ringLimit) {
        // Still sounding at the limit: fade out instead of cutting.
        report.fadedOut = true;
        for (int64_t f = 0; f < frames; ++f) {
          const int64_t into = position + f - ringLimit;
          if (into < 0) continue;
          const float gain = static_cast<float>(fadeFrames - into) / static_cast<float>(fadeFrames);
          frame[2 * f] *= gain;
          frame[2 * f + 1] *= gain;
        }
      }
      float blockPeak = 0;
      double squares = 0;
      for (int64_t i = 0; i < frames * 2; ++i) {
        const float x = frame[i];
        blockPeak = std::max(blockPeak, std::fabs(x));
        squares += static_cast<double>(x) * x;
      }
      report.peak = std::max(report.peak, blockPeak);
      report.sumSquares += squares;
      silentRun = blockPeak <= kSilence ? silentRun + frames : 0;
      if (!sink(frame, frames, reason)) {
        error = reason;
        return false;
      }
      position += frames;
    }
    stretchStart += stretch;
    if (options.progress) {
      options.progress(static_cast<double>(position) / static_cast<double>(fixedTail ? fixedEnd : songEnd));
    }
  }
  for (const Player& player : players) report.droppedEvents += player.dropped;
  report.frames = position;
  return true;
}

}  // namespace kv
