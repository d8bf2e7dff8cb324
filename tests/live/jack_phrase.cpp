// kv_jack_phrase: a JACK client that plays a short phrase into a live
// synthesizer's MIDI input, records its two outputs and checks what came back.
// One program for the two lanes that play to a running instrument:
//
//   kv_jack_phrase record MIDI_IN LEFT RIGHT SECONDS OUTPUT.wav
//     (scripts/test-linux-ui: kvdxi play, jalv.gtk3). MIDI_IN, LEFT and RIGHT
//     are the synthesizer's JACK ports (kvdxi:midi_in, kvdxi:out_left,
//     kvdxi:out_right). An arpeggio with a bass note on a second channel;
//     exactly SECONDS of audio are recorded and written to OUTPUT.wav. Passes
//     when it is silent before the first note, sounds after it, and the first
//     note comes without undue delay.
//
//   kv_jack_phrase span CLIENT [RING_SECONDS]
//     (scripts/test-lv2: jalv). Plays four notes into CLIENT:control, records
//     CLIENT:out_left/out_right for 2 s, and passes when the sound lasts as
//     long as the phrase. RING_SECONDS: how long the sound may last past the
//     phrase (default 0.1, for a sound with a short release).
//
// The server is JACK_DEFAULT_SERVER's. Exit status 0 when the recording
// passes its checks, 1 when it does not, 2 on JACK errors or a wrong call.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Note {
  double start, length;  // seconds
  int channel, key;
  int offVelocity;
};

// record: an arpeggio on channel 1 and a bass note on channel 2 (its own Synth).
constexpr Note kRecordPhrase[] = {
    {0.50, 0.30, 0, 60, 64}, {0.80, 0.30, 0, 64, 64}, {1.10, 0.30, 0, 67, 64},
    {1.40, 0.60, 0, 72, 64}, {0.50, 1.50, 1, 36, 64},
};
constexpr double kRecordFirstNote = 0.50;

// span: an arpeggio of four notes, each 0.24 s long: the phrase lasts 0.99 s.
constexpr Note kSpanPhrase[] = {
    {0.00, 0.24, 0, 60, 0}, {0.25, 0.24, 0, 64, 0}, {0.50, 0.24, 0, 67, 0}, {0.75, 0.24, 0, 72, 0},
};
constexpr double kSpanPhraseSeconds = 0.99;
constexpr double kSpanCaptureSeconds = 2.0;
constexpr float kSpanSilence = 1e-4f;

struct Event {
  int64_t frame;
  jack_midi_data_t bytes[3];
};

struct Client {
  jack_client_t* jack = nullptr;
  jack_port_t *midiOut = nullptr, *left = nullptr, *right = nullptr;
  std::vector<Event> events;  // in time order
  size_t next = 0;
  std::atomic<bool> start{false};
  std::atomic<bool> done{false};
  int64_t clock = 0;            // frames since the phrase started
  std::vector<float> recorded;  // interleaved
  size_t wanted = 0;            // frames
  size_t have = 0;
  int rate = 0;
};

int Process(jack_nframes_t frames, void* argument) {
  auto* c = static_cast<Client*>(argument);
  void* midi = jack_port_get_buffer(c->midiOut, frames);
  jack_midi_clear_buffer(midi);
  if (!c->start.load() || c->done.load()) return 0;
  const int64_t from = c->clock, to = c->clock + frames;
  for (; c->next < c->events.size() && c->events[c->next].frame < to; ++c->next) {
    const Event& e = c->events[c->next];
    const int64_t offset = std::max<int64_t>(e.frame - from, 0);
    jack_midi_event_write(midi, static_cast<jack_nframes_t>(offset), e.bytes, 3);
  }
  const auto* left = static_cast<const float*>(jack_port_get_buffer(c->left, frames));
  const auto* right = static_cast<const float*>(jack_port_get_buffer(c->right, frames));
  for (jack_nframes_t i = 0; i < frames && c->have < c->wanted; ++i, ++c->have) {
    c->recorded[2 * c->have] = left[i];
    c->recorded[2 * c->have + 1] = right[i];
  }
  if (c->have == c->wanted) c->done.store(true);
  c->clock = to;
  return 0;
}

