// The proxy library's operations with factories of the test's own: class
// objects, creation through the factory, unload counting, registration.
//
// The proxy keeps its factories for the life of the process, so all tests
// share the two registered below.
#include <gtest/gtest.h>

#include <filesystem>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include "platform/registry.h"
#include "plugin/frame_test_support.h"
#include "proxy/active_movie_manager.h"

namespace kv {
namespace {

// Registers two factories with the proxy and drives its static operations as a COM host would: ask
// for a class object, create through it, count locks, then write and remove the registry entries.
// Both factories make TestObject, whose lifetime is counted in g_alive so that a test can tell
// whether the proxy freed what it created. The registrations and the proxy's lock count last
// across tests, so a test must release its class objects and undo its locks, or a later
// CanUnloadNow check fails.
constexpr CLSID kTestSynthClass = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01}};
constexpr CLSID kTestPageClass = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x02}};
// Belongs to this test alone. TestObject answers it, while the proxy's class objects do not, which
// tells the two kinds of query apart.
constexpr IID kTestInterface = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x03}};

// Raised by the constructor and lowered by the destructor of TestObject, so 0 means that nothing
// leaked.
int g_alive = 0;  // test objects in existence

// An object that answers IUnknown and kTestInterface and counts its life.
class TestObject final : public IHostPropertyPage {
 public:
  TestObject() { ++g_alive; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == kTestInterface || iid == IID_IHostPropertyPage) {
      *object = static_cast<IHostPropertyPage*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Needs an earlier AddRef: the count is unsigned and would wrap from 0 instead of reaching it.
    if (--references != 0) return references;
    delete this;
    // A literal, because the member can no longer be read once the object is deleted.
    return 0;
  }
  // From here to DestroyEditorWindow the answers are fixed; they are needed to make the class
  // concrete, and no test depends on them.
  BOOL STDMETHODCALLTYPE AttachSynth(IUnknown*) override { return 0; }
  BOOL STDMETHODCALLTYPE DetachSynth() override { return 1; }
  BOOL STDMETHODCALLTYPE Unused5(int32_t, int32_t, int32_t, int32_t) override { return 0; }
  BOOL STDMETHODCALLTYPE Activate() override { return 1; }
  BOOL STDMETHODCALLTYPE Deactivate() override { return 1; }
  BOOL STDMETHODCALLTYPE Unused8(int32_t) override { return 1; }
  BOOL STDMETHODCALLTYPE Unused9() override { return 1; }
  BOOL STDMETHODCALLTYPE RefreshFromSynth() override { return 1; }
  BOOL STDMETHODCALLTYPE Unused11(int32_t) override { return 1; }
  HWND STDMETHODCALLTYPE CreateEditorWindow(HWND) override { return nullptr; }
  BOOL STDMETHODCALLTYPE DestroyEditorWindow() override { return 0; }

  ULONG references = 0;

 private:
  ~TestObject() { --g_alive; }
};

class TestSynthFactory final : public ISynthFactory {
 public:
  const CLSID* STDMETHODCALLTYPE ClassId() override { return &kTestSynthClass; }
  // The accented letter checks the text conversion: the registration test expects it back as the
  // UTF-8 bytes C3 A9.
  const WCHAR* STDMETHODCALLTYPE DisplayName() override { return KV_WTEXT("Test synth \u00e9"); }
  IUnknown* STDMETHODCALLTYPE Create() override {
    // Null stands for a failed creation, which the proxy has to report as E_OUTOFMEMORY.
    return failCreate ? nullptr : static_cast<IHostPropertyPage*>(new TestObject());
  }
  const char* STDMETHODCALLTYPE Name() override { return "Test name"; }
  const char* STDMETHODCALLTYPE HelpFile() override { return "test.hlp"; }
  int32_t STDMETHODCALLTYPE IsInstrument() override { return 1; }
  bool failCreate = false;
};

class TestPageFactory final : public IPropPageFactory {
 public:
  const CLSID* STDMETHODCALLTYPE ClassId() override { return &kTestPageClass; }
  const WCHAR* STDMETHODCALLTYPE DisplayName() override { return KV_WTEXT("Test page"); }
  IHostPropertyPage* STDMETHODCALLTYPE Create() override { return new TestObject(); }
  HINSTANCE STDMETHODCALLTYPE ModuleInstance() override { return nullptr; }
  int32_t STDMETHODCALLTYPE DialogTemplate() override { return 200; }
};

// Global because the proxy keeps the pointers until the process ends; a factory living inside a
// test would leave it a dangling one.
TestSynthFactory g_synthFactory;
TestPageFactory g_pageFactory;

