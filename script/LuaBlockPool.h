#pragma once
// The allocator of an environment's Lua state. Small blocks (the value boxes,
// tables, closures and short strings a frame makes and drops) come from free
// lists by size class, carved from chunks; larger blocks come from the heap.
// The collector gives blocks back to their list, so steady frames that make
// garbage of the same sizes take nothing from the heap. Chunks and large
// blocks go through operator new, where the tests' counting allocator sees
// them. One state, one thread: no locking.
#include <cstddef>
#include <vector>

namespace engine::script {

class LuaBlockPool {
 public:
  LuaBlockPool() = default;
  ~LuaBlockPool();
  LuaBlockPool(const LuaBlockPool&) = delete;
  LuaBlockPool& operator=(const LuaBlockPool&) = delete;

  // A lua_Alloc: `ud` is the pool.
  static void* Allocate(void* ud, void* ptr, size_t osize, size_t nsize);

  // Blocks taken from the heap so far: chunks and large blocks.
  size_t heapBlocks() const { return heapBlocks_; }

  // Classes: 16-byte steps to 256 bytes, then powers of two to 8 KiB (table
  // parts, longer strings); beyond, the heap.
  static constexpr size_t kGranule = 16;  // the small steps, and the blocks' alignment
  static constexpr size_t kSmallest = 256;
  static constexpr size_t kLargest = 8192;
  static constexpr size_t kChunkBytes = 64 * 1024;

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  static constexpr size_t kSmallClasses = kSmallest / kGranule;
  static constexpr size_t kClasses = kSmallClasses + 5;  // 512, 1 Ki, 2 Ki, 4 Ki, 8 Ki
  static size_t ClassOf(size_t size) {
    if (size <= kSmallest) return (size + kGranule - 1) / kGranule - 1;
    size_t cls = kSmallClasses, bytes = kSmallest * 2;
    while (bytes < size) {
      bytes *= 2;
      ++cls;
    }
    return cls;
  }
  static size_t BytesOf(size_t cls) {
    return cls < kSmallClasses ? (cls + 1) * kGranule : kSmallest << (cls - kSmallClasses + 1);
  }
  void* Take(size_t size);
  void Give(void* block, size_t size);
  void* TakeSmall(size_t cls);

  FreeBlock* free_[kClasses] = {};
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  std::vector<void*> chunks_;
  size_t heapBlocks_ = 0;
};

}  // namespace engine::script
