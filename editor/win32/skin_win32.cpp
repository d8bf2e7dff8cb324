#include "editor/win32/skin_win32.h"

#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "editor/editor_platform.h"
#include "editor/win32/editor_resources.h"
#include "plugin/module.h"

namespace kv::win32 {

namespace {

// Made at module start, deleted at module end (not static objects: their
// destruction would run in an order of its own at process end).
editor::Skin* g_skin = nullptr;
HWND g_valueWindow = nullptr;

// Bitmap resource `number` as a BMP file: the resource holds the file without
// its 14-byte file header.
std::vector<uint8_t> BitmapFile(HINSTANCE module, int number) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(number), MAKEINTRESOURCEW(2));  // RT_BITMAP
  if (found == nullptr) return {};
  const DWORD size = SizeofResource(module, found);
  const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
  if (data == nullptr || size < sizeof(BITMAPINFOHEADER)) return {};
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(data);
  const DWORD colours = header->biBitCount <= 8 ? (header->biClrUsed != 0 ? header->biClrUsed
                                                                          : 1u << header->biBitCount)
                                                : 0;
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfSize = static_cast<DWORD>(sizeof file + size);
  file.bfOffBits = static_cast<DWORD>(sizeof file + header->biSize + colours * sizeof(RGBQUAD));
  std::vector<uint8_t> bytes(sizeof file + size);
  std::memcpy(bytes.data(), &file, sizeof file);
  std::memcpy(bytes.data() + sizeof file, data, size);
  return bytes;
}

INT_PTR CALLBACK ValueWindowProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

}  // namespace

const editor::Skin* ModuleSkin() { return g_skin; }

HWND ValueWindow() { return g_valueWindow; }

HINSTANCE EditorModule() { return ModuleInstance(); }

void DrawIndexed(HDC target, int x, int y, int width, int height, const uint8_t* pixels,
                 const editor::Palette& palette, std::vector<uint8_t>& scratch) {
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
  } info{};
  info.header.biSize = sizeof info.header;
  info.header.biWidth = width;
  info.header.biHeight = -height;  // rows top to bottom
  info.header.biPlanes = 1;
  info.header.biBitCount = 8;
  info.header.biCompression = BI_RGB;
  info.header.biClrUsed = 256;
  for (int i = 0; i < 256; ++i)
    info.colours[i] = {palette[i].b, palette[i].g, palette[i].r, 0};
  // Rows of a DIB are padded to four bytes.
  const int stride = (width + 3) & ~3;
  const uint8_t* bits = pixels;
  if (stride != width) {
    scratch.resize(static_cast<size_t>(stride) * height);
    for (int row = 0; row < height; ++row)
      std::memcpy(scratch.data() + static_cast<size_t>(row) * stride,
                  pixels + static_cast<size_t>(row) * width, width);
    bits = scratch.data();
  }
  SetDIBitsToDevice(target, x, y, width, height, 0, 0, 0, height, bits,
                    reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS);
}

}  // namespace kv::win32

namespace kv {

void CreateEditorResources() {
  using namespace win32;
  const HINSTANCE module = EditorModule();
  // Hidden and without a parent; the editor runs without it when this fails.
  g_valueWindow = CreateDialogParamW(module, MAKEINTRESOURCEW(KV_DIALOG_VALUE), nullptr,
                                     ValueWindowProc, 0);
  std::array<std::vector<uint8_t>, 10> files;
  std::array<std::span<const uint8_t>, 10> spans;
  for (size_t i = 0; i < files.size(); ++i) {
    files[i] = BitmapFile(module, editor::kSkinResources[i]);
    spans[i] = files[i];
  }
  if (std::optional<editor::Skin> skin = editor::MakeSkin(1, spans))
    g_skin = new editor::Skin(std::move(*skin));
}

void DestroyEditorResources() {
  using namespace win32;
  delete g_skin;
  g_skin = nullptr;
  if (g_valueWindow != nullptr) DestroyWindow(g_valueWindow);
  g_valueWindow = nullptr;
}

}  // namespace kv