int Fail(int code, const std::string& why) {
  std::fprintf(stderr, "kv_jack_phrase: %s\n", why.c_str());
  return code;
}

bool Connect(jack_client_t* client, const std::string& from, const std::string& to) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int r = jack_connect(client, from.c_str(), to.c_str());
    if (r == 0 || r == EEXIST) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::fprintf(stderr, "kv_jack_phrase: cannot connect %s to %s\n", from.c_str(), to.c_str());
  return false;
}

template <size_t N>
void Schedule(Client& c, const Note (&phrase)[N]) {
  for (const Note& note : phrase) {
    const auto on = static_cast<int64_t>(std::lround(note.start * c.rate));
    const auto off = static_cast<int64_t>(std::lround((note.start + note.length) * c.rate));
    const auto channel = static_cast<jack_midi_data_t>(note.channel);
    const auto key = static_cast<jack_midi_data_t>(note.key);
    c.events.push_back({on, {static_cast<jack_midi_data_t>(0x90 | channel), key, 100}});
    c.events.push_back({off, {static_cast<jack_midi_data_t>(0x80 | channel), key,
                              static_cast<jack_midi_data_t>(note.offVelocity)}});
  }
  std::stable_sort(c.events.begin(), c.events.end(),
                   [](const Event& a, const Event& b) { return a.frame < b.frame; });
}

