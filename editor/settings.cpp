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
      RegistryKey::Create(RegistryHive::CurrentUser, SettingsKeyPath(application));
  if (!key) return;
  if (auto value = key->Get(kFolderValue)) settings.instrumentsFolder = RawText(*value);
  if (auto value = key->Get(kEulaValue)) settings.eulaUnderstood = RawNumber(*value);
  if (auto value = key->Get(kGettingStartedValue)) settings.showGettingStarted = RawNumber(*value);
}

void SaveSettings(std::string_view application) {
  const EditorSettings& settings = Settings();
  const std::optional<RegistryKey> key =
      RegistryKey::Create(RegistryHive::CurrentUser, SettingsKeyPath(application));
  if (!key) return;
  key->SetString(kFolderValue, settings.instrumentsFolder);
  key->SetDword(kEulaValue, settings.eulaUnderstood);
  key->SetDword(kGettingStartedValue, settings.showGettingStarted);
}

}  // namespace kv::editor
