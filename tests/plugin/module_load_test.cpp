// The built module as a host meets it: loaded at run time, reached only
// through its exports, the proxy's class objects and the interface tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/module.h"
#include "platform/registry.h"
#include "plugin/frame_test_support.h"
#include "plugin/synth_interfaces.h"

namespace kv {
namespace {

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using NoArgumentFn = HRESULT(STDAPICALLTYPE*)();

class LoadedModule : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    module = Module::Load(KV_MODULE_FILE, error);
    ASSERT_TRUE(module) << error;
    getClassObject = module.Symbol<GetClassObjectFn>("DllGetClassObject");
    canUnloadNow = module.Symbol<NoArgumentFn>("DllCanUnloadNow");
    registerServer = module.Symbol<NoArgumentFn>("DllRegisterServer");
    unregisterServer = module.Symbol<NoArgumentFn>("DllUnregisterServer");
    // A fatal failure in SetUp keeps the test body from running, so the tests call the four
    // pointers without checking them again.
    ASSERT_TRUE(getClassObject && canUnloadNow && registerServer && unregisterServer);
  }

  // The module reads its settings when it loads and writes them when it
  // unloads: into a folder of the test's own.
  test::TemporaryConfigHome home;
  // Interfaces obtained from the module must be released before the fixture goes, because their
  // tables and code lie inside the loaded image.
  Module module;  // unloaded after each test, which also resets the proxy
  GetClassObjectFn getClassObject = nullptr;
  NoArgumentFn canUnloadNow = nullptr, registerServer = nullptr, unregisterServer = nullptr;
};

TEST_F(LoadedModule, ExportsOnlyTheFourEntryPoints) {
  // The lookups use the Itanium-mangled spelling: _ZN2kv15TheSynthFactoryEv is
  // kv::TheSynthFactory(). Null means the linker kept this internal function out of the export
  // table.
  EXPECT_EQ(module.Symbol<void*>("_ZN2kv15TheSynthFactoryEv"), nullptr);
  EXPECT_EQ(module.Symbol<void*>("_ZN2kv12LoadSettingsEv"), nullptr);
}

TEST_F(LoadedModule, CreatesConfiguresRendersAndReleasesASynth) {
  IClassFactory* classObject = nullptr;
  ASSERT_EQ(getClassObject(CLSID_KorvaneSynth, IID_IClassFactory, reinterpret_cast<void**>(&classObject)),
            S_OK);
  EXPECT_EQ(canUnloadNow(), S_FALSE);  // a class object is alive

  ISynthPlugin* plugin = nullptr;
  ASSERT_EQ(classObject->CreateInstance(nullptr, IID_IHostSynthPlugin,
                                        reinterpret_cast<void**>(&plugin)),
            S_OK);
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->AddRef(), 2u);  // one reference after creation
  plugin->Release();

  const auto format = test::FloatStereo(44100);
  EXPECT_EQ(plugin->CheckOutputFormat(format.data()), 1);
  EXPECT_EQ(plugin->SetOutputFormat(format.data()), 1);
  EXPECT_EQ(plugin->Reset(), 1);

  // A note through the sequencing table: one second of A 440 (MIDI key 69).
  ISynthSequencing* sequencing = nullptr;
  ASSERT_EQ(plugin->QueryInterface(IID_IHostSequencing, reinterpret_cast<void**>(&sequencing)),
            S_OK);
  test::FakeHostContext context;
  ASSERT_EQ(sequencing->Connect(&context), S_OK);
  ASSERT_EQ(sequencing->TransportStart(0), S_OK);
  test::FakeEventList events;
  events.records.push_back(test::MakeEvent(10, host_event::kNote, 69, 100, 64, 1000));
  ASSERT_EQ(sequencing->EventBatch(0, 0, 0, &events), S_OK);

  std::vector<float> out(2 * 4410, 0.0f);
  float peak = 0.0f;
  for (int block = 0; block < 5; ++block) {
    std::fill(out.begin(), out.end(), 0.0f);
    ASSERT_EQ(plugin->Render(static_cast<uint32_t>(block * 4410), 0, out.data(), 4410), 1);
    for (float f : out) {
      ASSERT_TRUE(std::isfinite(f));
      peak = std::max(peak, std::fabs(f));
    }
  }
  EXPECT_GT(peak, 0.01f);
  EXPECT_LE(peak, 4.0f);

  EXPECT_EQ(sequencing->Disconnect(), S_OK);
  EXPECT_EQ(sequencing->Release(), 1u);
  EXPECT_EQ(plugin->Release(), 0u);
  EXPECT_EQ(canUnloadNow(), S_FALSE);  // the class object
  EXPECT_EQ(classObject->Release(), 0u);
  EXPECT_EQ(canUnloadNow(), S_OK);  // everything is released

  IUnknown* none = nullptr;
  EXPECT_EQ(getClassObject(IID_IDispatch, IID_IClassFactory, reinterpret_cast<void**>(&none)),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(none, nullptr);
}

