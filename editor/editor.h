// The editor window's state and everything it does, as plain functions of
// (state, input): the back end of a window translates each window message into
// one call here and shows the picture that the composer (composer.h) makes of
// the state. The Synth is reached only through ISynthParameters.
//
// Thread: the editor window's thread only (the host's user-interface thread).
// The Synth may be null (no Synth attached): then the operations work on the
// copy alone, and pulls, pushes and the Synth's bytes are skipped.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "editor/controls.h"
#include "editor/services.h"

namespace kv {
struct ISynthParameters;
}

namespace kv::editor {

// The value window's display kind.
enum class DisplayKind : int32_t { None = 0, Bipolar = 1, Unipolar = 2 };

// Spin arrow state.
inline constexpr int32_t kSpinNone = 0;
inline constexpr int32_t kSpinUp = 1;
inline constexpr int32_t kSpinDown = 2;

inline constexpr int kRepeatDelayTicks = 6;  // ticks before the first repeated step
inline constexpr int kTimerMilliseconds = 50;
inline constexpr int kValueWindowWidth = 32;
inline constexpr int kValueWindowHeight = 15;
inline constexpr Point kValueWindowOffset = {-5, -19};  // from the knob's hit rectangle
inline constexpr Point kMappingDialogOffset = {406, 30};  // from the editor window

struct EditorState {
  // Parameter copy in panel order: each the zero-extended byte last read
  // from the Synth or set by a control.
  std::array<int32_t, kParamCount> values{};

  // Button states.
  int32_t spinState = kSpinNone;
  std::array<int32_t, kButtonCount> buttons{};  // 0 unlit, 1 lit
  int32_t modBlink = 0;                         // set while the mapping dialog is open
  int32_t modBlinkCounter = 0;                  // 0..5

  // Interaction state.
  bool dragging = false;
  bool autoRepeat = false;
  int32_t pressValue = 0;
  int32_t currentValue = 0;
  ControlKind pressedKind = ControlKind::None;
  int32_t repeatDelay = 0;  // timer ticks
  int32_t lowerBound = 0;
  int32_t upperBound = 0;
  int32_t direction = 0;  // 1 up, 2 down
  int32_t pressX = 0, pressY = 0;  // client pixels at scale 1
  Target pressed;
  DisplayKind displayKind = DisplayKind::None;

  int32_t& operator[](Param p) { return values[static_cast<int>(p)]; }
  int32_t operator[](Param p) const { return values[static_cast<int>(p)]; }
  // The value or button state a target names; null for none.
  int32_t* Resolve(Target target);
};

// What one operation works with besides the state.
//
// Positions given to the operations are client pixels at scale 1; a window
// showing the scale-2 picture halves its mouse positions first. Screen
// positions and sizes that the core hands to the services (value window,
// popup menu, mapping dialog) are the window's screen position plus offsets
// multiplied by `scale`.
struct EditorContext {
  EditorServices& services;
  ISynthParameters* synth = nullptr;  // not owned; may be null
  int scale = 1;                      // of the picture the window shows

  // The screen position of client point `client` (scale-1 pixels).
  Point ScreenPoint(Point client) const;
};

// --- Synchronisation -------------------------------------------------------------

// Reads the 57 values through the getters, pairs 0..54, 58, 55; result codes ignored.
void PullParameters(EditorState& state, ISynthParameters* synth);
// Writes the 57 values through the setters in the same order.
void PushParameters(const EditorState& state, ISynthParameters* synth);

struct Meters {
  int left = 0;
  int right = 0;
};
// The two meter bytes through their getters (for the picture).
Meters ReadMeters(ISynthParameters* synth);

// --- The window ------------------------------------------------------------------

// Runs once when a window exists: sets the EULA flag, opens the help contents
// when the getting-started flag is set (and clears it). The back end then
// starts its 50 ms timer and sizes the window to 630 x 193 (x2 at scale 2).
void InitialiseEditor(EditorState& state, const EditorContext& context);

// Left button down at client (x, y), scale-1 pixels.
void Press(EditorState& state, const EditorContext& context, int x, int y);
// Mouse move at (x, y); `leftHeld` tells whether the left button is down.
void Drag(EditorState& state, const EditorContext& context, int x, int y, bool leftHeld);
// Left button up at (x, y): runs a command button's command when released over it.
void Release(EditorState& state, const EditorContext& context, int x, int y);
// The 50 ms timer: repaint, auto-repeat, meter decay, MOD blink.
void Tick(EditorState& state, const EditorContext& context);
// Right button down at client (x, y): the popup menu, and its command.
void RightPress(EditorState& state, const EditorContext& context, int x, int y);

enum class Key { F1, Other };
// Key down: F1 opens the help. The back end passes every key on to the
// window's default handling afterwards.
void KeyDown(EditorState& state, const EditorContext& context, Key key);

// Runs menu command kHelpCommand or kAboutCommand; others do nothing.
void MenuCommand(EditorState& state, const EditorContext& context, int command);

// The value window's text for value `value` shown as `kind` ("-97%", "100%");
// empty for DisplayKind::None.
std::string FormatValueText(DisplayKind kind, int32_t value);

// --- Commands --------------------------------------------------------------------

void LoadInstrumentCommand(EditorState& state, const EditorContext& context);
void SaveInstrumentCommand(EditorState& state, const EditorContext& context);
void ClearCommand(EditorState& state, const EditorContext& context);
void ModWheelCommand(EditorState& state, const EditorContext& context);
void HelpCommand(EditorState& state, const EditorContext& context);
void AboutCommand(EditorState& state, const EditorContext& context);

// Instrument file operations of LOAD and SAVE on a full path; their failures
// are shown in message boxes.
void LoadInstrument(EditorState& state, const EditorContext& context, const std::string& path);
void SaveInstrument(EditorState& state, const EditorContext& context, const std::string& path);

// The starting sound of CLR, in panel order.
extern const std::array<int32_t, kParamCount> kStartingSound;

// The random sound's generator: 15-bit results 0..32767, the same sequence
// on every system for the same seed.
class SoundRandom {
 public:
  explicit SoundRandom(uint32_t seed) : state_(seed) {}
  int Next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }

 private:
  uint32_t state_;
};

// Fills `state` with a random sound drawn from `random` (Reserved19 keeps its
// value), then switches oscillator 3 off when oscillator 2 is off.
void DrawRandomSound(EditorState& state, SoundRandom& random);

}  // namespace kv::editor
