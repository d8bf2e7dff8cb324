// SetupKVDXi.exe: the Win32 side of the installer. Two dialogs whose rules
// are setup/destination.h, and InstallerSystem answered by the system: files,
// the shell, the registry and message boxes. The sequence is setup/installer.cpp.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "setup/destination.h"
#include "setup/installer.h"
#include "setup/win32/setup_ids.h"
#include "setup/win32/system_win32.h"

namespace kv::setup {
namespace {

// The bytes of an embedded file; empty when the resource is missing.
std::string_view Resource(int number) {
  // A null module means the running program's own file.
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(number), "BIN");
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (data == nullptr) return {};
  // The view points into the loaded program, so there is nothing to free. The bytes carry no
  // terminating zero; their number comes from the resource itself.
  return {static_cast<const char*>(data), SizeofResource(nullptr, found)};
}

std::string WindowText(HWND window) {
  // The reported length leaves out the terminating zero, which GetWindowTextA writes too, hence
  // the extra character. The length can also be an overestimate, so the count of characters really
  // copied sets the final size.
  std::string text(static_cast<size_t>(GetWindowTextLengthA(window)) + 1, '\0');
  const int length = GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
  text.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return text;
}

INT_PTR CALLBACK LicenceProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      // Copied into a string because the control needs a terminating zero, which the resource view
      // does not promise.
      const std::string text(Resource(static_cast<int>(EmbeddedFile::Licence)));
      SetDlgItemTextA(dialog, IDC_LICENCE_TEXT, text.c_str());
      // The focus on the default button: the text shows from its start, not
      // selected as a whole as an edit with the focus would show it.
      SetFocus(GetDlgItem(dialog, IDOK));
      // FALSE tells the dialog manager that the focus is already set; TRUE would let it move the
      // focus to its own choice.
      return FALSE;
    }
    case WM_COMMAND:
      // Esc and the close box arrive as IDCANCEL too. The button's number becomes the dialog's
      // result, and AcceptLicence takes only IDOK as consent.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
      }
      break;
  }
  return FALSE;
}

// The destination dialog's window side: its two texts and the chosen path.
struct DestinationDialog {
  DestinationState state;
  // Filled only when the dialog ends with IDOK.
  std::string chosen;
};

