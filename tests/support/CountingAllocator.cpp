/*
 * Replaces the global operator new and delete, so that each allocation through them bumps a
 * per-thread counter before malloc or aligned_alloc serves it. AllocationScope and
 * LuaAllocationHook don't count those themselves: they read the counter before and after and
 * report the difference.
 */
#include "support/CountingAllocator.h"

#include <cstdlib>
#include <lua.hpp>
#include <new>

namespace {
// Only ever goes up, as frees are not counted; a block taken and released inside a scope still
// shows.
thread_local size_t g_allocations = 0;

void* allocate(std::size_t size) {
  ++g_allocations;
  // malloc(0) may return null, which would be mistaken for running out of memory below.
  if (size == 0) size = 1;
  void* p = std::malloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void* allocateAligned(std::size_t size, std::align_val_t align) {
  ++g_allocations;
  std::size_t a = static_cast<std::size_t>(align);
  // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become (100 + 63) / 64 * 64 =
  // 128.
  void* p = std::aligned_alloc(a, (size + a - 1) / a * a);
  if (!p) throw std::bad_alloc();
  return p;
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { try { return allocate(size); } catch (...) { return nullptr; } }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { try { return allocate(size); } catch (...) { return nullptr; } }
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
// Memory from malloc and aligned_alloc both goes back through free, so every form of delete is the
// same.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace testing_support {
size_t AllocationCount() { return g_allocations; }
AllocationScope::AllocationScope() : start_(g_allocations) {}
size_t AllocationScope::count() const { return g_allocations - start_; }
}  // namespace testing_support

namespace testing_support {

LuaAllocationHook::LuaAllocationHook(lua_State* L) : L_(L) {
  inner_ = lua_getallocf(L, &innerData_);
  lua_setallocf(L, &LuaAllocationHook::Allocate, this);
}

// The Lua state must still be open here, so destroy the hook before closing it.
LuaAllocationHook::~LuaAllocationHook() { lua_setallocf(L_, inner_, innerData_); }

void* LuaAllocationHook::Allocate(void* ud, void* ptr, size_t osize, size_t nsize) {
  auto* hook = static_cast<LuaAllocationHook*>(ud);
  // With ptr null, osize is the kind of object, not a size.
  if (nsize > 0 && (!ptr || nsize > osize)) ++hook->requests_;
  // A block served from memory the inner allocator already holds leaves the counter unchanged and
  // adds 0.
  const size_t before = g_allocations;
  void* p = hook->inner_(hook->innerData_, ptr, osize, nsize);
  hook->heapBlocks_ += g_allocations - before;
  return p;
}

}  // namespace testing_support
