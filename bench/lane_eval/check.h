// The check that every variant of the lane evaluation kernel computes the same
// output and the same final state as the reference, bit for bit.
#pragma once

#include <cstdio>

namespace kv::lane_eval {

// Renders 1 s of audio from two random states with every variant this
// processor runs and compares them with the reference, and checks Highway's
// product and compare operations on edge and random values. Writes what it
// compared and every difference to `log`; true when nothing differed.
bool CheckVariantsAgree(std::FILE* log);

}  // namespace kv::lane_eval
