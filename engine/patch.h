// The Patch: 60 one-byte sound parameters, the whole sound of one instrument.
// Setters store bytes unchanged; every reader that uses a byte as an index or a
// count clamps it itself.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/constants.h"

namespace kv {

enum PatchField : uint8_t {
  Osc1Waveform = 0, Osc1Tune, Osc1PulseWidth, Osc1PulseWidthMod, Osc1KbdTracking,
  Osc2State, Osc2Waveform, Osc2Tune, Osc2Finetune, Osc2KbdTracking, Osc2FmAmount,
  Osc2Sync, Osc2RingMod, Osc2Volume,
  Osc3State, Osc3Waveform, Osc3Tune, Osc3Finetune, Osc3Volume,
  Reserved19,
  AmpAttack, AmpDecay, AmpSustain, AmpRelease, AmpGain,
  FilterState, FilterType, FilterCutoff, FilterResonance,
  FilterAttack, FilterDecay, FilterSustain, FilterRelease, FilterGain, FilterKbdTracking,
  LfoState, LfoDestination, LfoWaveform, LfoRate, LfoDepth,
  EnvState, EnvAttack, EnvDecay, EnvSustain, EnvRelease, EnvGain, EnvDestination,
  VibratoDelay, VibratoDepth, VibratoRate,
  Portamento, AutoKeyoff, Distortion, Level, Pan, MasterTune,
  Voices, ModWheelTarget, MeterLeft, MeterRight,
};
static_assert(MeterRight == kPatchSize - 1);

// How a MIDI controller value 0..127 becomes a parameter value.
enum class ControllerKind : uint8_t {
  None = 0,
  Destination6 = 1,  // 1..6: v / 22 + 1
  Switch = 2,        // 0..1: v >> 6
  Centred = 3,       // 0..80, rounded v * 80 / 127
  Continuous = 4,    // 0..80, rounded v * 80 / 127
  Select5 = 5,       // 1..5: v / 26 + 1
  Select4 = 6,       // 1..4: v / 32 + 1
};

struct ParameterRow {
  const char* field;           // name of the byte
  const char* controllerText;  // text in the host's controller list, or nullptr
  uint8_t controller;          // MIDI controller driving the byte (0 = none)
  uint8_t minimum, maximum;    // range the synthesizer produces or expects
  uint8_t defaultValue;        // value of a new Synth
  ControllerKind kind;
  uint8_t pair;                // position of the getter/setter pair
};

// One row per Patch byte, indexed by PatchField.
extern const std::array<ParameterRow, kPatchSize> kParameterRows;

// The byte addressed by getter/setter pair p (0..59).
constexpr int PairToByte(int pair) {
  switch (pair) {
    case 55: return Voices;
    case 56: return MeterLeft;
    case 57: return MeterRight;
    case 58: return MasterTune;
    case 59: return ModWheelTarget;
    default: return pair;
  }
}

// Controller-map entry: a controller number and the byte it drives.
struct ControllerTarget {
  uint8_t controller;  // 0 terminates the map
  uint8_t byte;
};
inline constexpr int kControllerMapSize = 56;
// Controllers 12..63, then 7, 10 and 70, then the terminating entry; first match wins.
extern const std::array<ControllerTarget, kControllerMapSize> kControllerMap;

// Converts a controller value (0..127) by kind; None leaves 0.
uint8_t ConvertControllerValue(ControllerKind kind, uint8_t value);

// Applies controller `controller` with value 0..127 to the parameter bytes
// `bytes` (a Patch image or a working copy of at least 56 bytes): looks the
// controller up in the map, converts by the target's kind and stores it, then
// keeps oscillator 3 off while oscillator 2 is off. Unmapped controllers change
// nothing. Returns true when a byte was written. Render-path safe.
bool ApplyController(uint8_t* bytes, uint8_t controller, uint8_t value);

// The 60 bytes with lock-free single-byte access: setters, copy-out and program
// selection run without the Synth lock, so every unlocked access is atomic.
struct Patch {
  std::array<uint8_t, kPatchSize> bytes{};

  uint8_t Load(int index) const {
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(bytes[index]))
        .load(std::memory_order_relaxed);
  }
  void Store(int index, uint8_t value) {
    std::atomic_ref<uint8_t>(bytes[index]).store(value, std::memory_order_relaxed);
  }
  void LoadAll(uint8_t* out) const {
    for (int i = 0; i < kPatchSize; ++i) out[i] = Load(i);
  }
  void StoreAll(const uint8_t* in) {
    for (int i = 0; i < kPatchSize; ++i) Store(i, in[i]);
  }
  // The Default column.
  static Patch Defaults();
};

}  // namespace kv
