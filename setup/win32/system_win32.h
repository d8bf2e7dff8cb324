// The Win32 calls the installer and the uninstaller both answer their system
// interfaces with: registry keys by handle, the Windows folder, short path
// names and starting a program through the shell.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "setup/system_keys.h"

namespace kv::setup::win32 {

// The registry key behind a handle: the three roots by name, else the opened key.
HKEY RawKey(KeyHandle key);
// The subkey `name` of `parent` opened with full access, or kNoKey.
KeyHandle OpenKey(KeyHandle parent, const std::string& name);
// Closes an opened key; the roots stay open.
void CloseKey(KeyHandle key);
// The Windows folder, without a trailing backslash; nothing when it cannot be read.
std::optional<std::string> WindowsFolder();
// The short (8.3) form of an existing path, or empty when it has none or it
// is longer than kMaxShortPathLength.
std::string ShortPath(const std::string& path);
// Starts `program` through the shell's "open" verb, without waiting and
// without the shell's own error box.
bool StartProgram(const std::string& program, const std::string& parameters,
                  const std::string& workingFolder);

}  // namespace kv::setup::win32
