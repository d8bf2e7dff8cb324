// Counting replacements of the global allocation functions, for the tests that
// prove a path allocates nothing. They count only while a thread has armed them
// (an AllocationCounter is alive on that thread). The replacements are global
// definitions: include this header in exactly one file of a test program.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

thread_local bool t_counting = false;
std::atomic<int> g_allocations{0};

void* Allocate(std::size_t size) {
  if (t_counting) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

// Over-aligned blocks come from malloc too (not every C runtime has
// aligned_alloc): the block starts at the first aligned address after room for
// the malloc pointer, which is kept just below it for FreeAligned.
void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  if (t_counting) g_allocations.fetch_add(1, std::memory_order_relaxed);
  const std::size_t a = static_cast<std::size_t>(alignment);
  if (void* raw = std::malloc(size + a + sizeof(void*))) {
    const auto start = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
    void* p = reinterpret_cast<void*>((start + a - 1) / a * a);
    static_cast<void**>(p)[-1] = raw;
    return p;
  }
  throw std::bad_alloc();
}

void FreeAligned(void* p) {
  if (p != nullptr) std::free(static_cast<void**>(p)[-1]);
}

// Counts allocations made by this thread between construction and Count().
class AllocationCounter {
 public:
  AllocationCounter() {
    g_allocations.store(0);
    t_counting = true;
  }
  ~AllocationCounter() { t_counting = false; }
  int Count() {
    t_counting = false;
    return g_allocations.load();
  }
};

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t a) { return AllocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return AllocateAligned(size, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { FreeAligned(p); }
