/*
 * Runs the editor window as a modeless dialog whose procedure hands input, timer and paint
 * messages to the editor core. CreateEditor passes the page through the dialog's creation
 * parameter; WM_INITDIALOG wraps it in an EditorWindow and stores that in the DWLP_USER slot,
 * where later messages fetch it. The state belongs to the page, while services and paint buffers
 * live and die with the window. Teardown goes in two steps: WM_DESTROY stops the timer and tells
 * the page, WM_NCDESTROY frees the EditorWindow.
 */
#include "editor/win32/editor_window_win32.h"

#include <windows.h>

#include <vector>

#include "editor/composer.h"
#include "editor/editor.h"
#include "editor/editor_platform.h"
#include "editor/win32/editor_resources.h"
#include "editor/win32/services_win32.h"
#include "editor/win32/skin_win32.h"

namespace kv::win32 {

namespace {

// What one editor window keeps besides the page: its services, and the
// frame and row buffers that paints reuse.
struct EditorWindow {
  EditorWindow(SynthEditor& page, HWND window) : page(page), services(window) {}
  SynthEditor& page;
  WindowServices services;
  editor::Frame frame;
  std::vector<uint8_t> rows;

  // Built anew for each call, so a synth attached or detached since the last message is picked up.
  editor::EditorContext Context() { return {services, page.synth()}; }
};

// Null until WM_INITDIALOG has stored the object, and again after WM_NCDESTROY.
EditorWindow* WindowOf(HWND window) {
  return reinterpret_cast<EditorWindow*>(GetWindowLongPtrW(window, DWLP_USER));
}

// Client coordinates of a mouse message.
int X(LPARAM lParam) { return static_cast<short>(LOWORD(lParam)); }
// The cast to short keeps the sign: with the mouse captured, a point 5 pixels above the window
// arrives as 0xFFFB and becomes -5.
int Y(LPARAM lParam) { return static_cast<short>(HIWORD(lParam)); }

void Paint(HWND handle, EditorWindow& window) {
  PAINTSTRUCT paint;
  HDC target = BeginPaint(handle, &paint);
  if (const editor::Skin* skin = ModuleSkin()) {
    editor::PaintFrame(window.page.state(), window.page.synth(), *skin, window.frame);
    DrawIndexed(target, 0, 0, window.frame.width, window.frame.height, window.frame.pixels.data(),
                window.frame.palette, window.rows);
  } else {
    // Without a skin nothing is drawn, but the state still follows the synth.
    editor::PullParameters(window.page.state(), window.page.synth());
  }
  EndPaint(handle, &paint);
}

INT_PTR CALLBACK EditorProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  EditorWindow* window = WindowOf(handle);
  if (message == WM_INITDIALOG) {
    auto* page = reinterpret_cast<SynthEditor*>(lParam);
    window = new EditorWindow(*page, handle);
    SetWindowLongPtrW(handle, DWLP_USER, reinterpret_cast<LONG_PTR>(window));
    // The services must exist by now, and the timer starts only afterwards, so no tick meets an
    // uninitialised state.
    editor::InitialiseEditor(page->state(), window->Context());
    SetTimer(handle, kEditorTimer, editor::kTimerMilliseconds, nullptr);
    SetWindowPos(handle, nullptr, 0, 0, editor::kWindowWidth, editor::kWindowHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return FALSE;
  }
  if (window == nullptr) return FALSE;
  editor::EditorState& state = window->page.state();
  switch (message) {
    case WM_ERASEBKGND:  // every pixel is painted: no erase, no flicker
      // The TRUE returned by a dialog procedure only says that it handled the message; the result
      // itself goes through DWLP_MSGRESULT.
      SetWindowLongPtrW(handle, DWLP_MSGRESULT, 1);
      return TRUE;
    case WM_PAINT:
      Paint(handle, *window);
      return TRUE;
    case WM_TIMER:
      if (wParam != kEditorTimer) return FALSE;
      editor::Tick(state, window->Context());
      return TRUE;
    case WM_LBUTTONDOWN:
      editor::Press(state, window->Context(), X(lParam), Y(lParam));
      return TRUE;
    case WM_MOUSEMOVE:
      editor::Drag(state, window->Context(), X(lParam), Y(lParam), (wParam & MK_LBUTTON) != 0);
      return TRUE;
    case WM_LBUTTONUP:
      editor::Release(state, window->Context(), X(lParam), Y(lParam));
      return TRUE;
    case WM_RBUTTONDOWN:
      editor::RightPress(state, window->Context(), X(lParam), Y(lParam));
      return TRUE;
    case WM_KEYDOWN:
      editor::KeyDown(state, window->Context(),
                      wParam == VK_F1 ? editor::Key::F1 : editor::Key::Other);
      return FALSE;  // every key goes on to the default handling
    case WM_COMMAND:
      if (LOWORD(wParam) != KV_COMMAND_HELP && LOWORD(wParam) != KV_COMMAND_ABOUT) return FALSE;
      editor::MenuCommand(state, window->Context(), LOWORD(wParam));
      return TRUE;
    case WM_DESTROY:
      KillTimer(handle, kEditorTimer);
      window->page.WindowDestroyed();
      return FALSE;
    case WM_NCDESTROY:
      // This is the last message a window gets, so the object is not needed after it; the slot is
      // cleared first so that WindowOf cannot return a dangling pointer.
      SetWindowLongPtrW(handle, DWLP_USER, 0);
      delete window;
      return FALSE;
    default:
      return FALSE;
  }
}

HWND CreateEditor(SynthEditor& page, HWND parent) {
  return CreateDialogParamW(EditorModule(), MAKEINTRESOURCEW(KV_DIALOG_EDITOR), parent,
                            EditorProc, reinterpret_cast<LPARAM>(&page));
}

BOOL DestroyEditor(HWND handle) {
  KillTimer(handle, kEditorTimer);
  return DestroyWindow(handle);
}

constexpr EditorWindowSystem kWindows = {CreateEditor, DestroyEditor};

}  // namespace

const EditorWindowSystem& EditorWindows() { return kWindows; }

}  // namespace kv::win32

namespace kv {

const EditorWindowSystem* PlatformEditorWindows() { return &win32::EditorWindows(); }

}  // namespace kv
