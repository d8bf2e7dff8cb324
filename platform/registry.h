// The system registry: hives of keys addressed by backslash-separated paths,
// each key holding named string and 32-bit number values. Key paths and value
// names compare without regard to ASCII case and keep the case they were
// created with; the empty value name is the key's default value.
//
// One interface, two sides: registry_win32.cpp uses the system registry;
// registry_posix.cpp keeps one text file per hive under
// $XDG_CONFIG_HOME/kvdxi/ (or $HOME/.config/kvdxi/), replaced atomically on
// every change. Every call is complete in itself (there is no handle to
// close) and safe from any thread. None of it belongs on a render path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kv {

enum class RegistryHive { ClassesRoot, CurrentUser, LocalMachine };

enum class RegistryType { String, Dword };

struct RegistryValue {
  RegistryType type = RegistryType::String;
  std::string text;     // RegistryType::String
  uint32_t number = 0;  // RegistryType::Dword
};

// An existing key of a hive. Its values are read and written through it; a key
// deleted meanwhile makes every later write fail.
class RegistryKey {
 public:
  // The key at `path` ("" is the hive's root) if it exists.
  static std::optional<RegistryKey> Open(RegistryHive hive, std::string_view path);
  // The key at `path`, created together with its missing parents; nullopt when
  // the path is malformed (an empty part, a control character) or the hive
  // cannot be written.
  static std::optional<RegistryKey> Create(RegistryHive hive, std::string_view path);

  RegistryHive hive() const { return hive_; }
  const std::string& path() const { return path_; }

  // Store a value, replacing one of the same name and any type.
  bool SetString(std::string_view name, std::string_view text) const;
  bool SetDword(std::string_view name, uint32_t number) const;

  // A value of any type, or nullopt when missing.
  std::optional<RegistryValue> Get(std::string_view name) const;
  // A value of that type, or nullopt when missing or of the other type.
  std::optional<std::string> GetString(std::string_view name) const;
  std::optional<uint32_t> GetDword(std::string_view name) const;

  // True when the value no longer exists afterwards.
  bool DeleteValue(std::string_view name) const;

 private:
  RegistryKey(RegistryHive hive, std::string path) : hive_(hive), path_(std::move(path)) {}

  RegistryHive hive_;
  std::string path_;  // normalised: no leading, trailing or doubled separators
};

// Deletes the key at `path` with all its values and subkeys. True when the key
// no longer exists afterwards; the root of a hive cannot be deleted.
bool DeleteRegistryKey(RegistryHive hive, std::string_view path);

}  // namespace kv
