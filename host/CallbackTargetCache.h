#pragma once
// Static stores the scripts share: callback targets and shared wait objects.
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/core/Routine.h"
#include "engine/reflect/Value.h"

namespace Reelwick {

class CallbackTargetCache {
 public:
  static inline std::vector<engine::reflect::Value> m_targetList;
  static void AddTarget(const engine::reflect::Value& target);  // only when not yet present
  static bool ContainsTarget(const engine::reflect::Value& target);
  static void RemoveTarget(const engine::reflect::Value& target);  // one occurrence
};

class YieldCache {
 public:
  // Entries are never removed, so a routine can keep what it got.
  static std::unordered_map<float, std::shared_ptr<engine::WaitForSeconds>>& mTimeInterval();
  static std::shared_ptr<engine::WaitForSeconds> Wait(float seconds);
};

}  // namespace Reelwick
