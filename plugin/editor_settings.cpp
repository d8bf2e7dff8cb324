#include "plugin/editor_settings.h"

#include <cstring>

#include "platform/module_path.h"
#include "platform/registry.h"
#include "plugin/module.h"

namespace kv {

namespace {

// Made on first use and freed by SaveSettings: module start-up runs before the
// module's dynamic initialisers on some systems and shut-down after its static
// destructors, so the settings are not a static object.
EditorSettings* g_settings = nullptr;

std::string ModuleSettingsKey() { return SettingsKeyPath(ModulePathOf(ModuleInstance())); }

// A value as text: a string as it stands, a number as its four bytes up to
// the first zero byte.
std::string RawText(const RegistryValue& value) {
  if (value.type == RegistryType::String) return value.text;
  char bytes[5] = {};
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value.number >> (8 * i)) & 0xFF);
  return bytes;
}

// A value as a number: a number as it stands, a string as its first four
// bytes, little-endian (missing bytes are 0).
uint32_t RawNumber(const RegistryValue& value) {
  if (value.type == RegistryType::Dword) return value.number;
  uint32_t number = 0;
  for (size_t i = 0; i < 4 && i < value.text.size(); ++i)
    number |= static_cast<uint32_t>(static_cast<uint8_t>(value.text[i])) << (8 * i);
  return number;
}

}  // namespace

EditorSettings& Settings() {
  if (g_settings == nullptr) g_settings = new EditorSettings();
  return *g_settings;
}

std::string SettingsKeyPath(std::string_view modulePath) {
  const size_t slash = modulePath.find_last_of("/\\");
  std::string_view name =
      slash == std::string_view::npos ? modulePath : modulePath.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  if (name.empty()) name = "KVDXi";
  return "Software\\Quillfen\\" + std::string(name) + "\\Settings";
}

void LoadSettings() {
  EditorSettings& settings = Settings();
  settings = EditorSettings{};
  const auto key = RegistryKey::Create(RegistryHive::CurrentUser, ModuleSettingsKey());
  if (!key) return;
  if (const auto folder = key->Get("Instruments Folder"))
    settings.instrumentsFolder = RawText(*folder);
  if (const auto eula = key->Get("EULA Understood")) settings.eulaUnderstood = RawNumber(*eula);
  if (const auto show = key->Get("Show Getting Started"))
    settings.showGettingStarted = RawNumber(*show);
}

void SaveSettings() {
  const EditorSettings& settings = Settings();
  if (const auto key = RegistryKey::Create(RegistryHive::CurrentUser, ModuleSettingsKey())) {
    key->SetString("Instruments Folder", settings.instrumentsFolder);
    key->SetDword("EULA Understood", settings.eulaUnderstood);
    key->SetDword("Show Getting Started", settings.showGettingStarted);
  }
  delete g_settings;
  g_settings = nullptr;
}

}  // namespace kv
