#include <benchmark/benchmark.h>

#include "engine/tables.h"

namespace {

// A full rebuild of the rate-dependent tables (what a format change costs).
void BM_BuildRateTablesAlternating(benchmark::State& state) {
  constexpr uint32_t kRates[2] = {44100, 48000};
  int n = 0;
  for (auto _ : state) {
    kv::BuildRateTables(kRates[n++ & 1]);
    benchmark::DoNotOptimize(kv::IncrementTable[6144]);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BuildRateTablesAlternating)->Unit(benchmark::kMillisecond);

}  // namespace
