#include "platform/live_objects.h"

#include <mutex>

namespace kv {

namespace {

// Live objects, and the hold that follows them; changed together.
std::mutex g_mutex;
uint32_t g_live = 0;
void (*g_hold)(bool) = nullptr;

}  // namespace

void SetModuleHold(void (*hold)(bool)) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_hold = hold;
}

void ModuleObjectCreated() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_live++ == 0 && g_hold != nullptr) g_hold(true);
}

void ModuleObjectDestroyed() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_live == 0) return;
  if (--g_live == 0 && g_hold != nullptr) g_hold(false);
}

uint32_t LiveModuleObjects() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_live;
}

}  // namespace kv
