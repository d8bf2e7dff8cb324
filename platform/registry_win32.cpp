// Win32 side of platform/registry.h: the system registry. Key paths and value
// names cross this interface as UTF-8 and the system as UTF-16; the system
// itself compares them without regard to case. Every call opens the key it
// needs and closes it again.
#include "platform/registry.h"
#include "platform/registry_path.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace kv {

namespace {

// Two calls do the conversion: without an output buffer the first returns the number of UTF-16
// units needed, and the second fills a string of that size. The source length is passed
// explicitly, so the count includes no terminator.
std::wstring Widen(std::string_view text) {
  // The system call fails for a source length of 0, so empty text is answered here. An empty value
  // name therefore stays empty, which the registry takes as the key's default value.
  if (text.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                      length);
  return wide;
}

// `length` counts UTF-16 units without a terminator. One unit can become up to three UTF-8 bytes,
// so the size is asked for first.
std::string Narrow(const wchar_t* text, size_t length) {
  if (length == 0) return {};
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                        nullptr, nullptr);
  std::string narrow(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), narrow.data(), bytes, nullptr,
                      nullptr);
  return narrow;
}

HKEY Root(RegistryHive hive) {
  switch (hive) {
    case RegistryHive::ClassesRoot: return HKEY_CLASSES_ROOT;
    case RegistryHive::CurrentUser: return HKEY_CURRENT_USER;
    case RegistryHive::LocalMachine: return HKEY_LOCAL_MACHINE;
  }
  return HKEY_CURRENT_USER;
}

// One open key, closed at the end of its life. The hive's root needs no opening.
class OpenKey {
 public:
  // A failed open leaves key_ null, which callers must test through operator bool. The root is a
  // predefined handle, so owned_ stays false and the destructor leaves it open.
  OpenKey(RegistryHive hive, const std::string& path, REGSAM access) {
    if (path.empty()) {
      key_ = Root(hive);
      return;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(Root(hive), Widen(path).c_str(), 0, access, &key) == ERROR_SUCCESS) {
      key_ = key;
      owned_ = true;
    }
  }
  // A copy would close the same handle a second time.
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  ~OpenKey() {
    if (owned_) RegCloseKey(key_);
  }

  explicit operator bool() const { return key_ != nullptr; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
  bool owned_ = false;
};

bool SetValue(RegistryHive hive, const std::string& path, std::string_view name, DWORD type,
              const void* data, DWORD bytes) {
  // The key is opened, not created, so writing to a key deleted since Open or Create returns
  // false.
  const OpenKey key(hive, path, KEY_SET_VALUE);
  return key && RegSetValueExW(key.get(), Widen(name).c_str(), 0, type,
                               static_cast<const BYTE*>(data), bytes) == ERROR_SUCCESS;
}

}  // namespace

std::optional<RegistryKey> RegistryKey::Open(RegistryHive hive, std::string_view path) {
  const auto normal = NormaliseRegistryPath(path);
  if (!normal) return std::nullopt;
  if (!OpenKey(hive, *normal, KEY_READ)) return std::nullopt;
  return RegistryKey(hive, *normal);
}

std::optional<RegistryKey> RegistryKey::Create(RegistryHive hive, std::string_view path) {
  const auto normal = NormaliseRegistryPath(path);
  if (!normal) return std::nullopt;
  if (normal->empty()) return RegistryKey(hive, *normal);
  HKEY key = nullptr;
  if (RegCreateKeyExW(Root(hive), Widen(*normal).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  RegCloseKey(key);
  return RegistryKey(hive, *normal);
}

bool RegistryKey::SetString(std::string_view name, std::string_view text) const {
  const std::wstring wide = Widen(text);
  // The stored size is in bytes and includes the terminator: "abc" takes (3 + 1) * 2 = 8 bytes,
  // and empty text takes 2.
  const DWORD bytes = static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t));
  return SetValue(hive_, path_, name, REG_SZ, wide.c_str(), bytes);
}

bool RegistryKey::SetDword(std::string_view name, uint32_t number) const {
  const DWORD value = number;
  return SetValue(hive_, path_, name, REG_DWORD, &value, sizeof value);
}

std::optional<RegistryValue> RegistryKey::Get(std::string_view name) const {
  const OpenKey key(hive_, path_, KEY_QUERY_VALUE);
  if (!key) return std::nullopt;
  const std::wstring wideName = Widen(name);
  for (;;) {
    DWORD type = 0;
    DWORD bytes = 0;
    // Without a data buffer the call only reports the value's current size.
    if (RegQueryValueExW(key.get(), wideName.c_str(), nullptr, &type, nullptr, &bytes) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    std::vector<BYTE> data(bytes + sizeof(wchar_t));  // room for a missing terminator
    // In: the capacity offered; out: the bytes delivered. The extra room in the buffer is not
    // announced.
    DWORD got = bytes;
    const LSTATUS status =
        RegQueryValueExW(key.get(), wideName.c_str(), nullptr, &type, data.data(), &got);
    if (status == ERROR_MORE_DATA) continue;  // grew meanwhile: ask again
    if (status != ERROR_SUCCESS) return std::nullopt;
    // Type and size are stored independently, so a REG_DWORD of another size is not read as a
    // number and ends as nullopt.
    if (type == REG_DWORD && got == sizeof(DWORD)) {
      DWORD number = 0;
      std::memcpy(&number, data.data(), sizeof number);
      return RegistryValue{RegistryType::Dword, {}, number};
    }
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
      const auto* text = reinterpret_cast<const wchar_t*>(data.data());
      // "abc" stored with its terminator gives 8 / 2 = 4 units, cut to 3 below. An odd last byte
      // is dropped by the division. References in REG_EXPAND_SZ text are returned unexpanded.
      size_t length = got / sizeof(wchar_t);
      while (length > 0 && text[length - 1] == L'\0') --length;
      return RegistryValue{RegistryType::String, Narrow(text, length), 0};
    }
    return std::nullopt;  // a kind of value this interface does not know
  }
}

std::optional<std::string> RegistryKey::GetString(std::string_view name) const {
  auto value = Get(name);
  if (!value || value->type != RegistryType::String) return std::nullopt;
  return std::move(value->text);
}

std::optional<uint32_t> RegistryKey::GetDword(std::string_view name) const {
  const auto value = Get(name);
  if (!value || value->type != RegistryType::Dword) return std::nullopt;
  return value->number;
}

bool RegistryKey::DeleteValue(std::string_view name) const {
  const OpenKey key(hive_, path_, KEY_SET_VALUE);
  // Opening for writing can also be refused on a key that exists. If the key can still be read,
  // the value may remain, so the result is false.
  if (!key) return !Open(hive_, path_).has_value();  // no key, no value
  const LSTATUS status = RegDeleteValueW(key.get(), Widen(name).c_str());
  // A value that was already missing counts as deleted, so the call can be repeated.
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

bool DeleteRegistryKey(RegistryHive hive, std::string_view path) {
  const auto normal = NormaliseRegistryPath(path);
  if (!normal || normal->empty()) return false;
  const LSTATUS status = RegDeleteTreeW(Root(hive), Widen(*normal).c_str());
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

}  // namespace kv
