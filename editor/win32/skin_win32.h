// The module-wide editor resources on Windows: the ten skin bitmaps read from
// the module's bitmap resources (8-bit palettised), and the value window.
// Created at module start and destroyed at module end, under the loader lock;
// read by every editor window on the host's user-interface thread.
#pragma once

#include <windows.h>

#include <cstdint>

namespace kv::win32 {

// One skin bitmap as its resource holds it: palette indices, rows top-down
// through `Row`.
struct SkinBitmap {
  int number = 0;  // resource number
  int width = 0, height = 0;
  const uint8_t* bits = nullptr;  // bottom-up rows of `stride` bytes (resource memory)
  int stride = 0;
  const RGBQUAD* palette = nullptr;  // 256 entries
  int paletteSize = 0;
  HBITMAP handle = nullptr;  // the same picture as a device-independent GDI bitmap

  const uint8_t* Row(int y) const { return bits + static_cast<ptrdiff_t>(height - 1 - y) * stride; }
  explicit operator bool() const { return bits != nullptr; }
};

// The skin bitmap `number` (201, 202, 203, 204, 205, 206, 208, 209, 213, 236);
// an empty one when it could not be loaded.
const SkinBitmap& Skin(int number);

// The value window (hidden while no knob is pressed), or null when it could
// not be created.
HWND ValueWindow();

// The module's own handle (resources, help file path).
HINSTANCE EditorModule();

}  // namespace kv::win32
