// The file-backed registry: keys and values that survive in the hive file,
// case-insensitive names, deletion of whole trees, and a reader that skips
// what it cannot understand.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry.h"

namespace kv {
namespace {

// The test framework builds a new fixture for each test, so every test starts with empty hives in
// its own folder and leaves the user's configuration alone.
class RegistryTest : public testing::Test {
 protected:
  RegistryTest() {
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/kvdxi-registry-XXXXXX";
    folder = mkdtemp(pattern);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  }
  ~RegistryTest() override {
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(folder);
  }
  // Each hive has one file, named after the hive, such as kvdxi/HKEY_CURRENT_USER.reg.
  std::string HiveFile(const char* name) const { return folder + "/kvdxi/" + name + ".reg"; }
  // A hive file that does not exist reads as an empty string.
  std::string Read(const char* name) const {
    std::ifstream in(HiveFile(name));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string folder;
};

TEST_F(RegistryTest, ValuesPersistInTheHiveFile) {
  // Open does not create a missing key; only Create does.
  EXPECT_FALSE(RegistryKey::Open(RegistryHive::CurrentUser, "Software\\Quillfen").has_value());
  // Create adds the missing parents too. Separators at either end of the path are dropped, as the
  // path() check below shows.
  const auto key = RegistryKey::Create(RegistryHive::CurrentUser,
                                       "\\Software\\Quillfen\\KVDXi\\Settings\\");
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->path(), "Software\\Quillfen\\KVDXi\\Settings");
  // Backslash, quotes, line feed, tab and a control character would each upset a line-based text
  // file unless escaped on writing and restored on reading.
  const std::string awkward = "C:\\Instr\"uments\"\n\tend \x01";
  EXPECT_TRUE(key->SetString("Instruments Folder", awkward));
  EXPECT_TRUE(key->SetDword("EULA Understood", 1));
  EXPECT_TRUE(key->SetDword("Show Getting Started", 0xFFFFFFFFu));
  // The empty name addresses the key's default value.
  EXPECT_TRUE(key->SetString("", "default"));

  // A fresh open reads everything back from the file, names in any case.
  const auto again = RegistryKey::Open(RegistryHive::CurrentUser, "software\\QUILLFEN\\kvdxi\\settings");
  ASSERT_TRUE(again.has_value());
  // The key keeps the spelling it was created with, not the one used to open it.
  EXPECT_EQ(again->path(), "Software\\Quillfen\\KVDXi\\Settings");
  EXPECT_EQ(again->GetString("instruments folder"), awkward);
  EXPECT_EQ(again->GetDword("EULA UNDERSTOOD"), 1u);
  EXPECT_EQ(again->GetDword("Show Getting Started"), 0xFFFFFFFFu);
  EXPECT_EQ(again->GetString(""), "default");
  // Typed reads refuse the other type; Get gives either.
  EXPECT_FALSE(again->GetString("EULA Understood").has_value());
  EXPECT_FALSE(again->GetDword("Instruments Folder").has_value());
  EXPECT_EQ(again->Get("EULA Understood")->type, RegistryType::Dword);
  EXPECT_FALSE(again->Get("missing").has_value());
  // Parents exist; the other hives are untouched.
  EXPECT_TRUE(RegistryKey::Open(RegistryHive::CurrentUser, "Software\\Quillfen").has_value());
  EXPECT_FALSE(RegistryKey::Open(RegistryHive::LocalMachine, "Software").has_value());
  // A dword is written as eight hex digits, so 1 becomes 00000001.
  EXPECT_NE(Read("HKEY_CURRENT_USER").find("\"EULA Understood\"=dword:00000001"),
            std::string::npos);

