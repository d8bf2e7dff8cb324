// The module's string table, its two factories as the proxy calls them, the
// order of start-up and shut-down, and the counting of the module's objects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor/synth_editor.h"
#include "platform/live_objects.h"
#include "plugin/frame_test_support.h"
#include "plugin/module.h"
#include "plugin/synth.h"

namespace kv {
namespace {

using test::CallSlot;

// Keeps one char of each wide character up to the terminating zero. That is exact only for
// characters that fit into a char, which holds for the ASCII names compared here.
std::string Narrow(const WCHAR* wide) {
  std::string s;
  for (int i = 0; wide[i] != 0; ++i) s += static_cast<char>(wide[i]);
  return s;
}

TEST(StringTable, EntriesOneToFour) {
  char buffer[128];
  const char* expected[] = {"Korvane DXi", "Korvane DXi", "Settings", "KVDXi.hlp"};
  for (uint32_t id = 1; id <= 4; ++id) {
    // The result is the length without the terminator, for example 8 for "Settings". Identifiers
    // start at 1, hence the index id - 1.
    EXPECT_EQ(LoadModuleString(id, buffer, 128), static_cast<int32_t>(strlen(expected[id - 1])));
    EXPECT_STREQ(buffer, expected[id - 1]);
  }
  // An unknown identifier still writes the buffer: the text left by entry 4 is replaced by an
  // empty string.
  EXPECT_EQ(LoadModuleString(5, buffer, 128), 0);
  EXPECT_STREQ(buffer, "");
  // The size counts the terminator, so 4 leaves room for three characters and the result is the
  // truncated length, not the full 9.
  EXPECT_EQ(LoadModuleString(4, buffer, 4), 3);
  EXPECT_STREQ(buffer, "KVD");
}

// The factory tables as the proxy calls them: the synthesizer factory has two,
// the second one behind the first.
TEST(Factories, SynthesizerFactorySlots) {
  SynthFactory& factory = TheSynthFactory();
  void* first = static_cast<ISynthClassTemplate*>(&factory);
  void* second = static_cast<ISynthDescription*>(&factory);
  // The second table pointer must follow the first directly, because a caller steps over exactly
  // one pointer to reach it. A data member or another base in between would break that.
  EXPECT_EQ(static_cast<char*>(second), static_cast<char*>(first) + sizeof(void*));

  // These tables have no IUnknown methods in front, so their own methods start at slot 0. In the
  // host interfaces the first three slots are taken.
  EXPECT_EQ(*CallSlot<const CLSID*>(first, 0), CLSID_KorvaneSynth);
  EXPECT_EQ(Narrow(CallSlot<const WCHAR*>(first, 1)), "Korvane DXi");
  IUnknown* created = CallSlot<IUnknown*>(first, 2);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->AddRef(), 1u);  // created with count 0
  EXPECT_EQ(created->Release(), 0u);

