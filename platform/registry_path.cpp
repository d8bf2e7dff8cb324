#include "platform/registry_path.h"

namespace kv {

std::optional<std::string> NormaliseRegistryPath(std::string_view path) {
  while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  for (size_t i = 0; i < path.size(); ++i) {
    if (IsRegistryControlChar(path[i])) return std::nullopt;
    if (path[i] == '\\' && i + 1 < path.size() && path[i + 1] == '\\') return std::nullopt;
  }
  return std::string(path);
}

}  // namespace kv
