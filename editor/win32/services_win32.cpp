#include "editor/win32/services_win32.h"

#include <commdlg.h>

#include <cstring>

#include "editor/win32/editor_resources.h"
#include "editor/win32/skin_win32.h"
#include "platform/module_path.h"
#include "plugin/module.h"

namespace kv::win32 {

namespace {

constexpr int kPathCharacters = 512;

// Cancels the capture or tracking mode of `window` and of all its children.
BOOL CALLBACK CancelModeOf(HWND window, LPARAM) {
  SendMessageW(window, WM_CANCELMODE, 0, 0);
  return TRUE;
}

void CancelModes(HWND window) {
  if (window == nullptr) return;
  CancelModeOf(window, 0);
  EnumChildWindows(window, CancelModeOf, 0);
}

std::string Caption() {
  char caption[128];
  LoadModuleString(1, caption, sizeof caption);
  return caption;
}

// --- About box --------------------------------------------------------------------------

constexpr int kAboutWidth = 339, kAboutHeight = 186;

void CentreOverOwner(HWND dialog) {
  HWND owner = GetWindow(dialog, GW_OWNER);
  RECT area{};
  if (owner != nullptr)
    GetWindowRect(owner, &area);
  else
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  RECT own{};
  GetWindowRect(dialog, &own);
  const int width = own.right - own.left, height = own.bottom - own.top;
  SetWindowPos(dialog, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      MoveWindow(dialog, 0, 0, kAboutWidth, kAboutHeight, FALSE);
      CentreOverOwner(dialog);
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC target = BeginPaint(dialog, &paint);
      const SkinBitmap& about = Skin(KV_BITMAP_ABOUT);
      if (about.handle != nullptr) {
        HDC memory = CreateCompatibleDC(target);
        HGDIOBJ old = SelectObject(memory, about.handle);
        BitBlt(target, 0, 0, about.width, about.height, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
      }
      EndPaint(dialog, &paint);
      return TRUE;
    }
    case WM_LBUTTONDOWN:
      EndDialog(dialog, IDOK);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// --- Mapping dialog ---------------------------------------------------------------------

constexpr int kModWheelWidth = 208, kModWheelHeight = 52;

struct ModWheelState {
  int x, y;
  const char* const* items;
  int count;
  int selected;  // in: the item shown chosen; out: the item chosen
};

// Enter or a choice in the list: the list's selection becomes the result.
void CloseWithSelection(HWND dialog, ModWheelState& state) {
  const LRESULT chosen = SendDlgItemMessageW(dialog, KV_CONTROL_MODWHEEL_LIST, CB_GETCURSEL, 0, 0);
  state.selected = chosen == CB_ERR ? -1 : static_cast<int>(chosen);
  EndDialog(dialog, IDOK);
}

INT_PTR CALLBACK ModWheelProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<ModWheelState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      state = reinterpret_cast<ModWheelState*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      MoveWindow(dialog, state->x, state->y, kModWheelWidth, kModWheelHeight, TRUE);
      for (int i = 0; i < state->count; ++i)
        SendDlgItemMessageA(dialog, KV_CONTROL_MODWHEEL_LIST, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(state->items[i]));
      const bool inRange = state->selected >= 0 && state->selected < state->count;
      SendDlgItemMessageW(dialog, KV_CONTROL_MODWHEEL_LIST, CB_SETCURSEL,
                          inRange ? static_cast<WPARAM>(state->selected) : static_cast<WPARAM>(-1), 0);
      return TRUE;
    }
    case WM_COMMAND:
      if (state == nullptr) return FALSE;
      if (LOWORD(wParam) == KV_CONTROL_MODWHEEL_LIST && HIWORD(wParam) == CBN_SELENDOK) {
        CloseWithSelection(dialog, *state);
        return TRUE;
      }
      if (LOWORD(wParam) == IDOK) {
        CloseWithSelection(dialog, *state);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {  // Escape: the list is not read
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

std::string ShowInstrumentFileDialog(FileDialog kind) {
  static const char kFilter[] = "Korvane Instruments (*.kvi)\0*.kvi\0";
  char path[kPathCharacters];
  std::strcpy(path, kind == FileDialog::Open ? "*.kvi" : "Untitled.kvi");
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = nullptr;
  dialog.lpstrFilter = kFilter;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = path;
  dialog.nMaxFile = sizeof path;
  dialog.lpstrDefExt = "kvi";
  dialog.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  const BOOL chosen =
      kind == FileDialog::Open ? GetOpenFileNameA(&dialog) : GetSaveFileNameA(&dialog);
  return chosen ? std::string(path) : std::string();
}

std::string CurrentDirectory() {
  char folder[kPathCharacters];
  const DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
  return length > 0 && length < sizeof folder ? std::string(folder, length) : std::string();
}

bool SetCurrentDirectoryTo(const std::string& folder) {
  return !folder.empty() && SetCurrentDirectoryA(folder.c_str()) != 0;
}

std::string HelpFilePath() {
  std::string path = ModulePathOf(ModuleInstance());
  const size_t slash = path.find_last_of("\\/");
  const size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
  return path + ".HLP";
}

bool OpenHelpContents(HWND editor) {
  HWND top = editor != nullptr ? GetAncestor(editor, GA_ROOT) : nullptr;
  SetCursor(LoadCursor(nullptr, IDC_WAIT));
  ReleaseCapture();
  CancelModes(editor);
  if (top != editor) CancelModes(top);
  // The module path is UTF-8; the help engine takes the ANSI code page.
  const std::string utf8 = HelpFilePath();
  wchar_t wide[kPathCharacters];
  char path[kPathCharacters * 2];
  const bool converted =
      MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide, kPathCharacters) > 0 &&
      WideCharToMultiByte(CP_ACP, 0, wide, -1, path, sizeof path, nullptr, nullptr) > 0;
  // A help file that is not there cannot be shown: the viewer would only open
  // empty, so this counts as the help not starting.
  const bool started = converted && GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES &&
                       WinHelpA(top, path, HELP_CONTENTS, 0) != 0;
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
  if (!started) ShowMessage(editor, "Failed to launch help.", true);
  return started;
}

void ShowMessage(HWND owner, const char* text, bool warning) {
  MessageBoxA(owner, text, Caption().c_str(), warning ? MB_ICONWARNING : MB_ICONINFORMATION);
}

void RunAboutDialog(HWND owner) {
  DialogBoxParamW(EditorModule(), MAKEINTRESOURCEW(KV_DIALOG_ABOUT), owner, AboutProc, 0);
}

int RunModWheelDialog(HWND owner, int x, int y, const char* const* items, int count,
                      int selected) {
  ModWheelState state{x, y, items, count, selected};
  DialogBoxParamW(EditorModule(), MAKEINTRESOURCEW(KV_DIALOG_MODWHEEL), owner, ModWheelProc,
                  reinterpret_cast<LPARAM>(&state));
  return state.selected;
}

bool ShiftHeld() { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }

}  // namespace kv::win32
