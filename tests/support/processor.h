// What the processor running the tests offers, found here rather than asked of
// the engine: a test that must see the lanes run cannot let the engine's own
// load-time choice decide whether it runs at all.
#pragma once

#include "engine/voice.h"

namespace kv::test {

// The voice path the engine must choose on this processor: the AVX2 lanes on
// an x86 processor that has AVX2, the NEON lanes on any aarch64 processor
// (NEON is part of the architecture), else the walk of one voice at a time.
inline VoicePath ExpectedVoicePath() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? VoicePath::kAvx2Lanes : VoicePath::kWalk;
#elif defined(__aarch64__)
  return VoicePath::kNeonLanes;
#else
  return VoicePath::kWalk;
#endif
}

inline bool ProcessorHasLanes() { return ExpectedVoicePath() != VoicePath::kWalk; }

}  // namespace kv::test
