// Process attach and detach of the module on Windows: DllMain, which the
// system calls under its loader lock on the thread that loads or unloads the
// module. A failed start-up refuses the load, and the system unloads the
// module again.
#include <windows.h>
#include <timeapi.h>

#include "plugin/module.h"

namespace {
bool g_timerRequested = false;
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      DisableThreadLibraryCalls(instance);
      if (!kv::ModuleStartUp(instance, kv::ShippedModuleServices())) return FALSE;
      // Live input is timed by the multimedia timer, at 1 ms resolution.
      g_timerRequested = timeBeginPeriod(1) == TIMERR_NOERROR;
      return TRUE;
    case DLL_PROCESS_DETACH:
      kv::ModuleShutDown();
      if (g_timerRequested) timeEndPeriod(1);
      g_timerRequested = false;
      return TRUE;
    default:
      return TRUE;
  }
}
