#pragma once
// Counts every allocation made through the global operator new, so tests can
// prove that a per-frame path allocates nothing; LuaAllocationHook adds a Lua
// state's own allocator.
#include <cstddef>

struct lua_State;

namespace testing_support {

size_t AllocationCount();

// Allocations made on this thread between construction and count().
class AllocationScope {
 public:
  AllocationScope();
  size_t count() const;

 private:
  size_t start_;
};

// Wraps a Lua state's allocator (lua_setallocf) while it lives, counting on
// this thread the blocks Lua asks for (a new block or a growth) and the heap
// blocks taken while serving them (operator new inside the allocator, which is
// where the state's pool gets chunks and large blocks).
class LuaAllocationHook {
 public:
  explicit LuaAllocationHook(lua_State* L);
  ~LuaAllocationHook();
  LuaAllocationHook(const LuaAllocationHook&) = delete;
  LuaAllocationHook& operator=(const LuaAllocationHook&) = delete;
  size_t requests() const { return requests_; }
  size_t heapBlocks() const { return heapBlocks_; }

 private:
  static void* Allocate(void* ud, void* ptr, size_t osize, size_t nsize);
  lua_State* L_;
  void* (*inner_)(void*, void*, size_t, size_t) = nullptr;
  void* innerData_ = nullptr;
  size_t requests_ = 0, heapBlocks_ = 0;
};

}  // namespace testing_support
