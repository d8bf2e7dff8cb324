// kv_lane_check: the agreement check alone, for builds without Google
// Benchmark (mingw-w64 under Wine, aarch64 under qemu).
#include <cstdio>

#include "bench/lane_eval/check.h"

int main() { return kv::lane_eval::CheckVariantsAgree(stdout) ? 0 : 1; }