  EXPECT_STREQ(CallSlot<const char*>(second, 0), "Korvane DXi");
  EXPECT_STREQ(CallSlot<const char*>(second, 1), "KVDXi.hlp");
  EXPECT_EQ(CallSlot<int32_t>(second, 2), 1);
}

// --- Start-up and shut-down ---------------------------------------------------------------

std::vector<std::string> g_calls;
// The recording services are lambdas without captures and reach their log and results only through
// these globals. They outlive a test, so each test sets the results it needs before start-up.
HRESULT g_synthResult = S_OK;
HRESULT g_pageResult = S_OK;

ModuleServices RecordingServices() {
  return ModuleServices{
      [](ISynthFactory* f) {
        g_calls.push_back(f == &TheSynthFactory() ? "synth factory" : "?");
        return g_synthResult;
      },
      [](IPropPageFactory* f) {
        g_calls.push_back(f == &ThePageFactory() ? "page factory" : "?");
        return g_pageResult;
      },
      [] { g_calls.push_back("load settings"); },
      [] { g_calls.push_back("create resources"); },
      [] { g_calls.push_back("save settings"); },
      [] { g_calls.push_back("destroy resources"); },
      [] { return static_cast<IHostPropertyPage*>(SynthEditor::Create(nullptr)); },
      [](bool hold) { g_calls.push_back(hold ? "hold" : "let go"); },
  };
}

// A recognizable non-null value; the tests only compare it with what the module gives back.
HINSTANCE FakeInstance() { return reinterpret_cast<HINSTANCE>(uintptr_t{0x40000}); }

// Both factories must be registered before the settings are loaded and the resources created.
// Shut-down saves the settings before it destroys the resources.
TEST(ModuleLifecycle, StartUpAndShutDownInOrder) {
  g_calls.clear();
  g_synthResult = g_pageResult = S_OK;
  EXPECT_TRUE(ModuleStartUp(FakeInstance(), RecordingServices()));
  ModuleShutDown();
  const std::vector<std::string> expected = {"synth factory",    "page factory", "load settings",
                                             "create resources", "save settings",
                                             "destroy resources"};
  EXPECT_EQ(g_calls, expected);
  // Both instance handles are read after shut-down, so they must keep the value from start-up.
  EXPECT_EQ(ModuleInstance(), FakeInstance());
  EXPECT_EQ(ThePageFactory().ModuleInstance(), FakeInstance());
}

TEST(ModuleLifecycle, AFailedRegistrationStopsStartUp) {
  struct Case {
    HRESULT synth, page;
    std::vector<std::string> calls;
  };
  // Each list ends with the registration that failed: a failed synth factory keeps the page
  // factory from being registered at all, and neither case gets as far as loading settings.
  const Case cases[] = {
      {E_FAIL, S_OK, {"synth factory"}},
      {S_OK, E_OUTOFMEMORY, {"synth factory", "page factory"}},
  };
  for (const Case& c : cases) {
    // The log grows across cases, so a leftover entry would spoil the comparison.
    g_calls.clear();
    g_synthResult = c.synth;
    g_pageResult = c.page;
    EXPECT_FALSE(ModuleStartUp(FakeInstance(), RecordingServices()));
    ModuleShutDown();  // nothing was loaded, so nothing is saved
    EXPECT_EQ(g_calls, c.calls);
  }
  // Puts the shared results back, so that a test running later starts with registrations that
  // succeed.
  g_synthResult = g_pageResult = S_OK;
}

TEST(Factories, PageFactorySlots) {
  g_synthResult = g_pageResult = S_OK;
  // Start-up has to come first, because slot 3 returns the instance handle that was passed to it.
  ASSERT_TRUE(ModuleStartUp(FakeInstance(), RecordingServices()));
  void* factory = static_cast<IPropPageFactory*>(&ThePageFactory());
  EXPECT_EQ(*CallSlot<const CLSID*>(factory, 0), CLSID_KorvanePropertyPage);
  EXPECT_EQ(Narrow(CallSlot<const WCHAR*>(factory, 1)), "Settings");
  IHostPropertyPage* page = CallSlot<IHostPropertyPage*>(factory, 2);
  ASSERT_NE(page, nullptr);
  // Like the synth, the page is created with count 0, so the first AddRef returns 1.
  EXPECT_EQ(page->AddRef(), 1u);
  EXPECT_EQ(page->Release(), 0u);
  EXPECT_EQ(CallSlot<HINSTANCE>(factory, 3), FakeInstance());
  EXPECT_EQ(CallSlot<int32_t>(factory, 4), 200);
  ModuleShutDown();
}

// --- Live objects --------------------------------------------------------------------------

// The module is held from its first live object to the end of its last one,
// Synths and pages alike, in whatever order they go.
TEST(ModuleLifecycle, HeldExactlyWhileObjectsLive) {
  g_calls.clear();
  g_synthResult = g_pageResult = S_OK;
  ASSERT_TRUE(ModuleStartUp(FakeInstance(), RecordingServices()));
  g_calls.clear();
  ASSERT_EQ(LiveModuleObjects(), 0u);

  IUnknown* synth = TheSynthFactory().Create();
  synth->AddRef();
  IHostPropertyPage* page = ThePageFactory().Create();
  page->AddRef();
  IUnknown* second = TheSynthFactory().Create();
  second->AddRef();
  EXPECT_EQ(LiveModuleObjects(), 3u);
  EXPECT_EQ(g_calls, std::vector<std::string>{"hold"});
  synth->Release();
  page->Release();
  EXPECT_EQ(g_calls, std::vector<std::string>{"hold"});
  second->Release();
  EXPECT_EQ(LiveModuleObjects(), 0u);
  EXPECT_EQ((g_calls), (std::vector<std::string>{"hold", "let go"}));

  // Again from nothing: held again.
  IUnknown* third = TheSynthFactory().Create();
  third->AddRef();
  third->Release();
  EXPECT_EQ((g_calls), (std::vector<std::string>{"hold", "let go", "hold", "let go"}));
  ModuleShutDown();
}

}  // namespace
}  // namespace kv
