/*
 * Looks up the scripts' AnimationEventHub table once, on Awake, and forwards animation events to
 * its function. The script environment must exist by then, or the lookup is skipped. Events reuse
 * the stored delegate without searching again, and do nothing while it is empty.
 */
#include "host/AnimationEventHub.h"

#include "engine/core/Reflect.h"
#include "host/BootBehaviour.h"
#include "host/DelegateField.h"
#include "script/Binding.h"

namespace {
// Tells a reflected class's own table from one written by the scripts. The caller must have
// checked scriptEnv, which is dereferenced here.
bool IsClassTable(const engine::script::LuaTable& table) {
  lua_State* L = table.state();
  engine::script::Binding* binding = BootBehaviour::scriptEnv->binding();
  if (!L || !binding) return false;
  table.push(L);
  const bool isClass = binding->ClassOfTable(L, -1) != nullptr;
  // Pops the pushed table so the Lua stack is left balanced; the answer is already stored.
  lua_pop(L, 1);
  return isClass;
}
}  // namespace

void AnimationEventHub::Awake() {
  if (!BootBehaviour::scriptEnv) return;
  auto table = BootBehaviour::scriptEnv->Get<engine::script::LuaTable>("AnimationEventHub");
  // Until the scripts define their table, the global is this class's own table.
  if (table && !IsClassTable(*table)) {
    m_LuaTable = *table;
    m_LuaAnimationEventFunc = m_LuaTable.GetMethod<void(std::string)>("AnimationEventFunc");
  }
}

void AnimationEventHub::AnimationEventFunc(const std::string& strParam) {
  if (m_LuaAnimationEventFunc) m_LuaAnimationEventFunc(strParam);
}

using namespace engine::reflect;

REELWICK_REFLECT(AnimationEventHub) {
  Class<AnimationEventHub>("AnimationEventHub", "Relays animation events to the scripts")
      .base<engine::Behaviour>()
      .field("m_LuaTable", &AnimationEventHub::m_LuaTable, "The scripts' AnimationEventHub table")
      .method("AnimationEventFunc", &AnimationEventHub::AnimationEventFunc, "Calls the scripts with the event's text")
      .names({"eventParam"});
  Class<AnimationEventHub> hub = Class<AnimationEventHub>::Extend();
  // The getter hands over the same hub's table, which the delegate is called with.
  host_detail::DelegateField(
      hub, "m_LuaAnimationEventFunc", &AnimationEventHub::m_LuaAnimationEventFunc,
      [](AnimationEventHub& h) -> const engine::script::LuaTable& { return h.m_LuaTable; },
      "AnimationEventHub.AnimationEventFunc, called with the table and the event's text; nil when absent");
}
