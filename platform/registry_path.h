// Key paths as both registry sides accept them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kv {

// True for the control characters (0x00-0x1F, 0x7F) that no key path holds.
inline bool IsRegistryControlChar(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

// The path without leading and trailing separators; nullopt for an empty part
// ("a\\\\b") or a control character, which neither side stores.
std::optional<std::string> NormaliseRegistryPath(std::string_view path);

}  // namespace kv
