// The JACK side of the kvdxi play test: a MIDI client that plays a short
// phrase into a live synthesizer's MIDI input and a capture client that
// records its two outputs, then checks what came back.
//
//   kv_jack_phrase MIDI_IN LEFT RIGHT SECONDS OUTPUT.wav
//
// MIDI_IN, LEFT and RIGHT are the synthesizer's JACK ports (kvdxi:midi_in,
// kvdxi:out_left, kvdxi:out_right). Exit 0 when exactly SECONDS of audio were recorded, silent before
// the first note and sounding after it; 1 with a reason otherwise.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Note {
  double start, length;  // seconds
  int channel, key;
};

// An arpeggio on channel 1 and a bass note on channel 2 (its own Synth).
constexpr Note kPhrase[] = {
    {0.50, 0.30, 0, 60}, {0.80, 0.30, 0, 64}, {1.10, 0.30, 0, 67},
    {1.40, 0.60, 0, 72}, {0.50, 1.50, 1, 36},
};
constexpr double kFirstNote = 0.50;

struct Client {
  jack_client_t* jack = nullptr;
  jack_port_t *midiOut = nullptr, *left = nullptr, *right = nullptr;
  std::atomic<bool> connected{false};
  std::atomic<bool> done{false};
  int64_t clock = 0;   // frames since the ports were connected
  std::vector<float> recorded;  // interleaved
  size_t wanted = 0;   // frames
  size_t have = 0;
  int rate = 0;
};

int Process(jack_nframes_t frames, void* argument) {
  auto* c = static_cast<Client*>(argument);
  void* midi = jack_port_get_buffer(c->midiOut, frames);
  jack_midi_clear_buffer(midi);
  if (!c->connected.load() || c->done.load()) return 0;
  const int64_t from = c->clock, to = c->clock + frames;
  for (const Note& note : kPhrase) {
    const auto on = static_cast<int64_t>(note.start * c->rate);
    const auto off = static_cast<int64_t>((note.start + note.length) * c->rate);
    for (int64_t at : {on, off}) {
      if (at < from || at >= to) continue;
      jack_midi_data_t* event = jack_midi_event_reserve(midi, static_cast<jack_nframes_t>(at - from), 3);
      if (event == nullptr) continue;
      event[0] = static_cast<jack_midi_data_t>((at == on ? 0x90 : 0x80) | note.channel);
      event[1] = static_cast<jack_midi_data_t>(note.key);
      event[2] = at == on ? 100 : 64;
    }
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

int Fail(const std::string& why) {
  std::fprintf(stderr, "kv_jack_phrase: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return Fail("usage: kv_jack_phrase MIDI_IN LEFT RIGHT SECONDS OUTPUT.wav");
  const std::string midiIn = argv[1], leftOut = argv[2], rightOut = argv[3];
  const double seconds = std::atof(argv[4]);
  const std::string output = argv[5];

  Client c;
  jack_status_t status{};
  c.jack = jack_client_open("kvphrase", JackNoStartServer, &status);
  if (c.jack == nullptr) return Fail("no JACK server");
  c.rate = static_cast<int>(jack_get_sample_rate(c.jack));
  c.wanted = static_cast<size_t>(seconds * c.rate);
  c.recorded.assign(c.wanted * 2, 0.0f);
  c.midiOut = jack_port_register(c.jack, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  c.left = jack_port_register(c.jack, "in_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  c.right = jack_port_register(c.jack, "in_right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  jack_set_process_callback(c.jack, Process, &c);
  if (jack_activate(c.jack) != 0) return Fail("cannot activate");
  const std::string self = jack_get_client_name(c.jack);
  if (jack_connect(c.jack, (self + ":midi_out").c_str(), midiIn.c_str()) != 0 ||
      jack_connect(c.jack, leftOut.c_str(), (self + ":in_left").c_str()) != 0 ||
      jack_connect(c.jack, rightOut.c_str(), (self + ":in_right").c_str()) != 0) {
    return Fail("cannot connect to " + midiIn + ", " + leftOut + " and " + rightOut);
  }
  c.connected.store(true);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * 3 + 5);
  while (!c.done.load()) {
    if (std::chrono::steady_clock::now() > limit) return Fail("the recording did not finish in time");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  jack_deactivate(c.jack);
  jack_client_close(c.jack);

  // Levels before the first note (minus one period of live latency and a
  // little slack) and after it.
  const size_t quietEnd = static_cast<size_t>((kFirstNote - 0.1) * c.rate);
  double before = 0, after = 0, sum = 0;
  for (size_t i = 0; i < c.wanted; ++i) {
    const double v = std::max(std::fabs(c.recorded[2 * i]), std::fabs(c.recorded[2 * i + 1]));
    (i < quietEnd ? before : after) = std::max(i < quietEnd ? before : after, v);
    if (i >= quietEnd) sum += v * v;
  }
  const double rms = std::sqrt(sum / static_cast<double>(c.wanted - quietEnd));
  // The first note's delay: the synthesizer's latency for live input.
  size_t onset = 0;
  while (onset < c.wanted && std::max(std::fabs(c.recorded[2 * onset]), std::fabs(c.recorded[2 * onset + 1])) < 1e-3f)
    ++onset;
  const double delayMs = (static_cast<double>(onset) / c.rate - kFirstNote) * 1000.0;

  SF_INFO info{};
  info.samplerate = c.rate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(output.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return Fail("cannot write " + output);
  sf_writef_float(file, c.recorded.data(), static_cast<sf_count_t>(c.wanted));
  sf_close(file);

  std::printf("recorded %zu frames at %d Hz (%.3f s); peak before the phrase %.6f, peak %.4f, rms %.4f, "
              "first note %.1f ms late\n",
              c.wanted, c.rate, static_cast<double>(c.wanted) / c.rate, before, after, rms, delayMs);
  if (before > 1e-4) return Fail("sound before the first note");
  if (after < 0.01 || rms < 0.001) return Fail("the phrase is silent");
  // A period or two of the server and a few milliseconds of attack; a delay
  // beyond that means notes wait for something they should not.
  if (delayMs < 0 || delayMs > 40) return Fail("the first note sounds " + std::to_string(delayMs) + " ms late");
  return 0;
}
