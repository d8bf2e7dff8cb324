// kv_lv2_jack_player: a JACK client that plays a short phrase into an LV2 host
// (jalv running the instrument) and captures what comes back. Connects its
// MIDI output to CLIENT:control and CLIENT:out_left/out_right to its inputs,
// plays four notes, records the phrase and a tail, and checks that the
// capture sounds and that its sound lasts as long as the phrase.
//
// Usage: kv_lv2_jack_player CLIENT [RING_SECONDS]   (the server is JACK_DEFAULT_SERVER's)
// RING_SECONDS: how long the sound may last past the phrase (default 0.1, for
// a sound with a short release).
// Exit status 0 when the capture passes, 1 when it does not, 2 on JACK errors.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

struct NoteEvent {
  double seconds;
  uint8_t status, key, velocity;
};

// An arpeggio of four notes, each 0.24 s long: the phrase lasts 0.99 s.
const NoteEvent kPhrase[] = {
    {0.00, 0x90, 60, 100}, {0.24, 0x80, 60, 0}, {0.25, 0x90, 64, 100}, {0.49, 0x80, 64, 0},
    {0.50, 0x90, 67, 100}, {0.74, 0x80, 67, 0}, {0.75, 0x90, 72, 100}, {0.99, 0x80, 72, 0},
};
constexpr double kPhraseSeconds = 0.99;
constexpr double kCaptureSeconds = 2.0;
constexpr float kSilence = 1e-4f;

struct Player {
  jack_client_t* client = nullptr;
  jack_port_t* midi = nullptr;
  jack_port_t* in[2] = {};
  std::vector<float> capture[2];
  std::vector<jack_nframes_t> eventFrames;
  std::atomic<bool> start{false};
  std::atomic<bool> done{false};
  bool started = false;
  jack_nframes_t startFrame = 0;
  size_t next = 0;
};

int Process(jack_nframes_t frames, void* arg) {
  auto* p = static_cast<Player*>(arg);
  void* midi = jack_port_get_buffer(p->midi, frames);
  jack_midi_clear_buffer(midi);
  if (!p->start.load() || p->done.load()) return 0;
  const jack_nframes_t now = jack_last_frame_time(p->client);
  if (!p->started) {
    p->started = true;
    p->startFrame = now;
  }
  const jack_nframes_t at = now - p->startFrame;
  for (; p->next < p->eventFrames.size() && p->eventFrames[p->next] < at + frames; ++p->next) {
    const NoteEvent& e = kPhrase[p->next];
    const jack_nframes_t offset = p->eventFrames[p->next] > at ? p->eventFrames[p->next] - at : 0;
    const jack_midi_data_t bytes[3] = {e.status, e.key, e.velocity};
    jack_midi_event_write(midi, offset, bytes, 3);
  }
  for (int c = 0; c < 2; ++c) {
    const auto* samples = static_cast<const float*>(jack_port_get_buffer(p->in[c], frames));
    for (jack_nframes_t i = 0; i < frames; ++i) {
      const size_t k = static_cast<size_t>(at) + i;
      if (k < p->capture[c].size()) p->capture[c][k] = samples[i];
    }
  }
  if (static_cast<size_t>(at) + frames >= p->capture[0].size()) p->done.store(true);
  return 0;
}

bool Connect(jack_client_t* client, const std::string& from, const std::string& to) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int r = jack_connect(client, from.c_str(), to.c_str());
    if (r == 0 || r == EEXIST) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::fprintf(stderr, "kv_lv2_jack_player: cannot connect %s to %s\n", from.c_str(), to.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: kv_lv2_jack_player CLIENT [RING_SECONDS]\n");
    return 2;
  }
  const std::string target = argv[1];
  const double ring = argc == 3 ? std::atof(argv[2]) : 0.1;
  Player p;
  jack_status_t status{};
  p.client = jack_client_open("kv_lv2_player", JackNoStartServer, &status);
  if (p.client == nullptr) {
    std::fprintf(stderr, "kv_lv2_jack_player: no JACK server (status 0x%x)\n", static_cast<unsigned>(status));
    return 2;
  }
  const double rate = jack_get_sample_rate(p.client);
  for (const NoteEvent& e : kPhrase) p.eventFrames.push_back(static_cast<jack_nframes_t>(std::lround(e.seconds * rate)));
  for (auto& c : p.capture) c.assign(static_cast<size_t>(kCaptureSeconds * rate), 0.0f);
  p.midi = jack_port_register(p.client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  p.in[0] = jack_port_register(p.client, "in_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  p.in[1] = jack_port_register(p.client, "in_right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  if (p.midi == nullptr || p.in[0] == nullptr || p.in[1] == nullptr ||
      jack_set_process_callback(p.client, Process, &p) != 0 || jack_activate(p.client) != 0) {
    std::fprintf(stderr, "kv_lv2_jack_player: cannot set up the JACK client\n");
    jack_client_close(p.client);
    return 2;
  }
  const std::string me = jack_get_client_name(p.client);
  if (!Connect(p.client, me + ":midi_out", target + ":control") ||
      !Connect(p.client, target + ":out_left", me + ":in_left") ||
      !Connect(p.client, target + ":out_right", me + ":in_right")) {
    jack_client_close(p.client);
    return 2;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the connections settle
  p.start.store(true);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!p.done.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  jack_deactivate(p.client);
  jack_client_close(p.client);
  if (!p.done.load()) {
    std::fprintf(stderr, "kv_lv2_jack_player: the server did not run the capture to its end\n");
    return 2;
  }

  long first = -1, last = -1;
  float peak = 0;
  for (size_t i = 0; i < p.capture[0].size(); ++i) {
    const float v = std::max(std::fabs(p.capture[0][i]), std::fabs(p.capture[1][i]));
    peak = std::max(peak, v);
    if (v > kSilence) {
      if (first < 0) first = static_cast<long>(i);
      last = static_cast<long>(i);
    }
  }
  if (first < 0) {
    std::printf("captured %.2f s: silent\n", kCaptureSeconds);
    return 1;
  }
  const double from = first / rate, to = last / rate, length = to - from;
  std::printf("captured %.2f s: sound from %.3f s to %.3f s (%.3f s, phrase %.3f s), peak %.3f\n",
              kCaptureSeconds, from, to, length, kPhraseSeconds, peak);
  // The sound starts after the plug-in's latency and lasts the phrase plus the
  // release of the last note.
  const bool ok = length >= kPhraseSeconds - 0.02 && length <= kPhraseSeconds + ring && from < 0.1;
  if (!ok) std::printf("the sound does not last as long as the phrase\n");
  return ok ? 0 : 1;
}
