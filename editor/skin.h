// The skin: the editor's ten 8-bit palettised bitmaps of one scale, decoded
// once and shared read-only by every editor window.
//
// Scale 1 holds the bitmaps at their own sizes (630 x 193 frame, 30 x 2430
// knob stacks, ...); scale 2 the same artwork with every size doubled.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kv::editor {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
using Palette = std::array<Rgb, 256>;

// Palette indices, rows top to bottom.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height

  uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Decodes an uncompressed 8-bit BMP (BITMAPINFOHEADER or later, rows bottom-up
// or top-down, up to 256 palette entries). Every read is bounds-checked;
// nothing is returned for a file that is cut short, of another depth, or
// compressed. `palette` receives the colour table (missing entries black).
std::optional<Bitmap> DecodeBmp8(std::span<const uint8_t> file, Palette* palette = nullptr);

struct Skin {
  int scale = 1;
  Palette palette{};
  Bitmap frame;      // 201
  Bitmap panel;      // 202
  Bitmap plainKnob;  // 203
  Bitmap centreKnob; // 204
  Bitmap ringKnob;   // 205
  Bitmap slottedKnob;// 206
  Bitmap indicator;  // 208
  Bitmap cells;      // 209
  Bitmap digits;     // 213
  Bitmap about;      // 236

  // The bitmap of resource `id` (201..236), or null for another number.
  const Bitmap* Find(int id) const;
  Bitmap* Find(int id);
};

// The resource numbers of the skin, in the order the module loads them.
inline constexpr std::array<int, 10> kSkinResources = {201, 202, 236, 203, 204,
                                                       205, 206, 208, 209, 213};

// The size of bitmap `id` at `scale`, {0, 0} for an unknown number.
std::array<int, 2> SkinBitmapSize(int id, int scale);

// Builds a skin from the ten BMP files of one scale (indexed like
// kSkinResources); an error text names the first bitmap that is missing, does
// not decode, has the wrong size or another palette.
std::optional<Skin> MakeSkin(int scale, const std::array<std::span<const uint8_t>, 10>& files,
                             std::string* error = nullptr);

// The skin built into the library at scale 1 or 2, decoded on first use;
// null when the library was built without one or `scale` is neither.
const Skin* BuiltInSkin(int scale);

}  // namespace kv::editor
