// The module-wide editor resources on Windows: the skin, decoded from the
// module's ten bitmap resources, and the value window. Created at module start
// and destroyed at module end (under the loader lock); read by every editor
// window on the host's user-interface thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "editor/composer.h"
#include "editor/skin.h"

namespace kv::win32 {

// The skin of the module's bitmap resources, or null when one of them is
// missing or broken (the windows then paint nothing).
const editor::Skin* ModuleSkin();

// The value window (hidden while no knob is pressed), or null when it could
// not be created.
HWND ValueWindow();

// The module's own handle (resources, help file path).
HINSTANCE EditorModule();

// Copies a picture of palette indices (rows top to bottom, `width` bytes
// each) 1:1 to (x, y) of `target`. `scratch` holds the rows padded to four
// bytes between calls, so repeated paints do not allocate.
void DrawIndexed(HDC target, int x, int y, int width, int height, const uint8_t* pixels,
                 const editor::Palette& palette, std::vector<uint8_t>& scratch);

}  // namespace kv::win32
