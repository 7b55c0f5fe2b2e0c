#pragma once
// Fixed-size blocks kept on a free list, for small objects made and dropped
// many times a second (script functions handed to C++ as callbacks): once the
// pool has grown to the number alive at once, making one reaches no heap.
// Blocks are never given back to the system; any thread may take or return one.
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>

#include "engine/core/Poison.h"

namespace engine {

template <size_t Size, size_t Align>
class BlockPool {
  static_assert(Size > 0 && Align > 0 && (Align & (Align - 1)) == 0);

 public:
  static void* Allocate() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.free) grow(s);
    Block* b = s.free;
    UnpoisonPooled(b, sizeof(Block));
    s.free = b->next;
    return b;
  }
  static void Free(void* p) noexcept {
    if (!p) return;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto* b = static_cast<Block*>(p);
    b->next = s.free;
    s.free = b;
    PoisonPooled(b, sizeof(Block));
  }

 private:
  union Block {
    Block* next;
    alignas(Align) unsigned char bytes[Size];
  };
  struct Chunk {
    Chunk* next;
  };
  static constexpr size_t kBlocksPerChunk = 32;
  static constexpr size_t kAlign = alignof(Block) > alignof(Chunk) ? alignof(Block) : alignof(Chunk);
  // The chunk header takes one block's room so the blocks after it stay aligned.
  static constexpr size_t kHeader = (sizeof(Chunk) + sizeof(Block) - 1) / sizeof(Block) * sizeof(Block);

  struct State {
    std::mutex mutex;
    Block* free = nullptr;
    Chunk* chunks = nullptr;  // kept so the memory stays reachable
  };
  // Never destroyed: a callback freed by another static's destructor still finds it.
  static State& state() {
    static State* s = new State;
    return *s;
  }
  static void grow(State& s) {
    void* mem = ::operator new(kHeader + kBlocksPerChunk * sizeof(Block), std::align_val_t(kAlign));
    auto* chunk = static_cast<Chunk*>(mem);
    chunk->next = s.chunks;
    s.chunks = chunk;
    auto* blocks = reinterpret_cast<Block*>(static_cast<unsigned char*>(mem) + kHeader);
    for (size_t i = 0; i < kBlocksPerChunk; ++i) {
      blocks[i].next = s.free;
      s.free = &blocks[i];
      PoisonPooled(&blocks[i], sizeof(Block));
    }
  }
};

// An allocator over BlockPool for single objects (std::allocate_shared's control
// block with its object); arrays go to the heap.
template <class T>
struct PoolAllocator {
  using value_type = T;
  PoolAllocator() = default;
  template <class U>
  PoolAllocator(const PoolAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n == 1) return static_cast<T*>(BlockPool<sizeof(T), alignof(T)>::Allocate());
    return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(alignof(T))));
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n == 1)
      BlockPool<sizeof(T), alignof(T)>::Free(p);
    else
      ::operator delete(p, std::align_val_t(alignof(T)));
  }
  template <class U>
  bool operator==(const PoolAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace engine
