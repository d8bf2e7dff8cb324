// The skin: the BMP reader and the built-in skins (skin.h).
#include "editor/skin.h"

#include <limits>

#include "editor/skin_data.h"

namespace kv::editor {

namespace {

// Little-endian fields of a byte span; every read is bounds-checked.
struct Reader {
  std::span<const uint8_t> bytes;
  // Goes false at the first read outside the span and stays false, so DecodeBmp8 can fetch all its
  // fields and test them once.
  bool ok = true;

  uint32_t U32(size_t at) {
    // The first test keeps the subtraction from wrapping below zero. In a 54-byte span, at = 50
    // passes with exactly 4 bytes left and at = 51 fails.
    if (at > bytes.size() || bytes.size() - at < 4) {
      ok = false;
      return 0;
    }
    // Bytes 36 04 00 00 (hex) give 0x436 = 1078. The top byte is made unsigned first, since
    // shifted by 24 as an int it could reach the sign bit.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<uint32_t>(bytes[at + 3]) << 24;
  }
  uint16_t U16(size_t at) {
    if (at > bytes.size() || bytes.size() - at < 2) {
      ok = false;
      return 0;
    }
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
  }
};

constexpr int kMaxSide = 1 << 15;

}  // namespace

std::optional<Bitmap> DecodeBmp8(std::span<const uint8_t> file, Palette* palette) {
  Reader in{file};
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return std::nullopt;
  const uint32_t dataOffset = in.U32(10);
  const uint32_t headerSize = in.U32(14);
  const int32_t width = static_cast<int32_t>(in.U32(18));
  const int32_t rawHeight = static_cast<int32_t>(in.U32(22));
  const uint16_t planes = in.U16(26);
  const uint16_t depth = in.U16(28);
  const uint32_t compression = in.U32(30);
  uint32_t colours = in.U32(46);
  if (!in.ok || headerSize < 40 || planes != 1 || depth != 8 || compression != 0) return std::nullopt;
  // The lowest int32 has no positive counterpart, so it has to go before the negation below.
  if (rawHeight == std::numeric_limits<int32_t>::min()) return std::nullopt;
  const bool topDown = rawHeight < 0;
  const int32_t height = topDown ? -rawHeight : rawHeight;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return std::nullopt;
  if (colours == 0) colours = 256;
  if (colours > 256) return std::nullopt;

  // Summed in 64 bits, as headerSize comes from the file and could wrap a 32-bit sum. A 40-byte
  // header with 256 colours ends at 54 + 1024 = 1078.
  const uint64_t paletteAt = 14ull + headerSize;
  if (paletteAt + 4ull * colours > file.size()) return std::nullopt;
  // Filled before the pixel data is checked, so a caller can get nothing back and still find its
  // palette overwritten. Entries past `colours` stay black, which gives pixel bytes up to 255 an
  // entry.
  if (palette) {
    *palette = Palette{};
    for (uint32_t i = 0; i < colours; ++i) {
      const size_t at = static_cast<size_t>(paletteAt + 4ull * i);
      (*palette)[i] = {file[at + 2], file[at + 1], file[at]};  // stored blue, green, red
    }
  }

  // File rows are padded to a multiple of 4 bytes: width 605 takes 608, width 630 takes 632. The
  // padding is not copied.
  const uint64_t stride = (static_cast<uint64_t>(width) + 3) & ~3ull;
  if (dataOffset > file.size() || stride * height > file.size() - dataOffset) return std::nullopt;
  Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.pixels.resize(static_cast<size_t>(width) * height);
  for (int32_t row = 0; row < height; ++row) {
    // Bottom-up, file row 0 of a 193-row bitmap lands at y = 192.
    const int32_t y = topDown ? row : height - 1 - row;
    const uint8_t* source = file.data() + dataOffset + stride * row;
    std::copy(source, source + width, bitmap.pixels.begin() + static_cast<size_t>(y) * width);
  }
  return bitmap;
}

const Bitmap* Skin::Find(int id) const { return const_cast<Skin*>(this)->Find(id); }

// MakeSkin dereferences the result unchecked, so an id with a size in SkinBitmapSize needs a case
// here too.
Bitmap* Skin::Find(int id) {
  switch (id) {
    case 201: return &frame;
    case 202: return &panel;
    case 203: return &plainKnob;
    case 204: return &centreKnob;
    case 205: return &ringKnob;
    case 206: return &slottedKnob;
    case 208: return &indicator;
    case 209: return &cells;
    case 213: return &digits;
    case 236: return &about;
    default: return nullptr;
  }
}

std::array<int, 2> SkinBitmapSize(int id, int scale) {
  std::array<int, 2> size{};
  switch (id) {
    case 201: size = {630, 193}; break;
    case 202: size = {605, 157}; break;
    case 203: case 204: case 205: case 206: size = {30, 2430}; break;
    case 208: size = {34, 19}; break;
    case 209: size = {597, 24}; break;
    case 213: size = {131, 48}; break;
    case 236: size = {339, 186}; break;
    default: return {0, 0};
  }
  return {size[0] * scale, size[1] * scale};
}

std::optional<Skin> MakeSkin(int scale, const std::array<std::span<const uint8_t>, 10>& files,
                             std::string* error) {
  auto fail = [error](int id, const char* why) -> std::optional<Skin> {
    if (error) *error = "skin bitmap " + std::to_string(id) + ": " + why;
    return std::nullopt;
  };
  Skin skin;
  skin.scale = scale;
  for (size_t i = 0; i < kSkinResources.size(); ++i) {
    const int id = kSkinResources[i];
    if (files[i].empty()) return fail(id, "missing");
    Palette palette;
    std::optional<Bitmap> bitmap = DecodeBmp8(files[i], &palette);
    if (!bitmap) return fail(id, "not an uncompressed 8-bit BMP");
    const std::array<int, 2> size = SkinBitmapSize(id, scale);
    if (bitmap->width != size[0] || bitmap->height != size[1]) return fail(id, "wrong size");
    if (i == 0) {
      skin.palette = palette;
    } else if (palette != skin.palette) {
      return fail(id, "another palette than the frame's");
    }
    *skin.Find(id) = std::move(*bitmap);
  }
  return skin;
}

const Skin* BuiltInSkin(int scale) {
  auto build = [](int s) -> std::optional<Skin> {
    const EmbeddedSkinFile* files = EmbeddedSkinFiles(s);
    if (!files) return std::nullopt;
    std::array<std::span<const uint8_t>, 10> spans{};
    for (const EmbeddedSkinFile* f = files; f->id != 0; ++f) {
      for (size_t i = 0; i < kSkinResources.size(); ++i) {
        // Matched by id, so the order of the embedded files is free; an id that never turns up
        // leaves an empty span, which MakeSkin reports as missing.
        if (kSkinResources[i] == f->id) spans[i] = {f->bytes, f->size};
      }
    }
    return MakeSkin(s, spans);
  };
  // The first call builds both scales, whichever it asks for. A scale that fails to build stays
  // empty and answers null on later calls too, without another try.
  static const std::optional<Skin> skins[2] = {build(1), build(2)};
  if (scale != 1 && scale != 2) return nullptr;
  const std::optional<Skin>& skin = skins[scale - 1];
  return skin ? &*skin : nullptr;
}

}  // namespace kv::editor
