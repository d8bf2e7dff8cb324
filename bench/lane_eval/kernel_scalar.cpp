// The lane evaluation kernel one voice at a time (the reference) and the
// inputs every variant shares.
#include <cmath>
#include <numbers>
#include <random>

#include "bench/lane_eval/kernel.h"
#include "engine/fixed.h"

namespace kv::lane_eval {

// The table is filled on the first call and shared from then on; C++ runs the static initializer
// once even if several threads call. Entry 4096, a quarter cycle, holds the peak 8388607.
const int32_t* SineTable() {
  static const auto* table = [] {
    static int32_t t[kTableSize];
    for (int i = 0; i < kTableSize; ++i) {
      t[i] = static_cast<int32_t>(std::lround(std::sin(2.0 * std::numbers::pi * i / kTableSize) * 8388607.0));
    }
    return t;
  }();
  return table;
}

// The order of the draws is part of the result: adding, removing or moving one changes the values
// drawn after it for the same seed.
VoiceState InitialState(uint32_t seed) {
  std::mt19937 rng(seed);
  auto range = [&](int64_t lo, int64_t hi) {
    return static_cast<int32_t>(std::uniform_int_distribution<int64_t>(lo, hi)(rng));
  };
  VoiceState st{};
  for (int v = 0; v < kVoices; ++v) {
    st.phase[v] = rng();
    st.prev[v] = range(-8388607, 8388607);
    st.older[v] = range(-8388607, 8388607);
    st.inc[v] = range(4'000'000, 200'000'000);         // about 40 Hz to 2 kHz
    st.feedback[v] = range(-1'500'000'000, 1'500'000'000);
    st.offset[v] = range(-100'000, 100'000);
    st.b0[v] = range(200'000'000, 1'000'000'000);       // about 0.05 .. 0.23
    st.c1[v] = range(1'290'000'000, 1'610'000'000);    // about 1.2 .. 1.5
    st.c2[v] = range(-910'000'000, -700'000'000);      // about -0.85 .. -0.65: stable
    st.y1[v] = range(-1'000'000, 1'000'000);
    st.y2[v] = range(-1'000'000, 1'000'000);
    st.gain[v] = range(0, kMaxGain);
    st.gainStep[v] = range(-20'000, 20'000);
    st.active[v] = rng() % 8 == 0 ? 0 : -1;            // about one voice in eight is silent
  }
  // Whatever the seed drew, at least one voice is silent, so the path that must leave a voice's
  // state alone is exercised.
  st.active[5] = 0;
  return st;
}

// Sums go through the Wrap helpers because vector lanes wrap on overflow, while plain signed
// overflow is undefined in C++.
void RenderBlockScalar(VoiceState& st, const int32_t* table, int32_t* out) {
  for (int v = 0; v < kVoices; ++v) {
    if (st.active[v] == 0) {
      for (int j = 0; j < kBlock; ++j) out[j * kVoices + v] = 0;
      continue;
    }
    uint32_t phase = st.phase[v];
    int32_t prev = st.prev[v], older = st.older[v];
    int32_t y1 = st.y1[v], y2 = st.y2[v], gain = st.gain[v];
    for (int j = 0; j < kBlock; ++j) {
      // The top 14 bits of the phase give an index in 0..16383, so no masking is needed: phase
      // 0x40000000 reads entry 4096.
      const int32_t s = table[phase >> 18];
      const int32_t x = WrapAdd(s, st.offset[v]);
      // Here older is still the sine from two samples back; shifting the history before this line
      // would change the feedback.
      const int32_t step = WrapAdd(st.inc[v], WrapShl(MulHigh(WrapSub(s, older), st.feedback[v]), 1));
      older = prev;
      prev = s;
      phase += static_cast<uint32_t>(step);
      const int32_t y = WrapAdd(WrapAdd(MulHigh(x, st.b0[v]), WrapShl(MulHigh(y1, st.c1[v]), 2)),
                                WrapShl(MulHigh(y2, st.c2[v]), 2));
      const int32_t filtered = WrapAdd(y, y1);
      y2 = y1;
      y1 = y;
      out[j * kVoices + v] = MulHigh(filtered, gain);
      gain = Clamp(WrapAdd(gain, st.gainStep[v]), 0, kMaxGain);
    }
    st.phase[v] = phase;
    st.prev[v] = prev;
    st.older[v] = older;
    st.y1[v] = y1;
    st.y2[v] = y2;
    st.gain[v] = gain;
  }
}

}  // namespace kv::lane_eval