TEST_F(LoadedModule, ServesThePropertyPage) {
  IClassFactory* classObject = nullptr;
  ASSERT_EQ(getClassObject(CLSID_KorvanePropertyPage, IID_IClassFactory,
                           reinterpret_cast<void**>(&classObject)),
            S_OK);
  IHostPropertyPage* page = nullptr;
  ASSERT_EQ(classObject->CreateInstance(nullptr, IID_IHostPropertyPage,
                                        reinterpret_cast<void**>(&page)),
            S_OK);
  EXPECT_EQ(page->CreateEditorWindow(nullptr), nullptr);  // no window on this system yet
  classObject->Release();
  EXPECT_EQ(canUnloadNow(), S_FALSE);  // the page lives
  EXPECT_EQ(page->Release(), 0u);
  EXPECT_EQ(canUnloadNow(), S_OK);
}

// Builds the path of a class key below the classes root, for example CLSID\{5C1E9A40-...}.
std::string ClassKey(const char* clsid) { return std::string("CLSID\\") + clsid; }

TEST_F(LoadedModule, RegistersAndUnregistersBothClasses) {
  test::TemporaryConfigHome home;
  ASSERT_EQ(registerServer(), S_OK);

  // The identifiers are spelled out as text, so a changed class identifier fails here. The two
  // differ only in the last digit of the first group, 40 against 41.
  const char* synthClass = "{5C1E9A40-3B2D-4F6A-9D18-2E7B4C6A0F51}";
  const char* pageClass = "{5C1E9A41-3B2D-4F6A-9D18-2E7B4C6A0F51}";
  // The registered path is compared as a string, so the expected one must be absolute and free of
  // symbolic links.
  const std::string modulePath = std::filesystem::canonical(KV_MODULE_FILE).string();

  const auto synth = RegistryKey::Open(RegistryHive::ClassesRoot, ClassKey(synthClass));
  ASSERT_TRUE(synth.has_value());
  EXPECT_EQ(synth->GetString(""), "Korvane DXi");
  const auto server =
      RegistryKey::Open(RegistryHive::ClassesRoot, ClassKey(synthClass) + "\\InprocServer32");
  ASSERT_TRUE(server.has_value());
  EXPECT_EQ(server->GetString(""), modulePath);  // the module, not the proxy
  // "Both" tells COM that the object may be created directly in either kind of apartment.
  EXPECT_EQ(server->GetString("ThreadingModel"), "Both");
  const auto instrument =
      RegistryKey::Open(RegistryHive::ClassesRoot, ClassKey(synthClass) + "\\Instrument");
  ASSERT_TRUE(instrument.has_value());
  EXPECT_EQ(instrument->GetString("Name"), "Korvane DXi");
  EXPECT_EQ(instrument->GetString("HelpFile"), "KVDXi.hlp");
  const auto page = RegistryKey::Open(RegistryHive::ClassesRoot, ClassKey(pageClass));
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->GetString(""), "Settings");

  ASSERT_EQ(unregisterServer(), S_OK);
  EXPECT_FALSE(RegistryKey::Open(RegistryHive::ClassesRoot, ClassKey(synthClass)).has_value());
  EXPECT_FALSE(RegistryKey::Open(RegistryHive::ClassesRoot, ClassKey(pageClass)).has_value());
  // Unregistering may remove only the module's own keys; the shared parent key holds the classes
  // of other servers too and has to survive.
  EXPECT_TRUE(RegistryKey::Open(RegistryHive::ClassesRoot, "CLSID").has_value());
}

}  // namespace
}  // namespace kv
