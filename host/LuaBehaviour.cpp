/*
 * Connects engine component events to functions of a Lua table. Each behaviour's Start looks
 * functions up by name in its table and keeps them as delegates; the engine hooks then call those
 * delegates, and a missing function makes its hook do nothing. The templates at the end register
 * the classes with the same set of script methods and expose the delegates as assignable
 * properties.
 */
#include "host/LuaBehaviour.h"

#include "engine/core/Reflect.h"
#include "engine/core/Time.h"
#include "host/DelegateField.h"

namespace GameLua {

using engine::Time;
using engine::reflect::ObjectValue;
using engine::reflect::RecordValue;

// Forwards when the function was found; the delegate logs a script error and returns.
template <class D, class... A>
static void Forward(const D& d, A&&... args) {
  // Arguments are built by the caller even when the delegate is empty, so this suits cheap ones.
  if (d) d(std::forward<A>(args)...);
}

// Looks up all four functions before calling start, so they are set by the time the script code
// runs. A hook that fires while its delegate is still empty is skipped. Calling Start again from a
// script also calls the table's start again.
void BaseLuaBehaviour::Start() {
  luaStart = method<void()>("start");
  luaOnEnable = method<void()>("onEnable");
  luaOnDisable = method<void()>("onDisable");
  luaOnDestroy = method<void()>("onDestroy");
  Forward(luaStart);
}
void BaseLuaBehaviour::OnEnable() { Forward(luaOnEnable); }
void BaseLuaBehaviour::OnDisable() { Forward(luaOnDisable); }
void BaseLuaBehaviour::OnDestroy() { Forward(luaOnDestroy); }

// Only looks the function up; unlike BaseLuaBehaviour, it does not call the table's start. A
// function put in the table later is not seen until Start runs again or the script assigns
// luaUpdate.
void BaseUpdateLuaBehaviour::Start() { luaUpdate = method<void(float)>("update"); }
void BaseUpdateLuaBehaviour::Update() { Forward(luaUpdate, Time::deltaTime); }

// The two functions differ in signature: fixedUpdate receives the fixed time step, lateUpdate no
// time at all.
void OtherUpdateLuaBehaviour::Start() {
  luaFixedUpdate = method<void(float)>("fixedUpdate");
  luaLateUpdate = method<void()>("lateUpdate");
}
void OtherUpdateLuaBehaviour::FixedUpdate() { Forward(luaFixedUpdate, Time::fixedDeltaTime); }
void OtherUpdateLuaBehaviour::LateUpdate() { Forward(luaLateUpdate); }

// Both functions receive a flag, so one function handles both directions: onApplicationPause gets
// true on pause and false on resume.
void ApplicationBehaviour::Start() {
  luaOnApplicationFocus = method<void(bool)>("onApplicationFocus");
  luaOnApplicationPause = method<void(bool)>("onApplicationPause");
}
void ApplicationBehaviour::OnApplicationFocus(bool focused) { Forward(luaOnApplicationFocus, focused); }
void ApplicationBehaviour::OnApplicationPause(bool paused) { Forward(luaOnApplicationPause, paused); }

// The collision record goes to the script as a record of its own, so it outlives the hook.
static ScriptArg CollisionArg(const engine::Collision& c) {
  // Copies the collision into shared ownership and tags it with its reflected class, which tells
  // the script side what type the record has.
  return RecordValue{std::make_shared<engine::Collision>(c), engine::reflect::classOf<engine::Collision>()};
}

// The three functions take a ScriptArg, the general form in which CollisionArg hands over its
// record.
void CollisionBehaviour::Start() {
  luaOnCollisionEnter = method<void(ScriptArg)>("onCollisionEnter");
  luaOnCollisionStay = method<void(ScriptArg)>("onCollisionStay");
  luaOnCollisionExit = method<void(ScriptArg)>("onCollisionExit");
}
// Tests the delegate itself rather than using Forward, whose argument would be built first: with
// no handler, the collision is not copied. The stay and exit hooks do the same.
void CollisionBehaviour::OnCollisionEnter(engine::Collision& c) {
  if (luaOnCollisionEnter) luaOnCollisionEnter(CollisionArg(c));
}
void CollisionBehaviour::OnCollisionStay(engine::Collision& c) {
  if (luaOnCollisionStay) luaOnCollisionStay(CollisionArg(c));
}
void CollisionBehaviour::OnCollisionExit(engine::Collision& c) {
  if (luaOnCollisionExit) luaOnCollisionExit(CollisionArg(c));
}

void TriggerBehaviour::Start() {
  luaOnTriggerEnter = method<void(ScriptArg)>("onTriggerEnter");
  luaOnTriggerStay = method<void(ScriptArg)>("onTriggerStay");
  luaOnTriggerExit = method<void(ScriptArg)>("onTriggerExit");
}
// The collider goes over as a reference to the live object, not as a copy like a collision, so
// there is little to save by testing the delegate first.
void TriggerBehaviour::OnTriggerEnter(engine::Collider& other) { Forward(luaOnTriggerEnter, ObjectValue{&other}); }
void TriggerBehaviour::OnTriggerStay(engine::Collider& other) { Forward(luaOnTriggerStay, ObjectValue{&other}); }
void TriggerBehaviour::OnTriggerExit(engine::Collider& other) { Forward(luaOnTriggerExit, ObjectValue{&other}); }

// Each name is looked up separately, so a table may define just the ones it needs; with only
// onMouseDown present, the other six hooks do nothing.
void MouseBehaviour::Start() {
  luaOnMouseEnter = method<void()>("onMouseEnter");
  luaOnMouseOver = method<void()>("onMouseOver");
  luaOnMouseDown = method<void()>("onMouseDown");
  luaOnMouseDrag = method<void()>("onMouseDrag");
  luaOnMouseUp = method<void()>("onMouseUp");
  luaOnMouseExit = method<void()>("onMouseExit");
  luaOnMouseUpAsButton = method<void()>("onMouseUpAsButton");
}
void MouseBehaviour::OnMouseEnter() { Forward(luaOnMouseEnter); }
void MouseBehaviour::OnMouseOver() { Forward(luaOnMouseOver); }
void MouseBehaviour::OnMouseDown() { Forward(luaOnMouseDown); }
void MouseBehaviour::OnMouseDrag() { Forward(luaOnMouseDrag); }
void MouseBehaviour::OnMouseUp() { Forward(luaOnMouseUp); }
void MouseBehaviour::OnMouseExit() { Forward(luaOnMouseExit); }
void MouseBehaviour::OnMouseUpAsButton() { Forward(luaOnMouseUpAsButton); }

// Each concrete class: Bind, both Removes, the table, and the lookup step.
template <class T>
static void Register(const char* name, const char* description) {
  using namespace engine::reflect;
  // The two Remove entries share a name and differ in parameter type: a scene object or a single
  // component. Start is called as b.T::Start(), which bypasses virtual dispatch and runs exactly
  // this class's lookup.
  Class<T>(name, description)
      .template base<engine::Behaviour>()
      .field("self", &T::self, "The table this component speaks for")
      .staticMethod(
          "Bind", [](engine::SceneObject* o, const LuaTable& t) { return T::Bind(o, t); },
          "Attaches a new component speaking for the table")
      .names({"obj", "luaTable"})
      .staticMethod(
          "Remove", [](engine::SceneObject* o) { T::Remove(o); }, "Destroys every such component of the object")
      .names({"obj"})
      .staticMethod(
          "Remove", [](T* b) { T::Remove(b); }, "Destroys this component")
      .names({"behaviour"})
      .method(
          "Start", [](T& b) { b.T::Start(); }, "Looks the table's functions up again");
}

// The functions a behaviour forwards to, as read by its lookup step.
template <class T, class Sig>
static void Forwarded(const char* name, Delegate<Sig> T::*field, const char* key) {
  // Extends a class that Register has already described, so Register has to run first for T. The
  // key is used here for the description alone; the lookup itself is in T's Start, and the two
  // names must be kept the same. When a script assigns a function, it is bound to the table self
  // holds at that moment, and assigning nil empties the delegate.
  engine::reflect::Class<T> cls = engine::reflect::Class<T>::Extend();
  host_detail::DelegateField(
      cls, name, field, [](T& b) -> const LuaTable& { return b.self; },
      std::string("self.") + key + ", called with self first; nil when absent");
}

// Classes are registered first, their delegates after. A new forwarded event needs a lookup in
// Start, a hook that calls the delegate and a Forwarded line here.
REELWICK_REFLECT(LuaBehaviour) {
  Register<BaseLuaBehaviour>("GameLua.BaseLuaBehaviour", "Forwards start, enable, disable and destroy");
  Register<BaseUpdateLuaBehaviour>("GameLua.BaseUpdateLuaBehaviour", "Forwards each frame's update");
  Register<OtherUpdateLuaBehaviour>("GameLua.OtherUpdateLuaBehaviour", "Forwards fixed and late updates");
  Register<ApplicationBehaviour>("GameLua.ApplicationBehaviour", "Forwards application focus and pause");
  Register<CollisionBehaviour>("GameLua.CollisionBehaviour", "Forwards collision enter, stay and exit");
  Register<TriggerBehaviour>("GameLua.TriggerBehaviour", "Forwards trigger enter, stay and exit");
  Register<MouseBehaviour>("GameLua.MouseBehaviour", "Forwards pointer events");
  Forwarded("luaStart", &BaseLuaBehaviour::luaStart, "start");
  Forwarded("luaOnEnable", &BaseLuaBehaviour::luaOnEnable, "onEnable");
  Forwarded("luaOnDisable", &BaseLuaBehaviour::luaOnDisable, "onDisable");
  Forwarded("luaOnDestroy", &BaseLuaBehaviour::luaOnDestroy, "onDestroy");
  Forwarded("luaUpdate", &BaseUpdateLuaBehaviour::luaUpdate, "update");
  Forwarded("luaFixedUpdate", &OtherUpdateLuaBehaviour::luaFixedUpdate, "fixedUpdate");
  Forwarded("luaLateUpdate", &OtherUpdateLuaBehaviour::luaLateUpdate, "lateUpdate");
  Forwarded("luaOnApplicationFocus", &ApplicationBehaviour::luaOnApplicationFocus, "onApplicationFocus");
  Forwarded("luaOnApplicationPause", &ApplicationBehaviour::luaOnApplicationPause, "onApplicationPause");
  Forwarded("luaOnCollisionEnter", &CollisionBehaviour::luaOnCollisionEnter, "onCollisionEnter");
  Forwarded("luaOnCollisionStay", &CollisionBehaviour::luaOnCollisionStay, "onCollisionStay");
  Forwarded("luaOnCollisionExit", &CollisionBehaviour::luaOnCollisionExit, "onCollisionExit");
  Forwarded("luaOnTriggerEnter", &TriggerBehaviour::luaOnTriggerEnter, "onTriggerEnter");
  Forwarded("luaOnTriggerStay", &TriggerBehaviour::luaOnTriggerStay, "onTriggerStay");
  Forwarded("luaOnTriggerExit", &TriggerBehaviour::luaOnTriggerExit, "onTriggerExit");
  Forwarded("luaOnMouseEnter", &MouseBehaviour::luaOnMouseEnter, "onMouseEnter");
  Forwarded("luaOnMouseOver", &MouseBehaviour::luaOnMouseOver, "onMouseOver");
  Forwarded("luaOnMouseDown", &MouseBehaviour::luaOnMouseDown, "onMouseDown");
  Forwarded("luaOnMouseDrag", &MouseBehaviour::luaOnMouseDrag, "onMouseDrag");
  Forwarded("luaOnMouseUp", &MouseBehaviour::luaOnMouseUp, "onMouseUp");
  Forwarded("luaOnMouseExit", &MouseBehaviour::luaOnMouseExit, "onMouseExit");
  Forwarded("luaOnMouseUpAsButton", &MouseBehaviour::luaOnMouseUpAsButton, "onMouseUpAsButton");
}

}  // namespace GameLua