  // Overwriting changes the type too; deleting a value leaves the rest.
  EXPECT_TRUE(again->SetString("EULA Understood", "yes"));
  // The value was written through the other handle, so a handle must not answer from a private
  // copy made when it was opened.
  EXPECT_EQ(key->GetString("EULA Understood"), "yes");
  EXPECT_TRUE(key->DeleteValue("eula understood"));
  EXPECT_TRUE(key->DeleteValue("eula understood"));  // already gone
  EXPECT_FALSE(key->Get("EULA Understood").has_value());
  EXPECT_EQ(key->GetString("Instruments Folder"), awkward);
}

TEST_F(RegistryTest, DeleteKeyRemovesTheWholeTreeOnly) {
  ASSERT_TRUE(RegistryKey::Create(RegistryHive::ClassesRoot, "CLSID\\{A}\\InprocServer32"));
  // This name begins with the text of the doomed key but is its sibling. Deletion must match whole
  // path components, or this key would go as well.
  ASSERT_TRUE(RegistryKey::Create(RegistryHive::ClassesRoot, "CLSID\\{A}x"));
  const auto kept = RegistryKey::Create(RegistryHive::ClassesRoot, "CLSID\\{B}");
  ASSERT_TRUE(kept.has_value());
  ASSERT_TRUE(kept->SetString("", "B"));
  const auto doomed = RegistryKey::Open(RegistryHive::ClassesRoot, "CLSID\\{A}");
  ASSERT_TRUE(doomed.has_value());

  EXPECT_TRUE(DeleteRegistryKey(RegistryHive::ClassesRoot, "clsid\\{a}"));
  EXPECT_FALSE(RegistryKey::Open(RegistryHive::ClassesRoot, "CLSID\\{A}").has_value());
  EXPECT_FALSE(RegistryKey::Open(RegistryHive::ClassesRoot, "CLSID\\{A}\\InprocServer32"));
  EXPECT_TRUE(RegistryKey::Open(RegistryHive::ClassesRoot, "CLSID\\{A}x").has_value());
  EXPECT_EQ(kept->GetString(""), "B");
  // A handle to a deleted key fails to write and does not bring the key back.
  EXPECT_FALSE(doomed->SetString("", "again"));  // the key is gone
  EXPECT_TRUE(DeleteRegistryKey(RegistryHive::ClassesRoot, "CLSID\\{A}"));  // already gone
  EXPECT_FALSE(DeleteRegistryKey(RegistryHive::ClassesRoot, ""));             // the root stays
}

TEST_F(RegistryTest, MalformedPathsAreRefused) {
  // An empty component in the middle and control characters are refused, whereas separators at the
  // ends are accepted.
  for (const char* path : {"a\\\\b", "a\\b\nc", "tab\there"})
    EXPECT_FALSE(RegistryKey::Create(RegistryHive::CurrentUser, path).has_value()) << path;
  EXPECT_TRUE(RegistryKey::Open(RegistryHive::CurrentUser, "").has_value());  // the root
}

TEST_F(RegistryTest, TheReaderSkipsWhatItCannotUnderstand) {
  std::filesystem::create_directories(folder + "/kvdxi");
  {
    // The inner block closes the stream, so the text is complete on disk before the first Open
    // reads it.
    std::ofstream out(HiveFile("HKEY_LOCAL_MACHINE"));
    // Each bad line tests one rule: no closing quote, nine hex digits where eight is the limit,
    // digits that are not hex, a header with an empty component, and a header without its bracket.
    // A bad line costs only itself, except that a bad header also loses the values under it.
    out << "garbage line\r\n"
           "[Software\\Good]\r\n"
           "\"Text\"=\"value\\\\with\\x41\"\r\n"
           "\"Broken\"=\"unterminated\r\n"
           "\"Number\"=dword:0000002a\r\n"
           "\"TooLong\"=dword:123456789\r\n"
           "\"NotHex\"=dword:xyz\r\n"
           "@=\"default\"\r\n"
           "[Software\\\\Bad]\r\n"
           "\"Lost\"=\"under a bad header\"\r\n"
           "[Software\\Empty]\r\n"
           "[unclosed\r\n";
  }
  const auto good = RegistryKey::Open(RegistryHive::LocalMachine, "Software\\Good");
  ASSERT_TRUE(good.has_value());
  // In the file the value is spelled with a doubled backslash and \x41; the reader turns these
  // into one backslash and the letter A.
  EXPECT_EQ(good->GetString("Text"), "value\\withA");
  EXPECT_EQ(good->GetDword("Number"), 42u);
  EXPECT_EQ(good->GetString(""), "default");
  // "Lost" is looked up here because values under a refused header must not fall to the key before
  // it.
  for (const char* name : {"Broken", "TooLong", "NotHex", "Lost"})
    EXPECT_FALSE(good->Get(name).has_value()) << name;
  EXPECT_TRUE(RegistryKey::Open(RegistryHive::LocalMachine, "Software\\Empty").has_value());
  // A change rewrites the file in its own form, keeping what it understood.
  ASSERT_TRUE(good->SetDword("Number", 7));
  const auto reread = RegistryKey::Open(RegistryHive::LocalMachine, "software\\good");
  EXPECT_EQ(reread->GetString("Text"), "value\\withA");
  EXPECT_EQ(reread->GetDword("Number"), 7u);
  // A key without values must survive the rewrite, so its header has to be written even with
  // nothing below it.
  EXPECT_TRUE(RegistryKey::Open(RegistryHive::LocalMachine, "Software\\Empty").has_value());
  EXPECT_EQ(Read("HKEY_LOCAL_MACHINE").find("garbage"), std::string::npos);
}

TEST_F(RegistryTest, FallsBackToHomeConfig) {
  unsetenv("XDG_CONFIG_HOME");
  const char* home = getenv("HOME");
  // The text is copied because the setenv below may invalidate the pointer getenv returned.
  const std::string previous = home != nullptr ? home : "";
  setenv("HOME", folder.c_str(), 1);
  const auto key = RegistryKey::Create(RegistryHive::CurrentUser, "Software\\X");
  // HOME is restored before the assertions, since a failing ASSERT leaves the function at once and
  // later tests would inherit the temporary folder. An empty previous value is treated as unset.
  if (previous.empty())
    unsetenv("HOME");
  else
    setenv("HOME", previous.c_str(), 1);
  ASSERT_TRUE(key.has_value());
  EXPECT_TRUE(std::filesystem::exists(folder + "/.config/kvdxi/HKEY_CURRENT_USER.reg"));
}

}  // namespace
}  // namespace kv
