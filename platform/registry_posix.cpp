// The registry where the system has none: one text file per hive,
// $XDG_CONFIG_HOME/kvdxi/<HIVE>.reg (or $HOME/.config/kvdxi/), in the layout of
// the Windows registry editor's export files:
//
//   ; Korvane DXi registry hive HKEY_CLASSES_ROOT
//   [CLSID\{5C1E9A40-3B2D-4F6A-9D18-2E7B4C6A0F51}]
//   @="Korvane DXi"
//   "Flags"=dword:00000001
//
// Every change reads the file, changes it in memory and replaces it through a
// temporary file and a rename, so a reader never sees half a file. Changes from
// several threads or processes are serialised by a lock file beside the hive.
// The reader skips what it does not understand: the file is outside input.
#include "platform/registry.h"
#include "platform/registry_path.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

namespace kv {

namespace {

// Names keep the spelling of their first creation; lookups go through SameName, so the spelling
// never decides a match.
struct StoredValue {
  std::string name;  // as created
  RegistryValue value;
};

// The map key holds the folded path for lookups, while this path keeps the spelling that Format
// writes and RegistryKey::path() returns. Values stay in the order they were added.
struct StoredKey {
  std::string path;  // as created
  std::vector<StoredValue> values;
};

// Keys by folded path; the root is "".
using Hive = std::map<std::string, StoredKey>;

// Readers take it too, in Open and Get. It is not recursive, so code that runs under it must not
// call back into RegistryKey.
std::mutex g_mutex;  // one change at a time within the process

// Folds ASCII letters only and ignores the locale, so the bytes of a UTF-8 character pass
// unchanged.
char FoldChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Fold(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = FoldChar(c);
  return folded;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  return true;
}

// The name serves as hive file name, lock file name and title in the file's first line, so
// changing one would leave existing hive files unread.
const char* HiveName(RegistryHive hive) {
  switch (hive) {
    case RegistryHive::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case RegistryHive::CurrentUser: return "HKEY_CURRENT_USER";
    case RegistryHive::LocalMachine: return "HKEY_LOCAL_MACHINE";
  }
  return "HKEY_UNKNOWN";
}

// The folder of the hive files; empty when neither variable names one.
std::string HiveFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty XDG_CONFIG_HOME is passed over in favour of HOME, so the folder does not
  // depend on the working directory through this variable.
  if (config != nullptr && config[0] == '/') return std::string(config) + "/kvdxi";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config/kvdxi";
  return {};
}

bool MakeFolders(const std::string& folder) {
  // Creates each prefix that ends before a slash, then the whole path: "/a/b" gives "/a" and
  // "/a/b". Starting at 1 skips the leading slash. A folder that exists already counts as success,
  // also when another process has just made it.
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// --- Text form ------------------------------------------------------------------------

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (IsRegistryControlChar(c)) {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
          out += hex;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted text starting at line[at] == '"'; moves `at` past its end.
bool Unquote(std::string_view line, size_t& at, std::string& out) {
  if (at >= line.size() || line[at] != '"') return false;
  ++at;
  out.clear();
  // Only a closing quote ends the loop with success. On failure `out` may hold part of the text,
  // so callers must discard it.
  while (at < line.size()) {
    const char c = line[at++];
    if (c == '"') return true;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (at >= line.size()) return false;
    const char e = line[at++];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x': {
        // Exactly two digits belong to the escape, so a digit that follows in the text is not
        // swallowed: \x1F2 is byte 31 and then '2'.
        if (at + 2 > line.size()) return false;
        const int high = HexDigit(line[at]), low = HexDigit(line[at + 1]);
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        at += 2;
        break;
      }
      default: out += e; break;  // \\ and \" and anything else stand for themselves
    }
  }
  return false;
}

// One value line: @=... or "name"=..., then "text" or dword:hex.
bool ParseValue(std::string_view line, StoredValue& value) {
  size_t at = 0;
  // A bare @ is the default value, stored under the empty name. A value really named "@" is
  // written in quotes and so stays distinct.
  if (line.substr(0, 1) == "@") {
    value.name.clear();
    at = 1;
  } else if (!Unquote(line, at, value.name)) {
    return false;
  }
  if (at >= line.size() || line[at] != '=') return false;
  ++at;
  if (line.substr(at, 6) == "dword:") {
    at += 6;
    const std::string_view digits = line.substr(at);
    // At most eight hex digits fit 32 bits, so the sum below cannot overflow. "dword:0000001f"
    // gives 1 * 16 + 15 = 31.
    if (digits.empty() || digits.size() > 8) return false;
    uint32_t number = 0;
    for (char c : digits) {
      const int d = HexDigit(c);
      if (d < 0) return false;
      number = number * 16 + static_cast<uint32_t>(d);
    }
    value.value = RegistryValue{RegistryType::Dword, {}, number};
    return true;
  }
  std::string text;
  // Text after the closing quote makes the whole line invalid.
  if (!Unquote(line, at, text) || at != line.size()) return false;
  value.value = RegistryValue{RegistryType::String, std::move(text), 0};
  return true;
}

// Keeps names unique within a key: a match takes the new type and data but keeps its old spelling
// and place. In a file that repeats a name, the last line wins.
void PutValue(StoredKey& key, StoredValue value) {
  for (StoredValue& existing : key.values) {
    if (SameName(existing.name, value.name)) {
      existing.value = std::move(value.value);
      return;
    }
  }
  key.values.push_back(std::move(value));
}

// Adds the key at a normalised path and its missing parents.
StoredKey& AddKey(Hive& hive, const std::string& path) {
  // For "A\B\C" this visits "A" and "A\B"; the full path is added after the loop. try_emplace
  // leaves existing keys alone, with their values and spelling.
  for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1)) {
    const std::string parent = path.substr(0, at);
    hive.try_emplace(Fold(parent), StoredKey{parent, {}});
  }
  return hive.try_emplace(Fold(path), StoredKey{path, {}}).first->second;
}

