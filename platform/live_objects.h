// Counting of a module's live objects: every object that keeps the module in
// use reports its construction and its destruction, on any thread. The first
// live object holds the module through the hold function the module set (its
// proxy's server lock), the end of the last one lets it go again.
#pragma once

#include <cstdint>

namespace kv {

// The function that holds (true) and lets go (false) of the module; null for
// none. Set by module start-up before any object exists.
void SetModuleHold(void (*hold)(bool hold));

void ModuleObjectCreated();
void ModuleObjectDestroyed();
uint32_t LiveModuleObjects();

}  // namespace kv