class ProxyTest : public testing::Test {
 protected:
  // Runs once for the suite. In SetUp the same factories would be added again before each test.
  static void SetUpTestSuite() {
    ASSERT_EQ(CActiveMovieManager::CanUnloadNow(), S_OK);  // nothing served yet
    ASSERT_EQ(CActiveMovieManager::AddFactory(&g_synthFactory), S_OK);
    ASSERT_EQ(CActiveMovieManager::AddFactory(&g_pageFactory), S_OK);
  }
  // The creation test leaves this flag set, and the factory is shared, so it is cleared before
  // each test.
  void SetUp() override { g_synthFactory.failCreate = false; }

  // The caller owns the one reference that comes back and must release it; a class object left
  // alive keeps CanUnloadNow at S_FALSE.
  static IClassFactory* ClassObject(const CLSID& clsid) {
    IClassFactory* object = nullptr;
    EXPECT_EQ(CActiveMovieManager::GetClassObject(clsid, IID_IClassFactory,
                                                  reinterpret_cast<void**>(&object)),
              S_OK);
    return object;
  }
};

TEST_F(ProxyTest, AddFactoryRefusesNull) {
  // The cast selects the overload, since a bare nullptr would fit both.
  EXPECT_EQ(CActiveMovieManager::AddFactory(static_cast<ISynthFactory*>(nullptr)), E_POINTER);
  EXPECT_EQ(CActiveMovieManager::AddFactory(static_cast<IPropPageFactory*>(nullptr)), E_POINTER);
}

TEST_F(ProxyTest, ClassObjectsForRegisteredClassesOnly) {
  void* object = &object;
  // An interface identifier passed as a class: both are plain GUIDs, and this one was not
  // registered.
  EXPECT_EQ(CActiveMovieManager::GetClassObject(kTestInterface, IID_IClassFactory, &object),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  // The class is known here, but the interface is asked of the class object and not of the objects
  // it creates, so it is refused.
  EXPECT_EQ(CActiveMovieManager::GetClassObject(kTestSynthClass, kTestInterface, &object),
            E_NOINTERFACE);
  EXPECT_EQ(CActiveMovieManager::GetClassObject(kTestSynthClass, IID_IClassFactory, nullptr),
            E_POINTER);
  ASSERT_EQ(CActiveMovieManager::GetClassObject(kTestPageClass, IID_IUnknown, &object), S_OK);
  // An answer of 0 shows that the caller had been given exactly one reference.
  EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 0u);
}