Hive Parse(std::string_view text) {
  Hive hive;
  StoredKey* current = &AddKey(hive, "");
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.rfind(']');
      const auto path = close == std::string_view::npos || close == 0
                            ? std::nullopt
                            : NormaliseRegistryPath(line.substr(1, close - 1));
      // Values under a header that cannot be read are skipped with it.
      current = path ? &AddKey(hive, *path) : nullptr;
      continue;
    }
    StoredValue value;
    if (current != nullptr && ParseValue(line, value)) PutValue(*current, std::move(value));
  }
  return hive;
}

std::string Format(RegistryHive which, const Hive& hive) {
  std::string out = "; Korvane DXi registry hive ";
  out += HiveName(which);
  out += '\n';
  for (const auto& [folded, key] : hive) {
    // An empty root is left out since Parse adds it anyway. Other empty keys are written, or they
    // would be gone at the next load.
    if (key.path.empty() && key.values.empty()) continue;
    out += "\n[" + key.path + "]\n";
    for (const StoredValue& v : key.values) {
      out += v.name.empty() ? std::string("@") : Quote(v.name);
      out += '=';
      if (v.value.type == RegistryType::Dword) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "dword:%08x", v.value.number);
        out += hex;
      } else {
        out += Quote(v.value.text);
      }
      out += '\n';
    }
  }
  return out;
}

// --- Files ------------------------------------------------------------------------------

std::string HiveFile(RegistryHive which, const std::string& folder) {
  return folder + "/" + HiveName(which) + ".reg";
}

