#pragma once
// Components that let a script table act as a scene object's behaviour: each
// forwards its engine events to functions of the table, called with the table first.
#include <vector>

#include "engine/core/SceneObject.h"
#include "engine/physics/Physics.h"
#include "script/Environment.h"

namespace GameLua {

using engine::script::Delegate;
using engine::script::LuaTable;
using ScriptArg = engine::reflect::Value;

template <class T>
class _LuaBehaviour : public engine::Behaviour {
 public:
  LuaTable self;

  // Attaches a new T to obj, speaking for the table.
  static T* Bind(engine::SceneObject* obj, const LuaTable& table) {
    if (!obj) throw engine::NullReferenceException("Bind: the scene object is nil");
    T* component = obj->AddComponent<T>();
    component->self = table;
    return component;
  }
  // Destroys every T on obj; nothing for nil.
  static void Remove(engine::SceneObject* obj) {
    if (!obj) return;
    for (T* c : obj->GetComponents<T>()) engine::Object::Destroy(c);
  }
  static void Remove(T* behaviour) {
    if (behaviour) engine::Object::Destroy(behaviour);
  }

 protected:
  _LuaBehaviour() = default;
  // The table's function, bound to be called with the table first; empty when missing.
  template <class Sig>
  Delegate<Sig> method(const char* key) const {
    return self.valid() ? self.GetMethod<Sig>(key) : Delegate<Sig>();
  }
};

class BaseLuaBehaviour : public _LuaBehaviour<BaseLuaBehaviour> {
 public:
  Delegate<void()> luaStart, luaOnEnable, luaOnDisable, luaOnDestroy;
  // The lookup step: reads the functions; scripts may run it again.
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
};

class BaseUpdateLuaBehaviour : public _LuaBehaviour<BaseUpdateLuaBehaviour> {
 public:
  Delegate<void(float)> luaUpdate;
  void Start() override;
  void Update() override;
};

class OtherUpdateLuaBehaviour : public _LuaBehaviour<OtherUpdateLuaBehaviour> {
 public:
  Delegate<void(float)> luaFixedUpdate;
  Delegate<void()> luaLateUpdate;
  void Start() override;
  void FixedUpdate() override;
  void LateUpdate() override;
};

class ApplicationBehaviour : public _LuaBehaviour<ApplicationBehaviour> {
 public:
  Delegate<void(bool)> luaOnApplicationFocus, luaOnApplicationPause;
  void Start() override;
  void OnApplicationFocus(bool focused) override;
  void OnApplicationPause(bool paused) override;
};

class CollisionBehaviour : public _LuaBehaviour<CollisionBehaviour> {
 public:
  Delegate<void(ScriptArg)> luaOnCollisionEnter, luaOnCollisionStay, luaOnCollisionExit;
  void Start() override;
  void OnCollisionEnter(engine::Collision& collision) override;
  void OnCollisionStay(engine::Collision& collision) override;
  void OnCollisionExit(engine::Collision& collision) override;
};

class TriggerBehaviour : public _LuaBehaviour<TriggerBehaviour> {
 public:
  Delegate<void(ScriptArg)> luaOnTriggerEnter, luaOnTriggerStay, luaOnTriggerExit;
  void Start() override;
  void OnTriggerEnter(engine::Collider& other) override;
  void OnTriggerStay(engine::Collider& other) override;
  void OnTriggerExit(engine::Collider& other) override;
};

class MouseBehaviour : public _LuaBehaviour<MouseBehaviour> {
 public:
  Delegate<void()> luaOnMouseEnter, luaOnMouseOver, luaOnMouseDown, luaOnMouseDrag, luaOnMouseUp, luaOnMouseExit,
      luaOnMouseUpAsButton;
  void Start() override;
  void OnMouseEnter() override;
  void OnMouseOver() override;
  void OnMouseDown() override;
  void OnMouseDrag() override;
  void OnMouseUp() override;
  void OnMouseExit() override;
  void OnMouseUpAsButton() override;
};

}  // namespace GameLua
