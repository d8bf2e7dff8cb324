// The editor's constant tables (controls.h).
#include "editor/controls.h"

#include "engine/patch.h"

namespace kv::editor {

namespace {

// Patch byte of each value of the copy, in panel order.
constexpr std::array<uint8_t, kParamCount> kPatchBytes = {
    kv::Osc1Waveform, kv::Osc1Tune, kv::Osc1KbdTracking, kv::Osc1PulseWidth,
    kv::Osc1PulseWidthMod, kv::Osc2State, kv::Osc2Waveform, kv::Osc2Tune,
    kv::Osc2Finetune, kv::Osc2KbdTracking, kv::Osc2FmAmount, kv::Osc2Sync,
    kv::Osc2RingMod, kv::Osc2Volume, kv::Osc3State, kv::Osc3Waveform,
    kv::Osc3Tune, kv::Osc3Finetune, kv::Osc3Volume, kv::Reserved19,
    kv::AmpAttack, kv::AmpDecay, kv::AmpSustain, kv::AmpRelease, kv::AmpGain,
    kv::FilterState, kv::FilterCutoff, kv::FilterResonance, kv::FilterType,
    kv::FilterAttack, kv::FilterDecay, kv::FilterSustain, kv::FilterRelease,
    kv::FilterGain, kv::FilterKbdTracking, kv::LfoState, kv::LfoDestination,
    kv::LfoWaveform, kv::LfoRate, kv::LfoDepth, kv::EnvState, kv::EnvDestination,
    kv::EnvAttack, kv::EnvDecay, kv::EnvSustain, kv::EnvRelease, kv::EnvGain,
    kv::VibratoDelay, kv::VibratoDepth, kv::VibratoRate, kv::Portamento,
    kv::AutoKeyoff, kv::Distortion, kv::Level, kv::Pan, kv::MasterTune, kv::Voices,
};

// Builds the reverse of kPatchBytes, from patch byte to index in the copy. It relies on
// kPatchBytes holding each of the bytes 0..56 exactly once. With a duplicate, the later index
// would win and the byte left out would keep the initial 0, silently pointing at the first
// parameter.
constexpr std::array<uint8_t, kParamCount> InvertPatchBytes() {
  std::array<uint8_t, kParamCount> params{};
  // This runs at compile time, so an entry in kPatchBytes beyond the end of `params` stops the
  // build instead of writing out of bounds. The narrowing cast loses nothing, as the indices end
  // at 56.
  for (int i = 0; i < kParamCount; ++i) params[kPatchBytes[i]] = static_cast<uint8_t>(i);
  return params;
}
// Derived rather than typed in, so an edit to kPatchBytes cannot leave the two directions
// disagreeing.
constexpr std::array<uint8_t, kParamCount> kParamsOfBytes = InvertPatchBytes();

// For each index of the copy, gives the number that the value is paired with. This numbering is
// separate from the patch bytes above: it follows the copy up to index 54 and departs from it for
// the last two values.
constexpr std::array<uint8_t, kParamCount> MakeSyncPairs() {
  std::array<uint8_t, kParamCount> pairs{};
  // Stops at 54, the index of Pan. MasterTune and Voices, at 55 and 56, get their numbers by hand
  // below.
  for (int i = 0; i < 55; ++i) pairs[i] = static_cast<uint8_t>(i);
  // The number 55 appears on both sides of these two lines with different meanings: as an index it
  // is MasterTune, as a paired number it belongs to Voices. Swapping or "tidying" the lines to the
  // identity would exchange or misdirect the two values. Numbers 56 and 57 are paired with
  // nothing.
  pairs[55] = 58;  // MasterTune
  pairs[56] = 55;  // Voices
  return pairs;
}

using K = ControlKind;

}  // namespace

// Converts an index of the copy into a patch byte. The table is read without a range check, so
// `param` has to be one of the kParamCount values of the copy. PatchImage uses this to lay out the
// bytes that SAVE encodes.
int PatchByteOf(Param param) { return kPatchBytes[static_cast<int>(param)]; }

// The inverse of PatchByteOf: for any parameter of the copy, converting it to its byte and back
// gives the same parameter. `byte` has to lie in 0..56, since nothing checks it here; the loop in
// LoadInstrument keeps within that by counting up to kParamCount.
Param ParamOfPatchByte(int byte) { return static_cast<Param>(kParamsOfBytes[byte]); }

// The initializer is a constant expression, so the table is filled before any dynamic
// initialization runs and can be read from other static initializers.
const std::array<uint8_t, kParamCount> kSyncPairs = MakeSyncPairs();

// Knob hit rectangles are a little smaller than their 30 x 30 pictures; the
// title bars of the sections (rows 46..51) switch the section on and off.
const std::array<EditorControl, kControlCount> kControls = {{
    /*  0 */ {K::BipolarKnob, {75, 19, 93, 38}, false, Target::Of(Param::Osc1Tune), PictureKind::Knob, 204, 69, 12, 0},
    /*  1 */ {K::BipolarKnob, {266, 19, 284, 38}, false, Target::Of(Param::Osc2Tune), PictureKind::Knob, 204, 260, 12, 0},
    /*  2 */ {K::BipolarKnob, {296, 19, 314, 38}, false, Target::Of(Param::Osc2Finetune), PictureKind::Knob, 204, 290, 12, 0},
    /*  3 */ {K::BipolarKnob, {517, 19, 535, 38}, false, Target::Of(Param::Osc3Tune), PictureKind::Knob, 204, 511, 12, 0},
    /*  4 */ {K::BipolarKnob, {547, 19, 565, 38}, false, Target::Of(Param::Osc3Finetune), PictureKind::Knob, 204, 541, 12, 0},
    /*  5 */ {K::UnipolarKnob, {415, 19, 434, 38}, false, Target::Of(Param::Osc2Volume), PictureKind::Knob, 206, 410, 12, 0},
    /*  6 */ {K::UnipolarKnob, {576, 19, 595, 38}, false, Target::Of(Param::Osc3Volume), PictureKind::Knob, 206, 571, 12, 0},
    /*  7 */ {K::UnipolarKnob, {164, 19, 183, 38}, false, Target::Of(Param::Osc1PulseWidthMod), PictureKind::Knob, 205, 159, 12, 0},
    /*  8 */ {K::UnipolarKnob, {355, 19, 374, 38}, false, Target::Of(Param::Osc2FmAmount), PictureKind::Knob, 205, 350, 12, 0},
    /*  9 */ {K::UnipolarKnob, {194, 71, 213, 90}, false, Target::Of(Param::FilterResonance), PictureKind::Knob, 205, 189, 64, 0},
    /* 10 */ {K::UnipolarKnob, {547, 71, 566, 90}, false, Target::Of(Param::LfoDepth), PictureKind::Knob, 205, 542, 64, 0},
    /* 11 */ {K::UnipolarKnob, {577, 71, 596, 90}, false, Target::Of(Param::LfoRate), PictureKind::Knob, 205, 572, 64, 0},
    /* 12 */ {K::UnipolarKnob, {259, 123, 278, 142}, false, Target::Of(Param::VibratoDepth), PictureKind::Knob, 205, 254, 116, 0},
    /* 13 */ {K::UnipolarKnob, {289, 123, 308, 142}, false, Target::Of(Param::VibratoRate), PictureKind::Knob, 205, 284, 116, 0},
    /* 14 */ {K::UnipolarKnob, {324, 123, 343, 142}, false, Target::Of(Param::Portamento), PictureKind::Knob, 205, 319, 116, 0},
    /* 15 */ {K::UnipolarKnob, {384, 123, 403, 142}, false, Target::Of(Param::Distortion), PictureKind::Knob, 206, 379, 116, 0},
    /* 16 */ {K::UnipolarKnob, {135, 19, 153, 38}, false, Target::Of(Param::Osc1PulseWidth), PictureKind::Knob, 203, 129, 12, 0},
    /* 17 */ {K::UnipolarKnob, {9, 71, 27, 90}, false, Target::Of(Param::AmpAttack), PictureKind::Knob, 203, 3, 64, 0},
    /* 18 */ {K::UnipolarKnob, {39, 71, 57, 90}, false, Target::Of(Param::AmpDecay), PictureKind::Knob, 203, 33, 64, 0},
    /* 19 */ {K::UnipolarKnob, {69, 71, 87, 90}, false, Target::Of(Param::AmpSustain), PictureKind::Knob, 203, 63, 64, 0},
    /* 20 */ {K::UnipolarKnob, {99, 71, 117, 90}, false, Target::Of(Param::AmpRelease), PictureKind::Knob, 203, 93, 64, 0},
    /* 21 */ {K::UnipolarKnob, {129, 71, 147, 90}, false, Target::Of(Param::AmpGain), PictureKind::Knob, 203, 123, 64, 0},
    /* 22 */ {K::UnipolarKnob, {165, 71, 183, 90}, false, Target::Of(Param::FilterCutoff), PictureKind::Knob, 203, 159, 64, 0},
    /* 23 */ {K::UnipolarKnob, {303, 71, 321, 90}, false, Target::Of(Param::FilterAttack), PictureKind::Knob, 203, 297, 64, 0},
    /* 24 */ {K::UnipolarKnob, {333, 71, 351, 90}, false, Target::Of(Param::FilterDecay), PictureKind::Knob, 203, 327, 64, 0},
    /* 25 */ {K::UnipolarKnob, {363, 71, 381, 90}, false, Target::Of(Param::FilterSustain), PictureKind::Knob, 203, 357, 64, 0},
    /* 26 */ {K::UnipolarKnob, {393, 71, 411, 90}, false, Target::Of(Param::FilterRelease), PictureKind::Knob, 203, 387, 64, 0},
    /* 27 */ {K::UnipolarKnob, {423, 71, 441, 90}, false, Target::Of(Param::FilterGain), PictureKind::Knob, 203, 417, 64, 0},
    /* 28 */ {K::UnipolarKnob, {75, 123, 93, 142}, false, Target::Of(Param::EnvAttack), PictureKind::Knob, 203, 69, 116, 0},
    /* 29 */ {K::UnipolarKnob, {105, 123, 123, 142}, false, Target::Of(Param::EnvDecay), PictureKind::Knob, 203, 99, 116, 0},
    /* 30 */ {K::UnipolarKnob, {135, 123, 153, 142}, false, Target::Of(Param::EnvSustain), PictureKind::Knob, 203, 129, 116, 0},
    /* 31 */ {K::UnipolarKnob, {165, 123, 183, 142}, false, Target::Of(Param::EnvRelease), PictureKind::Knob, 203, 159, 116, 0},
    /* 32 */ {K::UnipolarKnob, {195, 123, 213, 142}, false, Target::Of(Param::EnvGain), PictureKind::Knob, 203, 189, 116, 0},
    /* 33 */ {K::UnipolarKnob, {230, 123, 248, 142}, false, Target::Of(Param::VibratoDelay), PictureKind::Knob, 203, 224, 116, 0},
    /* 34 */ {K::GridSelectorFive, {4, 16, 66, 37}, false, Target::Of(Param::Osc1Waveform), PictureKind::Selector, 0, 0, 0, 0},
    /* 35 */ {K::GridSelectorFive, {195, 16, 257, 37}, false, Target::Of(Param::Osc2Waveform), PictureKind::Selector, 0, 0, 0, 0},
    /* 36 */ {K::GridSelectorFive, {446, 16, 508, 37}, false, Target::Of(Param::Osc3Waveform), PictureKind::Selector, 0, 0, 0, 0},
    /* 37 */ {K::GridSelectorFive, {226, 68, 288, 89}, false, Target::Of(Param::FilterType), PictureKind::Selector, 0, 0, 0, 0},
    /* 38 */ {K::GridSelector, {453, 68, 494, 89}, false, Target::Of(Param::LfoDestination), PictureKind::Selector, 0, 0, 0, 0},
    /* 39 */ {K::GridSelector, {498, 68, 539, 89}, false, Target::Of(Param::LfoWaveform), PictureKind::Selector, 0, 0, 0, 0},
    /* 40 */ {K::GridSelector, {4, 120, 66, 141}, false, Target::Of(Param::EnvDestination), PictureKind::Selector, 0, 0, 0, 0},
    /* 41 */ {K::Toggle, {103, 19, 124, 30}, false, Target::Of(Param::Osc1KbdTracking), PictureKind::Cell, 0, 103, 19, 22},
    /* 42 */ {K::Toggle, {324, 19, 345, 30}, false, Target::Of(Param::Osc2KbdTracking), PictureKind::Cell, 0, 324, 19, 22},
    /* 43 */ {K::Toggle, {385, 16, 406, 27}, false, Target::Of(Param::Osc2Sync), PictureKind::Cell, 0, 385, 16, 8},
    /* 44 */ {K::Toggle, {385, 28, 406, 38}, false, Target::Of(Param::Osc2RingMod), PictureKind::Cell, 0, 385, 27, 7},
    /* 45 */ {K::UnipolarKnob, {354, 123, 373, 142}, false, Target::Of(Param::AutoKeyoff), PictureKind::Knob, 203, 349, 116, 0},
    /* 46 */ {K::Toggle, {194, 3, 439, 11}, false, Target::Of(Param::Osc2State), PictureKind::Indicator, 0, 406, 3, 0},
    /* 47 */ {K::Toggle, {445, 3, 601, 11}, false, Target::Of(Param::Osc3State), PictureKind::Indicator, 0, 568, 3, 0},
    /* 48 */ {K::Toggle, {3, 55, 153, 63}, false, Target::None(), PictureKind::None, 0, 0, 0, 0},
    /* 49 */ {K::Toggle, {159, 55, 446, 63}, false, Target::Of(Param::FilterState), PictureKind::Indicator, 0, 413, 55, 0},
    /* 50 */ {K::Toggle, {452, 55, 601, 63}, false, Target::Of(Param::LfoState), PictureKind::Indicator, 0, 568, 55, 0},
    /* 51 */ {K::Toggle, {3, 107, 218, 115}, false, Target::Of(Param::EnvState), PictureKind::Indicator, 0, 185, 107, 0},
    /* 52 */ {K::Toggle, {268, 79, 288, 89}, false, Target::Of(Param::FilterKbdTracking), PictureKind::Cell, 0, 268, 79, 22},
    /* 53 */ {K::UnipolarKnob, {419, 123, 438, 142}, false, Target::Of(Param::Level), PictureKind::Knob, 206, 414, 116, 0},
    /* 54 */ {K::BipolarKnob, {485, 123, 504, 142}, false, Target::Of(Param::Pan), PictureKind::Knob, 204, 479, 116, 0},
    /* 55 */ {K::BipolarKnob, {515, 123, 534, 142}, false, Target::Of(Param::MasterTune), PictureKind::Knob, 204, 509, 116, 0},
    /* 56 */ {K::StepUp, {579, 120, 601, 131}, false, Target::Of(Param::Voices), PictureKind::Cell, 0, 579, 120, 20},
    /* 57 */ {K::StepDown, {579, 132, 601, 142}, false, Target::Of(Param::Voices), PictureKind::Cell, 0, 579, 131, 21},
    /* 58 */ {K::CommandButton, {343, 7, 364, 18}, true, Target::Of(Button::Load), PictureKind::Cell, 0, 343, 7, 24},
    /* 59 */ {K::CommandButton, {410, 7, 431, 18}, true, Target::Of(Button::Save), PictureKind::Cell, 0, 410, 7, 24},
    /* 60 */ {K::CommandButton, {477, 7, 498, 18}, true, Target::Of(Button::Clear), PictureKind::Cell, 0, 477, 7, 22},
    /* 61 */ {K::CommandButton, {544, 7, 565, 18}, true, Target::Of(Button::Mod), PictureKind::Cell, 0, 544, 7, 22},
}};

// A selector's cell for value v lies in grid column (v - 1) / 2 (21 pixels
// apart) and grid row (v - 1) mod 2 (11 pixels apart).
const std::array<Selector, kSelectorCount> kSelectors = {{
    {Param::Osc1Waveform, 5,
     {{{1, 4, 16, 0}, {2, 4, 27, 1}, {3, 25, 16, 2}, {4, 25, 27, 3}, {5, 46, 16, 5}, {}}}},
    {Param::Osc2Waveform, 5,
     {{{1, 195, 16, 0}, {2, 195, 27, 1}, {3, 216, 16, 2}, {4, 216, 27, 4}, {5, 237, 16, 5}, {}}}},
    {Param::Osc3Waveform, 5,
     {{{1, 446, 16, 0}, {2, 446, 27, 1}, {3, 467, 16, 2}, {4, 467, 27, 4}, {5, 488, 16, 5}, {}}}},
    // The sixth place of the filter types holds the FilterKbdTracking switch.
    {Param::FilterType, 5,
     {{{1, 226, 68, 9}, {2, 226, 79, 12}, {3, 247, 68, 10}, {4, 247, 79, 11}, {5, 268, 68, 13}, {}}}},
    {Param::LfoDestination, 4,
     {{{1, 453, 68, 15}, {2, 453, 79, 16}, {3, 474, 68, 14}, {4, 474, 79, 17}, {}, {}}}},
    {Param::LfoWaveform, 4,
     {{{1, 498, 68, 0}, {2, 498, 79, 2}, {3, 519, 68, 4}, {4, 519, 79, 5}, {}, {}}}},
    {Param::EnvDestination, 6,
     {{{1, 4, 120, 18}, {2, 4, 131, 14}, {3, 25, 120, 15}, {4, 25, 131, 16}, {5, 46, 120, 19},
       {6, 46, 131, 17}}}},
}};

// Each row ties a dialog text to the controller number the synth stores, and ModWheelCommand
// translates between row index and number through this table. The two differ: rows 0, 1 and 2 hold
// 0, 7 and 10, rows 3 to 54 hold their index plus 9 (row 3 is 12, row 54 is 63), and row 55 holds
// 70. The first row reads 1 in its text but stores 0, the value ClearModWheelTarget writes. The
// numbers do not follow the copy's order either: LFO depth is 49 and rate 50, while the copy has
// rate first.
const std::array<MappingItem, kMappingItemCount> kMappingItems = {{
    {"  1 - Modulation (default)", 0},
    {"  7 - Level", 7},
    {"10 - Pan", 10},
    {"12 - Oscillator 1 - Waveform", 12},
    {"13 - Oscillator 1 - Tune", 13},
    {"14 - Oscillator 1 - Kbd. tracking", 14},
    {"15 - Oscillator 1 - Pulse width", 15},
    {"16 - Oscillator 1 - P. width mod.", 16},
    {"17 - Oscillator 2 - State", 17},
    {"18 - Oscillator 2 - Waveform", 18},
    {"19 - Oscillator 2 - Tune", 19},
    {"20 - Oscillator 2 - Finetune", 20},
    {"21 - Oscillator 2 - Kbd. tracking", 21},
    {"22 - Oscillator 2 - F. mod. amount", 22},
    {"23 - Oscillator 2 - Synchronization", 23},
    {"24 - Oscillator 2 - Ring modulation", 24},
    {"25 - Oscillator 2 - Volume", 25},
    {"26 - Oscillator 3 - State", 26},
    {"27 - Oscillator 3 - Waveform", 27},
    {"28 - Oscillator 3 - Tune", 28},
    {"29 - Oscillator 3 - Finetune", 29},
    {"30 - Oscillator 3 - Volume", 30},
    {"31 - Amplifier - Attack", 31},
    {"32 - Amplifier - Decay", 32},
    {"33 - Amplifier - Sustain", 33},
    {"34 - Amplifier - Release", 34},
    {"35 - Amplifier - Gain", 35},
    {"36 - Filter - State", 36},
    {"37 - Filter - Cutoff", 37},
    {"38 - Filter - Resonance", 38},
    {"39 - Filter - Type", 39},
    {"40 - Filter - Kbd. tracking", 40},
    {"41 - Filter - Attack", 41},
    {"42 - Filter - Decay", 42},
    {"43 - Filter - Sustain", 43},
    {"44 - Filter - Release", 44},
    {"45 - Filter - Gain", 45},
    {"46 - LFO - State", 46},
    {"47 - LFO - Destination", 47},
    {"48 - LFO - Waveform", 48},
    {"49 - LFO - Depth", 49},
    {"50 - LFO - Rate", 50},
    {"51 - Envelope - State", 51},
    {"52 - Envelope - Destination", 52},
    {"53 - Envelope - Attack", 53},
    {"54 - Envelope - Decay", 54},
    {"55 - Envelope - Sustain", 55},
    {"56 - Envelope - Release", 56},
    {"57 - Envelope - Gain", 57},
    {"58 - Vibrato - Delay", 58},
    {"59 - Vibrato - Depth", 59},
    {"60 - Vibrato - Rate", 60},
    {"61 - Portamento", 61},
    {"62 - Auto keyoff", 62},
    {"63 - Distortion", 63},
    {"70 - Master tune", 70},
}};

// Finds the row for a stored controller number by walking the table from the top. The numbers have
// gaps and do not equal the row index, so the index cannot simply be computed: 0 gives row 0, 10
// gives row 2 and 70 gives row 55.
int FindMappingItem(int controller) {
  for (int i = 0; i < kMappingItemCount; ++i) {
    // The numbers in the table are all different, so the first match is also the sole one. A
    // second row with the same number would be selectable in the dialog, yet the dialog would
    // reopen on the earlier row.
    if (kMappingItems[i].controller == controller) return i;
  }
  // One past the last row stands for "not found", as for 1, 11 or 64, which no row stores. It is
  // not a valid index, so a caller has to compare with kMappingItemCount before using it on
  // kMappingItems. ModWheelCommand does so, and thereby leaves an unlisted target unchanged when
  // the dialog hands this value back.
  return kMappingItemCount;
}

}  // namespace kv::editor
