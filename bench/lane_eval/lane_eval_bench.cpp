// kv_lane_eval: the lane evaluation kernel timed three ways, one voice at a
// time, on our own AVX2 and AVX-512 lane types and on Highway (each target it compiled that
// this processor runs, and through its own dynamic dispatch). One iteration is
// 1 s of audio at 44100 Hz, 16 voices in 4-sample blocks, one call per block;
// per_voice_sample is the time per voice-sample. Before timing anything it
// checks that every variant computes the reference's output bit for bit.
//
//   taskset -c 3 build/lane-eval/bench/lane_eval/kv_lane_eval
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <utility>

#include "bench/lane_eval/check.h"
#include "bench/lane_eval/kernel.h"

namespace {

using namespace kv::lane_eval;

void RenderSeconds(benchmark::State& state, RenderBlockFn render) {
  const VoiceState initial = InitialState(1);
  const int32_t* table = SineTable();
  int32_t out[kBlock * kVoices];
  for (auto _ : state) {
    VoiceState st = initial;
    for (int b = 0; b < kBlocksPerSecond; ++b) {
      render(st, table, out);
      benchmark::DoNotOptimize(out);
    }
    benchmark::DoNotOptimize(st);
  }
  constexpr double kVoiceSamples = double{kBlocksPerSecond} * kBlock * kVoices;
  state.counters["per_voice_sample"] = benchmark::Counter(
      kVoiceSamples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The cost of one call: Highway's dispatch against a plain pointer to the
// function it dispatches to.
void Calls(benchmark::State& state, CountFn call) {
  int32_t counter = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) call(&counter);
    benchmark::DoNotOptimize(counter);
  }
  state.counters["per_call"] = benchmark::Counter(
      1000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Register(const std::string& name, RenderBlockFn render) {
  benchmark::RegisterBenchmark(name.c_str(), RenderSeconds, render)
      ->Unit(benchmark::kMicrosecond)
      ->Repetitions(5)
      ->DisplayAggregatesOnly(true);
}

}  // namespace

int main(int argc, char** argv) {
  if (!CheckVariantsAgree(stdout)) return 1;
  benchmark::Initialize(&argc, argv);
  Register("Scalar", &RenderBlockScalar);
  if (RenderBlockFn own = OwnLanesRenderBlock(OwnLanes::kAvx2)) Register("OwnLanes/AVX2", own);
  if (RenderBlockFn own = OwnLanesRenderBlock(OwnLanes::kAvx512)) Register("OwnLanes/AVX512", own);
  HighwayTarget targets[kMaxHighwayTargets];
  const int count = HighwayTargets(targets);
  for (int t = 0; t < count; ++t) {
    if (targets[t].supported) Register(std::string("Highway/") + targets[t].name, targets[t].render);
  }
  Register(std::string("HighwayDispatched/") + HighwayChosenTarget(), &RenderBlockHighwayDispatched);
  for (auto [name, call] : {std::pair{"Call/HWY_DYNAMIC_DISPATCH", &CountDispatched},
                            std::pair{"Call/FunctionPointer", CountInChosenTarget()}}) {
    benchmark::RegisterBenchmark(name, Calls, call)->Repetitions(5)->DisplayAggregatesOnly(true);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
