// The factory bank: 95 constant programs, numbered 0 to 94, each a name and a
// PresetRecord. The host lists and selects them through the program list
// interface; the installer writes the same 95 records into the host's preset
// store, so both take them from here.
//
// The records are compile-time constants; every function below is a pure
// lookup, safe from any thread without a lock.
#pragma once

#include <cstdint>
#include <type_traits>

#include "engine/constants.h"

namespace kv {

// One factory record exactly as it is stored in the host's preset store
// (84 bytes, no padding): a fixed 24-byte header, then the Patch image with
// Patch byte k at offset 24 + k.
struct PresetRecord {
  uint8_t header[24];          // 30 00 eleven times, then 20 00; the same in all records
  uint8_t patch[kPatchSize];   // Patch bytes 0..59
};
static_assert(sizeof(PresetRecord) == 84);
static_assert(std::is_standard_layout_v<PresetRecord>);
static_assert(std::is_trivially_copyable_v<PresetRecord>);

// The seven groups of the bank, by program number.
enum class ProgramGroup : uint8_t {
  Plain,       // 0..5, single-oscillator programs named after the waveform
  Bass,        // 6..29, "Bass: "
  Synth,       // 30..59, "Synth: "
  Organ,       // 60..64, "Organ: "
  Pad,         // 65..74, "Pad: "
  Percussion,  // 75..84, "Percussion: "
  Effect,      // 85..94, "Effect: "
};

class FactoryBank {
 public:
  static constexpr int kCount = 95;

  // Name of a program as the host lists it (8-bit text, at most 30
  // characters), or nullptr when the number is outside 0..94.
  static const char* Name(int program);

  // The record of a program; the number must be in 0..94.
  static const PresetRecord& Record(int program);

  // Group of a program; the number must be in 0..94.
  static ProgramGroup Group(int program);
};

}  // namespace kv
