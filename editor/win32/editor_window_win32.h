// The editor window on Windows: a child dialog from template 200 inside the
// host's page window. Each window message becomes one call of the editor core
// (editor.h); a paint pulls the Synth's bytes and shows the composer's frame
// with one SetDIBitsToDevice, so the window holds exactly the composed
// picture. Timer 1 ticks the core every 50 ms.
#pragma once

#include "editor/synth_editor.h"

namespace kv::win32 {

// The window system that SynthEditor pages use in KVDXi.dll.
const EditorWindowSystem& EditorWindows();

inline constexpr UINT_PTR kEditorTimer = 1;

}  // namespace kv::win32
