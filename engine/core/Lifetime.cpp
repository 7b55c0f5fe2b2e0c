#include "engine/core/Lifetime.h"

#include <vector>

#include "engine/core/Object.h"

namespace engine {

thread_local int DispatchScope::depth_ = 0;
thread_local bool DispatchScope::retiredAny_ = false;

namespace {
// Kept across frames, so retiring allocates nothing once warm.
thread_local std::vector<std::unique_ptr<Object>> t_retired;
thread_local std::vector<std::unique_ptr<Object>> t_freeing;
}  // namespace

void DispatchScope::Retire(std::unique_ptr<Object> object) {
  if (!object) return;
  if (depth_ == 0 && t_freeing.empty()) return;  // freed here, as the unique_ptr goes
  t_retired.push_back(std::move(object));
  retiredAny_ = true;
}

void DispatchScope::ReclaimRetired() {
  // A destructor may retire more (a scene object's components); those go in the
  // next round. Reentry from such a destructor only appends.
  if (!t_freeing.empty()) return;
  while (!t_retired.empty()) {
    t_freeing.swap(t_retired);
    // Free with the freeing list still non-empty, so a Retire from a destructor queues.
    for (auto& o : t_freeing) o.reset();
    t_freeing.clear();
  }
  retiredAny_ = false;
}

size_t DispatchScope::retiredCount() noexcept { return t_retired.size(); }

}  // namespace engine
