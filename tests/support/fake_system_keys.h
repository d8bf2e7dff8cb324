// A registry in memory for the installer's and the uninstaller's tests: keys
// by full path ("HKLM\Software\..."), values as bytes, handles that must all
// be closed again, and paths a test makes refuse to open or be created.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "setup/system_keys.h"

namespace kv::test {

class FakeSystemKeys {
 public:
  using KeyHandle = setup::KeyHandle;

  // Adds a key and every key above it, up to its root ("HKLM").
  void Add(const std::string& path) {
    for (size_t at = path.find('\\', path.find('\\') + 1); at != std::string::npos;
         at = path.find('\\', at + 1)) {
      keys.insert(path.substr(0, at));
    }
    keys.insert(path);
  }
  bool Has(const std::string& path) const { return keys.count(path) != 0; }

  KeyHandle Open(KeyHandle parent, const std::string& name) {
    const std::string path = Path(parent) + "\\" + name;
    if (!Has(path) || refused.count(path)) return setup::kNoKey;
    return Remember(path);
  }
  KeyHandle Create(KeyHandle parent, const std::string& name) {
    const std::string path = Path(parent) + "\\" + name;
    if (refused.count(path)) return setup::kNoKey;
    Add(path);
    return Remember(path);
  }
  void Close(KeyHandle key) {
    EXPECT_EQ(open.erase(key), 1u) << "closing a key that is not open";
  }
  // Removes the key with everything below it.
  bool DeleteTree(KeyHandle parent, const std::string& name) {
    const std::string path = Path(parent) + "\\" + name;
    if (!Has(path) || refused.count(path)) return false;
    for (auto it = keys.begin(); it != keys.end();) {
      it = (*it == path || it->rfind(path + "\\", 0) == 0) ? keys.erase(it) : std::next(it);
    }
    for (auto it = values.begin(); it != values.end();) {
      it = (it->first == path || it->first.rfind(path + "\\", 0) == 0) ? values.erase(it)
                                                                       : std::next(it);
    }
    return true;
  }
  bool Set(KeyHandle key, const std::string& name, std::vector<uint8_t> data) {
    const std::string path = Path(key);
    if (refusedValues.count(path + ":" + name)) return false;
    values[path][name] = std::move(data);
    return true;
  }
  std::string Text(const std::string& path, const std::string& name) const {
    const auto key = values.find(path);
    if (key == values.end()) return "(none)";
    const auto value = key->second.find(name);
    return value == key->second.end() ? "(none)"
                                      : std::string(value->second.begin(), value->second.end());
  }

  std::string Path(KeyHandle key) const {
    switch (key) {
      case setup::kClassesRoot: return "HKCR";
      case setup::kCurrentUser: return "HKCU";
      case setup::kLocalMachine: return "HKLM";
    }
    const auto found = open.find(key);
    EXPECT_NE(found, open.end()) << "a key that is not open";
    return found == open.end() ? "?" : found->second;
  }

  std::set<std::string> keys;
  std::map<std::string, std::map<std::string, std::vector<uint8_t>>> values;
  std::set<std::string> refused;        // key paths that neither open nor are created
  std::set<std::string> refusedValues;  // "path:name" values that cannot be set
  std::map<KeyHandle, std::string> open;

 private:
  KeyHandle Remember(const std::string& path) {
    open[next_] = path;
    return next_++;
  }
  KeyHandle next_ = 100;
};

}  // namespace kv::test
