#pragma once
// Marks memory a pool keeps but nobody owns, so AddressSanitizer reports a use
// of a block after it went back to its pool as it would a use after free. The
// block's first word stays readable: it links the pool's free list, and
// LeakSanitizer does not look for pointers in poisoned memory.
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define REELWICK_HAS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REELWICK_HAS_ASAN 1
#endif
#endif

#ifdef REELWICK_HAS_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace engine {

inline void PoisonPooled(void* p, std::size_t bytes) {
#ifdef REELWICK_HAS_ASAN
  if (bytes > sizeof(void*)) ASAN_POISON_MEMORY_REGION(static_cast<char*>(p) + sizeof(void*), bytes - sizeof(void*));
#else
  (void)p;
  (void)bytes;
#endif
}

inline void UnpoisonPooled(void* p, std::size_t bytes) {
#ifdef REELWICK_HAS_ASAN
  ASAN_UNPOISON_MEMORY_REGION(p, bytes);
#else
  (void)p;
  (void)bytes;
#endif
}

}  // namespace engine
