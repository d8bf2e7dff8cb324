// Presses, drags, releases and timer ticks on the editor core.
#include <gtest/gtest.h>

#include "editor/editor.h"
#include "editor_fakes.h"

namespace kv::editor::test {
namespace {

using P = Param;

// The point lies in the one place where two controls overlap, so it shows which of them wins. The
// selector starts at 2 so that a change to it would be seen.
TEST(EditorPress, OverlapOfFilterTypeAndKbdTrackingTogglesOnlyTheSwitch) {
  EditorFixture f;
  f.state[P::FilterType] = 2;
  f.state[P::FilterKbdTracking] = 0;
  f.PressPanel(270, 82);  // inside rows 37 and 52
  EXPECT_EQ(f.state[P::FilterType], 2);
  EXPECT_EQ(f.state[P::FilterKbdTracking], 1);
  // The Synth's bytes are compared too, because a press must carry the changed copy across and not
  // only alter it.
  EXPECT_EQ(f.synth.bytes[kv::FilterKbdTracking], 1);
  EXPECT_EQ(f.synth.bytes[kv::FilterType], 2);
}

// Each case starts from a value other than the expected one, except at the empty places, where the
// old value must survive. For the first oscillator, y 17 hits the upper row and y 28 the lower; x
// 5, 26 and 47 hit the three columns, which gives 1, 3 and 5 along the top.
TEST(EditorPress, SelectorCellsPickTheirValue) {
  struct Case {
    Point panel;
    P target;
    int before, after;
  };
  const Case cases[] = {
      {{5, 17}, P::Osc1Waveform, 3, 1},     {{5, 28}, P::Osc1Waveform, 3, 2},
      {{26, 17}, P::Osc1Waveform, 1, 3},    {{47, 17}, P::Osc1Waveform, 1, 5},
      {{47, 30}, P::Osc1Waveform, 3, 3},    // the empty sixth place: unchanged
      {{238, 30}, P::Osc2Waveform, 2, 2},   {{489, 30}, P::Osc3Waveform, 4, 4},
      {{248, 80}, P::FilterType, 1, 4},     {{475, 80}, P::LfoDestination, 1, 4},
      {{520, 69}, P::LfoWaveform, 1, 3},    {{47, 132}, P::EnvDestination, 1, 6},
      {{4, 120}, P::EnvDestination, 6, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "panel " << c.panel.x << "," << c.panel.y);
    // A fresh fixture for each case keeps the call count at a single press.
    EditorFixture f;
    f.state[c.target] = c.before;
    f.PressPanel(c.panel.x, c.panel.y);
    EXPECT_EQ(f.state[c.target], c.after);
    // All 57 values are pushed, also when nothing changed.
    EXPECT_EQ(f.synth.CallsStartingWith("set ").size(), 57u);
  }
}

// Oscillator 3 can be on only while oscillator 2 is on: its bar does nothing otherwise, and
// switching 2 off clears 3 as well. Switching 2 back on does not restore 3.
TEST(EditorPress, OscillatorStateRules) {
  struct Case {
    const char* what;
    Point panel;  // a title bar
    int osc2, osc3, osc2After, osc3After;
  };
  const Case cases[] = {
      {"osc 3 bar while osc 2 is off", {500, 5}, 0, 0, 0, 0},
      {"osc 3 bar while osc 2 is on", {500, 5}, 1, 0, 1, 1},
      {"osc 3 bar turns osc 3 off", {500, 5}, 1, 1, 1, 0},
      {"osc 2 off takes osc 3 along", {300, 5}, 1, 1, 0, 0},
      {"osc 2 on again leaves osc 3 off", {300, 5}, 0, 0, 1, 0},
      {"any non-zero state inverts to 0", {300, 5}, 7, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditorFixture f;
    f.state[P::Osc2State] = c.osc2;
    f.state[P::Osc3State] = c.osc3;
    f.PressPanel(c.panel.x, c.panel.y);
    EXPECT_EQ(f.state[P::Osc2State], c.osc2After);
    EXPECT_EQ(f.state[P::Osc3State], c.osc3After);
  }
}

// The bar is a hit that changes no value, so no repaint is requested, yet the full push to the
// Synth still takes place.
TEST(EditorPress, AmplifierTitleBarChangesNothingButPushes) {
  EditorFixture f;
  const auto before = f.state.values;
  f.PressPanel(50, 58);
  EXPECT_EQ(f.state.values, before);
  EXPECT_EQ(f.services.repaints, 0);
  EXPECT_EQ(f.synth.CallsStartingWith("set ").size(), 57u);
}

TEST(EditorPress, PressOutsideEveryControlStillPushes) {
  EditorFixture f;
  // Plain window coordinates are used here, without the panel offset. With nothing hit, the
  // pressed target must be none, so a later drag or release has nothing to act on.
  Press(f.state, f.context, 5, 190);
  EXPECT_EQ(f.synth.CallsStartingWith("set ").size(), 57u);
  EXPECT_EQ(f.state.pressed, Target::None());
}

// The new value is the start minus the vertical distance, held between 0 and 80. From 40, moving 5
// down gives 35, and moving 100 up gives 140, which is cut to 80. Sideways movement is ignored
// even when combined with vertical movement.
TEST(EditorDrag, KnobFollowsVerticalMovementOnly) {
  struct Case {
    int start, dx, dy, expected;
  };
  const Case cases[] = {
      {40, 0, -100, 80}, {40, 0, 100, 0},  {40, 100, 0, 40}, {40, -100, 0, 40},
      {40, 0, -1, 41},   {40, 37, 5, 35},  {0, 0, 1, 0},     {80, 0, -1, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " moved " << c.dx << "," << c.dy);
    EditorFixture f;
    f.state[P::Pan] = c.start;
    const Point at = EditorFixture::Panel(490, 130);  // Pan's knob
    Press(f.state, f.context, at.x, at.y);
    Drag(f.state, f.context, at.x + c.dx, at.y + c.dy, true);
    EXPECT_EQ(f.state[P::Pan], c.expected);
    // Read before the release, so the Synth must already have followed the drag itself.
    EXPECT_EQ(f.synth.bytes[kv::Pan], c.expected);
    Release(f.state, f.context, at.x + c.dx, at.y + c.dy);
    EXPECT_FALSE(f.state.dragging);
  }
}

// The knob has been pressed, so only the button flag passed to Drag stops the move from counting.
TEST(EditorDrag, MovesWithoutTheLeftButtonDoNothing) {
  EditorFixture f;
  const Point at = EditorFixture::Panel(490, 130);
  Press(f.state, f.context, at.x, at.y);
  // The press itself pushes all values; clearing the list leaves only what the move would add.
  f.synth.calls.clear();
  Drag(f.state, f.context, at.x, at.y - 30, false);
  EXPECT_EQ(f.state[P::Pan], 40);
  EXPECT_TRUE(f.synth.calls.empty());
}

TEST(EditorValueWindow, PlacedAboveTheKnobWithItsValue) {
  EditorFixture f;
  const Point at = EditorFixture::Panel(490, 130);
  Press(f.state, f.context, at.x, at.y);
  // Pan's hit rectangle starts at panel (485, 123).
  EXPECT_EQ(f.services.valuePosition, (Point{100 + 485 + 12 - 5, 200 + 123 + 27 - 19}));
  EXPECT_EQ(f.services.valueText, "0%");
  EXPECT_EQ(f.state.displayKind, DisplayKind::Bipolar);
  // Four up takes the value from 40 to 44, and (44 - 40) * 100 / 40 is 10%.
  Drag(f.state, f.context, at.x, at.y - 4, true);
  EXPECT_EQ(f.services.valueText, "10%");
  Release(f.state, f.context, at.x, at.y);
  EXPECT_EQ(f.services.log.back(), "hide value");
}

// Only distances inside the window are multiplied by the scale. The window's screen position is
// already in screen units and is added as it is, so the menu for pointer (33, 44) appears at (100
// + 33 * 2, 200 + 44 * 2) = (166, 288).
TEST(EditorValueWindow, ScreenPlacesScaleWithThePicture) {
  EditorFixture f;
  f.context.scale = 2;
  const Point at = EditorFixture::Panel(490, 130);
  Press(f.state, f.context, at.x, at.y);
  EXPECT_EQ(f.services.valuePosition, (Point{100 + 2 * (485 + 12 - 5), 200 + 2 * (123 + 27 - 19)}));
  // The second entry is checked, as the press logs something else before it shows the value
  // window.
  EXPECT_EQ(f.services.log.at(1), "show value 64x30");
  Release(f.state, f.context, at.x, at.y);
  RightPress(f.state, f.context, 33, 44);
  EXPECT_EQ(f.services.menuPosition, (Point{166, 288}));
  ModWheelCommand(f.state, f.context);
  EXPECT_EQ(f.services.mappingPosition, (Point{100 + 812, 200 + 60}));
}

// A missing value window must not hold up the knob: the drag still raises the value from 0 to 10,
// and no text is sent.
TEST(EditorValueWindow, KnobsWorkWithoutIt) {
  EditorFixture f;
  f.services.valueWindow = false;
  const Point at = EditorFixture::Panel(20, 80);  // AmpAttack
  Press(f.state, f.context, at.x, at.y);
  Drag(f.state, f.context, at.x, at.y - 10, true);
  Release(f.state, f.context, at.x, at.y - 10);
  EXPECT_EQ(f.state[P::AmpAttack], 10);
  EXPECT_EQ(f.services.valueText, "");
}

// Bipolar text is (value - 40) * 100 / 40 and unipolar text is value * 100 / 80, both cut towards
// zero: 1 gives -97.5, shown as -97%, and 79 gives 98.75, shown as 98%. Nothing is clamped, so 200
// reads 250%. The kind None gives an empty text.
TEST(EditorValueText, Percentages) {
  struct Case {
    DisplayKind kind;
    int value;
    const char* text;
  };
  const Case cases[] = {
      {DisplayKind::Bipolar, 0, "-100%"},  {DisplayKind::Bipolar, 1, "-97%"},
      {DisplayKind::Bipolar, 39, "-2%"},   {DisplayKind::Bipolar, 40, "0%"},
      {DisplayKind::Bipolar, 41, "2%"},    {DisplayKind::Bipolar, 80, "100%"},
      {DisplayKind::Unipolar, 0, "0%"},    {DisplayKind::Unipolar, 1, "1%"},
      {DisplayKind::Unipolar, 4, "5%"},    {DisplayKind::Unipolar, 79, "98%"},
      {DisplayKind::Unipolar, 80, "100%"}, {DisplayKind::Unipolar, 200, "250%"},
      {DisplayKind::None, 40, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(FormatValueText(c.kind, c.value), c.text);
  }
}

// Row 56 counts up and row 57 down. A value of 0, already below the range, is left at 0 by the
// down arrow and not lifted to 1.
TEST(EditorSpin, ArrowsStopAtOneAndSixteen) {
  struct Case {
    int row, before, after;
  };
  const Case cases[] = {{56, 16, 16}, {57, 1, 1}, {56, 1, 2}, {57, 16, 15}, {57, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " from " << c.before);
    EditorFixture f;
    f.state[P::Voices] = c.before;
    const Rect hit = kControls[c.row].WindowHit();
    Press(f.state, f.context, hit.left + 2, hit.top + 2);
    EXPECT_EQ(f.state[P::Voices], c.after);
    // The arrow shows as pressed even when the value is at its limit and does not move.
    EXPECT_EQ(f.state.spinState, c.row == 56 ? kSpinUp : kSpinDown);
    Release(f.state, f.context, hit.left + 2, hit.top + 2);
    EXPECT_EQ(f.state.spinState, kSpinNone);
  }
}

// The press counts at once, from 1 to 2. Six ticks then pass without effect, and from the seventh
// on each tick adds one: tick 7 gives 3 and tick 20 gives 16, where the value stays.
TEST(EditorSpin, HeldArrowRepeatsFromTheSeventhTick) {
  EditorFixture f;
  f.state[P::Voices] = 1;
  const Rect up = kControls[56].WindowHit();
  Press(f.state, f.context, up.left + 1, up.top + 1);
  EXPECT_EQ(f.state[P::Voices], 2);
  std::vector<int> shown;
  for (int tick = 1; tick <= 24; ++tick) {
    Tick(f.state, f.context);
    shown.push_back(f.state[P::Voices]);
  }
  const std::vector<int> expected = {2, 2, 2, 2, 2, 2, 3, 4, 5, 6, 7, 8,
                                     9, 10, 11, 12, 13, 14, 15, 16, 16, 16, 16, 16};
  EXPECT_EQ(shown, expected);
  Release(f.state, f.context, up.left + 1, up.top + 1);
  // One more tick after the release shows that the repeat has really ended. The value is already
  // 16 by then, so the autoRepeat flag below is the check that can tell.
  Tick(f.state, f.context);
  EXPECT_EQ(f.state[P::Voices], 16);
  EXPECT_FALSE(f.state.autoRepeat);
}

// A command needs press and release on the same button; sliding off to another runs neither
// command. Either way all four buttons end up unlit.
TEST(EditorButtons, ReleaseOverTheSameButtonRunsItsCommand) {
  struct Case {
    int pressRow, releaseRow;
    bool runs;
  };
  const Case cases[] = {{58, 58, true}, {58, 59, false}, {59, 59, true}, {60, 61, false}, {61, 61, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pressRow << " -> " << c.releaseRow);
    EditorFixture f;
    const Rect press = kControls[c.pressRow].WindowHit();
    const Rect release = kControls[c.releaseRow].WindowHit();
    Press(f.state, f.context, press.left, press.top);
    EXPECT_EQ(f.state.buttons[c.pressRow - kFirstButtonRow], 1);
    f.services.log.clear();
    // The press uses the top left corner and the release the bottom right one, so both extremes of
    // the hit rectangle must count as inside.
    Release(f.state, f.context, release.right, release.bottom);
    bool ran = false;
    for (const std::string& entry : f.services.log) {
      // Commands are recognised by their log entries, either a file dialog or the mapping dialog,
      // so a command that logs neither would not be noticed here.
      ran |= entry.find("dialog") != std::string::npos || entry == "mapping";
    }
    EXPECT_EQ(ran, c.runs);
    EXPECT_EQ(f.state.buttons, (std::array<int32_t, 4>{}));
  }
}

// The button is read from inside the file dialog, because before and after the release the test
// could not see whether the light went out too early.
TEST(EditorButtons, PressedButtonStaysLitWhileItsCommandRuns) {
  EditorFixture f;
  const Rect load = kControls[58].WindowHit();
  Press(f.state, f.context, load.left, load.top);
  int litDuringDialog = -1;
  f.services.duringFileDialog = [&] { litDuringDialog = f.state.buttons[0]; };
  Release(f.state, f.context, load.left, load.top);
  EXPECT_EQ(litDuringDialog, 1);
  EXPECT_EQ(f.state.buttons[0], 0);
}

// Each tick takes one off a meter and stops at 0, so 9 becomes 8 after the first tick and has long
// reached 0 after ten more.
TEST(EditorTick, MetersDecayAndAreClampedInThePicture) {
  EditorFixture f;
  f.synth.bytes[kv::MeterLeft] = 9;
  f.synth.bytes[kv::MeterRight] = 0;
  // Reading the meters does not lower them; that is left to the tick, as the 8 below shows.
  EXPECT_EQ(ReadMeters(&f.synth).left, 9);
  Tick(f.state, f.context);
  EXPECT_EQ(f.synth.bytes[kv::MeterLeft], 8);
  EXPECT_EQ(f.synth.bytes[kv::MeterRight], 0);
  // The right meter is written back also when it was 0.
  EXPECT_EQ(f.synth.CallsStartingWith("set Meter"),
            (std::vector<std::string>{"set MeterLeft=8", "set MeterRight=0"}));
  EXPECT_EQ(f.services.erasingRepaints, 1);
  for (int i = 0; i < 10; ++i) Tick(f.state, f.context);
  EXPECT_EQ(f.synth.bytes[kv::MeterLeft], 0);
}

// The ticks run inside the open dialog, since the blinking belongs to that time only. The button
// starts lit and changes on every third tick: off at 3, on at 6, off at 9, on at 12. Closing the
// dialog resets the blink state to 0.
TEST(EditorTick, ModButtonBlinksWhileTheMappingDialogIsOpen) {
  EditorFixture f;
  std::vector<int> lit;
  f.services.duringMapping = [&] {
    for (int i = 0; i < 12; ++i) {
      Tick(f.state, f.context);
      lit.push_back(f.state.buttons[static_cast<int>(Button::Mod)]);
    }
  };
  ModWheelCommand(f.state, f.context);
  EXPECT_EQ(lit, (std::vector<int>{1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1}));
  EXPECT_EQ(f.state.modBlink, 0);
}

TEST(EditorSync, PullAndPushGoInPairOrderWithMasterTuneBeforeVoices) {
  EditorFixture f;
  f.synth.calls.clear();
  PullParameters(f.state, &f.synth);
  PushParameters(f.state, &f.synth);
  std::vector<std::string> expectedGets, expectedSets;
  // The table takes the names in list order and ignores the pair numbers, so names[pair] is right
  // only while the list runs in pair order from 0.
  const char* names[] = {
#define KV_NAME(Name, pair) #Name,
      KV_PARAMETER_PAIRS(KV_NAME)
#undef KV_NAME
  };
  for (int pair : kSyncPairs) {
    expectedGets.push_back(std::string("get ") + names[pair]);
    expectedSets.push_back(std::string("set ") + names[pair] + "=" +
                           std::to_string(f.synth.bytes[PairToByte(pair)]));
  }
  // 57 getters followed by 57 setters; the halves are compared separately, so an interleaved order
  // fails.
  ASSERT_EQ(f.synth.calls.size(), 114u);
  EXPECT_EQ(std::vector<std::string>(f.synth.calls.begin(), f.synth.calls.begin() + 57), expectedGets);
  EXPECT_EQ(std::vector<std::string>(f.synth.calls.begin() + 57, f.synth.calls.end()), expectedSets);
  EXPECT_EQ(expectedGets[55], "get MasterTune");
  EXPECT_EQ(expectedGets[56], "get Voices");
}

TEST(EditorSync, PullStoresEachByteZeroExtendedInPanelOrder) {
  EditorFixture f;
  // Values run from 200 to 249, all above 127, so reading them as signed bytes would show up as
  // negative numbers. The remainder keeps them within a byte: 200 + 56 would be 256 and wrap to 0.
  for (int byte = 0; byte < kParamCount; ++byte) f.synth.bytes[byte] = static_cast<uint8_t>(200 + byte % 50);
  PullParameters(f.state, &f.synth);
  for (int byte = 0; byte < kParamCount; ++byte) {
    EXPECT_EQ(f.state[ParamOfPatchByte(byte)], 200 + byte % 50) << "byte " << byte;
  }
  EXPECT_EQ(f.state.values[2], 200 + kv::Osc1KbdTracking % 50);  // panel order, not Patch order
}

// With a null Synth the press, tick, release and both commands must skip the transfer and still
// work on the copy. The final clear replaces every value, so the result equals the starting sound
// whatever the arrow did before.
TEST(EditorSync, WithoutASynthTheCopyStillChanges) {
  RecordingServices services;
  EditorState state;
  EditorContext context{services, nullptr};
  state[P::Voices] = 3;
  const Rect up = kControls[56].WindowHit();
  Press(state, context, up.left, up.top);
  Tick(state, context);
  Release(state, context, up.left, up.top);
  ModWheelCommand(state, context);
  ClearCommand(state, context);
  EXPECT_EQ(state.values, kStartingSound);
}

// The menu's position is the window's screen position plus the pointer, (100 + 33, 200 + 44). The
// answer 0 means nothing was chosen, so \"menu\" stays the last log entry.
TEST(EditorMenu, PopupAtThePointerOnTheScreenRunsItsCommand) {
  struct Case {
    int answer;
    const char* ran;
  };
  const Case cases[] = {{kHelpCommand, "help"}, {kAboutCommand, "about"}, {0, "menu"}};
  for (const Case& c : cases) {
    EditorFixture f;
    f.services.menuAnswer = c.answer;
    RightPress(f.state, f.context, 33, 44);
    EXPECT_EQ(f.services.menuPosition, (Point{133, 244}));
    EXPECT_EQ(f.services.log.back(), c.ran);
  }
}

TEST(EditorMenu, F1OpensTheHelpAndOtherKeysDoNothing) {
  EditorFixture f;
  KeyDown(f.state, f.context, Key::Other);
  EXPECT_TRUE(f.services.log.empty());
  KeyDown(f.state, f.context, Key::F1);
  EXPECT_EQ(f.services.log, (std::vector<std::string>{"help"}));
  // A help that fails to start is reported in a warning message; the earlier successful start must
  // not have left one, as the list holds exactly one entry.
  f.services.helpStarts = false;
  KeyDown(f.state, f.context, Key::F1);
  EXPECT_EQ(f.services.messages, (std::vector<std::string>{"Korvane DXi|Failed to launch help.|warning"}));
}

}  // namespace
}  // namespace kv::editor::test
