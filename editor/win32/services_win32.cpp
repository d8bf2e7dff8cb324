/*
 * Carries out the editor core's requests to the system with plain Win32 calls: dialogs, the popup
 * menu, help, the current directory, mouse capture and the value window. The dialogs and the menu
 * are modal: the call returns once the user is done, while the editor window's timer and paint
 * messages can still arrive in the meantime. The mapping dialog shares a struct with its caller,
 * while the about box needs no state. File dialogs and directory calls work together through the
 * process's current directory, which a successful choice moves.
 */
#include "editor/win32/services_win32.h"

#include <commdlg.h>

#include <ctime>

#include "editor/controls.h"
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

// The window itself gets its own call because EnumChildWindows visits only its descendants, at
// whatever depth.
void CancelModes(HWND window) {
  if (window == nullptr) return;
  CancelModeOf(window, 0);
  EnumChildWindows(window, CancelModeOf, 0);
}

// UTF-8 (the module path) to the ANSI code page (the help engine's).
std::string Ansi(const std::string& utf8) {
  // Passing -1 as the length converts the terminator too, so `text` ends properly. A path that
  // does not fit makes a call fail and gives an empty string, which OpenHelpContents takes as help
  // that did not start.
  wchar_t wide[kPathCharacters];
  // Two bytes per wide character leave room for double-byte code pages.
  char text[kPathCharacters * 2];
  if (MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide, kPathCharacters) <= 0 ||
      WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr) <= 0)
    return {};
  return text;
}

// --- About box --------------------------------------------------------------------------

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
  // An owner from x = 100 to 900 puts a box 339 wide at 100 + (800 - 339) / 2 = 330.
  SetWindowPos(dialog, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

constexpr int kAboutWidth = 339, kAboutHeight = 186;

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      // The size is set first, since the centring reads it back from the window.
      MoveWindow(dialog, 0, 0, kAboutWidth, kAboutHeight, FALSE);
      CentreOverOwner(dialog);
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC target = BeginPaint(dialog, &paint);
      if (const editor::Skin* skin = ModuleSkin()) {
        std::vector<uint8_t> scratch;
        DrawIndexed(target, 0, 0, skin->about.width, skin->about.height,
                    skin->about.pixels.data(), skin->palette, scratch);
      }
      // Runs without a skin too, because each BeginPaint needs its EndPaint.
      EndPaint(dialog, &paint);
      return TRUE;
    }
    case WM_LBUTTONDOWN:  // a click anywhere closes it
      EndDialog(dialog, IDOK);
      return TRUE;
    case WM_COMMAND:
      // The dialog manager sends these ids for Enter and Escape, even without such buttons.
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

constexpr int kMappingWidth = 208, kMappingHeight = 52;

// Lives on RunMappingDialog's stack, which stays in place as long as the modal dialog runs.
struct MappingState {
  editor::Point position;
  int selected;  // in: the item shown chosen; out: the dialog's index
};

// A choice in the list or Enter: the list's selection becomes the index.
void CloseWithSelection(HWND dialog, MappingState& state) {
  const LRESULT chosen = SendDlgItemMessageW(dialog, KV_CONTROL_MODWHEEL_LIST, CB_GETCURSEL, 0, 0);
  // With no item chosen the result is -1, unlike a cancel, which leaves the incoming value.
  state.selected = chosen == CB_ERR ? -1 : static_cast<int>(chosen);
  EndDialog(dialog, IDOK);
}

