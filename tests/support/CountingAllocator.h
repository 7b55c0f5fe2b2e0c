#pragma once
// Counts every allocation made through the global operator new, so tests can
// prove that a per-frame path allocates nothing.
#include <cstddef>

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

}  // namespace testing_support