// The factory's object starts at count 0: the proxy's query gives the caller
// its one reference, and an interface the object lacks frees it again.
TEST_F(ProxyTest, CreateInstanceQueriesTheNewObject) {
  IClassFactory* classObject = ClassObject(kTestSynthClass);
  ASSERT_NE(classObject, nullptr);
  void* object = nullptr;
  ASSERT_EQ(classObject->CreateInstance(nullptr, kTestInterface, &object), S_OK);
  // The void pointer holds the IHostPropertyPage address, so it is cast back to that type first
  // and only then down to TestObject.
  auto* created = static_cast<TestObject*>(static_cast<IHostPropertyPage*>(object));
  EXPECT_EQ(created->references, 1u);
  EXPECT_EQ(created->Release(), 0u);
  EXPECT_EQ(g_alive, 0);

  // The factory does make an object here; g_alive returning to 0 shows that it was freed after the
  // refused query.
  EXPECT_EQ(classObject->CreateInstance(nullptr, IID_IDispatch, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(g_alive, 0);

  // Aggregation is refused for a non-null outer object; the class object merely serves as one that
  // is at hand.
  EXPECT_EQ(classObject->CreateInstance(classObject, IID_IUnknown, &object),
            CLASS_E_NOAGGREGATION);
  g_synthFactory.failCreate = true;
  EXPECT_EQ(classObject->CreateInstance(nullptr, IID_IUnknown, &object), E_OUTOFMEMORY);
  // failCreate is still set, so E_POINTER instead of E_OUTOFMEMORY shows that the null out pointer
  // takes precedence over the failing factory.
  EXPECT_EQ(classObject->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(classObject->Release(), 0u);

  // Creation works again without a reset, as failCreate belongs to the synth factory only.
  IClassFactory* pages = ClassObject(kTestPageClass);
  ASSERT_EQ(pages->CreateInstance(nullptr, IID_IHostPropertyPage, &object), S_OK);
  EXPECT_EQ(static_cast<IHostPropertyPage*>(object)->Release(), 0u);
  pages->Release();
}

TEST_F(ProxyTest, CanUnloadNowCountsClassObjectsAndLocks) {
  IClassFactory* classObject = ClassObject(kTestPageClass);
  EXPECT_EQ(CActiveMovieManager::CanUnloadNow(), S_FALSE);  // a class object lives
  EXPECT_EQ(classObject->LockServer(1), S_OK);
  void* object = nullptr;
  ASSERT_EQ(classObject->CreateInstance(nullptr, IID_IUnknown, &object), S_OK);
  static_cast<IUnknown*>(object)->Release();
  classObject->Release();
  // The class object that took the lock is gone, yet the lock still counts.
  EXPECT_EQ(CActiveMovieManager::CanUnloadNow(), S_FALSE);  // locked
  IClassFactory* again = ClassObject(kTestPageClass);
  // Undone through a different class object, so the lock count is shared by the proxy and not kept
  // in each object.
  EXPECT_EQ(again->LockServer(0), S_OK);
  again->Release();
  // Created objects hold a lock of their own module while they live; the one
  // created above is gone, and nothing else is left.
  EXPECT_EQ(CActiveMovieManager::CanUnloadNow(), S_OK);
}

HINSTANCE ThisExecutable() {
#if defined(_WIN32)
  return GetModuleHandleW(nullptr);
#else
  Dl_info info{};
  static const char anchor = 0;
  // dladdr finds the module that contains an address. The static variable lies in this program, so
  // the base address found is this program's and serves as its instance handle.
  EXPECT_NE(dladdr(&anchor, &info), 0);
  return static_cast<HINSTANCE>(info.dli_fbase);
#endif
}

TEST_F(ProxyTest, RegisterServerWritesBothClassesAndUnregisterRemovesThem) {
  // Declared first, so that the registry work of the whole test happens while it is alive.
  test::TemporaryConfigHome home;
  // Without an instance handle there is no module whose path could be registered.
  EXPECT_EQ(CActiveMovieManager::RegisterServer(nullptr), SELFREG_E_CLASS);
  ASSERT_EQ(CActiveMovieManager::RegisterServer(ThisExecutable()), S_OK);

  // Spells out the bytes of kTestSynthClass: the first two of the eight-byte tail form the fourth
  // group, 4444, and the other six the last group.
  const std::string synthKey = "CLSID\\{11111111-2222-3333-4444-555555555501}";
  const std::string pageKey = "clsid\\{11111111-2222-3333-4444-555555555502}";  // any case
  const auto synth = RegistryKey::Open(RegistryHive::ClassesRoot, synthKey);
  ASSERT_TRUE(synth.has_value());
  EXPECT_EQ(synth->GetString(""), "Test synth \xc3\xa9");
  const auto server = RegistryKey::Open(RegistryHive::ClassesRoot, synthKey + "\\InprocServer32");
  ASSERT_TRUE(server.has_value());
  const auto path = server->GetString("");
  ASSERT_TRUE(path.has_value());
  // The registered server is the module behind the handle, here the test program itself, so
  // renaming that program means changing this name.
  EXPECT_EQ(std::filesystem::path(*path).stem(), "kv_proxy_tests");
  EXPECT_EQ(server->GetString("ThreadingModel"), "Both");
  const auto instrument = RegistryKey::Open(RegistryHive::ClassesRoot, synthKey + "\\Instrument");
  ASSERT_TRUE(instrument.has_value());
  EXPECT_EQ(instrument->GetString("Name"), "Test name");
  EXPECT_EQ(instrument->GetString("HelpFile"), "test.hlp");
  const auto page = RegistryKey::Open(RegistryHive::ClassesRoot, pageKey);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->GetString(""), "Test page");
  // The Instrument subkey is written for the synth class, with its name and help file; the page
  // class gets none.
  EXPECT_FALSE(RegistryKey::Open(RegistryHive::ClassesRoot, pageKey + "\\Instrument").has_value());

  ASSERT_EQ(CActiveMovieManager::UnregisterServer(), S_OK);
  EXPECT_FALSE(RegistryKey::Open(RegistryHive::ClassesRoot, synthKey).has_value());
  EXPECT_FALSE(RegistryKey::Open(RegistryHive::ClassesRoot, pageKey).has_value());
  // Removing absent entries counts as success, so unregistering can be repeated.
  EXPECT_EQ(CActiveMovieManager::UnregisterServer(), S_OK);  // nothing left to remove
}

}  // namespace
}  // namespace kv
