// The frame composer and the skin reader: which skin pixels end up where.
#include <gtest/gtest.h>

#include <random>

#include "editor/composer.h"
#include "editor/controls.h"
#include "editor/skin.h"
#include "editor_fakes.h"
#include "support/counting_allocator.h"

namespace kv::editor {
namespace {

using P = Param;

// A skin of the right sizes filled with random indices, so that every copied
// block can be told from every other one.
Skin NoiseSkin(int scale) {
  Skin skin;
  skin.scale = scale;
  std::mt19937 random(1234 + scale);
  for (int i = 0; i < 256; ++i) skin.palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)};
  for (int id : kSkinResources) {
    Bitmap& b = *skin.Find(id);
    const auto size = SkinBitmapSize(id, scale);
    b.width = size[0];
    b.height = size[1];
    b.pixels.resize(static_cast<size_t>(b.width) * b.height);
    for (uint8_t& p : b.pixels) p = static_cast<uint8_t>(random());
  }
  return skin;
}

// Whether the w x h block at window (x, y) equals the block of `source` at
// (sx, y), all in scale-1 pixels.
testing::AssertionResult BlockIs(const Frame& frame, const Skin& skin, Point at, int w, int h,
                                 const Bitmap& source, int sx, int sy) {
  const int s = skin.scale;
  for (int y = 0; y < h * s; ++y) {
    for (int x = 0; x < w * s; ++x) {
      if (frame.At(at.x * s + x, at.y * s + y) != source.At(sx * s + x, sy * s + y)) {
        return testing::AssertionFailure() << "differs at block pixel " << x << "," << y;
      }
    }
  }
  return testing::AssertionSuccess();
}

Point Window(Point panel) { return {panel.x + kPanelX, panel.y + kPanelY}; }

EditorState StartingState() {
  EditorState state;
  for (int i = 0; i < kParamCount; ++i) state.values[i] = 0;
  return state;
}

class Composer : public testing::TestWithParam<int> {
 protected:
  Composer() : skin(NoiseSkin(GetParam())) {}
  Frame Compose(const EditorState& state, Meters meters = {}) {
    Frame frame;
    ComposeFrame(skin, state, meters, frame);
    return frame;
  }
  Skin skin;
};

TEST_P(Composer, EveryPixelIsWrittenExactlyOnce) {
  EditorState state = StartingState();
  state[P::Voices] = 16;
  state.spinState = kSpinDown;
  state.buttons = {1, 0, 1, 0};
  Frame frame;
  std::vector<uint8_t> writes;
  ComposeFrame(skin, state, {9, 2}, frame, &writes);
  EXPECT_EQ(frame.width, 630 * GetParam());
  EXPECT_EQ(frame.height, 193 * GetParam());
  ASSERT_EQ(writes.size(), frame.pixels.size());
  for (size_t i = 0; i < writes.size(); ++i) {
    ASSERT_EQ(writes[i], 1) << "pixel " << i % frame.width << "," << i / frame.width;
  }
  EXPECT_EQ(frame.palette, skin.palette);
}

TEST_P(Composer, FrameAndPanelShowWhereNothingDynamicLies) {
  const Frame frame = Compose(StartingState());
  EXPECT_TRUE(BlockIs(frame, skin, {0, 0}, 343, 7, skin.frame, 0, 0));      // above the buttons
  EXPECT_TRUE(BlockIs(frame, skin, {0, 184}, 630, 9, skin.frame, 0, 184));  // below the panel
  EXPECT_TRUE(BlockIs(frame, skin, {617, 27}, 13, 157, skin.frame, 617, 27));
  // The title bar of OSCILLATOR 1 and the empty sixth waveform place.
  EXPECT_TRUE(BlockIs(frame, skin, Window({0, 0}), 190, 3, skin.panel, 0, 0));
  EXPECT_TRUE(BlockIs(frame, skin, Window({47, 28}), 21, 10, skin.panel, 47, 28));
}

TEST_P(Composer, KnobAtValueShowsFrameEightyMinusValue) {
  const int rows[] = {0, 5, 7, 16, 53, 54};  // every knob bitmap
  for (int row : rows) {
    const EditorControl& control = kControls[row];
    const Bitmap& strip = *skin.Find(control.resource);
    for (int value : {0, 1, 40, 79, 80, 81, 255}) {
      SCOPED_TRACE(testing::Message() << "row " << row << " value " << value);
      EditorState state = StartingState();
      state.values[control.target.index] = value;
      const Frame frame = Compose(state);
      const int shown = std::min(value, 80);  // out of range: drawn fully clockwise
      EXPECT_TRUE(BlockIs(frame, skin, control.WindowPicture(), 30, 30, strip, 0, (80 - shown) * 30));
    }
  }
}

