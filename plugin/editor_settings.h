// The editor's stored settings: three module-wide values shared by every Synth
// and editor window of the process, read from the current user's registry once
// when the module starts and written back once when it ends.
//
// Location: HKEY_CURRENT_USER\Software\Quillfen\<application>\Settings, where
// the application name is the base name of the module file (KVDXi).
// LoadSettings and SaveSettings run during module start-up and shut-down; in
// between the values are read and changed only on the host's user-interface
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

struct EditorSettings {
  std::string instrumentsFolder;    // "Instruments Folder": where the file dialogs open
  uint32_t eulaUnderstood = 0;      // "EULA Understood": 1 once an editor window opened
  uint32_t showGettingStarted = 1;  // "Show Getting Started": the next window opens the help
};

// The module's settings.
EditorSettings& Settings();

// The settings key below HKEY_CURRENT_USER for the module file `modulePath`:
// Software\Quillfen\<base name without extension>\Settings. The base name is
// "KVDXi" when the path is empty.
std::string SettingsKeyPath(std::string_view modulePath);

// Reads the three values (creating the key); missing values give the defaults
// above, a value of the other type is read as its raw content.
void LoadSettings();
// Writes the three values (failures are ignored) and ends their life in
// memory: the next use starts from the defaults again.
void SaveSettings();

}  // namespace kv
