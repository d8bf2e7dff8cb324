#include "editor/win32/skin_win32.h"

#include "editor/win32/editor_resources.h"
#include "plugin/editor_platform.h"
#include "plugin/module.h"

namespace kv::win32 {

namespace {

constexpr int kSkinNumbers[] = {201, 202, 236, 203, 204, 205, 206, 208, 209, 213};
constexpr int kSkinCount = sizeof kSkinNumbers / sizeof kSkinNumbers[0];

SkinBitmap g_skin[kSkinCount];
const SkinBitmap g_none;
HWND g_valueWindow = nullptr;

// Reads bitmap resource `number` in place: an 8-bit uncompressed DIB.
SkinBitmap LoadSkinBitmap(HINSTANCE module, int number) {
  SkinBitmap skin;
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(number), MAKEINTRESOURCEW(2) /* RT_BITMAP */);
  if (found == nullptr) return skin;
  const DWORD size = SizeofResource(module, found);
  HGLOBAL loaded = LoadResource(module, found);
  const auto* data = static_cast<const uint8_t*>(LockResource(loaded));
  if (data == nullptr || size < sizeof(BITMAPINFOHEADER)) return skin;
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(data);
  if (header->biBitCount != 8 || header->biCompression != BI_RGB || header->biWidth <= 0 ||
      header->biHeight <= 0)
    return skin;
  const int colours = header->biClrUsed != 0 ? static_cast<int>(header->biClrUsed) : 256;
  const size_t offset = header->biSize + static_cast<size_t>(colours) * sizeof(RGBQUAD);
  const int stride = (header->biWidth + 3) & ~3;
  if (colours > 256 || offset + static_cast<size_t>(stride) * header->biHeight > size) return skin;
  skin.number = number;
  skin.width = header->biWidth;
  skin.height = header->biHeight;
  skin.stride = stride;
  skin.palette = reinterpret_cast<const RGBQUAD*>(data + header->biSize);
  skin.paletteSize = colours;
  skin.bits = data + offset;
  skin.handle = static_cast<HBITMAP>(
      LoadImageW(module, MAKEINTRESOURCEW(number), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  return skin;
}

INT_PTR CALLBACK ValueWindowProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

}  // namespace

const SkinBitmap& Skin(int number) {
  for (const SkinBitmap& skin : g_skin)
    if (skin.number == number) return skin;
  return g_none;
}

HWND ValueWindow() { return g_valueWindow; }

HINSTANCE EditorModule() { return ModuleInstance(); }

}  // namespace kv::win32

namespace kv {

void CreateEditorResources() {
  using namespace win32;
  const HINSTANCE module = EditorModule();
  // Hidden and without a parent; the editor runs without it when this fails.
  g_valueWindow = CreateDialogParamW(module, MAKEINTRESOURCEW(KV_DIALOG_VALUE), nullptr,
                                     ValueWindowProc, 0);
  for (int i = 0; i < kSkinCount; ++i) g_skin[i] = LoadSkinBitmap(module, kSkinNumbers[i]);
}

void DestroyEditorResources() {
  using namespace win32;
  for (SkinBitmap& skin : g_skin) {
    if (skin.handle != nullptr) DeleteObject(skin.handle);
    skin = SkinBitmap{};
  }
  if (g_valueWindow != nullptr) DestroyWindow(g_valueWindow);
  g_valueWindow = nullptr;
}

}  // namespace kv
