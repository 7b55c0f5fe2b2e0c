#pragma once
// Relays animation events to the scripts' global AnimationEventHub.AnimationEventFunc.
#include <string>

#include "engine/core/Component.h"
#include "script/Environment.h"

class AnimationEventHub : public engine::Behaviour {
 public:
  engine::script::LuaTable m_LuaTable;
  engine::script::Delegate<void(std::string)> m_LuaAnimationEventFunc;  // called with the table first

  void Awake() override;
  // The receiver animation clips call by name with a string.
  void AnimationEventFunc(const std::string& strParam);
};
