// Steadiness and idle cost of the render call.
//
// BM_ProgramPlacement: "Bass: 11-Amnesia" with 16 held notes (as in
// program_bench.cpp) with the engine placed `offset` bytes past a 4096-byte
// boundary, to tell whether the engine's place in memory (the plug-in object
// is a heap block whose address varies) moves its speed. Run with
// --benchmark_enable_random_interleaving=true --benchmark_repetitions=N so that
// a drift of the machine spreads over every placement alike.
//
// BM_IdleSynth: one engine with no note sounding (a factory program, Voices 16,
// transport running, at 44100 Hz so the output filter runs), rendered in blocks
// of `frames`; after:1 first plays and releases a note and renders until it has
// died away, so the idle state is the one a song leaves between its notes.
// BM_IdleSynths: `engines` such engines, each rendering one block per iteration.
// Counters: ns_per_audio_s is CPU ns per second of audio (all engines together),
// core the fraction of one core that takes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/synth_engine.h"
#include "instruments/factory_bank.h"

namespace kv {
namespace {

constexpr uint32_t kRate = 44100;

int FindProgram(const char* name) {
  for (int i = 0; i < FactoryBank::kCount; ++i) {
    if (std::strcmp(FactoryBank::Name(i), name) == 0) return i;
  }
  return -1;
}

void Prepare(SynthEngine& synth, const char* program) {
  synth.SetFormat(WaveFormat{3, 2, kRate, kRate * 8, 8, 32, 0});
  synth.Reset();
  const uint8_t* bytes = FactoryBank::Record(FindProgram(program)).patch;
  for (int k = 0; k < kPatchSize; ++k) synth.patch.Store(k, bytes[k]);
  synth.patch.Store(Voices, kMaxVoices);
  synth.TransportStart();
}

// An engine built inside storage of our own, at a chosen distance from a page.
class PlacedEngine {
 public:
  explicit PlacedEngine(size_t offset) {
    const size_t size = (sizeof(SynthEngine) + offset + 4095) / 4096 * 4096;
    storage_ = static_cast<char*>(std::aligned_alloc(4096, size));
    std::memset(storage_, 0, size);
    engine_ = new (storage_ + offset) SynthEngine();
  }
  ~PlacedEngine() {
    engine_->~SynthEngine();
    std::free(storage_);
  }
  PlacedEngine(const PlacedEngine&) = delete;
  PlacedEngine& operator=(const PlacedEngine&) = delete;
  SynthEngine& operator*() const { return *engine_; }

 private:
  char* storage_ = nullptr;
  SynthEngine* engine_ = nullptr;
};

void BM_ProgramPlacement(benchmark::State& state) {
  constexpr int32_t kBlock = 256;
  constexpr int kNotes = 16;
  PlacedEngine placed(static_cast<size_t>(state.range(0)));
  SynthEngine& synth = *placed;
  Prepare(synth, "Bass: 11-Amnesia");
  for (int i = 0; i < kNotes; ++i) {
    const int key = 48 + (i * 36 + (kNotes - 1) / 2) / (kNotes - 1);
    synth.QueueNote(0, static_cast<uint8_t>(key), 100, 64, 0, int64_t{1} << 40);
  }
  std::vector<float> buffer(2 * kBlock);
  int64_t position = 0;
  for (int i = 0; i < 64; ++i, position += kBlock) synth.Render(position, buffer.data(), kBlock);
  for (auto _ : state) {
    synth.Render(position, buffer.data(), kBlock);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
    position += kBlock;
  }
  state.counters["realtime_x"] = benchmark::Counter(
      static_cast<double>(kBlock) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ProgramPlacement)->ArgName("offset")->Arg(0)->Arg(4)->Arg(16)->Arg(32)->Arg(48)->Arg(1024)->Arg(2048)
    ->Arg(3072);

// Plays one note for about a second, releases it and renders ten seconds more.
int64_t LeaveANoteBehind(SynthEngine& synth, int32_t frames, std::vector<float>& buffer) {
  synth.QueueNote(0, 60, 100, 64, 0, kRate);
  int64_t position = 0;
  for (; position < 11 * int64_t{kRate}; position += frames) synth.Render(position, buffer.data(), frames);
  return position;
}

void SetIdleCounters(benchmark::State& state, double audioSecondsPerIteration) {
  state.counters["ns_per_audio_s"] = benchmark::Counter(
      audioSecondsPerIteration * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["core"] = benchmark::Counter(
      audioSecondsPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_IdleSynth(benchmark::State& state) {
  const auto frames = static_cast<int32_t>(state.range(0));
  auto synth = std::make_unique<SynthEngine>();
  Prepare(*synth, "Bass: 11-Amnesia");
  std::vector<float> buffer(2 * static_cast<size_t>(frames));
  int64_t position = state.range(1) != 0 ? LeaveANoteBehind(*synth, frames, buffer) : 0;
  for (auto _ : state) {
    synth->Render(position, buffer.data(), frames);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
    position += frames;
  }
  SetIdleCounters(state, static_cast<double>(frames) / kRate);
}
BENCHMARK(BM_IdleSynth)->ArgNames({"frames", "after"})->ArgsProduct({{64, 256, 1024}, {0, 1}});

void BM_IdleSynths(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  const auto frames = static_cast<int32_t>(state.range(1));
  std::vector<std::unique_ptr<SynthEngine>> synths;
  std::vector<float> buffer(2 * static_cast<size_t>(frames));
  int64_t position = 0;
  for (size_t i = 0; i < count; ++i) {
    synths.push_back(std::make_unique<SynthEngine>());
    Prepare(*synths.back(), "Bass: 11-Amnesia");
    position = LeaveANoteBehind(*synths.back(), frames, buffer);
  }
  for (auto _ : state) {
    for (auto& synth : synths) synth->Render(position, buffer.data(), frames);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
    position += frames;
  }
  SetIdleCounters(state, static_cast<double>(frames) / kRate);
}
BENCHMARK(BM_IdleSynths)->ArgNames({"engines", "frames"})->ArgsProduct({{64}, {64, 256, 1024}});

}  // namespace
}  // namespace kv
