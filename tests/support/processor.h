// What the processor running the tests offers, found here rather than asked of
// the engine: a test that must see the lanes run cannot let the engine's own
// load-time choice decide whether it runs at all.
#pragma once

namespace kv::test {

inline bool ProcessorHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace kv::test
