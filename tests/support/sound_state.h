// Comparison of two engines' sound state, for the tests that render the same
// notes two ways (lanes against the walk). The per-pitch and per-cutoff
// lookups that each path may keep or skip as it likes are left out; every
// other field, present or future, is compared.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "engine/voice_sound.h"

namespace kv::test {

// A copy of `s` with the lookup caches cleared.
inline std::unique_ptr<VoiceSound> WithoutCaches(const VoiceSound& s) {
  auto c = std::make_unique<VoiceSound>(s);
  for (OscillatorState& o : c->osc) {
    std::memset(o.cachedPitch, 0, sizeof o.cachedPitch);
    std::memset(o.increment, 0, sizeof o.increment);
    std::memset(o.feedback, 0, sizeof o.feedback);
    std::memset(o.offset, 0, sizeof o.offset);
    std::memset(o.triangleWeight, 0, sizeof o.triangleWeight);
    std::memset(o.sineWeight, 0, sizeof o.sineWeight);
  }
  std::memset(c->filterKey, 0, sizeof c->filterKey);
  std::memset(c->filterB0, 0, sizeof c->filterB0);
  std::memset(c->filterC1, 0, sizeof c->filterC1);
  std::memset(c->filterC2, 0, sizeof c->filterC2);
  std::memset(c->filterGain, 0, sizeof c->filterGain);
  return c;
}

// Empty where the two states agree; else where they first differ, as a byte
// offset into VoiceSound and the voice (lane) of that field.
inline std::string SoundStateDifference(const VoiceSound& a, const VoiceSound& b) {
  const auto x = WithoutCaches(a);
  const auto y = WithoutCaches(b);
  const auto* p = reinterpret_cast<const unsigned char*>(x.get());
  const auto* q = reinterpret_cast<const unsigned char*>(y.get());
  for (size_t i = 0; i < sizeof(VoiceSound); ++i) {
    if (p[i] != q[i]) {
      return "sound state differs at byte " + std::to_string(i) + " (voice " +
             std::to_string(i / sizeof(int32_t) % kLanes) + ")";
    }
  }
  return {};
}

}  // namespace kv::test
