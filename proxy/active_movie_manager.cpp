// The proxy's factory table, its class objects and the registration it writes.
//
// Registration, in HKEY_CLASSES_ROOT, for every registered class:
//   CLSID\{class}                  @ = display name
//   CLSID\{class}\InprocServer32   @ = module path, "ThreadingModel" = "Both"
// and for a synthesizer whose factory reports an instrument:
//   CLSID\{class}\Instrument       "Name" = name, "HelpFile" = help file
//
// Unload counting: the proxy sees its own class objects and server locks come
// and go. The objects they create free themselves in their last Release, which
// the proxy does not see; so a module keeps one server lock while any of its
// objects lives (taken through a class object of its own class) and the
// answer is exact: S_OK once no class object, lock or object is left.
#include "proxy/active_movie_manager.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>

#include "platform/registry.h"
#include "platform/module_path.h"

namespace kv {

namespace {

constexpr int kMaxFactories = 16;

struct FactoryTable {
  std::mutex mutex;
  ISynthFactory* synths[kMaxFactories] = {};
  int synthCount = 0;
  IPropPageFactory* pages[kMaxFactories] = {};
  int pageCount = 0;
};

FactoryTable& Factories() {
  static FactoryTable table;
  return table;
}

std::atomic<uint32_t> g_classObjects{0};  // class objects alive
std::atomic<int32_t> g_serverLocks{0};    // LockServer(TRUE) not yet undone

// The class object of one registered class: creates through its factory.
class ClassObject final : public IClassFactory {
 public:
  explicit ClassObject(ISynthFactory* synth) : synth_(synth) { ++g_classObjects; }
  explicit ClassObject(IPropPageFactory* page) : page_(page) { ++g_classObjects; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    IUnknown* created = synth_ != nullptr ? synth_->Create() : page_->Create();
    if (created == nullptr) return E_OUTOFMEMORY;
    // The new object's count is 0: hold it at 1 across the query, so an
    // interface it does not offer frees it again.
    created->AddRef();
    const HRESULT hr = created->QueryInterface(iid, object);
    created->Release();
    if (FAILED(hr)) *object = nullptr;
    return hr;
  }

  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock)
      ++g_serverLocks;
    else if (g_serverLocks > 0)
      --g_serverLocks;
    return S_OK;
  }

 private:
  ~ClassObject() { --g_classObjects; }

  std::atomic<ULONG> references_{0};
  ISynthFactory* synth_ = nullptr;
  IPropPageFactory* page_ = nullptr;
};

std::string GuidText(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf8(const WCHAR* wide) {
  std::string out;
  if (wide == nullptr) return out;
  for (size_t i = 0; wide[i] != 0; ++i) {
    uint32_t c = static_cast<uint16_t>(wide[i]);
    if (c >= 0xD800 && c < 0xDC00 && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint16_t>(wide[++i]) - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string ClassKey(const CLSID& clsid) { return "CLSID\\" + GuidText(clsid); }

bool WriteClass(const CLSID& clsid, const WCHAR* displayName, const std::string& modulePath) {
  const auto key = RegistryKey::Create(RegistryHive::ClassesRoot, ClassKey(clsid));
  const auto server =
      RegistryKey::Create(RegistryHive::ClassesRoot, ClassKey(clsid) + "\\InprocServer32");
  return key && server && key->SetString("", Utf8(displayName)) &&
         server->SetString("", modulePath) && server->SetString("ThreadingModel", "Both");
}

bool WriteInstrument(ISynthFactory* factory) {
  ISynthDescription* description = factory;
  if (description->IsInstrument() == 0) return true;
  const auto key = RegistryKey::Create(RegistryHive::ClassesRoot,
                                       ClassKey(*factory->ClassId()) + "\\Instrument");
  const char* name = description->Name();
  if (!key || !key->SetString("Name", name != nullptr ? name : "")) return false;
  const char* help = description->HelpFile();
  return key->SetString("HelpFile", help != nullptr ? help : "");
}

}  // namespace

}  // namespace kv

using kv::Factories;
using kv::FactoryTable;

HRESULT CActiveMovieManager::AddFactory(kv::ISynthFactory* factory) {
  if (factory == nullptr) return E_POINTER;
  FactoryTable& table = Factories();
  std::lock_guard<std::mutex> lock(table.mutex);
  if (table.synthCount == kv::kMaxFactories) return E_OUTOFMEMORY;
  table.synths[table.synthCount++] = factory;
  return S_OK;
}

HRESULT CActiveMovieManager::AddFactory(kv::IPropPageFactory* factory) {
  if (factory == nullptr) return E_POINTER;
  FactoryTable& table = Factories();
  std::lock_guard<std::mutex> lock(table.mutex);
  if (table.pageCount == kv::kMaxFactories) return E_OUTOFMEMORY;
  table.pages[table.pageCount++] = factory;
  return S_OK;
}

HRESULT CActiveMovieManager::GetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  kv::ISynthFactory* synth = nullptr;
  kv::IPropPageFactory* page = nullptr;
  {
    FactoryTable& table = Factories();
    std::lock_guard<std::mutex> lock(table.mutex);
    for (int i = 0; i < table.synthCount && synth == nullptr; ++i)
      if (*table.synths[i]->ClassId() == clsid) synth = table.synths[i];
    for (int i = 0; i < table.pageCount && synth == nullptr && page == nullptr; ++i)
      if (*table.pages[i]->ClassId() == clsid) page = table.pages[i];
  }
  if (synth == nullptr && page == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  kv::ClassObject* classObject = synth != nullptr ? new (std::nothrow) kv::ClassObject(synth)
                                                  : new (std::nothrow) kv::ClassObject(page);
  if (classObject == nullptr) return E_OUTOFMEMORY;
  classObject->AddRef();
  const HRESULT hr = classObject->QueryInterface(iid, object);
  classObject->Release();
  return hr;
}

HRESULT CActiveMovieManager::CanUnloadNow() {
  const bool idle = kv::g_classObjects == 0 && kv::g_serverLocks == 0;
  return idle ? S_OK : S_FALSE;
}

HRESULT CActiveMovieManager::RegisterServer(HINSTANCE instance) {
  const std::string path = kv::ModulePathOf(instance);
  if (path.empty()) return SELFREG_E_CLASS;
  FactoryTable& table = Factories();
  std::lock_guard<std::mutex> lock(table.mutex);
  for (int i = 0; i < table.synthCount; ++i) {
    kv::ISynthFactory* factory = table.synths[i];
    if (!kv::WriteClass(*factory->ClassId(), factory->DisplayName(), path) ||
        !kv::WriteInstrument(factory))
      return SELFREG_E_CLASS;
  }
  for (int i = 0; i < table.pageCount; ++i) {
    kv::IPropPageFactory* factory = table.pages[i];
    if (!kv::WriteClass(*factory->ClassId(), factory->DisplayName(), path))
      return SELFREG_E_CLASS;
  }
  return S_OK;
}

HRESULT CActiveMovieManager::UnregisterServer() {
  FactoryTable& table = Factories();
  std::lock_guard<std::mutex> lock(table.mutex);
  bool ok = true;
  for (int i = 0; i < table.synthCount; ++i)
    ok &= kv::DeleteRegistryKey(kv::RegistryHive::ClassesRoot,
                                kv::ClassKey(*table.synths[i]->ClassId()));
  for (int i = 0; i < table.pageCount; ++i)
    ok &= kv::DeleteRegistryKey(kv::RegistryHive::ClassesRoot,
                                kv::ClassKey(*table.pages[i]->ClassId()));
  return ok ? S_OK : SELFREG_E_CLASS;
}
