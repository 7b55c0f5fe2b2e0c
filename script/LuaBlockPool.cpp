#include "script/LuaBlockPool.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define REELWICK_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REELWICK_POOL_ASAN 1
#endif
#endif

#ifdef REELWICK_POOL_ASAN
#include <sanitizer/asan_interface.h>
// A block in a free list is poisoned, so a use after the collector freed it
// is still reported.
#define POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define POOL_POISON(p, n) ((void)(p), (void)(n))
#define POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace engine::script {

LuaBlockPool::~LuaBlockPool() {
  for (void* chunk : chunks_) {
    POOL_UNPOISON(chunk, kChunkBytes);
    ::operator delete(chunk);
  }
}

void* LuaBlockPool::TakeSmall(size_t cls) {
  const size_t bytes = BytesOf(cls);
  if (FreeBlock* b = free_[cls]) {
    POOL_UNPOISON(b, bytes);
    free_[cls] = b->next;
    return b;
  }
  if (static_cast<size_t>(end_ - cursor_) < bytes) {
    // The tail of the old chunk goes to the lists of the sizes it still holds.
    while (end_ - cursor_ >= static_cast<std::ptrdiff_t>(kGranule)) {
      const size_t tail = std::min(static_cast<size_t>(end_ - cursor_) / kGranule, kSmallClasses) * kGranule;
      Give(cursor_, tail);
      cursor_ += tail;
    }
    void* chunk = ::operator new(kChunkBytes, std::nothrow);
    if (!chunk) return nullptr;
    // The list's own growth may fail: then the chunk is given back.
    try {
      chunks_.push_back(chunk);
    } catch (...) {
      ::operator delete(chunk);
      return nullptr;
    }
    ++heapBlocks_;
    cursor_ = static_cast<char*>(chunk);
    end_ = cursor_ + kChunkBytes;
    POOL_POISON(cursor_, kChunkBytes);
  }
  void* block = cursor_;
  cursor_ += bytes;
  POOL_UNPOISON(block, bytes);
  return block;
}

void* LuaBlockPool::Take(size_t size) {
  if (size <= kLargest) return TakeSmall(ClassOf(size));
  void* p = ::operator new(size, std::nothrow);
  if (p) ++heapBlocks_;
  return p;
}

void LuaBlockPool::Give(void* block, size_t size) {
  if (size > kLargest) {
    ::operator delete(block);
    return;
  }
  const size_t cls = ClassOf(size);
  auto* b = static_cast<FreeBlock*>(block);
  POOL_UNPOISON(b, sizeof(FreeBlock));  // a chunk's unused tail is poisoned still
  b->next = free_[cls];
  free_[cls] = b;
  POOL_POISON(b, BytesOf(cls));
}

// Lua's contract: osize is the block's size when ptr is set (else the kind of
// object made); nsize 0 frees; a failed growth returns null and keeps the block.
void* LuaBlockPool::Allocate(void* ud, void* ptr, size_t osize, size_t nsize) {
  auto* pool = static_cast<LuaBlockPool*>(ud);
  if (nsize == 0) {
    if (ptr) pool->Give(ptr, osize);
    return nullptr;
  }
  if (!ptr) return pool->Take(nsize);
  // The same size class: the block already fits.
  if (osize <= kLargest && nsize <= kLargest && ClassOf(osize) == ClassOf(nsize)) return ptr;
  void* moved = pool->Take(nsize);
  if (!moved) return nullptr;
  std::memcpy(moved, ptr, std::min(osize, nsize));
  pool->Give(ptr, osize);
  return moved;
}

}  // namespace engine::script
