// The editor's stored settings (settings.h).
#include "editor/settings.h"

#include "platform/registry.h"

namespace kv::editor {

namespace {

// A value of either type as text: a number's four bytes, low byte first, up
// to the first zero byte.
std::string RawText(const RegistryValue& value) {
  if (value.type == RegistryType::String) return value.text;
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((value.number >> (8 * i)) & 0xFF);
    if (c == 0) break;
    text += c;
  }
  return text;
}

// A value of either type as a number: a text's first four bytes (its
// terminator and zeros after a shorter text), low byte first.
uint32_t RawNumber(const RegistryValue& value) {
  if (value.type == RegistryType::Dword) return value.number;
  uint32_t number = 0;
  for (size_t i = 0; i < 4 && i < value.text.size(); ++i) {
    number |= static_cast<uint32_t>(static_cast<uint8_t>(value.text[i])) << (8 * i);
  }
  return number;
}

}  // namespace

EditorSettings& Settings() {
  static EditorSettings settings;
  return settings;
}

namespace {

// What the last LoadSettings found: the stored values, defaults where none
// was stored. SaveSettings writes only what differs from it.
EditorSettings& LoadedSettings() {
  static EditorSettings loaded;
  return loaded;
}

}  // namespace

std::string SettingsKeyPath(std::string_view application) {
  std::string path = "Software\\";
  path += kMakerKey;
  path += '\\';
  path += application;
  path += '\\';
  path += kSettingsSection;
  return path;
}

void LoadSettings(std::string_view application) {
  EditorSettings& settings = Settings();
  settings = EditorSettings{};
  const std::optional<RegistryKey> key =
      RegistryKey::Open(RegistryHive::CurrentUser, SettingsKeyPath(application));
  if (key) {
    if (auto value = key->Get(kFolderValue)) settings.instrumentsFolder = RawText(*value);
    if (auto value = key->Get(kEulaValue)) settings.eulaUnderstood = RawNumber(*value);
    if (auto value = key->Get(kGettingStartedValue)) settings.showGettingStarted = RawNumber(*value);
  }
  LoadedSettings() = settings;
}

void SaveSettings(std::string_view application) {
  const EditorSettings& settings = Settings();
  EditorSettings& loaded = LoadedSettings();
  const bool folder = settings.instrumentsFolder != loaded.instrumentsFolder;
  const bool eula = settings.eulaUnderstood != loaded.eulaUnderstood;
  const bool help = settings.showGettingStarted != loaded.showGettingStarted;
  // A module that changed nothing leaves the registry as it found it, also
  // without the key: the uninstaller deletes the key and then has the module
  // unregister itself, which loads and unloads it once more.
  if (!folder && !eula && !help) return;
  const std::optional<RegistryKey> key =
      RegistryKey::Create(RegistryHive::CurrentUser, SettingsKeyPath(application));
  if (!key) return;
  if (folder) key->SetString(kFolderValue, settings.instrumentsFolder);
  if (eula) key->SetDword(kEulaValue, settings.eulaUnderstood);
  if (help) key->SetDword(kGettingStartedValue, settings.showGettingStarted);
  loaded = settings;
}

}  // namespace kv::editor
