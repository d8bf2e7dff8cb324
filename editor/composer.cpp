// The frame composer (composer.h).
//
// Every layer is a list of rectangles copied 1:1 from a skin bitmap. The
// composer first decides, for each window pixel, which rectangle it shows
// (later rectangles in layer order win), then copies each pixel once from its
// rectangle. Pictures that share pixels: the cells of a selector grid (22 x 12
// cells placed 21 and 11 pixels apart share their last column and row), the
// SYNC switch (y 16..27) with the RING switch below it (y 27..38), and the up
// arrow (y 120..131) with the down arrow (y 131..142). The later one in layer
// and table order wins the shared pixels, as a painter copying the pieces in
// that order would show them.
#include "editor/composer.h"

#include <algorithm>
#include <array>

namespace kv::editor {

namespace {

// One rectangle of a layer: window position and size at scale 1, the source
// bitmap and the source position at scale 1.
struct Piece {
  int x, y, width, height;
  const Bitmap* source;
  int sourceX, sourceY;
};

Piece CellPiece(const Skin& skin, Point window, int column, bool lit) {
  return {window.x, window.y, kCellWidth, kCellHeight, &skin.cells,
          kCellColumnPitch * column, lit ? kCellLitRow : 0};
}

Point PanelPoint(Point p) { return {p.x + kPanelX, p.y + kPanelY}; }

// The pieces of one picture in layer order. Their places never change, only
// their sources, so the owner of each pixel is the same in every picture.
struct Pieces {
  std::array<Piece, 128> items;
  size_t count = 0;
  void push_back(const Piece& piece) {
    if (count < items.size()) items[count++] = piece;  // 94 pieces: always room
  }
};

Pieces Layers(const Skin& skin, const EditorState& state, Meters meters) {
  Pieces pieces;
  // 1, 2: the frame, then the panel over it.
  pieces.push_back({0, 0, kWindowWidth, kWindowHeight, &skin.frame, 0, 0});
  pieces.push_back({kPanelX, kPanelY, kPanelWidth, kPanelHeight, &skin.panel, 0, 0});

  // 3: section state indicators.
  for (const EditorControl& row : kControls) {
    if (row.picture != PictureKind::Indicator) continue;
    const int32_t* value = const_cast<EditorState&>(state).Resolve(row.target);
    const bool on = value && *value != 0;
    const Point at = row.WindowPicture();
    pieces.push_back({at.x, at.y, kIndicatorWidth, kIndicatorHeight, &skin.indicator, 0,
                      on ? kIndicatorOnY : 0});
  }

  // 4: cells: selectors, switches, command buttons, spin arrows.
  for (const Selector& selector : kSelectors) {
    for (int i = 0; i < selector.count; ++i) {
      const SelectorCell& cell = selector.cells[i];
      pieces.push_back(CellPiece(skin, PanelPoint({cell.x, cell.y}), cell.column,
                                 state[selector.target] == cell.value));
    }
  }
  auto cells = [&](ControlKind kind) {
    for (const EditorControl& row : kControls) {
      if (row.picture != PictureKind::Cell || row.kind != kind) continue;
      const int32_t* value = const_cast<EditorState&>(state).Resolve(row.target);
      bool lit = value && *value != 0;
      if (kind == ControlKind::StepUp) lit = state.spinState == kSpinUp;
      if (kind == ControlKind::StepDown) lit = state.spinState == kSpinDown;
      pieces.push_back(CellPiece(skin, row.WindowPicture(), row.column, lit));
    }
  };
  cells(ControlKind::Toggle);
  cells(ControlKind::CommandButton);
  cells(ControlKind::StepUp);
  cells(ControlKind::StepDown);

  // 5: knobs, strip by strip.
  for (int resource : {kSlottedKnob, kPlainKnob, kCentreKnob, kRingKnob}) {
    const Bitmap* strip = skin.Find(resource);
    for (const EditorControl& row : kControls) {
      if (row.picture != PictureKind::Knob || row.resource != resource) continue;
      const int32_t* value = const_cast<EditorState&>(state).Resolve(row.target);
      const Point at = row.WindowPicture();
      pieces.push_back({at.x, at.y, kKnobSize, kKnobSize, strip, 0,
                        KnobFrame(value ? *value : 0) * kKnobSize});
    }
  }

  // 6: the Voices digits and the meters.
  const std::array<int, 2> digits = VoicesDigits(state[Param::Voices]);
  const Point places[2] = {PanelPoint(kVoicesTensPlace), PanelPoint(kVoicesUnitsPlace)};
  for (int i = 0; i < 2; ++i) {
    pieces.push_back({places[i].x, places[i].y, kDigitWidth, kDigitHeight, &skin.digits,
                      kDigitWidth * digits[i], 0});
  }
  const Point left = PanelPoint(kMeterLeftPlace), right = PanelPoint(kMeterRightPlace);
  pieces.push_back({left.x, left.y, kMeterWidth, kMeterHeight, &skin.digits,
                    kMeterPitch * MeterPicture(meters.left), kMeterY});
  pieces.push_back({right.x, right.y, kMeterWidth, kMeterHeight, &skin.digits,
                    kMeterPitch * MeterPicture(meters.right), kMeterY});
  return pieces;
}

// A run of window pixels (scale 1) in one row that show the same piece.
struct Run {
  int16_t y, left, right;  // right exclusive
  uint8_t piece;
};

// The runs of every row, top to bottom and left to right: each window pixel
// lies in exactly one run, that of the last piece covering it. Worked out
// once; the places of the pieces are constants.
const std::vector<Run>& PixelRuns(const Pieces& pieces) {
  static const std::vector<Run> runs = [&pieces] {
    std::vector<uint8_t> owner(static_cast<size_t>(kWindowWidth) * kWindowHeight, 0);
    for (size_t i = 0; i < pieces.count; ++i) {
      const Piece& p = pieces.items[i];
      for (int y = std::max(p.y, 0); y < std::min(p.y + p.height, kWindowHeight); ++y) {
        for (int x = std::max(p.x, 0); x < std::min(p.x + p.width, kWindowWidth); ++x) {
          owner[static_cast<size_t>(y) * kWindowWidth + x] = static_cast<uint8_t>(i);
        }
      }
    }
    std::vector<Run> found;
    for (int y = 0; y < kWindowHeight; ++y) {
      const uint8_t* row = owner.data() + static_cast<size_t>(y) * kWindowWidth;
      int left = 0;
      for (int x = 1; x <= kWindowWidth; ++x) {
        if (x == kWindowWidth || row[x] != row[left]) {
          found.push_back({static_cast<int16_t>(y), static_cast<int16_t>(left),
                           static_cast<int16_t>(x), row[left]});
          left = x;
        }
      }
    }
    return found;
  }();
  return runs;
}

}  // namespace

int KnobFrame(int32_t value) { return kKnobFrames - 1 - std::clamp<int32_t>(value, 0, 80); }

int MeterPicture(int32_t value) { return std::clamp<int32_t>(value, 0, kMeterPictures - 1); }

std::array<int, 2> VoicesDigits(int32_t value) {
  const int32_t shown = std::clamp<int32_t>(value, 0, 99);
  return {shown / 10, shown % 10};
}

void ComposeFrame(const Skin& skin, const EditorState& state, Meters meters, Frame& frame,
                  std::vector<uint8_t>* writes) {
  const int s = skin.scale;
  const Pieces pieces = Layers(skin, state, meters);

  frame.width = kWindowWidth * s;
  frame.height = kWindowHeight * s;
  frame.palette = skin.palette;
  frame.pixels.resize(static_cast<size_t>(frame.width) * frame.height);  // kept between paints
  if (writes) writes->assign(frame.pixels.size(), 0);
  for (const Run& run : PixelRuns(pieces)) {
    const Piece& p = pieces.items[run.piece];
    const Bitmap& source = *p.source;
    const int width = (run.right - run.left) * s;
    const int sourceX = (p.sourceX + run.left - p.x) * s;
    for (int dy = 0; dy < s; ++dy) {
      const int sourceY = (p.sourceY + run.y - p.y) * s + dy;
      uint8_t* out = frame.pixels.data() + static_cast<size_t>(run.y * s + dy) * frame.width + run.left * s;
      // Every source position is inside its bitmap by the clamps above; a
      // bitmap of another size still never makes the composer read outside.
      const bool inside = sourceX >= 0 && sourceY >= 0 && sourceX + width <= source.width &&
                          sourceY < source.height &&
                          source.pixels.size() >= static_cast<size_t>(source.width) * source.height;
      if (inside) {
        std::copy_n(source.pixels.data() + static_cast<size_t>(sourceY) * source.width + sourceX, width, out);
      } else {
        std::fill_n(out, width, uint8_t{0});
      }
      if (writes) {
        uint8_t* counts = writes->data() + (out - frame.pixels.data());
        for (int i = 0; i < width; ++i) ++counts[i];
      }
    }
  }
}

void PaintFrame(EditorState& state, ISynthParameters* synth, const Skin& skin, Frame& frame) {
  PullParameters(state, synth);
  ComposeFrame(skin, state, ReadMeters(synth), frame);
}

}  // namespace kv::editor
