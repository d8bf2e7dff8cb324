/*
 * Walks down a registry path, closing each intermediate key once the next open has been tried.
 */
#include "setup/system_keys.h"

namespace kv::setup {

KeyHandle OpenLevels(KeyOpener& keys, KeyHandle root, std::span<const char* const> levels) {
  KeyHandle key = root;
  for (const char* level : levels) {
    const KeyHandle next = keys.OpenKey(key, level);
    if (key != root) keys.CloseKey(key);
    if (next == kNoKey) return kNoKey;
    key = next;
  }
  // With no levels this is `root` itself.
  return key;
}

}  // namespace kv::setup
