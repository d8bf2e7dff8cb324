// What Windows gives the editor core, for one editor window: the common file
// dialogs, message boxes, the help viewer (WinHelp on the .HLP file beside the
// module), the About and mapping dialogs, the popup menu, the Shift key, the
// process's current directory, the clock, repaints, mouse capture and the
// module's value window. Each member is one system call or one small dialog;
// the decisions stay in the core. Everything runs on the window's thread.
#pragma once

#include <windows.h>

#include <string>

#include "editor/services.h"

namespace kv::win32 {

// The help file: the module's own path with its extension replaced by ".HLP".
std::string HelpFilePath();

class WindowServices final : public editor::EditorServices {
 public:
  explicit WindowServices(HWND window) : window_(window) {}

  std::optional<std::string> RunFileDialog(const editor::FileDialogRequest& request) override;
  void ShowMessage(const std::string& text, const std::string& caption,
                   editor::MessageButtons buttons, editor::MessageBoxIcon icon) override;
  bool OpenHelpContents() override;
  void RunAboutDialog() override;
  int RunMappingDialog(int selected, editor::Point position) override;
  int RunPopupMenu(editor::Point position) override;
  bool IsShiftHeld() override;
  std::string CurrentDirectory() override;
  bool ChangeCurrentDirectory(const std::string& folder) override;
  uint32_t ClockSeconds() override;
  editor::Point WindowScreenPosition() override;
  void RequestRepaint(bool erase) override;
  void CaptureMouse() override;
  void ReleaseMouse() override;
  bool HasValueWindow() override;
  void ShowValueWindow(editor::Point position, int width, int height) override;
  void SetValueWindowText(const std::string& text) override;
  void HideValueWindow() override;

 private:
  HWND window_;
};

}  // namespace kv::win32
