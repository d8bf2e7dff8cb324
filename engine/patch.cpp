/*
 * Describes the patch bytes in constant tables and turns MIDI controller messages into stored byte
 * values. The row table is indexed by byte, so its rows must stay in PatchField order. A second
 * table inverts the controller column, and the ordered controller map is built from that inverse.
 * A controller message travels from the map to a byte, from the byte to its row's kind, and from
 * the kind to a conversion formula. The formulas fix the output range by themselves: the minimum
 * and maximum of a row are not consulted, so changing them there leaves the conversion as it was.
 */
#include "engine/patch.h"

namespace kv {

namespace {
using K = ControllerKind;
}  // namespace

// field, controller text, controller, min, max, default, kind, pair
const std::array<ParameterRow, kPatchSize> kParameterRows = {{
    {"Osc1Waveform", "12 - Oscillator 1 - Waveform", 12, 1, 5, 1, K::Select5, 0},
    {"Osc1Tune", "13 - Oscillator 1 - Tune", 13, 0, 80, 40, K::Centred, 1},
    {"Osc1PulseWidth", "15 - Oscillator 1 - Pulse width", 15, 0, 80, 80, K::Continuous, 2},
    {"Osc1PulseWidthMod", "16 - Oscillator 1 - P. width mod.", 16, 0, 80, 0, K::Continuous, 3},
    {"Osc1KbdTracking", "14 - Oscillator 1 - Kbd. tracking", 14, 0, 1, 1, K::Switch, 4},
    {"Osc2State", "17 - Oscillator 2 - State", 17, 0, 1, 0, K::Switch, 5},
    {"Osc2Waveform", "18 - Oscillator 2 - Waveform", 18, 1, 5, 1, K::Select5, 6},
    {"Osc2Tune", "19 - Oscillator 2 - Tune", 19, 0, 80, 40, K::Centred, 7},
    {"Osc2Finetune", "20 - Oscillator 2 - Finetune", 20, 0, 80, 40, K::Centred, 8},
    {"Osc2KbdTracking", "21 - Oscillator 2 - Kbd. tracking", 21, 0, 1, 1, K::Switch, 9},
    {"Osc2FmAmount", "22 - Oscillator 2 - FM amount", 22, 0, 80, 0, K::Continuous, 10},
    {"Osc2Sync", "23 - Oscillator 2 - Sync.", 23, 0, 1, 0, K::Switch, 11},
    {"Osc2RingMod", "24 - Oscillator 2 - Ring mod.", 24, 0, 1, 0, K::Switch, 12},
    {"Osc2Volume", "25 - Oscillator 2 - Volume", 25, 0, 80, 80, K::Continuous, 13},
    {"Osc3State", "26 - Oscillator 3 - State", 26, 0, 1, 0, K::Switch, 14},
    {"Osc3Waveform", "27 - Oscillator 3 - Waveform", 27, 1, 5, 1, K::Select5, 15},
    {"Osc3Tune", "28 - Oscillator 3 - Tune", 28, 0, 80, 40, K::Centred, 16},
    {"Osc3Finetune", "29 - Oscillator 3 - Finetune", 29, 0, 80, 40, K::Centred, 17},
    {"Osc3Volume", "30 - Oscillator 3 - Volume", 30, 0, 80, 80, K::Continuous, 18},
    {"Reserved19", nullptr, 0, 0, 0, 0, K::None, 19},
    {"AmpAttack", "31 - Amplifier - Attack", 31, 0, 80, 0, K::Continuous, 20},
    {"AmpDecay", "32 - Amplifier - Decay", 32, 0, 80, 0, K::Continuous, 21},
    {"AmpSustain", "33 - Amplifier - Sustain", 33, 0, 80, 80, K::Continuous, 22},
    {"AmpRelease", "34 - Amplifier - Release", 34, 0, 80, 0, K::Continuous, 23},
    {"AmpGain", "35 - Amplifier - Gain", 35, 0, 80, 80, K::Continuous, 24},
    {"FilterState", "36 - Filter - State", 36, 0, 1, 0, K::Switch, 25},
    {"FilterType", "39 - Filter - Type", 39, 1, 5, 1, K::Select5, 26},
    {"FilterCutoff", "37 - Filter - Cutoff", 37, 0, 80, 80, K::Continuous, 27},
    {"FilterResonance", "38 - Filter - Resonance", 38, 0, 80, 0, K::Continuous, 28},
    {"FilterAttack", "41 - Filter - Attack", 41, 0, 80, 0, K::Continuous, 29},
    {"FilterDecay", "42 - Filter - Decay", 42, 0, 80, 0, K::Continuous, 30},
    {"FilterSustain", "43 - Filter - Sustain", 43, 0, 80, 0, K::Continuous, 31},
    {"FilterRelease", "44 - Filter - Release", 44, 0, 80, 0, K::Continuous, 32},
    {"FilterGain", "45 - Filter - Gain", 45, 0, 80, 0, K::Continuous, 33},
    {"FilterKbdTracking", "40 - Filter - Kbd. tracking", 40, 0, 1, 0, K::Switch, 34},
    {"LfoState", "46 - LFO - State", 46, 0, 1, 0, K::Switch, 35},
    {"LfoDestination", "47 - LFO - Destination", 47, 1, 4, 1, K::Select4, 36},
    {"LfoWaveform", "48 - LFO - Waveform", 48, 1, 4, 1, K::Select4, 37},
    {"LfoRate", "50 - LFO - Rate", 50, 0, 80, 0, K::Continuous, 38},
    {"LfoDepth", "49 - LFO - Depth", 49, 0, 80, 0, K::Continuous, 39},
    {"EnvState", "51 - Envelope - State", 51, 0, 1, 0, K::Switch, 40},
    {"EnvAttack", "53 - Envelope - Attack", 53, 0, 80, 0, K::Continuous, 41},
    {"EnvDecay", "54 - Envelope - Decay", 54, 0, 80, 0, K::Continuous, 42},
    {"EnvSustain", "55 - Envelope - Sustain", 55, 0, 80, 0, K::Continuous, 43},
    {"EnvRelease", "56 - Envelope - Release", 56, 0, 80, 0, K::Continuous, 44},
    {"EnvGain", "57 - Envelope - Gain", 57, 0, 80, 0, K::Continuous, 45},
    {"EnvDestination", "52 - Envelope - Destination", 52, 1, 6, 1, K::Destination6, 46},
    {"VibratoDelay", "58 - Vibrato - Delay", 58, 0, 80, 0, K::Continuous, 47},
    {"VibratoDepth", "59 - Vibrato - Depth", 59, 0, 80, 0, K::Continuous, 48},
    {"VibratoRate", "60 - Vibrato - Rate", 60, 0, 80, 0, K::Continuous, 49},
    {"Portamento", "61 - Portamento", 61, 0, 80, 0, K::Continuous, 50},
    {"AutoKeyoff", "62 - Auto keyoff", 62, 0, 80, 0, K::Continuous, 51},
    {"Distortion", "63 - Distortion", 63, 0, 80, 0, K::Continuous, 52},
    {"Level", "  7 - Level", 7, 0, 80, 60, K::Continuous, 53},
    {"Pan", "10 - Pan", 10, 0, 80, 40, K::Continuous, 54},
    {"MasterTune", "70 - Master tune", 70, 0, 80, 40, K::Continuous, 58},
    {"Voices", nullptr, 0, 1, 16, 1, K::None, 55},
    {"ModWheelTarget", nullptr, 0, 0, 127, 0, K::None, 59},
    {"MeterLeft", nullptr, 0, 0, 7, 0, K::None, 56},
    {"MeterRight", nullptr, 0, 0, 7, 0, K::None, 57},
}};

namespace {

// Byte driven by each controller number 0..127 (0xFF = none).
constexpr std::array<uint8_t, 128> kByteOfController = [] {
  std::array<uint8_t, 128> t{};
  // Zero cannot mean "none" here, because 0 is the index of Osc1Waveform.
  for (auto& b : t) b = 0xFF;
  // Order of the controller column of the parameter table.
  const uint8_t cc[kPatchSize] = {12, 13, 15, 16, 14, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                                  26, 27, 28, 29, 30, 0,  31, 32, 33, 34, 35, 36, 39, 37,
                                  38, 41, 42, 43, 44, 45, 40, 46, 47, 48, 50, 49, 51, 53,
                                  54, 55, 56, 57, 52, 58, 59, 60, 61, 62, 63, 7,  10, 70,
                                  0,  0,  0,  0};
  // The position in cc is the byte index, so the list has to change together with the rows above:
  // cc[4] is 14, which makes t[14] = 4, Osc1KbdTracking. Entries of 0 are bytes without a
  // controller; skipping them leaves t[0] at 0xFF.
  for (int b = 0; b < kPatchSize; ++b)
    if (cc[b] != 0) t[cc[b]] = static_cast<uint8_t>(b);
  return t;
}();

}  // namespace

// Controllers 12..63 fill entries 0..51, then 7, 10 and 70 take 52..54 and the terminator takes
// 55. That uses the array completely, so another controller also needs a larger
// kControllerMapSize.
const std::array<ControllerTarget, kControllerMapSize> kControllerMap = [] {
  std::array<ControllerTarget, kControllerMapSize> map{};
  int n = 0;
  // Stores the looked-up byte without testing for 0xFF. Each number added below must therefore
  // appear in cc, since ApplyController uses the byte directly as an index.
  auto add = [&](int cc) {
    map[n++] = {static_cast<uint8_t>(cc), kByteOfController[cc]};
  };
  for (int cc = 12; cc <= 63; ++cc) add(cc);
  add(7);
  add(10);
  add(70);
  map[n] = {0, 0};  // terminating entry: no target
  return map;
}();

uint8_t ConvertControllerValue(ControllerKind kind, uint8_t value) {
  const uint32_t v = value;
  switch (kind) {
    // The last step is narrower than the others: 0..21 gives 1, and 110..127 gives 6.
    case K::Destination6: return static_cast<uint8_t>(v / 22 + 1);
    // Values 0..63 switch off and 64..127 switch on.
    case K::Switch: return static_cast<uint8_t>(v >> 6);
    case K::Centred:
    case K::Continuous: {
      // Round-half-up of v * 80 / 127 through a 2^32-scaled reciprocal.
      const uint64_t p = static_cast<uint64_t>(v) * 2705491209u;
      // The high half of p is the whole part and the low half the fraction, so a fraction of at
      // least 2^31 rounds up. For 64 the quotient is about 40.31 and gives 40; 63 gives about
      // 39.69 and also lands on 40, the centre. The reciprocal is rounded down, so 127 yields 79
      // in the high half and reaches 80 only through this rounding.
      return static_cast<uint8_t>((p >> 32) + ((p & 0xFFFFFFFFu) >= 2147483648u ? 1 : 0));
    }
    case K::Select5: return static_cast<uint8_t>(v / 26 + 1);
    case K::Select4: return static_cast<uint8_t>(v / 32 + 1);
    case K::None: break;
  }
  return 0;
}

bool ApplyController(uint8_t* bytes, uint8_t controller, uint8_t value) {
  for (const ControllerTarget& entry : kControllerMap) {
    // Tested before the match, so a request for controller 0 ends here instead of matching the
    // terminator and overwriting byte 0.
    if (entry.controller == 0) return false;  // terminating entry
    if (entry.controller != controller) continue;
    const ControllerKind kind = kParameterRows[entry.byte].kind;
    bytes[entry.byte] = ConvertControllerValue(kind, value);
    // Has to follow the store, because it reads the new state. Switching oscillator 2 off clears
    // oscillator 3 as well, and switching oscillator 3 on while 2 is off is undone at once, though
    // the call still returns true.
    if (kind == K::Switch && bytes[Osc2State] == 0) bytes[Osc3State] = 0;
    return true;
  }
  return false;
}

Patch Patch::Defaults() {
  Patch p;
  // Plain writes suffice because p is local and no other thread can reach it yet.
  for (int i = 0; i < kPatchSize; ++i) p.bytes[i] = kParameterRows[i].defaultValue;
  return p;
}

}  // namespace kv
