// The editor's interaction: synchronisation with the Synth, press, drag,
// release, the timer tick, the popup menu and the value window text.
#include "editor/editor.h"

#include <algorithm>
#include <cstdio>

#include "editor/settings.h"
#include "engine/patch.h"
#include "plugin/synth_interfaces.h"

namespace kv::editor {

namespace {

// The getter and setter of pair `pair` (0..59).
HRESULT CallGetter(ISynthParameters* synth, int pair, uint8_t* value) {
  // KV_PARAMETER_PAIRS expands to one case per pair, so a pair missing from that list falls
  // through to E_INVALIDARG and leaves *value untouched.
  switch (pair) {
#define KV_GETTER_CASE(Name, pair) \
  case pair: return synth->Get##Name(value);
    KV_PARAMETER_PAIRS(KV_GETTER_CASE)
#undef KV_GETTER_CASE
  }
  return E_INVALIDARG;
}

HRESULT CallSetter(ISynthParameters* synth, int pair, int32_t value) {
  switch (pair) {
#define KV_SETTER_CASE(Name, pair) \
  case pair: return synth->Set##Name(value);
    KV_PARAMETER_PAIRS(KV_SETTER_CASE)
#undef KV_SETTER_CASE
  }
  return E_INVALIDARG;
}

// The value of the copy that pair `pair` addresses.
Param ParamOfPair(int pair) { return ParamOfPatchByte(PairToByte(pair)); }

bool IsKnob(ControlKind kind) {
  return kind == ControlKind::BipolarKnob || kind == ControlKind::UnipolarKnob;
}

void RunButtonCommand(EditorState& state, const EditorContext& context, Button button) {
  switch (button) {
    case Button::Load: LoadInstrumentCommand(state, context); break;
    case Button::Save: SaveInstrumentCommand(state, context); break;
    case Button::Clear: ClearCommand(state, context); break;
    case Button::Mod: ModWheelCommand(state, context); break;
  }
}

// One press on one row that contains the point.
void PressRow(EditorState& state, const EditorContext& context, const EditorControl& row, int x,
              int y) {
  // Drag, Release and Tick find their target through these two fields. When overlapping rows are
  // hit, each row acts, but the last one in table order stays the pressed one.
  state.pressed = row.target;
  state.pressedKind = row.kind;
  // Null for a row without a target, which is why the cases below test it before writing.
  int32_t* value = state.Resolve(row.target);
  const Rect hit = row.WindowHit();
  switch (row.kind) {
    case ControlKind::BipolarKnob:
    case ControlKind::UnipolarKnob: {
      state.pressX = x;
      state.pressY = y;
      state.dragging = true;
      // pressValue is the fixed anchor that Drag measures from, while currentValue follows the
      // drag for the value window.
      state.pressValue = state.currentValue = value ? *value : 0;
      EditorServices& services = context.services;
      if (services.HasValueWindow()) {
        // ScreenPoint scales only the position, so the size has to be multiplied by the scale
        // here.
        services.ShowValueWindow(context.ScreenPoint({hit.left + kValueWindowOffset.x,
                                                      hit.top + kValueWindowOffset.y}),
                                 kValueWindowWidth * context.scale,
                                 kValueWindowHeight * context.scale);
        state.displayKind = row.kind == ControlKind::BipolarKnob ? DisplayKind::Bipolar
                                                                 : DisplayKind::Unipolar;
        services.SetValueWindowText(FormatValueText(state.displayKind, state.currentValue));
      }
      return;  // no repaint for a knob press
    }
    case ControlKind::GridSelector:
    case ControlKind::GridSelectorFive: {
      // Cells are 11 pixels high and 21 wide, numbered down each column of two, starting at 1. A
      // point 25 right of and 15 below the corner gives 15 / 11 + 2 * (25 / 21) + 1 = 1 + 2 + 1 =
      // 4.
      const int v = (y - hit.top) / 11 + 2 * ((x - hit.left) / 21) + 1;
      if (value && !(row.kind == ControlKind::GridSelectorFive && v == 6)) *value = v;
      break;
    }
    case ControlKind::Toggle: {
      if (!value) return;  // the AMPLIFIER title bar: nothing, no repaint
      if (row.target.IsValue(Param::Osc2State)) {
        *value = *value == 0 ? 1 : 0;
        // Switching oscillator 2 off takes oscillator 3 with it, which keeps the rule that 3 is
        // never on alone from these toggles.
        if (*value == 0) state[Param::Osc3State] = 0;
      } else if (row.target.IsValue(Param::Osc3State)) {
        // Oscillator 3 cannot be switched on while oscillator 2 is off.
        if (state[Param::Osc2State] != 0) *value = *value == 0 ? 1 : 0;
      } else {
        *value = *value == 0 ? 1 : 0;
      }
      break;
    }
    case ControlKind::StepUp:
      // The press makes the first step itself, below; this arms Tick to make the further ones
      // until Release clears autoRepeat.
      state.repeatDelay = kRepeatDelayTicks;
      state.autoRepeat = true;
      state.direction = 1;
      if (row.target.IsValue(Param::Voices)) {
        state.spinState = kSpinUp;
        state.upperBound = 16;
      }
      if (value && *value < state.upperBound) ++*value;
      break;
    case ControlKind::StepDown:
      state.repeatDelay = kRepeatDelayTicks;
      state.autoRepeat = true;
      // Tick stops at this bound, the same limit of 1 that the immediate step below uses.
      state.lowerBound = 1;
      state.direction = 2;
      if (row.target.IsValue(Param::Voices)) state.spinState = kSpinDown;
      if (value && *value > 1) --*value;
      break;
    case ControlKind::CommandButton:
      // This only lights the button. The command waits for Release, so moving off the button
      // before letting go cancels it.
      if (value) *value = 1;
      break;
    case ControlKind::None:
      return;
  }
  context.services.RequestRepaint(false);
}

}  // namespace

Point EditorContext::ScreenPoint(Point client) const {
  // With the window at (100, 50) and scale 2, client point (10, 20) becomes (120, 90).
  const Point window = services.WindowScreenPosition();
  return {window.x + client.x * scale, window.y + client.y * scale};
}

// The pointer leads into this state object, so writing through it changes the copy directly, and
// it must not outlive the state.
int32_t* EditorState::Resolve(Target target) {
  switch (target.kind) {
    case Target::Kind::Value:
      return target.index < kParamCount ? &values[target.index] : nullptr;
    case Target::Kind::Button:
      return target.index < kButtonCount ? &buttons[target.index] : nullptr;
    case Target::Kind::None:
      break;
  }
  return nullptr;
}

void PullParameters(EditorState& state, ISynthParameters* synth) {
  if (!synth) return;
  for (uint8_t pair : kSyncPairs) {
    uint8_t byte = 0;
    // A value whose getter returns anything but S_OK keeps what the copy held before.
    if (CallGetter(synth, pair, &byte) == S_OK) state[ParamOfPair(pair)] = byte;
  }
}

void PushParameters(const EditorState& state, ISynthParameters* synth) {
  if (!synth) return;
  // Every value is written, changed or not, and the setters' results are dropped.
  for (uint8_t pair : kSyncPairs) CallSetter(synth, pair, state[ParamOfPair(pair)]);
}

Meters ReadMeters(ISynthParameters* synth) {
  Meters meters;
  if (!synth) return meters;
  uint8_t left = 0, right = 0;
  if (synth->GetMeterLeft(&left) == S_OK) meters.left = left;
  if (synth->GetMeterRight(&right) == S_OK) meters.right = right;
  return meters;
}

void InitialiseEditor(EditorState& state, const EditorContext& context) {
  EditorSettings& settings = Settings();
  if (settings.eulaUnderstood == 0) settings.eulaUnderstood = 1;
  if (settings.showGettingStarted != 0) {
    HelpCommand(state, context);
    settings.showGettingStarted = 0;
  }
}

void Press(EditorState& state, const EditorContext& context, int x, int y) {
  // Capture keeps moves and the release coming even when the pointer leaves the window, so a knob
  // drag can run past its edge.
  context.services.CaptureMouse();
  for (const EditorControl& row : kControls) {
    if (row.WindowHit().Contains(x, y)) PressRow(state, context, row, x, y);
  }
  PushParameters(state, context.synth);
}

void Drag(EditorState& state, const EditorContext& context, int /*x*/, int y, bool leftHeld) {
  if (!leftHeld) return;
  int32_t* value = state.Resolve(state.pressed);
  // The value is computed from the press point, not the last move. A knob pressed at y 100 with
  // value 40 reads 70 at y 70; at y 20 the sum 120 is clamped to 80.
  if (state.dragging && value && IsKnob(state.pressedKind)) {
    // One pixel up is one step up; the horizontal position is ignored.
    state.currentValue = std::clamp(state.pressValue + (state.pressY - y), 0, 80);
    *value = state.currentValue;
    context.services.RequestRepaint(false);
  }
  if (state.displayKind != DisplayKind::None && context.services.HasValueWindow()) {
    context.services.SetValueWindowText(FormatValueText(state.displayKind, state.currentValue));
  }
  PushParameters(state, context.synth);
}

void Release(EditorState& state, const EditorContext& context, int x, int y) {
  EditorServices& services = context.services;
  // Capture and value window go first, because a command run below may open a modal dialog.
  services.ReleaseMouse();
  if (services.HasValueWindow()) services.HideValueWindow();
  if (state.pressed.kind == Target::Kind::Button && state.pressed.index < kButtonCount) {
    // The button rows follow Button order, so Clear (2) is row 58 + 2 = 60.
    const EditorControl& row = kControls[kFirstButtonRow + state.pressed.index];
    // The command runs before the state is cleared, so its button stays lit.
    if (row.WindowHit().Contains(x, y)) {
      RunButtonCommand(state, context, static_cast<Button>(state.pressed.index));
    }
  }
  state.dragging = false;
  // pressedKind keeps its old value, but with no target Resolve returns null, so later drags and
  // ticks change nothing.
  state.pressed = Target::None();
  state.displayKind = DisplayKind::None;
  state.spinState = kSpinNone;
  // Also puts out a MOD button that the blinking in Tick left lit.
  state.buttons = {};
  state.autoRepeat = false;
  services.RequestRepaint(false);
}

void Tick(EditorState& state, const EditorContext& context) {
  context.services.RequestRepaint(true);

  int32_t* value = state.Resolve(state.pressed);
  if (state.autoRepeat && value) {
    // The press sets 6, so six ticks count down and the seventh makes the first repeated step,
    // about 350 ms after the press. From then on there is one step per tick.
    if (state.repeatDelay > 0) {
      --state.repeatDelay;
    } else {
      if (state.direction == 1 && *value < state.upperBound) ++*value;
      if (state.direction == 2 && *value > state.lowerBound) --*value;
      PushParameters(state, context.synth);
    }
  }

  if (ISynthParameters* synth = context.synth) {
    // Two separate calls: a peak stored by a render call in between is
    // overwritten by the decayed value, which only shortens one peak.
    uint8_t meter = 0;
    synth->GetMeterLeft(&meter);
    synth->SetMeterLeft(meter != 0 ? meter - 1 : 0);
    // Cleared so that the left reading cannot stand in for the right one if the getter writes
    // nothing.
    meter = 0;
    synth->GetMeterRight(&meter);
    synth->SetMeterRight(meter != 0 ? meter - 1 : 0);
  }

  if (state.modBlink) {
    // The counter runs 0 to 5 and the button is lit for 0, 1 and 2, giving three ticks on and
    // three off, about 150 ms each.
    if (++state.modBlinkCounter >= 6) state.modBlinkCounter = 0;
    state.buttons[static_cast<int>(Button::Mod)] = state.modBlinkCounter < 3 ? 1 : 0;
  }
}

void RightPress(EditorState& state, const EditorContext& context, int x, int y) {
  // A menu closed without a choice returns 0, which MenuCommand ignores.
  const int command = context.services.RunPopupMenu(context.ScreenPoint({x, y}));
  MenuCommand(state, context, command);
}

void KeyDown(EditorState& state, const EditorContext& context, Key key) {
  if (key == Key::F1) HelpCommand(state, context);
}

void MenuCommand(EditorState& state, const EditorContext& context, int command) {
  if (command == kHelpCommand) HelpCommand(state, context);
  if (command == kAboutCommand) AboutCommand(state, context);
}

std::string FormatValueText(DisplayKind kind, int32_t value) {
  // Products in floating point, truncated toward zero.
  double percent = 0;
  // The sign is kept apart because the number is printed unsigned. Value 39 gives 2.5 and shows
  // "-2%"; 40 shows "0%" without a sign.
  const char* sign = "";
  switch (kind) {
    case DisplayKind::None:
      return {};
    case DisplayKind::Bipolar:
      if (value < 40) {
        sign = "-";
        percent = (40.0 - value) * 2.5;
      } else {
        percent = (value - 40.0) * 2.5;
      }
      break;
    case DisplayKind::Unipolar:
      // Value 33 gives 41.25 and shows "41%". The floor at 0 matters because converting a negative
      // double to unsigned long is undefined.
      percent = std::max(0.0, value * 1.25);
      break;
  }
  char text[80];
  std::snprintf(text, sizeof text, "%s%lu%%", sign, static_cast<unsigned long>(percent));
  return text;
}

}  // namespace kv::editor
