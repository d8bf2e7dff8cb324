// kvdxi's song render: a General MIDI style song of twelve channels (chords,
// a bass line and a drum part), one Synth per part, rendered with 1 to 8
// threads. "realtime" is seconds of audio per second of wall-clock time; the
// mix is the same for every thread count.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "host/song_render.h"
#include "host/synth_module.h"

namespace kv {
namespace {

MidiSong TwelveChannels(double seconds) {
  MidiSong song;
  for (int channel = 0; channel < 12; ++channel) {
    const bool drums = channel == 9;
    const double step = drums ? 0.125 : 0.5;
    for (double t = 0; t < seconds; t += step) {
      const int chord = drums ? 1 : 3;
      for (int n = 0; n < chord; ++n) {
        const auto key = static_cast<uint8_t>(drums ? 36 + (static_cast<int>(t * 8) % 4) * 2 : 48 + channel + 4 * n);
        song.notes.push_back({t, step * 0.9, static_cast<uint8_t>(channel), key, 100, 64});
      }
    }
    song.channelsUsed = static_cast<uint16_t>(song.channelsUsed | 1u << channel);
  }
  std::stable_sort(song.notes.begin(), song.notes.end(),
                   [](const MidiNote& a, const MidiNote& b) { return a.start < b.start; });
  song.length = seconds;
  return song;
}

void BM_SongRender(benchmark::State& state) {
  std::string error;
  auto module = SynthModule::Load(KV_MODULE_PATH, error);
  if (!module) {
    state.SkipWithError(error.c_str());
    return;
  }
  const MidiSong song = TwelveChannels(20);
  std::vector<SongPart> parts;
  // Pads, organs and synths with 8 voices; program 81 is a one-voice drum.
  const int programs[] = {40, 55, 57, 60, 28, 30, 45, 50, 20, 81, 25, 35};
  for (int channel = 0; channel < 12; ++channel) {
    SongPart part;
    part.channel = channel;
    part.program = programs[channel];
    parts.push_back(part);
  }
  SongRenderOptions options;
  options.jobs = static_cast<int>(state.range(0));
  options.tailSeconds = 0.5;
  const MixSink discard = [](const float*, int64_t, std::string&) { return true; };
  double audio = 0;
  for (auto _ : state) {
    SongRenderReport report;
    if (!RenderSong(song, *module, parts, options, discard, report, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    audio += static_cast<double>(report.frames) / options.sampleRate;
  }
  state.counters["realtime"] = benchmark::Counter(audio, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SongRender)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kv
