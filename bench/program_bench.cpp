// Factory programs through whole render calls, as the peer comparison plays
// them: held notes at velocity 100 spread over keys 48..84, Voices 16, 44100 Hz,
// 256-frame blocks. "Bass: 11-Amnesia" (three sawtooths, 24 dB low-pass with
// its envelope, LFO on the cutoff) is the heavy case, "01-Sine" the light one.
//
// walk:1 renders voice by voice (walkVoicesOnly), walk:0 takes the processor's
// path (AVX2 lanes where it has them).
//
// Counters: voice_sample is the time per sample of one sounding voice,
// realtime_x seconds of audio per second of work.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/synth_engine.h"
#include "instruments/factory_bank.h"

namespace kv {
namespace {

constexpr uint32_t kRate = 44100;
constexpr int32_t kBlock = 256;

int FindProgram(const char* name) {
  for (int i = 0; i < FactoryBank::kCount; ++i) {
    if (std::strcmp(FactoryBank::Name(i), name) == 0) return i;
  }
  return -1;
}

void RenderProgram(benchmark::State& state, const char* name) {
  const int notes = static_cast<int>(state.range(0));
  const bool walk = state.range(1) != 0;
  const int program = FindProgram(name);
  if (program < 0) {
    state.SkipWithError("no such program");
    return;
  }
  auto synth = std::make_unique<SynthEngine>();
  synth->SetFormat(WaveFormat{3, 2, kRate, kRate * 8, 8, 32, 0});
  synth->walkVoicesOnly = walk;
  synth->Reset();
  const uint8_t* bytes = FactoryBank::Record(program).patch;
  for (int k = 0; k < kPatchSize; ++k) synth->patch.Store(k, bytes[k]);
  synth->patch.Store(Voices, kMaxVoices);
  synth->TransportStart();
  for (int i = 0; i < notes; ++i) {
    const int key = notes == 1 ? 60 : 48 + (i * 36 + (notes - 1) / 2) / (notes - 1);
    synth->QueueNote(0, static_cast<uint8_t>(key), 100, 64, 0, int64_t{1} << 40);
  }
  std::vector<float> buffer(2 * kBlock);
  int64_t position = 0;
  // Past the steal countdown and the attacks.
  for (int i = 0; i < 64; ++i, position += kBlock) synth->Render(position, buffer.data(), kBlock);
  for (auto _ : state) {
    synth->Render(position, buffer.data(), kBlock);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
    position += kBlock;
  }
  state.counters["voice_sample"] = benchmark::Counter(
      static_cast<double>(notes) * kBlock,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["realtime_x"] =
      benchmark::Counter(static_cast<double>(kBlock) / kRate,
                         benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ProgramAmnesia(benchmark::State& state) { RenderProgram(state, "Bass: 11-Amnesia"); }
BENCHMARK(BM_ProgramAmnesia)->ArgNames({"notes", "walk"})->ArgsProduct({{1, 8, 16}, {0, 1}});

void BM_ProgramSine(benchmark::State& state) { RenderProgram(state, "01-Sine"); }
BENCHMARK(BM_ProgramSine)->ArgNames({"notes", "walk"})->ArgsProduct({{1, 8, 16}, {0, 1}});

}  // namespace
}  // namespace kv
