// What Windows gives the editor: the common file dialogs, message boxes, the
// help viewer, the About and mapping dialogs, the process's current directory,
// the Shift key and the clock. Each is one system call or one small dialog;
// the editor's decisions stay in the portable core. All of it runs modally on
// the editor window's thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace kv::win32 {

enum class FileDialog { Open, Save };

// Shows the system's open or save dialog for instrument files (no owner):
// filter "Korvane Instruments (*.kvi)", default extension "kvi", read-only box
// hidden, overwrite confirmed, initial name "*.kvi" or "Untitled.kvi". The
// chosen full path, or empty when cancelled.
std::string ShowInstrumentFileDialog(FileDialog kind);

// The process's current directory (at most 512 characters); changing it.
std::string CurrentDirectory();
bool SetCurrentDirectoryTo(const std::string& folder);

// The help file: the module's own path with its extension replaced by ".HLP".
std::string HelpFilePath();
// Opens the help file at its contents page, owned by the top-level window of
// `editor`: the wait cursor, every capture and tracking mode of the editor,
// its top-level window and their children cancelled, then the help viewer.
// When the viewer cannot be started (also when the file is missing), shows
// "Failed to launch help.". True when the viewer was started.
bool OpenHelpContents(HWND editor);

// A message box owned by `owner` with caption string 1 ("Korvane DXi").
void ShowMessage(HWND owner, const char* text, bool warning);

// The About box, modal over `owner`; closes on a click, Enter or Escape.
void RunAboutDialog(HWND owner);

// The mapping dialog, modal over `owner`, at screen position (x, y): its list
// holds `count` items of `items` (sorted by the list) and starts with item
// `selected` chosen (none outside 0..count-1). Returns the chosen index, or
// `selected` unchanged when the dialog was left with Escape.
int RunModWheelDialog(HWND owner, int x, int y, const char* const* items, int count,
                      int selected);

// Whether Shift is held at this moment.
bool ShiftHeld();

}  // namespace kv::win32
