// The editor window on Windows: a child dialog from template 200 inside the
// host's page window, painted from the composed frame, repainted by timer 1
// every 50 ms. Its messages go to the portable editor; what it shows is what
// the editor composes.
#pragma once

#include "plugin/synth_editor.h"

namespace kv::win32 {

// The window system that SynthEditor pages use in KVDXi.dll.
const EditorWindowSystem& EditorWindows();

inline constexpr int kEditorWidth = 630, kEditorHeight = 193;  // client pixels
inline constexpr UINT_PTR kEditorTimer = 1;
inline constexpr UINT kEditorTimerPeriod = 50;  // ms

}  // namespace kv::win32
