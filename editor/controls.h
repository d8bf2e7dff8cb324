// The editor's constant tables: the parameter copy in panel order, the 62
// controls of the panel with their hit rectangles, targets and pictures, the
// selector cells, the fixed places of the digits and meters, the four command
// buttons and the 56 items of the modulation wheel mapping dialog.
//
// Pure data, safe from any thread. Coordinates are pixels at scale 1; a
// picture drawn at scale 2 has every coordinate doubled.
#pragma once

#include <array>
#include <cstdint>

namespace kv::editor {

// --- Window geometry ----------------------------------------------------------

inline constexpr int kWindowWidth = 630;
inline constexpr int kWindowHeight = 193;
// Panel coordinates are relative to this window position.
inline constexpr int kPanelX = 12;
inline constexpr int kPanelY = 27;
inline constexpr int kPanelWidth = 605;
inline constexpr int kPanelHeight = 157;

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// A rectangle with inclusive edges.
struct Rect {
  int16_t left, top, right, bottom;
  constexpr bool Contains(int x, int y) const {
    return left <= x && x <= right && top <= y && y <= bottom;
  }
};

// --- The parameter copy ---------------------------------------------------------

// The 57 editable Patch bytes in panel order: the index into the editor's copy.
enum class Param : uint8_t {
  Osc1Waveform, Osc1Tune, Osc1KbdTracking, Osc1PulseWidth, Osc1PulseWidthMod,
  Osc2State, Osc2Waveform, Osc2Tune, Osc2Finetune, Osc2KbdTracking, Osc2FmAmount,
  Osc2Sync, Osc2RingMod, Osc2Volume,
  Osc3State, Osc3Waveform, Osc3Tune, Osc3Finetune, Osc3Volume,
  Reserved19,
  AmpAttack, AmpDecay, AmpSustain, AmpRelease, AmpGain,
  FilterState, FilterCutoff, FilterResonance, FilterType,
  FilterAttack, FilterDecay, FilterSustain, FilterRelease, FilterGain, FilterKbdTracking,
  LfoState, LfoDestination, LfoWaveform, LfoRate, LfoDepth,
  EnvState, EnvDestination, EnvAttack, EnvDecay, EnvSustain, EnvRelease, EnvGain,
  VibratoDelay, VibratoDepth, VibratoRate,
  Portamento, AutoKeyoff, Distortion, Level, Pan, MasterTune, Voices,
};
inline constexpr int kParamCount = 57;
static_assert(static_cast<int>(Param::Voices) == kParamCount - 1);

// The Patch byte (0..56) that a value of the copy holds.
int PatchByteOf(Param param);
// The value of the copy that holds Patch byte `byte` (0..56).
Param ParamOfPatchByte(int byte);

// The order of a pull and a push: getter/setter pairs 0..54, 58, 55 (bytes
// 0..54, MasterTune, Voices).
extern const std::array<uint8_t, kParamCount> kSyncPairs;

// --- Controls -------------------------------------------------------------------

// The number stored for the pressed control.
enum class ControlKind : uint8_t {
  None = 0,
  BipolarKnob = 1,       // 0..80, centre 40; value window -100 % .. +100 %
  UnipolarKnob = 2,      // 0..80; value window 0 % .. 100 %
  GridSelector = 3,      // every cell of the grid is valid
  GridSelectorFive = 4,  // the sixth cell of the grid is inert
  Toggle = 5,            // switches 0 and 1
  StepUp = 6,            // spin arrow up, auto-repeat
  StepDown = 7,          // spin arrow down, auto-repeat
  CommandButton = 8,     // lit while pressed, acts on release
};

enum class Button : uint8_t { Load, Save, Clear, Mod };
inline constexpr int kButtonCount = 4;

// What a control changes: one value of the copy, one command button state, or nothing.
struct Target {
  enum class Kind : uint8_t { None, Value, Button } kind = Kind::None;
  uint8_t index = 0;  // a Param or a Button

