/*
 * Holds two process-wide stores for the scripts: a list of callback targets and a map of wait
 * objects keyed by duration. Targets are compared by value equality and kept in the order added,
 * while waits are created on first request and then shared.
 */
#include "host/CallbackTargetCache.h"

#include <algorithm>

#include "engine/core/Reflect.h"

namespace Reelwick {
using engine::reflect::Value;

// Scans the whole list first, so the cost grows with the number of targets.
void CallbackTargetCache::AddTarget(const Value& target) {
  if (!ContainsTarget(target)) m_targetList.push_back(target);
}

bool CallbackTargetCache::ContainsTarget(const Value& target) {
  return std::find(m_targetList.begin(), m_targetList.end(), target) != m_targetList.end();
}

// Erases the first match and keeps the order of the rest; an absent target is ignored.
void CallbackTargetCache::RemoveTarget(const Value& target) {
  auto it = std::find(m_targetList.begin(), m_targetList.end(), target);
  if (it != m_targetList.end()) m_targetList.erase(it);
}

// The map is allocated once and never deleted, so it outlasts static destruction at exit.
std::unordered_map<float, std::shared_ptr<engine::WaitForSeconds>>& YieldCache::mTimeInterval() {
  static auto* cache = [] {
    auto* m = new std::unordered_map<float, std::shared_ptr<engine::WaitForSeconds>>();
    m->reserve(128);
    return m;
  }();
  return *cache;
}

// operator[] inserts a null slot for a new duration, which is then filled through the reference.
// Wait(0.5) twice returns the same object.
std::shared_ptr<engine::WaitForSeconds> YieldCache::Wait(float seconds) {
  auto& slot = mTimeInterval()[seconds];
  if (!slot) slot = std::make_shared<engine::WaitForSeconds>(seconds);
  return slot;
}

using namespace engine::reflect;

REELWICK_REFLECT(CallbackTargetCache) {
  Class<CallbackTargetCache>("Reelwick.CallbackTargetCache", "Objects the scripts keep as callback targets",
                             ClassKind::Static)
      .staticField("m_targetList", &CallbackTargetCache::m_targetList, "The targets")
      .staticMethod("AddTarget", &CallbackTargetCache::AddTarget, "Adds a target when not yet present")
      .names({"target"})
      .staticMethod("ContainsTarget", &CallbackTargetCache::ContainsTarget, "True when the target is present")
      .names({"target"})
      .staticMethod("RemoveTarget", &CallbackTargetCache::RemoveTarget, "Removes one occurrence")
      .names({"target"});
  Class<YieldCache>("Reelwick.YieldCache", "Shared wait objects by duration", ClassKind::Static)
      .staticProperty(
          "mTimeInterval", []() -> auto& { return YieldCache::mTimeInterval(); }, nullptr, "Waits by duration")
      .staticMethod("Wait", &YieldCache::Wait, "The shared wait of exactly this many seconds")
      .names({"seconds"});
}

}  // namespace Reelwick
