// What the editor needs of the platform the module runs on: its module-wide
// resources (the value window and the skin bitmaps), created at module start
// and destroyed at module end, and the window system that gives a page its
// editor window. Windows: editor/win32/, linked into KVDXi.dll. Elsewhere:
// editor_platform_posix.cpp, no resources and no window yet.
#pragma once

#include "editor/synth_editor.h"

namespace kv {

// Creates the value window (hidden, without a parent) and loads the skin.
void CreateEditorResources();
// Deletes the skin and destroys the value window.
void DestroyEditorResources();
// The editor windows of this platform, or null when it has none.
const EditorWindowSystem* PlatformEditorWindows();

}  // namespace kv
