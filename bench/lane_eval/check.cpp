/*
 * Renders identical starting states through the kernel variants this processor can run and holds
 * each result against the scalar reference. For each of two seeds, one reference run serves all
 * comparisons, first sample by sample and then on the final state. Highway's product operations
 * are tested separately afterwards, so an error there is reported by operation and operands
 * instead of as a differing sample. A mismatch does not stop the remaining variants, and a variant
 * the processor lacks is logged without failing the check.
 */
#include "bench/lane_eval/check.h"

#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "bench/lane_eval/kernel.h"
#include "engine/fixed.h"

namespace kv::lane_eval {
namespace {

constexpr std::pair<OwnLanes, const char*> kOwnLanes[] = {{OwnLanes::kAvx2, "own AVX2 lanes"},
                                                          {OwnLanes::kAvx512, "own AVX-512 lanes"}};

struct Run {
  std::vector<int32_t> out;
  VoiceState final;
};

Run RenderSecond(RenderBlockFn render, uint32_t seed) {
  // The state is advanced in place by render, so after the last block run.final is the state to
  // compare. Each block fills kBlock * kVoices = 64 values, so block 2 starts at index 128.
  Run run{std::vector<int32_t>(static_cast<size_t>(kBlocksPerSecond) * kBlock * kVoices), InitialState(seed)};
  for (int b = 0; b < kBlocksPerSecond; ++b) render(run.final, SineTable(), run.out.data() + b * kBlock * kVoices);
  return run;
}

bool SameRun(std::FILE* log, const char* name, const Run& ref, const Run& got) {
  for (size_t i = 0; i < ref.out.size(); ++i) {
    if (ref.out[i] != got.out[i]) {
      // Samples are interleaved by voice: with 16 voices, index 37 is sample 2 of voice 5.
      std::fprintf(log, "%s: sample %zu of voice %zu is %d, the reference %d\n", name,
                   i / kVoices, i % kVoices, got.out[i], ref.out[i]);
      return false;
    }
  }
  // Catches differences the output hides, such as a changed phase in a silent voice. Comparing
  // bytes works because VoiceState holds only arrays of 32-bit integers and so has no padding.
  if (std::memcmp(&ref.final, &got.final, sizeof ref.final) != 0) {
    std::fprintf(log, "%s: the final voice state differs from the reference\n", name);
    return false;
  }
  return true;
}

bool ProductOpsAgree(std::FILE* log, const HighwayTarget& target, int index) {
  static constexpr int32_t kEdges[] = {0, 1, -1, 2, -2, INT32_MAX, INT32_MIN, INT32_MIN + 1, 0x40000000, 0x12345678};
  std::mt19937 rng(7);
  std::vector<int32_t> a, b;
  for (int32_t x : kEdges) {
    for (int32_t y : kEdges) {
      a.push_back(x);
      b.push_back(y);
    }
  }
  // HighwayProductOps takes kVoices pairs at a time, so the count must be a multiple of 16; random
  // pairs fill the 100 edge pairs up to 4096.
  while (a.size() % kVoices != 0 || a.size() < 4096) {
    a.push_back(static_cast<int32_t>(rng()));
    b.push_back(static_cast<int32_t>(rng()));
  }
  bool same = true;
  // Both sides are widened to int64_t so that signed and unsigned results compare by value. Only a
  // target's first mismatch is logged.
  auto expect = [&](const char* op, size_t i, int64_t got, int64_t want) {
    if (got == want) return;
    if (same) std::fprintf(log, "%s: %s(%d, %d) is %lld, not %lld\n", target.name, op, a[i], b[i],
                           static_cast<long long>(got), static_cast<long long>(want));
    same = false;
  };
  for (size_t o = 0; o < a.size(); o += kVoices) {
    ProductResults r;
    HighwayProductOps(index, &a[o], &b[o], r);
    for (int l = 0; l < kVoices; ++l) {
      const size_t i = o + l;
      const uint32_t ua = static_cast<uint32_t>(a[i]), ub = static_cast<uint32_t>(b[i]);
      expect("MulHigh", i, r.high[l], MulHigh(a[i], b[i]));
      expect("MulHighUnsigned", i, r.highUnsigned[l], MulHighU(ua, ub));
      expect("Bits<24>", i, r.bits24[l], MulShift(a[i], b[i], 24));
      expect("MinUnsigned", i, r.minUnsigned[l], ua < ub ? ua : ub);
      expect("LessUnsigned", i, r.lessUnsigned[l], ua < ub ? -1 : 0);
    }
  }
  return same;
}

}  // namespace

bool CheckVariantsAgree(std::FILE* log) {
  bool agree = true;
  HighwayTarget targets[kMaxHighwayTargets];
  const int count = HighwayTargets(targets);
  for (uint32_t seed : {1u, 2026u}) {
    const Run ref = RenderSecond(&RenderBlockScalar, seed);
    double energy = 0;
    for (int32_t x : ref.out) energy += static_cast<double>(x) * x;
    std::fprintf(log, "seed %u: reference RMS %.0f (2^23 = full scale)\n", seed, std::sqrt(energy / ref.out.size()));
    if (energy == 0) {
      std::fprintf(log, "the reference is silent: the kernel computes nothing worth comparing\n");
      agree = false;
    }
    for (auto [set, name] : kOwnLanes) {
      if (RenderBlockFn own = OwnLanesRenderBlock(set)) {
        // The comparison stands left of &&, so it still runs and logs after an earlier variant has
        // failed.
        agree = SameRun(log, name, ref, RenderSecond(own, seed)) && agree;
      } else {
        std::fprintf(log, "%s: not run, this processor lacks it\n", name);
      }
    }
    for (int t = 0; t < count; ++t) {
      if (!targets[t].supported) {
        std::fprintf(log, "Highway %s: not run, this processor lacks it\n", targets[t].name);
        continue;
      }
      agree = SameRun(log, targets[t].name, ref, RenderSecond(targets[t].render, seed)) && agree;
    }
#if KV_LANE_EVAL_HWY_LIBRARY
    agree = SameRun(log, "Highway dispatched", ref, RenderSecond(&RenderBlockHighwayDispatched, seed)) && agree;
#endif
  }
  for (int t = 0; t < count; ++t) {
    if (targets[t].supported) agree = ProductOpsAgree(log, targets[t], t) && agree;
  }
  std::fprintf(log, "compared:");
  for (auto [set, name] : kOwnLanes) std::fprintf(log, " %s%s,", name, OwnLanesRenderBlock(set) ? "" : " (skipped)");
  for (int t = 0; t < count; ++t) std::fprintf(log, " Highway %s%s,", targets[t].name, targets[t].supported ? "" : " (skipped)");
#if KV_LANE_EVAL_HWY_LIBRARY
  std::fprintf(log, " Highway dispatched (chose %s)", HighwayChosenTarget());
#endif
  std::fprintf(log, "\n%s\n", agree ? "all variants agree bit for bit" : "VARIANTS DIFFER");
  return agree;
}

}  // namespace kv::lane_eval
