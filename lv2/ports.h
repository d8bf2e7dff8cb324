// The port table of the LV2 instrument: one list shared by the plug-in, the
// TTL generator and the plug-in's UI, so the three always agree on port
// indexes, symbols, ranges and scale points.
//
// Port layout:
//   0  control   atom:Sequence in: MIDI events and patch:Set / patch:Get messages
//   1  notify    atom:Sequence out: patch:Set replies (instrument path, Patch bytes)
//   2  out_left  audio out
//   3  out_right audio out
//   4  latency   control out: samples by which the output lags the input events
//   5  meter_left, 6 meter_right  control out: output level steps 0..6
//   7.. one control input per entry of ParameterPorts(), in that order
//
// A control input is written into the Patch in the run() where its value
// changes. Presets set control inputs only. MIDI controllers, the instrument
// file and the saved state write the Patch directly. Whenever the Patch (the
// meters aside) differs from what was last sent, and on a patch:Get, the
// plug-in sends a patch:Set of kPatchPropertyUri whose value is an atom:Chunk
// of the 60 Patch bytes, so a UI can move its controls and write them back to
// the host's ports (which then match the sound again).
#pragma once

#include <cstdint>
#include <span>

#include "engine/constants.h"

namespace kv::lv2 {

inline constexpr const char* kPluginUri = "urn:korvane:dxi";
inline constexpr const char* kUiUri = "urn:korvane:dxi#ui";
// patch:writable path parameter: the ".kvi" instrument file to load.
inline constexpr const char* kInstrumentPropertyUri = "urn:korvane:dxi#instrument";
// The 60 Patch bytes as an atom:Chunk: the saved state's key, and the
// property of the plug-in's announcements on the notify port.
inline constexpr const char* kPatchPropertyUri = "urn:korvane:dxi#patch";
inline constexpr const char* kBinaryName = "korvane_dxi.so";

enum PortIndex : uint32_t {
  kPortControl = 0,
  kPortNotify = 1,
  kPortOutLeft = 2,
  kPortOutRight = 3,
  kPortLatency = 4,
  kPortMeterLeft = 5,
  kPortMeterRight = 6,
  kFirstParameterPort = 7,
};

// Highest value of the meter ports: the step of a meter at full display.
inline constexpr int kMeterPortMax = 6;

enum class ParameterKind : uint8_t {
  Continuous,   // integer 0..80
  Toggle,       // 0 off, 1 on
  Enumeration,  // one of the scale points
  Count,        // integer range (Voices)
};

struct ScalePoint {
  uint8_t value;
  const char* label;
};

enum class PortGroup : uint8_t {
  Oscillator1, Oscillator2, Oscillator3, Amplifier, Filter, Lfo, Envelope, Vibrato, Performance,
};

struct ParameterPort {
  uint8_t byte;          // Patch byte the port writes
  const char* symbol;    // lv2:symbol
  const char* name;      // lv2:name
  ParameterKind kind;
  PortGroup group;
  std::span<const ScalePoint> points;  // empty unless Enumeration (or labelled points)
};

// Every editable Patch byte (0..18, 20..55), then Voices and ModWheelTarget.
std::span<const ParameterPort> ParameterPorts();
inline constexpr int kParameterPortCount = 57;
inline constexpr uint32_t kPortCount = kFirstParameterPort + kParameterPortCount;

// Port index of the control input for Patch byte `byte`, or -1 for bytes
// without one (Reserved19 and the meters).
int PortOfByte(int byte);

// Range and default of a parameter port (from the Patch table).
float PortMinimum(const ParameterPort& port);
float PortMaximum(const ParameterPort& port);
float PortDefault(const ParameterPort& port);

// The byte a control value stands for: rounded to the nearest integer and
// limited to the port's range (NaN gives the minimum).
uint8_t PortValueToByte(const ParameterPort& port, float value);

struct GroupInfo {
  const char* symbol;
  const char* name;
};
GroupInfo GroupOf(PortGroup group);
inline constexpr int kGroupCount = 9;

}  // namespace kv::lv2
