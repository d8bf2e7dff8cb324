#include "editor/win32/editor_window_win32.h"

#include <windows.h>

#include "editor/win32/editor_resources.h"
#include "editor/win32/services_win32.h"
#include "editor/win32/skin_win32.h"
#include "plugin/editor_platform.h"
#include "plugin/editor_settings.h"
#include "plugin/synth_interfaces.h"

namespace kv::win32 {

namespace {

SynthEditor* EditorOf(HWND window) {
  return reinterpret_cast<SynthEditor*>(GetWindowLongPtrW(window, DWLP_USER));
}

// Once the window exists: the first editor window marks the licence as seen
// and opens the help once, then the timer starts and the window takes its
// exact size.
void Initialise(HWND window) {
  EditorSettings& settings = Settings();
  if (settings.eulaUnderstood == 0) settings.eulaUnderstood = 1;
  if (settings.showGettingStarted != 0) {
    OpenHelpContents(window);
    settings.showGettingStarted = 0;
  }
  SetTimer(window, kEditorTimer, kEditorTimerPeriod, nullptr);
  SetWindowPos(window, nullptr, 0, 0, kEditorWidth, kEditorHeight,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ShowMenu(HWND window, int x, int y) {
  HMENU menu = LoadMenuW(EditorModule(), MAKEINTRESOURCEW(KV_MENU_EDITOR));
  if (menu == nullptr) return;
  RECT own{};
  GetWindowRect(window, &own);
  TrackPopupMenu(GetSubMenu(menu, 0), TPM_LEFTALIGN | TPM_LEFTBUTTON, x + own.left, y + own.top,
                 0, window, nullptr);
  DestroyMenu(menu);
}

void Paint(HWND window, SynthEditor& editor) {
  PAINTSTRUCT paint;
  HDC target = BeginPaint(window, &paint);
  editor.Pull();
  (void)target;
  EndPaint(window, &paint);
}

// Meter decay: one step toward 0 per tick, read and written back by the
// getter and setter (also when already 0).
void DecayMeters(SynthEditor& editor) {
  ISynthParameters* synth = editor.synth();
  if (synth == nullptr) return;
  uint8_t value = 0;
  synth->GetMeterLeft(&value);
  synth->SetMeterLeft(value != 0 ? value - 1 : 0);
  value = 0;
  synth->GetMeterRight(&value);
  synth->SetMeterRight(value != 0 ? value - 1 : 0);
}

INT_PTR CALLBACK EditorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  SynthEditor* editor = EditorOf(window);
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      Initialise(window);
      return FALSE;
    case WM_ERASEBKGND:  // every pixel is painted: no erase, no flicker
      SetWindowLongPtrW(window, DWLP_MSGRESULT, 1);
      return TRUE;
    case WM_PAINT:
      if (editor == nullptr) return FALSE;
      Paint(window, *editor);
      return TRUE;
    case WM_TIMER:
      if (editor == nullptr || wParam != kEditorTimer) return FALSE;
      InvalidateRect(window, nullptr, TRUE);
      DecayMeters(*editor);
      return TRUE;
    case WM_RBUTTONDOWN:
      ShowMenu(window, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
      return TRUE;
    case WM_KEYDOWN:
      if (wParam == VK_F1) OpenHelpContents(window);
      return FALSE;  // every key goes on to the default handling
    case WM_COMMAND:
      if (LOWORD(wParam) == KV_COMMAND_HELP) {
        OpenHelpContents(window);
        return TRUE;
      }
      if (LOWORD(wParam) == KV_COMMAND_ABOUT) {
        RunAboutDialog(window);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      KillTimer(window, kEditorTimer);
      if (editor != nullptr) editor->WindowDestroyed();
      SetWindowLongPtrW(window, DWLP_USER, 0);
      return FALSE;
    default:
      return FALSE;
  }
}

HWND CreateWindowFor(SynthEditor& editor, HWND parent) {
  return CreateDialogParamW(EditorModule(), MAKEINTRESOURCEW(KV_DIALOG_EDITOR), parent, EditorProc,
                            reinterpret_cast<LPARAM>(&editor));
}

BOOL DestroyEditor(HWND window) {
  KillTimer(window, kEditorTimer);
  return DestroyWindow(window);
}

constexpr EditorWindowSystem kWindows = {CreateWindowFor, DestroyEditor};

}  // namespace

const EditorWindowSystem& EditorWindows() { return kWindows; }

}  // namespace kv::win32

namespace kv {

const EditorWindowSystem* PlatformEditorWindows() { return &win32::EditorWindows(); }

}  // namespace kv