Hive Load(RegistryHive which) {
  const std::string folder = HiveFolder();
  // Without a folder the hive reads as a bare root, while Save and HiveLock fail, so reads find
  // nothing and changes are refused.
  if (folder.empty()) return Parse("");
  std::ifstream in(HiveFile(which, folder), std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  return Parse(text.str());
}

// write may take only part of the data, so the loop goes on from `done`; a call interrupted by a
// signal is repeated.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool Save(RegistryHive which, const Hive& hive) {
  const std::string folder = HiveFolder();
  if (folder.empty()) return false;
  const std::string file = HiveFile(which, folder);
  // The temporary file lies in the hive's own folder because rename replaces a file atomically
  // only within one file system. The process number keeps the names of different processes apart.
  const std::string temporary = file + ".tmp." + std::to_string(getpid());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The data is flushed before the rename, so that the hive's name is not given to contents that
  // have not reached the disk.
  const bool written = WriteAll(fd, Format(which, hive)) && fsync(fd) == 0;
  // close comes first in the condition so that it runs even after a failed write. Any failure
  // leaves the old hive file in place.
  if (close(fd) != 0 || !written || rename(temporary.c_str(), file.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

// Holds the hive's lock file for one read-change-write.
class HiveLock {
 public:
  explicit HiveLock(RegistryHive which) {
    const std::string folder = HiveFolder();
    if (folder.empty() || !MakeFolders(folder)) return;
    // The lock is a file of its own because Save replaces the hive file: a lock on the old file
    // would not stop a process that opens the new one. flock waits until the lock is free.
    fd_ = open((folder + "/" + HiveName(which) + ".lock").c_str(),
               O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~HiveLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Runs `change` on the stored hive and writes the result back when it reports
// a change. `change` returns nullopt for "nothing to write" with its answer.
template <typename Change>
bool Modify(RegistryHive which, Change change) {
  // The mutex is taken before the file lock, and both are held from the load to the rename, so no
  // change made through Modify is lost between them.
  std::lock_guard<std::mutex> guard(g_mutex);
  HiveLock lock(which);
  if (!lock.held()) return false;
  Hive hive = Load(which);
  // Three answers: nullopt succeeds without writing, false fails without writing, true succeeds
  // only if Save does. `change` runs at most once, so it may move from what it captures.
  const std::optional<bool> result = change(hive);
  if (!result.has_value()) return true;
  return *result && Save(which, hive);
}

const StoredKey* FindKey(const Hive& hive, const std::string& path) {
  const auto it = hive.find(Fold(path));
  return it == hive.end() ? nullptr : &it->second;
}

}  // namespace

std::optional<RegistryKey> RegistryKey::Open(RegistryHive hive, std::string_view path) {
  const auto normal = NormaliseRegistryPath(path);
  if (!normal) return std::nullopt;
  std::lock_guard<std::mutex> guard(g_mutex);
  const Hive stored = Load(hive);
  const StoredKey* key = FindKey(stored, *normal);
  if (key == nullptr) return std::nullopt;
  return RegistryKey(hive, key->path);
}

std::optional<RegistryKey> RegistryKey::Create(RegistryHive hive, std::string_view path) {
  const auto normal = NormaliseRegistryPath(path);
  if (!normal) return std::nullopt;
  std::string created;
  const bool ok = Modify(hive, [&](Hive& stored) -> std::optional<bool> {
    if (const StoredKey* key = FindKey(stored, *normal)) {
      created = key->path;
      return std::nullopt;  // exists already: nothing to write
    }
    created = AddKey(stored, *normal).path;
    return true;
  });
  if (!ok) return std::nullopt;
  return RegistryKey(hive, created);
}

namespace {

// Stores `value` in the existing key `path`.
bool StoreValue(RegistryHive which, const std::string& path, StoredValue value) {
  return Modify(which, [&](Hive& stored) -> std::optional<bool> {
    const auto it = stored.find(Fold(path));
    // A key deleted since it was opened makes the write fail instead of being created again.
    if (it == stored.end()) return false;
    PutValue(it->second, std::move(value));
    return true;
  });
}

}  // namespace

bool RegistryKey::SetString(std::string_view name, std::string_view text) const {
  return StoreValue(hive_, path_,
                    StoredValue{std::string(name),
                                RegistryValue{RegistryType::String, std::string(text), 0}});
}

bool RegistryKey::SetDword(std::string_view name, uint32_t number) const {
  return StoreValue(hive_, path_,
                    StoredValue{std::string(name), RegistryValue{RegistryType::Dword, {}, number}});
}

std::optional<RegistryValue> RegistryKey::Get(std::string_view name) const {
  std::lock_guard<std::mutex> guard(g_mutex);
  const Hive stored = Load(hive_);
  const StoredKey* key = FindKey(stored, path_);
  // A deleted key and a missing value give the same answer.
  if (key == nullptr) return std::nullopt;
  for (const StoredValue& v : key->values)
    if (SameName(v.name, name)) return v.value;
  return std::nullopt;
}

std::optional<std::string> RegistryKey::GetString(std::string_view name) const {
  auto value = Get(name);
  // A number is not converted to text; it counts as missing here.
  if (!value || value->type != RegistryType::String) return std::nullopt;
  return std::move(value->text);
}

std::optional<uint32_t> RegistryKey::GetDword(std::string_view name) const {
  const auto value = Get(name);
  if (!value || value->type != RegistryType::Dword) return std::nullopt;
  return value->number;
}

bool RegistryKey::DeleteValue(std::string_view name) const {
  return Modify(hive_, [&](Hive& stored) -> std::optional<bool> {
    const auto it = stored.find(Fold(path_));
    // The value is gone either way, so a missing key counts as success and the file is not
    // rewritten.
    if (it == stored.end()) return std::nullopt;
    auto& values = it->second.values;
    for (auto v = values.begin(); v != values.end(); ++v) {
      if (SameName(v->name, name)) {
        // Erasing invalidates the iterator, so the loop has to end here; names are unique, so
        // there is no second match to look for.
        values.erase(v);
        return true;
      }
    }
    return std::nullopt;
  });
}

bool DeleteRegistryKey(RegistryHive hive, std::string_view path) {
  const auto normal = NormaliseRegistryPath(path);
  if (!normal || normal->empty()) return false;
  const std::string folded = Fold(*normal);
  return Modify(hive, [&](Hive& stored) -> std::optional<bool> {
    bool removed = false;
    for (auto it = stored.begin(); it != stored.end();) {
      const std::string& k = it->first;
      if (k == folded || (k.size() > folded.size() && k.compare(0, folded.size(), folded) == 0 &&
                          k[folded.size()] == '\\')) {
        it = stored.erase(it);
        removed = true;
      } else {
        ++it;
      }
    }
    if (!removed) return std::nullopt;
    return true;
  });
}

}  // namespace kv
