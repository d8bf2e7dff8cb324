// The module's four entry points, forwarded unchanged to the proxy library, and
// the services the shipped module starts with. Part of the module only: the
// testable library kv_plugin neither calls nor links the proxy.
#include <string>

#include "editor/editor_platform.h"
#include "editor/settings.h"
#include "editor/synth_editor.h"
#include "platform/module_path.h"
#include "plugin/module.h"
#include "plugin/synth_interfaces.h"
#include "proxy/active_movie_manager.h"

namespace kv {

namespace {

HRESULT AddSynthFactory(ISynthFactory* factory) { return CActiveMovieManager::AddFactory(factory); }
HRESULT AddPageFactory(IPropPageFactory* factory) { return CActiveMovieManager::AddFactory(factory); }

// The application name of the settings: the module file's base name.
std::string ApplicationName() {
  std::string name = ModulePathOf(ModuleInstance());
  const size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  return name.empty() ? std::string(editor::kApplicationName) : name;
}

void LoadSettings() { editor::LoadSettings(ApplicationName()); }
void SaveSettings() { editor::SaveSettings(ApplicationName()); }

IHostPropertyPage* CreatePage() { return SynthEditor::Create(PlatformEditorWindows()); }

// One server lock of the proxy while any Synth or page of the module lives,
// taken and given back through a class object of the module's own class, so
// the proxy's unload answer (and so DllCanUnloadNow) is S_OK exactly when
// every object is released.
void HoldModule(bool hold) {
  IClassFactory* classObject = nullptr;
  if (FAILED(CActiveMovieManager::GetClassObject(CLSID_KorvaneSynth, IID_IClassFactory,
                                                 reinterpret_cast<void**>(&classObject))) ||
      classObject == nullptr)
    return;
  classObject->LockServer(hold ? 1 : 0);
  classObject->Release();
}

constexpr ModuleServices kShippedServices = {
    AddSynthFactory, AddPageFactory,
    LoadSettings,    CreateEditorResources,
    SaveSettings,    DestroyEditorResources,
    CreatePage,      HoldModule,
};

}  // namespace

const ModuleServices& ShippedModuleServices() { return kShippedServices; }

}  // namespace kv

extern "C" {

KV_API_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                       void** object) {
  return CActiveMovieManager::GetClassObject(clsid, iid, object);
}

KV_API_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  return CActiveMovieManager::CanUnloadNow();
}

// Registers with the module's own instance handle, not the proxy's.
KV_API_EXPORT HRESULT STDAPICALLTYPE DllRegisterServer() {
  return CActiveMovieManager::RegisterServer(kv::ModuleInstance());
}

KV_API_EXPORT HRESULT STDAPICALLTYPE DllUnregisterServer() {
  return CActiveMovieManager::UnregisterServer();
}

}  // extern "C"
