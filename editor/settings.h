// The editor's three stored settings: module-wide values in memory, read from
// the current user's registry once at module start and written back once at
// module end, under HKEY_CURRENT_USER\Software\Quillfen\<application>\Settings
// (the application is the module's base name, "KVDXi").
//
// Thread: module start and end run under the system's module loading lock;
// in between only the host's user-interface thread touches the values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv::editor {

struct EditorSettings {
  std::string instrumentsFolder;    // "Instruments Folder": where the file dialogs open
  uint32_t eulaUnderstood = 0;      // "EULA Understood": 1 once an editor window opened
  uint32_t showGettingStarted = 1;  // "Show Getting Started": open the help at the next window
};

inline constexpr const char* kMakerKey = "Quillfen";
inline constexpr const char* kApplicationName = "KVDXi";
inline constexpr const char* kSettingsSection = "Settings";
inline constexpr const char* kFolderValue = "Instruments Folder";
inline constexpr const char* kEulaValue = "EULA Understood";
inline constexpr const char* kGettingStartedValue = "Show Getting Started";

// The module-wide settings.
EditorSettings& Settings();

// "Software\Quillfen\<application>\Settings".
std::string SettingsKeyPath(std::string_view application = kApplicationName);

// Reads the three values into Settings(), the defaults for missing ones; the
// key is created when missing. A value of the other type is read by its raw
// content (a number's bytes as text, a text's first four bytes as a number).
void LoadSettings(std::string_view application = kApplicationName);
// Writes the three values of Settings(); failures are ignored.
void SaveSettings(std::string_view application = kApplicationName);

}  // namespace kv::editor
