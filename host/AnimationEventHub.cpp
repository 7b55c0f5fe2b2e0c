#include "host/AnimationEventHub.h"

#include "engine/core/Reflect.h"
#include "host/BootBehaviour.h"

void AnimationEventHub::Awake() {
  if (!BootBehaviour::scriptEnv) return;
  if (auto table = BootBehaviour::scriptEnv->Get<engine::script::LuaTable>("AnimationEventHub")) {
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
      .method("AnimationEventFunc", &AnimationEventHub::AnimationEventFunc, "Calls the scripts with the event's text");
}
