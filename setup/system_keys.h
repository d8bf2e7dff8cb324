// Registry access as the installer and the uninstaller use it: keys opened one
// level at a time under a root, each step able to fail on its own. The Win32
// programs answer with the system registry; the tests with a recording fake.
#pragma once

#include <cstdint>
#include <array>
#include <span>
#include <string>

namespace kv::setup {

using KeyHandle = uintptr_t;
inline constexpr KeyHandle kNoKey = 0;
inline constexpr KeyHandle kClassesRoot = 1;
inline constexpr KeyHandle kCurrentUser = 2;
inline constexpr KeyHandle kLocalMachine = 3;

// The synthesizer's class identifier, the name of its key in the host's preset store.
inline constexpr const char* kSynthClassId = "{5C1E9A40-3B2D-4F6A-9D18-2E7B4C6A0F51}";
// The uninstall entry's key below ...\CurrentVersion\Uninstall.
inline constexpr const char* kUninstallEntry = "Korvane DXi";
inline constexpr const char* kFileExtension = ".kvi";
inline constexpr const char* kFileTypeName = "Korvane Instrument";

class KeyOpener {
 public:
  virtual ~KeyOpener() = default;
  // The subkey `name` of `parent` opened with full access, or kNoKey.
  virtual KeyHandle OpenKey(KeyHandle parent, const std::string& name) = 0;
  // Closes a key this opener returned; the roots are never closed.
  virtual void CloseKey(KeyHandle key) = 0;
};

// Opens `levels` below `root` one after the other. The last level's key when
// every level opens (the caller closes it), else kNoKey with nothing left open.
KeyHandle OpenLevels(KeyOpener& keys, KeyHandle root, std::span<const char* const> levels);

// Paths of the keys both programs walk.
inline constexpr std::array<const char*, 5> kUninstallLevels = {
    "Software", "Microsoft", "Windows", "CurrentVersion", "Uninstall"};  // under kLocalMachine
inline constexpr std::array<const char*, 4> kPresetLevels = {
    "Software", "Brennock Music Software", "ActiveMovie", "Presets"};  // under kCurrentUser
inline constexpr std::array<const char*, 2> kSettingsLevels = {"Software", "Quillfen"};  // kCurrentUser
inline constexpr const char* kSettingsKey = "KVDXI";  // the plug-in's settings, below kSettingsLevels

}  // namespace kv::setup
