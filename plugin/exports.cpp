// The module's four entry points, forwarded unchanged to the proxy library, and
// the services the shipped module starts with. Part of the module only: the
// testable library kv_plugin neither calls nor links the proxy.
#include "plugin/editor_placeholder.h"
#include "plugin/module.h"
#include "proxy/active_movie_manager.h"

namespace kv {

namespace {

HRESULT AddSynthFactory(ISynthFactory* factory) { return CActiveMovieManager::AddFactory(factory); }
HRESULT AddPageFactory(IPropPageFactory* factory) { return CActiveMovieManager::AddFactory(factory); }

constexpr ModuleServices kShippedServices = {
    AddSynthFactory, AddPageFactory,
    LoadSettings,    CreateEditorResources,
    SaveSettings,    DestroyEditorResources,
    CreatePlaceholderPage,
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
