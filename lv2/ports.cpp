/*
 * Describes the plug-in's control inputs in constant tables and answers lookups on them. The port
 * table is the source: the reverse map from Patch byte to port index is computed from it at
 * compile time, while ranges and defaults come from the engine's parameter rows, found through
 * each port's byte. A control value is first held against that range and only then rounded to a
 * byte. Nothing here changes at run time, so the functions can be called in any order.
 */
#include "lv2/ports.h"

#include <array>
#include <cmath>

#include "engine/patch.h"

namespace kv::lv2 {
namespace {

// Shared by the waveform ports of all three oscillators. The values are what goes into the Patch
// byte and start at 1, so a label's position in the list is one less than its value.
constexpr ScalePoint kWaveforms[] = {
    {1, "Sine"}, {2, "Triangle"}, {3, "Sawtooth"}, {4, "Square / pulse"}, {5, "Noise"}};
constexpr ScalePoint kFilterTypes[] = {{1, "Low-pass 12 dB"}, {2, "Low-pass 24 dB"}, {3, "High-pass"},
                                       {4, "Band-pass"}, {5, "Formant"}};
constexpr ScalePoint kLfoDestinations[] = {
    {1, "Oscillator 1 pitch"}, {2, "Oscillator 2 pitch"}, {3, "Pulse width"}, {4, "Filter cutoff"}};
// Numbered apart from the oscillator waveforms: 2 is a sawtooth here but a triangle there, so the
// two lists can't be exchanged.
constexpr ScalePoint kLfoWaveforms[] = {{1, "Sine"}, {2, "Sawtooth"}, {3, "Square"}, {4, "Random"}};
// The numbers differ from the LFO's destinations: pulse width is 2 here and 3 there, filter cutoff
// 6 here and 4 there.
constexpr ScalePoint kEnvDestinations[] = {{1, "FM amount"},          {2, "Pulse width"},
                                           {3, "Oscillator 1 pitch"}, {4, "Oscillator 2 pitch"},
                                           {5, "Oscillator 2 volume"}, {6, "Filter cutoff"}};
// The modulation wheel's targets: its own vibrato (0), then the controllers
// whose parameter it can drive instead, in the controller table's order.
constexpr ScalePoint kWheelTargets[] = {
    {0, "Vibrato (modulation)"}, {7, "Level"}, {10, "Pan"},
    {12, "Oscillator 1 - Waveform"}, {13, "Oscillator 1 - Tune"},
    {14, "Oscillator 1 - Kbd. tracking"}, {15, "Oscillator 1 - Pulse width"},
    {16, "Oscillator 1 - P. width mod."}, {17, "Oscillator 2 - State"},
    {18, "Oscillator 2 - Waveform"}, {19, "Oscillator 2 - Tune"}, {20, "Oscillator 2 - Finetune"},
    {21, "Oscillator 2 - Kbd. tracking"}, {22, "Oscillator 2 - F. mod. amount"},
    {23, "Oscillator 2 - Synchronization"}, {24, "Oscillator 2 - Ring modulation"},
    {25, "Oscillator 2 - Volume"}, {26, "Oscillator 3 - State"}, {27, "Oscillator 3 - Waveform"},
    {28, "Oscillator 3 - Tune"}, {29, "Oscillator 3 - Finetune"}, {30, "Oscillator 3 - Volume"},
    {31, "Amplifier - Attack"}, {32, "Amplifier - Decay"}, {33, "Amplifier - Sustain"},
    {34, "Amplifier - Release"}, {35, "Amplifier - Gain"}, {36, "Filter - State"},
    {37, "Filter - Cutoff"}, {38, "Filter - Resonance"}, {39, "Filter - Type"},
    {40, "Filter - Kbd. tracking"}, {41, "Filter - Attack"}, {42, "Filter - Decay"},
    {43, "Filter - Sustain"}, {44, "Filter - Release"}, {45, "Filter - Gain"},
    {46, "LFO - State"}, {47, "LFO - Destination"}, {48, "LFO - Waveform"}, {49, "LFO - Depth"},
    {50, "LFO - Rate"}, {51, "Envelope - State"}, {52, "Envelope - Destination"},
    {53, "Envelope - Attack"}, {54, "Envelope - Decay"}, {55, "Envelope - Sustain"},
    {56, "Envelope - Release"}, {57, "Envelope - Gain"}, {58, "Vibrato - Delay"},
    {59, "Vibrato - Depth"}, {60, "Vibrato - Rate"}, {61, "Portamento"}, {62, "Auto keyoff"},
    {63, "Distortion"}, {70, "Master tune"},
};
// Catches a dropped or doubled line in the list: 0, 7 and 10 make 3 entries, 12 to 63 make 52, and
// 70 makes 56. It checks the count only, not that a label sits beside the right number.
static_assert(std::size(kWheelTargets) == 56);

using K = ParameterKind;
using G = PortGroup;
// An empty point list makes the TTL generator leave out lv2:scalePoint for the port.
constexpr std::span<const ScalePoint> kNone{};

// The position in this table is the port index: entry i becomes port kFirstParameterPort + i, so
// osc1_waveform is port 7 and mod_wheel_target port 63. Inserting or moving a line renumbers the
// ports after it, in the plug-in and the TTL alike. Too many entries don't compile, but too few
// do: the rest would be filled with byte 0 and null strings, so kParameterPortCount has to change
// together with the list.
constexpr std::array<ParameterPort, kParameterPortCount> kPorts = {{
    {Osc1Waveform, "osc1_waveform", "Osc 1 waveform", K::Enumeration, G::Oscillator1, kWaveforms},
    {Osc1Tune, "osc1_tune", "Osc 1 tune", K::Continuous, G::Oscillator1, kNone},
    {Osc1PulseWidth, "osc1_pulse_width", "Osc 1 pulse width", K::Continuous, G::Oscillator1, kNone},
    {Osc1PulseWidthMod, "osc1_pulse_width_mod", "Osc 1 pulse width mod.", K::Continuous, G::Oscillator1, kNone},
    {Osc1KbdTracking, "osc1_kbd_tracking", "Osc 1 keyboard tracking", K::Toggle, G::Oscillator1, kNone},
    {Osc2State, "osc2_state", "Osc 2 on", K::Toggle, G::Oscillator2, kNone},
    {Osc2Waveform, "osc2_waveform", "Osc 2 waveform", K::Enumeration, G::Oscillator2, kWaveforms},
    {Osc2Tune, "osc2_tune", "Osc 2 tune", K::Continuous, G::Oscillator2, kNone},
    {Osc2Finetune, "osc2_finetune", "Osc 2 finetune", K::Continuous, G::Oscillator2, kNone},
    {Osc2KbdTracking, "osc2_kbd_tracking", "Osc 2 keyboard tracking", K::Toggle, G::Oscillator2, kNone},
    {Osc2FmAmount, "osc2_fm_amount", "Osc 2 FM amount", K::Continuous, G::Oscillator2, kNone},
    {Osc2Sync, "osc2_sync", "Osc 2 sync", K::Toggle, G::Oscillator2, kNone},
    {Osc2RingMod, "osc2_ring_mod", "Osc 2 ring modulation", K::Toggle, G::Oscillator2, kNone},
    {Osc2Volume, "osc2_volume", "Osc 2 volume", K::Continuous, G::Oscillator2, kNone},
    {Osc3State, "osc3_state", "Osc 3 on", K::Toggle, G::Oscillator3, kNone},
    {Osc3Waveform, "osc3_waveform", "Osc 3 waveform", K::Enumeration, G::Oscillator3, kWaveforms},
    {Osc3Tune, "osc3_tune", "Osc 3 tune", K::Continuous, G::Oscillator3, kNone},
    {Osc3Finetune, "osc3_finetune", "Osc 3 finetune", K::Continuous, G::Oscillator3, kNone},
    {Osc3Volume, "osc3_volume", "Osc 3 volume", K::Continuous, G::Oscillator3, kNone},
    {AmpAttack, "amp_attack", "Amp attack", K::Continuous, G::Amplifier, kNone},
    {AmpDecay, "amp_decay", "Amp decay", K::Continuous, G::Amplifier, kNone},
    {AmpSustain, "amp_sustain", "Amp sustain", K::Continuous, G::Amplifier, kNone},
    {AmpRelease, "amp_release", "Amp release", K::Continuous, G::Amplifier, kNone},
    {AmpGain, "amp_gain", "Amp gain", K::Continuous, G::Amplifier, kNone},
    {FilterState, "filter_state", "Filter on", K::Toggle, G::Filter, kNone},
    {FilterType, "filter_type", "Filter type", K::Enumeration, G::Filter, kFilterTypes},
    {FilterCutoff, "filter_cutoff", "Filter cutoff", K::Continuous, G::Filter, kNone},
    {FilterResonance, "filter_resonance", "Filter resonance", K::Continuous, G::Filter, kNone},
    {FilterAttack, "filter_attack", "Filter attack", K::Continuous, G::Filter, kNone},
    {FilterDecay, "filter_decay", "Filter decay", K::Continuous, G::Filter, kNone},
    {FilterSustain, "filter_sustain", "Filter sustain", K::Continuous, G::Filter, kNone},
    {FilterRelease, "filter_release", "Filter release", K::Continuous, G::Filter, kNone},
    {FilterGain, "filter_gain", "Filter envelope gain", K::Continuous, G::Filter, kNone},
    {FilterKbdTracking, "filter_kbd_tracking", "Filter keyboard tracking", K::Toggle, G::Filter, kNone},
    {LfoState, "lfo_state", "LFO on", K::Toggle, G::Lfo, kNone},
    {LfoDestination, "lfo_destination", "LFO destination", K::Enumeration, G::Lfo, kLfoDestinations},
    {LfoWaveform, "lfo_waveform", "LFO waveform", K::Enumeration, G::Lfo, kLfoWaveforms},
    {LfoRate, "lfo_rate", "LFO rate", K::Continuous, G::Lfo, kNone},
    {LfoDepth, "lfo_depth", "LFO depth", K::Continuous, G::Lfo, kNone},
    {EnvState, "env_state", "Envelope on", K::Toggle, G::Envelope, kNone},
    {EnvAttack, "env_attack", "Envelope attack", K::Continuous, G::Envelope, kNone},
    {EnvDecay, "env_decay", "Envelope decay", K::Continuous, G::Envelope, kNone},
    {EnvSustain, "env_sustain", "Envelope sustain", K::Continuous, G::Envelope, kNone},
    {EnvRelease, "env_release", "Envelope release", K::Continuous, G::Envelope, kNone},
    {EnvGain, "env_gain", "Envelope gain", K::Continuous, G::Envelope, kNone},
    {EnvDestination, "env_destination", "Envelope destination", K::Enumeration, G::Envelope, kEnvDestinations},
    {VibratoDelay, "vibrato_delay", "Vibrato delay", K::Continuous, G::Vibrato, kNone},
    {VibratoDepth, "vibrato_depth", "Vibrato depth", K::Continuous, G::Vibrato, kNone},
    {VibratoRate, "vibrato_rate", "Vibrato rate", K::Continuous, G::Vibrato, kNone},
    {Portamento, "portamento", "Portamento", K::Continuous, G::Performance, kNone},
    {AutoKeyoff, "auto_keyoff", "Auto key-off", K::Continuous, G::Performance, kNone},
    {Distortion, "distortion", "Distortion", K::Continuous, G::Performance, kNone},
    {Level, "level", "Level", K::Continuous, G::Performance, kNone},
    {Pan, "pan", "Pan", K::Continuous, G::Performance, kNone},
    {MasterTune, "master_tune", "Master tune", K::Continuous, G::Performance, kNone},
    {Voices, "voices", "Voices", K::Count, G::Performance, kNone},
    {ModWheelTarget, "mod_wheel_target", "Modulation wheel target", K::Enumeration, G::Performance,
     kWheelTargets},
}};

// Inverts kPorts at compile time. The -1 fill comes first because a zero left in place would name
// port 0, the atom input. Each Patch byte should appear once in kPorts, since a later entry would
// overwrite the earlier one's index. A byte outside the Patch stops the build, as the constant
// evaluation may not write past the array.
constexpr std::array<int, kPatchSize> kPortOfByte = [] {
  std::array<int, kPatchSize> t{};
  for (auto& p : t) p = -1;
  for (int i = 0; i < kParameterPortCount; ++i) t[kPorts[i].byte] = kFirstParameterPort + i;
  return t;
}();

// In the order of the PortGroup enumerators, because GroupOf uses the enumerator's value as the
// index. The symbols also become the kv: node names of the groups in the Turtle files.
constexpr GroupInfo kGroups[kGroupCount] = {
    {"oscillator1", "Oscillator 1"}, {"oscillator2", "Oscillator 2"}, {"oscillator3", "Oscillator 3"},
    {"amplifier", "Amplifier"},      {"filter", "Filter"},            {"lfo", "LFO"},
    {"envelope", "Envelope"},        {"vibrato", "Vibrato"},          {"performance", "Performance"},
};

}  // namespace

// A view of the static table, not a copy; it stays valid for as long as the code is loaded.
std::span<const ParameterPort> ParameterPorts() { return kPorts; }

// Accepts any int: the range test runs before the lookup, so a negative number or one past the
// Patch gives -1 as well.
int PortOfByte(int byte) {
  return byte >= 0 && byte < kPatchSize ? kPortOfByte[byte] : -1;
}

float PortMinimum(const ParameterPort& port) { return kParameterRows[port.byte].minimum; }

// The wheel target's limit is set here instead of being read from its parameter row: 70 is the
// highest value in kWheelTargets. A target added above 70 needs this number raised too, or
// PortValueToByte would cut it back to 70.
float PortMaximum(const ParameterPort& port) {
  return port.byte == ModWheelTarget ? 70.0f : kParameterRows[port.byte].maximum;
}

float PortDefault(const ParameterPort& port) { return kParameterRows[port.byte].defaultValue; }

// Both limits are applied before rounding, so an infinite or huge value never reaches lround or
// the cast to a byte. On a port with range 0..80, 79.6 gives 80, 40.5 gives 41 (halves round away
// from zero), 200 gives 80 and -3 gives 0.
uint8_t PortValueToByte(const ParameterPort& port, float value) {
  const float lo = PortMinimum(port), hi = PortMaximum(port);
  // Written as a negated comparison because every comparison with NaN is false; a plain value < lo
  // would let NaN through to lround.
  if (!(value >= lo)) return static_cast<uint8_t>(lo);  // also NaN
  if (value >= hi) return static_cast<uint8_t>(hi);
  return static_cast<uint8_t>(std::lround(value));
}

// No range check: the argument has to be one of the nine enumerators, or a number from 0 to
// kGroupCount - 1 cast to the type, as the TTL generator does.
GroupInfo GroupOf(PortGroup group) { return kGroups[static_cast<int>(group)]; }

}  // namespace kv::lv2
