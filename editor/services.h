// What a window system gives the editor core: dialogs, message boxes, the help
// viewer, the keyboard and mouse state, the process's current directory, the
// clock, and the window's repaint and value window. Each back end (Win32, X11)
// implements it once per editor window; the tests use a recording fake.
//
// Every call is made on the editor window's thread, from inside one of the
// core's operations (editor.h). Dialogs run modally: while one is open the
// back end keeps calling the core's Tick every 50 ms.
#pragma once

#include <optional>
#include <string>

#include "editor/controls.h"

namespace kv::editor {

// A file dialog for instrument files.
struct FileDialogRequest {
  bool save = false;                // a save dialog (else an open dialog)
  const char* filter = nullptr;     // "Korvane Instruments (*.kvi)|*.kvi|": pairs of description and pattern
  const char* defaultExtension = nullptr;  // "kvi", appended to a typed name without one
  const char* initialName = nullptr;       // "*.kvi" (open) or "Untitled.kvi" (save)
  bool hideReadOnly = true;         // no read-only check box
  bool confirmOverwrite = true;     // ask before replacing an existing file
};

enum class MessageButtons { Ok, OkCancel, YesNo };
enum class MessageBoxIcon { None, Information, Warning, Error };

// Commands of the popup menu.
inline constexpr int kHelpCommand = 32768;
inline constexpr int kAboutCommand = 32769;
inline constexpr const char* kMenuTitle = "Menu";
inline constexpr const char* kHelpItemText = "&Help...";
inline constexpr const char* kAboutItemText = "&About...";

class EditorServices {
 public:
  // Runs a file dialog without an owner window. A confirmed choice returns
  // the full path and, as the system's dialog does, makes the chosen file's
  // folder the process's current directory. Cancel returns nothing.
  virtual std::optional<std::string> RunFileDialog(const FileDialogRequest& request) = 0;

  // Shows a message box owned by the editor window; returns when it closes.
  virtual void ShowMessage(const std::string& text, const std::string& caption,
                           MessageButtons buttons, MessageBoxIcon icon) = 0;

  // Opens the module's help file at its contents page with the editor's
  // top-level window as owner (the back end shows the wait cursor and
  // cancels mouse capture and tracking first). False when the help viewer
  // cannot be started.
  virtual bool OpenHelpContents() = 0;

  // Runs the About dialog modally.
  virtual void RunAboutDialog() = 0;

  // Runs the modulation wheel dialog modally at screen position `position`
  // with item `selected` chosen (outside 0..55: none). Returns the dialog's
  // index when it closes: the list's selection (-1 for none) after a choice
  // or Enter, `selected` unchanged after Escape.
  virtual int RunMappingDialog(int selected, Point position) = 0;

  // Shows the popup menu (kMenuTitle with the Help and About items) with its
  // top-left corner at screen position `position`, tracking the left button;
  // returns the chosen command, or 0 when the menu closes without one.
  virtual int RunPopupMenu(Point position) = 0;

  // Whether a Shift key is held at this moment.
  virtual bool IsShiftHeld() = 0;

  // The process's current directory, and changing it (false on failure).
  virtual std::string CurrentDirectory() = 0;
  virtual bool ChangeCurrentDirectory(const std::string& folder) = 0;

  // The current time in seconds (seeds the random sound).
  virtual uint32_t ClockSeconds() = 0;

  // The editor window's top-left corner on the screen.
  virtual Point WindowScreenPosition() = 0;

  // Asks for a repaint of the whole client area; `erase` as the system's
  // invalidation asks it (the editor never draws on erase).
  virtual void RequestRepaint(bool erase) = 0;

  // Mouse capture to the editor window, taken at a press and given up at a release.
  virtual void CaptureMouse() = 0;
  virtual void ReleaseMouse() = 0;

  // The value window: false from HasValueWindow when it could not be created,
  // and then the other three are not called.
  virtual bool HasValueWindow() = 0;
  // Moves it to screen position `position` with size `width` x `height` and
  // shows it without activating it.
  virtual void ShowValueWindow(Point position, int width, int height) = 0;
  virtual void SetValueWindowText(const std::string& text) = 0;
  virtual void HideValueWindow() = 0;

 protected:
  ~EditorServices() = default;
};

}  // namespace kv::editor