TEST_P(Composer, SelectorLightsTheCellOfItsValueOnly) {
  struct Case {
    P target;
    int value;
    int litCell;  // -1: none
  };
  const Case cases[] = {
      {P::Osc1Waveform, 3, 2}, {P::Osc1Waveform, 5, 4}, {P::Osc1Waveform, 6, -1},
      {P::Osc1Waveform, 0, -1}, {P::FilterType, 2, 1},  {P::EnvDestination, 6, 5},
      {P::LfoWaveform, 4, 3},   {P::LfoDestination, 9, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.target) << " = " << c.value);
    const Selector* selector = nullptr;
    for (const Selector& s : kSelectors) {
      if (s.target == c.target) selector = &s;
    }
    ASSERT_NE(selector, nullptr);
    EditorState state = StartingState();
    state[c.target] = c.value;
    const Frame frame = Compose(state);
    for (int i = 0; i < selector->count; ++i) {
      const SelectorCell& cell = selector->cells[i];
      // Cells 21 apart and 11 apart share their last column and row with
      // their neighbours; the top-left 21 x 11 is always the cell's own.
      EXPECT_TRUE(BlockIs(frame, skin, Window({cell.x, cell.y}), 21, 11, skin.cells, 23 * cell.column,
                          i == c.litCell ? 12 : 0))
          << "cell " << i;
    }
  }
}

TEST_P(Composer, SwitchesIndicatorsArrowsAndButtonsLightByState) {
  struct Case {
    int row;
    int value;  // the target's value, spin state or button state
    bool lit;
  };
  const Case cases[] = {
      {41, 0, false}, {41, 1, true},  {41, 5, true},  {52, 1, true},
      {46, 0, false}, {46, 1, true},  {49, 3, true},  {51, 0, false},
      {56, 1, true},  {56, 2, false}, {57, 2, true},  {57, 0, false},
      {58, 1, true},  {61, 0, false}, {61, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " value " << c.value);
    const EditorControl& control = kControls[c.row];
    EditorState state = StartingState();
    if (control.kind == ControlKind::StepUp || control.kind == ControlKind::StepDown) {
      state.spinState = c.value;
    } else {
      *state.Resolve(control.target) = c.value;
    }
    const Frame frame = Compose(state);
    if (control.picture == PictureKind::Indicator) {
      EXPECT_TRUE(BlockIs(frame, skin, control.WindowPicture(), 34, 9, skin.indicator, 0, c.lit ? 10 : 0));
    } else {
      // 11 rows: the twelfth may be covered by the cell below (the down arrow).
      EXPECT_TRUE(BlockIs(frame, skin, control.WindowPicture(), 22, 11, skin.cells,
                          23 * control.column, c.lit ? 12 : 0));
    }
  }
}

TEST_P(Composer, CellsSharingARowLetTheLowerOneWin) {
  EditorState state = StartingState();
  state[P::Osc2Sync] = 1;  // lit, 16..27
  state[P::Osc2RingMod] = 0;
  const Frame frame = Compose(state);
  EXPECT_TRUE(BlockIs(frame, skin, Window({385, 16}), 22, 11, skin.cells, 23 * 8, 12));
  EXPECT_TRUE(BlockIs(frame, skin, Window({385, 27}), 22, 12, skin.cells, 23 * 7, 0));
}

