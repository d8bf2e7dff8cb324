// Process attach and detach of the module where the loader has no entry
// function: a constructor and a destructor of the shared library. The module's
// instance handle is its load address.
//
// A failed start-up cannot refuse the load here as it can on Windows; the
// module then stays loaded without registered factories, so the proxy serves
// none of its classes.
#include <dlfcn.h>

#include "plugin/module.h"

namespace kv {

namespace {

const char g_anchor = 0;  // an address inside this module

HINSTANCE OwnInstance() {
  Dl_info info{};
  if (dladdr(&g_anchor, &info) == 0) return nullptr;
  return static_cast<HINSTANCE>(info.dli_fbase);
}

// Start-up touches only constant-initialised data and function-local statics,
// so it does not depend on the order of the module's static initialisers.
__attribute__((constructor)) void ProcessAttach() {
  ModuleStartUp(OwnInstance(), ShippedModuleServices());
}

__attribute__((destructor)) void ProcessDetach() { ModuleShutDown(); }

}  // namespace

}  // namespace kv
