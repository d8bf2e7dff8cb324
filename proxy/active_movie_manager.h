// The proxy library BKDXPX1: class objects, unload counting and registration
// for the plug-in modules that register their factories with it. A module
// calls the two AddFactory overloads when it starts and forwards its four
// entry points to the other four operations. These six are all it exports.
#pragma once

#include "plugin/com_basics.h"
#include "plugin/host_interfaces.h"

#if defined(KV_BUILDING_PROXY)
#define KV_PROXY_API KV_API_EXPORT
#else
#define KV_PROXY_API KV_API_IMPORT
#endif

class KV_PROXY_API CActiveMovieManager {
 public:
  // Keeps the factory (which outlives its module's use of the proxy) and from
  // then on serves its class identifier. E_POINTER for null, E_OUTOFMEMORY when
  // no more factories can be kept.
  static HRESULT AddFactory(kv::ISynthFactory* factory);
  static HRESULT AddFactory(kv::IPropPageFactory* factory);

  // A class object (IUnknown or IClassFactory) that creates objects of `clsid`
  // through its registered factory. CLASS_E_CLASSNOTAVAILABLE for an unknown
  // class, E_NOINTERFACE for another interface.
  static HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object);

  // S_OK when no class object and no server lock is left, else S_FALSE. A
  // module holds a server lock while its objects live.
  static HRESULT CanUnloadNow();

  // Writes the registration of every registered class for the module
  // `instance`; removes it again. SELFREG_E_CLASS when the registry refuses.
  static HRESULT RegisterServer(HINSTANCE instance);
  static HRESULT UnregisterServer();
};