TEST_P(Composer, VoicesDigitsAndMeters) {
  struct Case {
    int voices, tens, units;
    Meters meters;
    int left, right;
  };
  const Case cases[] = {
      {16, 1, 6, {9, 0}, 6, 0}, {0, 0, 0, {6, 5}, 6, 5}, {1, 0, 1, {1, 200}, 1, 6},
      {150, 9, 9, {0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.voices);
    EditorState state = StartingState();
    state[P::Voices] = c.voices;
    const Frame frame = Compose(state, c.meters);
    EXPECT_TRUE(BlockIs(frame, skin, Window({544, 120}), 13, 22, skin.digits, 13 * c.tens, 0));
    EXPECT_TRUE(BlockIs(frame, skin, Window({557, 120}), 13, 22, skin.digits, 13 * c.units, 0));
    EXPECT_TRUE(BlockIs(frame, skin, Window({449, 118}), 12, 27, skin.digits, 11 * c.left, 21));
    EXPECT_TRUE(BlockIs(frame, skin, Window({463, 118}), 12, 27, skin.digits, 11 * c.right, 21));
  }
}

TEST_P(Composer, RepaintsAllocateNothing) {
  test::RecordingSynth synth;
  synth.record = false;
  EditorState state = StartingState();
  Frame frame;
  PaintFrame(state, &synth, skin, frame);
  AllocationCounter counter;
  for (int i = 0; i < 3; ++i) {
    synth.bytes[kv::Pan] = static_cast<uint8_t>(10 * i);
    PaintFrame(state, &synth, skin, frame);
  }
  EXPECT_EQ(counter.Count(), 0);
}

TEST_P(Composer, PaintShowsTheSynthsBytesWithoutAnyUserAction) {
  test::RecordingSynth synth;
  EditorState state = StartingState();
  synth.bytes[kv::Osc1Tune] = 0;  // as a controller would change it
  synth.bytes[kv::Voices] = 12;
  synth.bytes[kv::MeterRight] = 4;
  Frame frame;
  PaintFrame(state, &synth, skin, frame);
  EXPECT_EQ(state[P::Osc1Tune], 0);
  EXPECT_TRUE(BlockIs(frame, skin, kControls[0].WindowPicture(), 30, 30, skin.centreKnob, 0, 80 * 30));
  EXPECT_TRUE(BlockIs(frame, skin, Window({544, 120}), 13, 22, skin.digits, 13 * 1, 0));
  EXPECT_TRUE(BlockIs(frame, skin, Window({463, 118}), 12, 27, skin.digits, 11 * 4, 21));
}

INSTANTIATE_TEST_SUITE_P(Scales, Composer, testing::Values(1, 2),
                         [](const auto& info) { return "Scale" + std::to_string(info.param); });

// --- The BMP reader and the built-in skin ---------------------------------------

// A 3 x 2 bottom-up 8-bit BMP with a 4-colour palette.
std::vector<uint8_t> TinyBmp() {
  std::vector<uint8_t> f(54 + 16 + 8, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  f[0] = 'B', f[1] = 'M';
  put32(2, static_cast<uint32_t>(f.size()));
  put32(10, 54 + 16);
  put32(14, 40);
  put32(18, 3);
  put32(22, 2);
  f[26] = 1, f[28] = 8;
  put32(46, 4);
  for (int i = 0; i < 4; ++i) f[54 + 4 * i] = static_cast<uint8_t>(10 * i), f[55 + 4 * i] = 1, f[56 + 4 * i] = 2;
  const uint8_t rows[8] = {0, 1, 2, 0, 3, 2, 1, 0};  // bottom row first, rows padded to 4
  std::copy(rows, rows + 8, f.begin() + 70);
  return f;
}

TEST(SkinReader, DecodesPaletteAndRows) {
  Palette palette;
  const auto bitmap = DecodeBmp8(TinyBmp(), &palette);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->width, 3);
  EXPECT_EQ(bitmap->height, 2);
  EXPECT_EQ(bitmap->pixels, (std::vector<uint8_t>{3, 2, 1, 0, 1, 2}));
  EXPECT_EQ(palette[3], (Rgb{2, 1, 30}));
  EXPECT_EQ(palette[4], (Rgb{}));
}

TEST(SkinReader, RefusesDamagedFiles) {
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    size_t keep;  // bytes kept
  };
  const Case cases[] = {
      {"cut in the pixels", 0, 'B', 77},  {"cut in the header", 0, 'B', 40},
      {"not BM", 0, 'X', 78},             {"24 bits", 28, 24, 78},
      {"compressed", 30, 1, 78},          {"palette of 300", 47, 1, 78},
      {"pixels past the end", 10, 200, 78}, {"huge width", 21, 0x40, 78},
      {"zero height", 22, 0, 78},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> f = TinyBmp();
    f[c.at] = c.value;
    f.resize(c.keep);
    EXPECT_FALSE(DecodeBmp8(f).has_value());
  }
}

TEST(SkinReader, ReadsTopDownRows) {
  std::vector<uint8_t> f = TinyBmp();
  for (int i = 0; i < 4; ++i) f[22 + i] = 0xFF;
  f[22] = 0xFE;  // height -2
  const auto bitmap = DecodeBmp8(f);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->pixels, (std::vector<uint8_t>{0, 1, 2, 3, 2, 1}));
}

TEST(BuiltInSkin, BothScalesHaveTheirSizesAndOnePalette) {
  const Skin* one = BuiltInSkin(1);
  const Skin* two = BuiltInSkin(2);
  if (!one) GTEST_SKIP() << "built without the skin generator";
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(BuiltInSkin(3), nullptr);
  for (int id : kSkinResources) {
    EXPECT_EQ(one->Find(id)->width * 2, two->Find(id)->width) << id;
    EXPECT_EQ(one->Find(id)->height * 2, two->Find(id)->height) << id;
  }
  // Lit and unlit cells differ, and knob frames differ from each other.
  const Bitmap& cells = one->cells;
  int differing = 0;
  for (int x = 0; x < 22; ++x) {
    for (int y = 0; y < 12; ++y) differing += cells.At(23 * 22 + x, y) != cells.At(23 * 22 + x, 12 + y);
  }
  EXPECT_GT(differing, 20);
  EXPECT_NE(std::vector<uint8_t>(one->plainKnob.pixels.begin(), one->plainKnob.pixels.begin() + 900),
            std::vector<uint8_t>(one->plainKnob.pixels.begin() + 80 * 900, one->plainKnob.pixels.end()));
}

}  // namespace
}  // namespace kv::editor