INT_PTR CALLBACK MappingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<MappingState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      state = reinterpret_cast<MappingState*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      MoveWindow(dialog, state->position.x, state->position.y, kMappingWidth, kMappingHeight,
                 TRUE);
      // The items come from the editor's table; the sorted list keeps their order.
      for (const editor::MappingItem& item : editor::kMappingItems)
        SendDlgItemMessageA(dialog, KV_CONTROL_MODWHEEL_LIST, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(item.text));
      // An index outside the table is shown as no selection: CB_SETCURSEL with -1 clears the
      // list's choice.
      const bool valid = state->selected >= 0 && state->selected < editor::kMappingItemCount;
      SendDlgItemMessageW(dialog, KV_CONTROL_MODWHEEL_LIST, CB_SETCURSEL,
                          valid ? static_cast<WPARAM>(state->selected) : static_cast<WPARAM>(-1),
                          0);
      return TRUE;
    }
    case WM_COMMAND:
      if (state == nullptr) return FALSE;
      // CBN_SELENDOK comes when the user settles on an item, not while moving through the open
      // list, so browsing does not close the dialog.
      if ((LOWORD(wParam) == KV_CONTROL_MODWHEEL_LIST && HIWORD(wParam) == CBN_SELENDOK) ||
          LOWORD(wParam) == IDOK) {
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

std::string HelpFilePath() {
  std::string path = ModulePathOf(ModuleInstance());
  const size_t slash = path.find_last_of("\\/");
  const size_t dot = path.find_last_of('.');
  // Only a dot after the last slash starts an extension: "C:\a.b\KVDXi" keeps its folder name
  // whole, and "C:\a\KVDXi.dll" ends up as "C:\a\KVDXi.HLP".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
  return path + ".HLP";
}

std::optional<std::string> WindowServices::RunFileDialog(const editor::FileDialogRequest& request) {
  // The filter's "|" separators become the zero bytes the system expects.
  std::string filter = request.filter != nullptr ? request.filter : "";
  for (char& c : filter)
    if (c == '|') c = '\0';
  // The system reads strings up to an empty one. "Banks|*.b" becomes Banks, zero, *.b, zero, and
  // the string's own terminator supplies the second zero.
  filter.push_back('\0');
  char path[kPathCharacters] = {};
  // The buffer carries the suggested name in and the chosen path out; a name longer than 511
  // characters is cut to fit with its terminator.
  if (request.initialName != nullptr) lstrcpynA(path, request.initialName, sizeof path);
  // The dialog opens in the current directory (which the command has made
  // the remembered folder); without this the system would open the folder it
  // last showed to this program.
  const std::string folder = CurrentDirectory();
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = nullptr;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = path;
  dialog.nMaxFile = sizeof path;
  dialog.lpstrDefExt = request.defaultExtension;
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  if (request.hideReadOnly) dialog.Flags |= OFN_HIDEREADONLY;
  if (request.confirmOverwrite) dialog.Flags |= OFN_OVERWRITEPROMPT;
  const BOOL chosen = request.save ? GetSaveFileNameA(&dialog) : GetOpenFileNameA(&dialog);
  // A cancelled dialog and one that failed to open look alike to the caller.
  if (!chosen) return std::nullopt;
  // The chosen file's folder becomes current, as the system's dialog is meant
  // to leave it (some versions leave the folder it showed instead).
  if (dialog.nFileOffset > 0 && dialog.nFileOffset < sizeof path) {
    // nFileOffset is where the file name begins: in "C:\Sounds\a.b" it is 10, so the folder is
    // "C:\Sounds\".
    const std::string chosenFolder(path, dialog.nFileOffset);
    SetCurrentDirectoryA(chosenFolder.c_str());
  }
  return std::string(path);
}

void WindowServices::ShowMessage(const std::string& text, const std::string& caption,
                                 editor::MessageButtons buttons, editor::MessageBoxIcon icon) {
  UINT type = MB_OK;
  if (buttons == editor::MessageButtons::OkCancel) type = MB_OKCANCEL;
  if (buttons == editor::MessageButtons::YesNo) type = MB_YESNO;
  if (icon == editor::MessageBoxIcon::Information) type |= MB_ICONINFORMATION;
  if (icon == editor::MessageBoxIcon::Warning) type |= MB_ICONWARNING;
  if (icon == editor::MessageBoxIcon::Error) type |= MB_ICONERROR;
  MessageBoxA(window_, text.c_str(), caption.c_str(), type);
}

bool WindowServices::OpenHelpContents() {
  HWND top = GetAncestor(window_, GA_ROOT);
  SetCursor(LoadCursor(nullptr, IDC_WAIT));
  ReleaseCapture();
  CancelModes(window_);
  if (top != window_) CancelModes(top);
  const std::string path = Ansi(HelpFilePath());
  // A help file that is not there counts as a help that cannot start: the
  // viewer would only open empty.
  const bool started = !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES &&
                       WinHelpA(top, path.c_str(), HELP_CONTENTS, 0) != 0;
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
  return started;
}

void WindowServices::RunAboutDialog() {
  DialogBoxParamW(EditorModule(), MAKEINTRESOURCEW(KV_DIALOG_ABOUT), window_, AboutProc, 0);
}

int WindowServices::RunMappingDialog(int selected, editor::Point position) {
  MappingState state{position, selected};
  DialogBoxParamW(EditorModule(), MAKEINTRESOURCEW(KV_DIALOG_MODWHEEL), window_, MappingProc,
                  reinterpret_cast<LPARAM>(&state));
  // Escape leaves `selected` as it came in: called with 2, a cancel returns 2. The same holds when
  // the dialog cannot be created.
  return state.selected;
}

int WindowServices::RunPopupMenu(editor::Point position) {
  HMENU menu = LoadMenuW(EditorModule(), MAKEINTRESOURCEW(KV_MENU_EDITOR));
  if (menu == nullptr) return 0;
  // TPM_RETURNCMD makes the call return the chosen id instead of sending WM_COMMAND; a menu closed
  // without a choice gives 0, like one that fails to load.
  const int command = static_cast<int>(
      TrackPopupMenu(GetSubMenu(menu, 0), TPM_LEFTALIGN | TPM_LEFTBUTTON | TPM_RETURNCMD,
                     position.x, position.y, 0, window_, nullptr));
  DestroyMenu(menu);
  return command;
}

// The high bit tells that the key is down; the low bit is only its toggle state.
bool WindowServices::IsShiftHeld() { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }

std::string WindowServices::CurrentDirectory() {
  char folder[kPathCharacters];
  const DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
  // When the buffer is too small the call returns the size it needs, so the upper bound rejects
  // that case and the lower one the 0 of a failure.
  return length > 0 && length < sizeof folder ? std::string(folder, length) : std::string();
}

bool WindowServices::ChangeCurrentDirectory(const std::string& folder) {
  return !folder.empty() && SetCurrentDirectoryA(folder.c_str()) != 0;
}

uint32_t WindowServices::ClockSeconds() { return static_cast<uint32_t>(std::time(nullptr)); }

editor::Point WindowServices::WindowScreenPosition() {
  RECT own{};
  GetWindowRect(window_, &own);
  return {own.left, own.top};
}

void WindowServices::RequestRepaint(bool erase) { InvalidateRect(window_, nullptr, erase); }

void WindowServices::CaptureMouse() { SetCapture(window_); }

void WindowServices::ReleaseMouse() { ReleaseCapture(); }

bool WindowServices::HasValueWindow() { return ValueWindow() != nullptr; }

void WindowServices::ShowValueWindow(editor::Point position, int width, int height) {
  HWND value = ValueWindow();
  // Shown without activation, so the keyboard focus stays where it is.
  SetWindowPos(value, HWND_TOPMOST, position.x, position.y, width, height,
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
  RECT client{};
  // Read after the resize, so that the text control fills the new client area.
  GetClientRect(value, &client);
  MoveWindow(GetDlgItem(value, KV_CONTROL_VALUE_TEXT), 0, 0, client.right, client.bottom, TRUE);
}

void WindowServices::SetValueWindowText(const std::string& text) {
  SetDlgItemTextA(ValueWindow(), KV_CONTROL_VALUE_TEXT, text.c_str());
}

void WindowServices::HideValueWindow() { ShowWindow(ValueWindow(), SW_HIDE); }

}  // namespace kv::win32