  static constexpr Target None() { return {}; }
  static constexpr Target Of(Param p) { return {Kind::Value, static_cast<uint8_t>(p)}; }
  static constexpr Target Of(Button b) { return {Kind::Button, static_cast<uint8_t>(b)}; }
  constexpr bool IsValue(Param p) const {
    return kind == Kind::Value && index == static_cast<uint8_t>(p);
  }
  friend constexpr bool operator==(const Target&, const Target&) = default;
};

// Skin bitmaps by resource number.
enum Resource : int {
  kFrameBitmap = 201,
  kPanelBitmap = 202,
  kPlainKnob = 203,
  kCentreKnob = 204,
  kRingKnob = 205,
  kSlottedKnob = 206,
  kIndicatorBitmap = 208,
  kCellBitmap = 209,
  kDigitBitmap = 213,
  kAboutBitmap = 236,
};

// How a control is drawn.
enum class PictureKind : uint8_t {
  None,       // nothing of its own (the AMPLIFIER title bar)
  Knob,       // a 30 x 30 frame of `resource` (203..206)
  Selector,   // the selector cells of its target (kSelectors)
  Cell,       // one cell column of 209: lit row when the value (or state) is not 0
  Indicator,  // section state indicator 208: ON when the value is not 0
};

struct EditorControl {
  ControlKind kind;
  Rect hit;            // panel coordinates, window coordinates when `window`
  bool window;         // the four command buttons
  Target target;
  PictureKind picture;
  int16_t resource;    // knob bitmap for Knob pictures
  int16_t x, y;        // picture position, same coordinates as `hit`
  uint8_t column;      // cell column of 209 for Cell pictures

  // The hit rectangle in window coordinates.
  constexpr Rect WindowHit() const {
    if (window) return hit;
    return {static_cast<int16_t>(hit.left + kPanelX), static_cast<int16_t>(hit.top + kPanelY),
            static_cast<int16_t>(hit.right + kPanelX), static_cast<int16_t>(hit.bottom + kPanelY)};
  }
  // The picture position in window coordinates.
  constexpr Point WindowPicture() const {
    return window ? Point{x, y} : Point{x + kPanelX, y + kPanelY};
  }
};

inline constexpr int kControlCount = 62;
// In table order: a press acts on every row that contains the point, in this
// order (rows 37 and 52 overlap).
extern const std::array<EditorControl, kControlCount> kControls;
// The rows of the four command buttons, in Button order.
inline constexpr int kFirstButtonRow = 58;

// --- Selector cells -------------------------------------------------------------

inline constexpr int kCellWidth = 22;
inline constexpr int kCellHeight = 12;
inline constexpr int kCellColumnPitch = 23;  // cell column c of 209 lies at x = 23 c
inline constexpr int kCellLitRow = 12;       // y of the lit row in 209
inline constexpr int kCellColumns = 26;

struct SelectorCell {
  uint8_t value;   // the value this cell stands for
  int16_t x, y;    // panel coordinates
  uint8_t column;  // picture column of 209
};

struct Selector {
  Param target;
  uint8_t count;  // cells drawn (4, 5 or 6); an empty sixth place is panel artwork
  std::array<SelectorCell, 6> cells;
};

inline constexpr int kSelectorCount = 7;
extern const std::array<Selector, kSelectorCount> kSelectors;

// --- Other pictures -------------------------------------------------------------

inline constexpr int kKnobSize = 30;
inline constexpr int kKnobFrames = 81;
inline constexpr int kIndicatorWidth = 34;
inline constexpr int kIndicatorHeight = 9;
inline constexpr int kIndicatorOnY = 10;
inline constexpr int kDigitWidth = 13;
inline constexpr int kDigitHeight = 22;
inline constexpr int kMeterWidth = 12;
inline constexpr int kMeterHeight = 27;
inline constexpr int kMeterPitch = 11;  // meter picture s at x = 11 s
inline constexpr int kMeterY = 21;
inline constexpr int kMeterPictures = 7;

// Panel coordinates of the Voices digits and the two output meters.
inline constexpr Point kVoicesTensPlace = {544, 120};
inline constexpr Point kVoicesUnitsPlace = {557, 120};
inline constexpr Point kMeterLeftPlace = {449, 118};
inline constexpr Point kMeterRightPlace = {463, 118};

// --- Modulation wheel mapping dialog -------------------------------------------

struct MappingItem {
  const char* text;    // as the dialog's list shows it
  uint8_t controller;  // what choosing it writes to ModWheelTarget
};
inline constexpr int kMappingItemCount = 56;
// In list order; also the controller table of the MOD command.
extern const std::array<MappingItem, kMappingItemCount> kMappingItems;

// The index of the first item writing `controller`, or kMappingItemCount
// (no item selected) when none does.
int FindMappingItem(int controller);

}  // namespace kv::editor