// Refills the folder list from the current folder.
void FillFolders(HWND dialog, const DestinationState& state) {
  HWND list = GetDlgItem(dialog, IDC_FOLDERS);
  // Emptied before the search, so a folder that cannot be read shows an empty list rather than the
  // previous folder's names.
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  std::vector<FolderEntry> entries;
  WIN32_FIND_DATAA found;
  // The current folder ends in a backslash, so "c:\" searches "c:\*.*". On Windows this pattern
  // also matches names without a dot.
  HANDLE search = FindFirstFileA((state.currentFolder + "*.*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      entries.push_back({found.cFileName, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  for (const std::string& name : FolderListNames(entries)) {
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  }
}

std::string ListText(HWND list, LRESULT index) {
  const LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  // Both failures must be caught before the length is used as a size: LB_ERR is -1.
  if (index < 0 || length == LB_ERR) return {};
  std::string text(static_cast<size_t>(length) + 1, '\0');
  SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  // Drops the terminating zero that LB_GETTEXT wrote.
  text.resize(static_cast<size_t>(length));
  return text;
}

void SetPath(HWND dialog, const std::string& path) {
  SetDlgItemTextA(dialog, IDC_DESTINATION_PATH, path.c_str());
}

INT_PTR CALLBACK DestinationProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // The DestinationDialog pointer comes only with WM_INITDIALOG, so it is kept in the dialog's
  // user slot for later messages. Messages sent before that find a null pointer and get the
  // default handling.
  if (message == WM_INITDIALOG) SetWindowLongPtrA(dialog, DWLP_USER, lParam);
  auto* self = reinterpret_cast<DestinationDialog*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (self == nullptr) return FALSE;
  DestinationState& state = self->state;
  switch (message) {
    case WM_INITDIALOG: {
      HWND drives = GetDlgItem(dialog, IDC_DRIVES);
      char pattern[] = "*";
      // Lists drives only, in the form "[-c-]", the same form as DestinationState::currentDrive.
      // That lets the next call find the opening drive by its text.
      SendMessageA(drives, CB_DIR, DDL_DRIVES | DDL_EXCLUSIVE, reinterpret_cast<LPARAM>(pattern));
      SendMessageA(drives, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                   reinterpret_cast<LPARAM>(state.currentDrive.c_str()));
      FillFolders(dialog, state);
      HWND list = GetDlgItem(dialog, IDC_FOLDERS);
      std::vector<std::string> names;
      const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
      // Read back from the filled list box, so OpeningSelection returns a text that the search
      // below can find exactly.
      for (LRESULT i = 0; i < count; ++i) names.push_back(ListText(list, i));
      if (const auto entry = OpeningSelection(names)) {
        const LRESULT at = SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                        reinterpret_cast<LPARAM>(entry->c_str()));
        // Selecting by message sends no LBN_SELCHANGE, so the path has to be set here as well.
        SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
        SetPath(dialog, kOpeningProposal);
      }
      return TRUE;
    }
    case WM_COMMAND: {
      const int control = LOWORD(wParam);
      const int code = HIWORD(wParam);
      if (control == IDC_DRIVES && code == CBN_SELCHANGE) {
        HWND drives = GetDlgItem(dialog, IDC_DRIVES);
        const LRESULT at = SendMessageA(drives, CB_GETCURSEL, 0, 0);
        const LRESULT length = SendMessageA(drives, CB_GETLBTEXTLEN, static_cast<WPARAM>(at), 0);
        // Checked before the length sizes the buffer, as CB_ERR is -1.
        if (at == CB_ERR || length == CB_ERR) return TRUE;
        std::string text(static_cast<size_t>(length) + 1, '\0');
        SendMessageA(drives, CB_GETLBTEXT, static_cast<WPARAM>(at),
                     reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(length));
        // ChooseDrive moves the current folder to the new drive's root, which FillFolders then
        // reads. A text it rejects leaves path and list as they were.
        if (const auto proposal = ChooseDrive(state, text)) {
          SetPath(dialog, *proposal);
          FillFolders(dialog, state);
        }
        return TRUE;
      }
      if (control == IDC_FOLDERS && (code == LBN_SELCHANGE || code == LBN_DBLCLK)) {
        HWND list = GetDlgItem(dialog, IDC_FOLDERS);
        const LRESULT at = SendMessageA(list, LB_GETCURSEL, 0, 0);
        if (at == LB_ERR) return TRUE;
        // Copied out of the list first, because FillFolders below empties it.
        const std::string entry = ListText(list, at);
        // A double click reports a selection change first if it lands on another entry. In "c:\",
        // selecting TOOLS proposes "c:\TOOLS\Korvane DXi" and leaves the list alone; the double
        // click then makes "c:\TOOLS\" the current folder, refills the list and proposes the same
        // path.
        if (code == LBN_SELCHANGE) {
          if (const auto proposal = SelectFolder(state, entry)) SetPath(dialog, *proposal);
        } else {
          const std::string proposal = EnterFolder(state, entry);
          FillFolders(dialog, state);
          SetPath(dialog, proposal);
        }
        return TRUE;
      }
      if (control == IDOK) {
        // Takes the edit's text, which the user may have typed over, while the control still
        // exists. It is not checked here; RunInstaller does that with CheckDestination.
        self->chosen = WindowText(GetDlgItem(dialog, IDC_DESTINATION_PATH));
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (control == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      break;
    }
  }
  return FALSE;
}

class Win32Installer final : public InstallerSystem {
 public:
  bool AcceptLicence() override {
    return DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_LICENCE), nullptr, LicenceProc, 0) == IDOK;
  }

  std::optional<std::string> ChooseDestination() override {
    // May live on the stack: the dialog is modal, so the pointer handed over is not used after
    // DialogBoxParamA returns. A dialog that cannot be shown counts as cancelled.
    DestinationDialog dialog;
    if (DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_DESTINATION), nullptr, DestinationProc,
                        reinterpret_cast<LPARAM>(&dialog)) != IDOK) {
      return std::nullopt;
    }
    return dialog.chosen;
  }

  std::optional<std::string> WindowsFolder() override { return win32::WindowsFolder(); }

  FolderResult CreateFolder(const std::string& path) override {
    if (CreateDirectoryA(path.c_str(), nullptr)) return FolderResult::Created;
    // An existing folder is told apart from a failure, so that installing into it again goes
    // ahead.
    return GetLastError() == ERROR_ALREADY_EXISTS ? FolderResult::AlreadyExists
                                                  : FolderResult::Failed;
  }

  std::string ShortPath(const std::string& path) override { return win32::ShortPath(path); }

  WriteResult WriteFile(const std::string& path, EmbeddedFile file) override {
    const std::string_view content = Resource(static_cast<int>(file));
    // Replaces an existing file and shares it with nobody while writing. A file that another
    // program holds open, such as a DLL in use, typically fails here and gives CannotCreate.
    HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return WriteResult::CannotCreate;
    DWORD written = 0;
    // The leading "::" reaches the system function, which this method's own name would otherwise
    // hide.
    const BOOL ok = ::WriteFile(out, content.data(), static_cast<DWORD>(content.size()), &written,
                                nullptr);
    // Read before CloseHandle, which may replace the error code.
    const DWORD error = GetLastError();
    CloseHandle(out);
    if (ok && written == content.size()) return WriteResult::Written;
    // A write that stops short without an error has run out of space as well.
    if (ok || error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
      return WriteResult::DiskFull;
    }
    return WriteResult::OtherError;
  }

  bool StartProgram(const std::string& program, const std::string& parameters,
                    const std::string& workingFolder) override {
    return win32::StartProgram(program, parameters, workingFolder);
  }

  KeyHandle OpenKey(KeyHandle parent, const std::string& name) override {
    return win32::OpenKey(parent, name);
  }

  void CloseKey(KeyHandle key) override { win32::CloseKey(key); }

  bool KeyExists(KeyHandle parent, const std::string& name) override {
    HKEY key = nullptr;
    // Asks for no more than the right to query values, so a key that is readable but not writable
    // is found as well.
    const LONG result = RegOpenKeyExA(win32::RawKey(parent), name.c_str(), 0, KEY_QUERY_VALUE, &key);
    if (result == ERROR_SUCCESS) RegCloseKey(key);
    // A key that exists but refuses reading is someone's all the same.
    return result == ERROR_SUCCESS || result == ERROR_ACCESS_DENIED;
  }

  KeyHandle CreateKey(KeyHandle parent, const std::string& name) override {
    HKEY key = nullptr;
    // Opens the key when it already exists, so installing again writes into the same keys. The
    // caller must close the returned handle with CloseKey.
    if (RegCreateKeyExA(win32::RawKey(parent), name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return kNoKey;
    }
    return reinterpret_cast<KeyHandle>(key);
  }

  bool SetString(KeyHandle key, const std::string& name, const std::string& text) override {
    // The stored size of a REG_SZ text includes its terminating zero: "Korvane DXi" has 11
    // characters and takes 12 bytes.
    return RegSetValueExA(win32::RawKey(key), name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
  }

  bool SetBinary(KeyHandle key, const std::string& name, const uint8_t* data,
                 size_t size) override {
    return RegSetValueExA(win32::RawKey(key), name.c_str(), 0, REG_BINARY, data,
                          static_cast<DWORD>(size)) == ERROR_SUCCESS;
  }

  void Message(const std::string& text, const std::string& caption) override {
    MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK);
  }
};

}  // namespace
}  // namespace kv::setup

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  kv::setup::Win32Installer system;
  // RunInstaller reports nothing back, so the exit code is 0 for a cancelled or aborted
  // installation too.
  kv::setup::RunInstaller(system);
  return 0;
}