// Opens the client, connects it to the synthesizer's ports, plays the
// scheduled phrase while recording `seconds` and closes the client. 0 when the
// recording is complete, 2 (with the reason on stderr) on a JACK error.
int PlayAndRecord(Client& c, const char* name, const std::string& midiIn, const std::string& leftOut,
                  const std::string& rightOut, double seconds, std::chrono::duration<double> limit,
                  void (*schedule)(Client&)) {
  jack_status_t status{};
  c.jack = jack_client_open(name, JackNoStartServer, &status);
  if (c.jack == nullptr) return Fail(2, "no JACK server (status 0x" + std::to_string(status) + ")");
  c.rate = static_cast<int>(jack_get_sample_rate(c.jack));
  c.wanted = static_cast<size_t>(seconds * c.rate);
  c.recorded.assign(c.wanted * 2, 0.0f);
  schedule(c);
  c.midiOut = jack_port_register(c.jack, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  c.left = jack_port_register(c.jack, "in_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  c.right = jack_port_register(c.jack, "in_right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  if (c.midiOut == nullptr || c.left == nullptr || c.right == nullptr ||
      jack_set_process_callback(c.jack, Process, &c) != 0 || jack_activate(c.jack) != 0) {
    jack_client_close(c.jack);
    return Fail(2, "cannot set up the JACK client");
  }
  const std::string self = jack_get_client_name(c.jack);
  if (!Connect(c.jack, self + ":midi_out", midiIn) || !Connect(c.jack, leftOut, self + ":in_left") ||
      !Connect(c.jack, rightOut, self + ":in_right")) {
    jack_client_close(c.jack);
    return 2;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the connections settle
  c.start.store(true);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!c.done.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  jack_deactivate(c.jack);
  jack_client_close(c.jack);
  if (!c.done.load()) return Fail(2, "the recording did not finish in time");
  return 0;
}

float FrameLevel(const Client& c, size_t i) {
  return std::max(std::fabs(c.recorded[2 * i]), std::fabs(c.recorded[2 * i + 1]));
}

int Record(const std::string& midiIn, const std::string& leftOut, const std::string& rightOut, double seconds,
           const std::string& output) {
  Client c;
  if (const int failed = PlayAndRecord(c, "kvphrase", midiIn, leftOut, rightOut, seconds,
                                       std::chrono::duration<double>(seconds * 3 + 5),
                                       [](Client& cl) { Schedule(cl, kRecordPhrase); }))
    return failed;

  // Levels before the first note (minus one period of live latency and a
  // little slack) and after it.
  const size_t quietEnd = static_cast<size_t>((kRecordFirstNote - 0.1) * c.rate);
  double before = 0, after = 0, sum = 0;
  for (size_t i = 0; i < c.wanted; ++i) {
    const double v = FrameLevel(c, i);
    (i < quietEnd ? before : after) = std::max(i < quietEnd ? before : after, v);
    if (i >= quietEnd) sum += v * v;
  }
  const double rms = std::sqrt(sum / static_cast<double>(c.wanted - quietEnd));
  // The first note's delay: the synthesizer's latency for live input.
  size_t onset = 0;
  while (onset < c.wanted && FrameLevel(c, onset) < 1e-3f) ++onset;
  const double delayMs = (static_cast<double>(onset) / c.rate - kRecordFirstNote) * 1000.0;

  SF_INFO info{};
  info.samplerate = c.rate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(output.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return Fail(1, "cannot write " + output);
  sf_writef_float(file, c.recorded.data(), static_cast<sf_count_t>(c.wanted));
  sf_close(file);

  std::printf("recorded %zu frames at %d Hz (%.3f s); peak before the phrase %.6f, peak %.4f, rms %.4f, "
              "first note %.1f ms late\n",
              c.wanted, c.rate, static_cast<double>(c.wanted) / c.rate, before, after, rms, delayMs);
  if (before > 1e-4) return Fail(1, "sound before the first note");
  if (after < 0.01 || rms < 0.001) return Fail(1, "the phrase is silent");
  // A period or two of the server and a few milliseconds of attack; a delay
  // beyond that means notes wait for something they should not.
  if (delayMs < 0 || delayMs > 40) return Fail(1, "the first note sounds " + std::to_string(delayMs) + " ms late");
  return 0;
}

int Span(const std::string& target, double ring) {
  Client c;
  if (const int failed = PlayAndRecord(c, "kv_lv2_player", target + ":control", target + ":out_left",
                                       target + ":out_right", kSpanCaptureSeconds, std::chrono::seconds(30),
                                       [](Client& cl) { Schedule(cl, kSpanPhrase); }))
    return failed;

  long first = -1, last = -1;
  float peak = 0;
  for (size_t i = 0; i < c.wanted; ++i) {
    const float v = FrameLevel(c, i);
    peak = std::max(peak, v);
    if (v > kSpanSilence) {
      if (first < 0) first = static_cast<long>(i);
      last = static_cast<long>(i);
    }
  }
  if (first < 0) {
    std::printf("captured %.2f s: silent\n", kSpanCaptureSeconds);
    return 1;
  }
  const double rate = c.rate;
  const double from = first / rate, to = last / rate, length = to - from;
  std::printf("captured %.2f s: sound from %.3f s to %.3f s (%.3f s, phrase %.3f s), peak %.3f\n",
              kSpanCaptureSeconds, from, to, length, kSpanPhraseSeconds, peak);
  // The sound starts after the plug-in's latency and lasts the phrase plus the
  // release of the last note.
  const bool ok = length >= kSpanPhraseSeconds - 0.02 && length <= kSpanPhraseSeconds + ring && from < 0.1;
  if (!ok) std::printf("the sound does not last as long as the phrase\n");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "record" && argc == 7) return Record(argv[2], argv[3], argv[4], std::atof(argv[5]), argv[6]);
  if (mode == "span" && (argc == 3 || argc == 4)) return Span(argv[2], argc == 4 ? std::atof(argv[3]) : 0.1);
  return Fail(2,
              "usage: kv_jack_phrase record MIDI_IN LEFT RIGHT SECONDS OUTPUT.wav\n"
              "       kv_jack_phrase span CLIENT [RING_SECONDS]");
}
