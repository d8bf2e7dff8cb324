// The frame composer: the editor window's picture from a skin and an editor
// state, in palette indices of the skin's palette. Every back end shows
// exactly this picture.
//
// The layers, in order: the frame (201) outside the panel and the command
// button cells, the panel (202) outside its dynamic cells, the five section
// state indicators (208), the cells of 209 (selectors, switches, command
// buttons, spin arrows), the knobs strip by strip (206, 203, 204, 205), then
// the Voices digits and the two meters (213). Each pixel is written once.
//
// Safe from any thread. A picture composed into a Frame that already has its
// size allocates nothing, so twenty paints a second cost no allocation.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/editor.h"
#include "editor/skin.h"

namespace kv::editor {

struct Frame {
  int width = 0;   // 630 x scale
  int height = 0;  // 193 x scale
  std::vector<uint8_t> pixels;  // palette indices, rows top to bottom
  Palette palette{};

  uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Composes the window picture of `state` with meter bytes `meters` at the
// skin's scale into `frame`. When `writes` is given it receives, per pixel,
// how many times the pixel was written.
void ComposeFrame(const Skin& skin, const EditorState& state, Meters meters, Frame& frame,
                  std::vector<uint8_t>* writes = nullptr);

// One paint of an editor window: refreshes the copy from the Synth
// (PullParameters), reads the two meters and composes the picture. The
// editor window's thread only.
void PaintFrame(EditorState& state, ISynthParameters* synth, const Skin& skin, Frame& frame);

// How out-of-range bytes are drawn (nothing is ever read outside a bitmap):
// the knob frame for a value (values above 80 as 80, below 0 as 0), the meter
// picture (0..6), and the two Voices digits (values above 99 as 99).
int KnobFrame(int32_t value);
int MeterPicture(int32_t value);
std::array<int, 2> VoicesDigits(int32_t value);

}  // namespace kv::editor
