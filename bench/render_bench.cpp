// Whole render calls as a host makes them: a dense MIDI sequence delivered a
// few blocks ahead, 16 voices, 44100 Hz. "realtime" is seconds of audio per
// second of computing (1 = just in time); "events" counts queue entries.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/synth_engine.h"

namespace kv {
namespace {

constexpr uint32_t kRate = 44100;
constexpr int64_t kLead = 4096;  // the host delivers this far ahead of the render

std::unique_ptr<SynthEngine> NewSynth() {
  auto synth = std::make_unique<SynthEngine>();
  synth->SetFormat(WaveFormat{3, 2, kRate, kRate * 8, 8, 32, 0});
  synth->Reset();
  synth->TransportStart();
  const std::pair<PatchField, uint8_t> sound[] = {
      {Osc1Waveform, 3}, {Osc2State, 1}, {Osc2Waveform, 4}, {Osc2Tune, 47},
      {Osc3State, 1}, {Osc3Waveform, 2}, {FilterState, 1}, {FilterCutoff, 50},
      {FilterResonance, 40}, {FilterDecay, 30}, {FilterGain, 50}, {AmpDecay, 40},
      {AmpSustain, 60}, {AmpRelease, 30}, {LfoState, 1}, {LfoRate, 30}, {LfoDepth, 20},
      {VibratoDepth, 10}, {Voices, 16},
  };
  for (const auto& [field, value] : sound) synth->SetByte(field, value);
  return synth;
}

// The sequence: a note every 96 samples lasting about 1500 (16 voices busy,
// with steals), a cutoff sweep and the pitch and mod wheels every 128.
int64_t Deliver(SynthEngine& synth, int64_t from, int64_t to) {
  int64_t entries = 0;
  for (int64_t t = (from + 95) / 96 * 96; t < to; t += 96) {
    const int64_t n = t / 96;
    synth.QueueNote(0, static_cast<uint8_t>(36 + (n * 7) % 48), static_cast<uint8_t>(60 + n % 60),
                    64, t, t + 1200 + (n % 5) * 150);
    entries += 2;
  }
  for (int64_t t = (from + 127) / 128 * 128; t < to; t += 128) {
    const int64_t n = t / 128;
    synth.QueueController(0, t, 37, static_cast<uint8_t>(n % 128));
    synth.QueuePitchWheel(0, t + 3, static_cast<int32_t>((n * 300) % 16384) - 8192);
    synth.QueueController(0, t + 7, 1, static_cast<uint8_t>((n * 5) % 128));
    entries += 3;
  }
  return entries;
}

void RenderCalls(benchmark::State& state, bool voices) {
  auto synth = NewSynth();
  if (!voices) {
    // Only consumes the event slots, as the voice render would.
    synth->voiceRenderer = [](SynthEngine& s, uint32_t count) {
      for (Voice& v : s.voices) std::memset(v.slots.type, 0, count);
    };
  }
  const int32_t frames = static_cast<int32_t>(state.range(0));
  std::vector<float> buffer(2 * static_cast<size_t>(frames));
  int64_t position = 0;
  int64_t delivered = Deliver(*synth, 0, kLead);
  for (auto _ : state) {
    delivered += Deliver(*synth, position + kLead, position + kLead + frames);
    synth->Render(position, buffer.data(), frames);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
    position += frames;
  }
  state.counters["realtime"] = benchmark::Counter(static_cast<double>(frames) / kRate,
                                                  benchmark::Counter::kIsIterationInvariantRate);
  state.counters["events"] =
      benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(state.iterations() * frames);
}

// Delivery, placement, 16 voices and the output stage.
void BM_RenderCall(benchmark::State& state) { RenderCalls(state, true); }
BENCHMARK(BM_RenderCall)->Arg(256)->Arg(4096)->Arg(65536);

// The same without the voice render: what scheduling and output cost.
void BM_RenderCallSchedulingOnly(benchmark::State& state) { RenderCalls(state, false); }
BENCHMARK(BM_RenderCallSchedulingOnly)->Arg(256)->Arg(65536);

}  // namespace
}  // namespace kv
