// platform/registry.h on the system registry: values of both types in UTF-8,
// names in any case, refusals of malformed paths, and removal of whole trees.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/registry.h"

namespace kv {
namespace {

// Everything the fixture's tests write lies below this key, and it is deleted whole before and
// after each of them, so it must never name a key holding other data. The raw read and the
// mixed-case open below spell the path out again and have to change with it.
constexpr const char* kTestRoot = "Software\\Quillfen\\KVDXi Registry Test";

class SystemRegistry : public testing::Test {
 protected:
  // Deleting beforehand clears what an interrupted run left behind; otherwise the first Open of
  // Settings could succeed. An absent key also counts as deleted, so a clean start is no special
  // case.
  void SetUp() override { DeleteRegistryKey(RegistryHive::CurrentUser, kTestRoot); }
  void TearDown() override { DeleteRegistryKey(RegistryHive::CurrentUser, kTestRoot); }

  static std::string Path(const char* below) { return std::string(kTestRoot) + "\\" + below; }
};

TEST_F(SystemRegistry, ValuesRoundTripThroughTheSystem) {
  EXPECT_FALSE(RegistryKey::Open(RegistryHive::CurrentUser, Path("Settings")).has_value());
  // One leading and one trailing backslash are accepted and dropped, as path() shows on return.
  const auto key = RegistryKey::Create(RegistryHive::CurrentUser, "\\" + Path("Settings") + "\\");
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->path(), Path("Settings"));
  // Quotes, backslashes and control characters must pass unescaped. The last five bytes are two
  // characters, which become the two UTF-16 units 00E9 and 20AC.
  const std::string awkward = "C:\\Instr\"uments\"\n\tend \xc3\xa9\xe2\x82\xac";  // é and €
  EXPECT_TRUE(key->SetString("Instruments Folder", awkward));
  EXPECT_TRUE(key->SetDword("EULA Understood", 1));
  // The largest DWORD shows that no value is reserved to mean failure.
  EXPECT_TRUE(key->SetDword("All Bits", 0xFFFFFFFFu));
  // An empty name addresses the key's default value.
  EXPECT_TRUE(key->SetString("", "default"));

  // What the system stored, read with its own calls: UTF-16 text, a DWORD.
  HKEY raw = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER,
                          L"Software\\Quillfen\\KVDXi Registry Test\\Settings", 0, KEY_READ, &raw),
            ERROR_SUCCESS);
  wchar_t text[64] = {};
  // The size is in bytes, not characters: 128 for 64 units. The text takes 24 units, so the zeroed
  // rest of the buffer ends it in any case.
  DWORD type = 0, bytes = sizeof text;
  ASSERT_EQ(RegQueryValueExW(raw, L"Instruments Folder", nullptr, &type,
                             reinterpret_cast<BYTE*>(text), &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::wstring(text), L"C:\\Instr\"uments\"\n\tend \u00e9\u20ac");
  DWORD number = 0;
  // The query overwrote the size with that of the string, so it is set again to the 4 bytes of a
  // DWORD.
  bytes = sizeof number;
  ASSERT_EQ(RegQueryValueExW(raw, L"EULA Understood", nullptr, &type,
                             reinterpret_cast<BYTE*>(&number), &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(number, 1u);
  RegCloseKey(raw);

  // Read back through the interface, names in any case; typed reads refuse the other type.
  const auto again = RegistryKey::Open(RegistryHive::CurrentUser,
                                       "software\\QUILLFEN\\kvdxi registry test\\settings");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->GetString("instruments folder"), awkward);
  EXPECT_EQ(again->GetDword("eula understood"), 1u);
  EXPECT_EQ(again->GetDword("All Bits"), 0xFFFFFFFFu);
  EXPECT_EQ(again->GetString(""), "default");
  // A type mismatch yields an empty optional, not the number converted to "1".
  EXPECT_FALSE(again->GetString("EULA Understood").has_value());
  EXPECT_FALSE(again->GetDword("Instruments Folder").has_value());
  EXPECT_FALSE(again->Get("Missing").has_value());

  // A value replaced by one of the other type; deleted values stay deleted.
  EXPECT_TRUE(again->SetString("EULA Understood", "yes"));
  // Written through one object and read through the other: both see the same stored value.
  EXPECT_EQ(key->GetString("EULA Understood"), "yes");
  EXPECT_TRUE(key->DeleteValue("EULA Understood"));
  EXPECT_TRUE(key->DeleteValue("EULA Understood"));  // already gone
  EXPECT_FALSE(key->Get("EULA Understood").has_value());
}

TEST_F(SystemRegistry, RefusesMalformedPathsAndTheRoot) {
  // The first path has an empty component between its backslashes. In the second, the hex escape
  // ends at N, which is no hex digit, leaving the control character 1 in the name.
  for (const char* path : {"Software\\\\Twice", "Software\\Bad\x01Name"})
    EXPECT_FALSE(RegistryKey::Create(RegistryHive::CurrentUser, path).has_value()) << path;
  // The empty path means the hive itself, which may be opened but not deleted; a lone backslash
  // comes to the same.
  EXPECT_TRUE(RegistryKey::Open(RegistryHive::CurrentUser, "").has_value());
  EXPECT_FALSE(DeleteRegistryKey(RegistryHive::CurrentUser, ""));
  EXPECT_FALSE(DeleteRegistryKey(RegistryHive::CurrentUser, "\\"));
}

TEST_F(SystemRegistry, DeletesWholeTreesAndLaterWritesFail) {
  // Create also makes the missing parents A and A\B.
  const auto leaf = RegistryKey::Create(RegistryHive::CurrentUser, Path("A\\B\\C"));
  ASSERT_TRUE(leaf.has_value());
  ASSERT_TRUE(leaf->SetDword("Depth", 3));
  ASSERT_TRUE(RegistryKey::Create(RegistryHive::CurrentUser, Path("A\\Sibling")).has_value());
  EXPECT_TRUE(RegistryKey::Open(RegistryHive::CurrentUser, Path("A\\B")).has_value());

  EXPECT_TRUE(DeleteRegistryKey(RegistryHive::CurrentUser, Path("A")));
  EXPECT_FALSE(RegistryKey::Open(RegistryHive::CurrentUser, Path("A")).has_value());
  EXPECT_FALSE(RegistryKey::Open(RegistryHive::CurrentUser, Path("A\\B\\C")).has_value());
  // Removal stops at the named key and leaves its parent.
  EXPECT_TRUE(RegistryKey::Open(RegistryHive::CurrentUser, kTestRoot).has_value());
  EXPECT_TRUE(DeleteRegistryKey(RegistryHive::CurrentUser, Path("A")));  // nothing left

  // The object outlives its key: writes must report failure rather than create the key anew, and
  // reads come back empty.
  EXPECT_FALSE(leaf->SetDword("Depth", 4));
  EXPECT_FALSE(leaf->SetString("Name", "gone"));
  EXPECT_FALSE(leaf->Get("Depth").has_value());
}

// Runs without the fixture because it only opens existing keys and writes nothing.
TEST(SystemRegistryHives, ClassesRootAndLocalMachineAreTheSystemOnes) {
  // Keys every Windows installation has.
  EXPECT_TRUE(RegistryKey::Open(RegistryHive::ClassesRoot, "CLSID").has_value());
  EXPECT_TRUE(RegistryKey::Open(RegistryHive::LocalMachine, "Software\\Microsoft").has_value());
}

}  // namespace
}  // namespace kv
