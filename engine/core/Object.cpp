/*
 * Gives every engine object a process-wide id and a shared handle, and carries out its
 * destruction. Refs hold the handle, not the object, so clearing it makes them all read null at
 * once. Destroy queues the object with the running World or, without one, goes straight to
 * DestroyImmediate, which marks it and then calls the virtual DestroyNow.
 */
#include "engine/core/Object.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>

#include "engine/core/Lifetime.h"
#include "engine/core/Reflect.h"
#include "engine/core/World.h"

namespace engine {

namespace {
// Atomic, so objects built on different threads still get distinct ids.
std::atomic<int64_t> g_nextId{1};
}

Object::Object() : id_(g_nextId++), handle_(std::make_shared<ObjectHandle>()) { handle_->object = this; }

Object::Object(std::string name) : Object() { name_ = std::move(name); }

Object::~Object() { clearHandle(); }

// May run twice, from DestroyNow and again from the destructor; the second run changes nothing.
void Object::clearHandle() {
  if (handle_) {
    handle_->object = nullptr;
    handle_->alive = false;
  }
}

void Object::DestroyNow() { clearHandle(); }

const reflect::ClassInfo* Object::reflectedClass() const {
  return reflect::Registry::instance().classOfObject(const_cast<Object*>(this), typeid(*this));
}

// Messages name a class as scripts know it (Engine.Font); the C++ name is the fallback
// for classes no registration names.
std::string Object::typeName() const {
  if (const reflect::ClassInfo* cls = reflectedClass(); cls && !cls->fullName.empty()) return cls->fullName;
  int status = 0;
  char* demangled = abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status);
  std::string out = status == 0 && demangled ? demangled : typeid(*this).name();
  // The demangler allocates its result with malloc, hence free, which also accepts the null of a
  // failed call.
  std::free(demangled);
  return out;
}

void Object::Destroy(Object* object) {
  if (!object || object->destroyRequested_ || !object->CanDestroy()) return;
  if (World* w = World::current()) {
    w->DestroyLater(object);
  } else {
    DestroyImmediate(object);
  }
}

void Object::DestroyImmediate(Object* object) {
  // A cleared handle means the teardown already happened.
  if (!object || object->destroying_ || !object->handle_->object || !object->CanDestroy()) return;
  // The hooks destruction raises may destroy more; nothing is freed before they all return.
  DispatchScope scope;
  // Sets destroying_ first, so a hook that destroys this same object again returns at the guard
  // above.
  object->beginDestroy();
  object->DestroyNow();
}

}  // namespace engine

namespace engine {
using namespace reflect;

REELWICK_REFLECT(Object) {
  Class<Object>("Engine.Object", "Base of every engine object")
      .property(
          "name", &Object::name, [](Object& o, const std::string& n) { o.setName(n); }, "The object's name")
      .method("GetInstanceID", &Object::GetInstanceID, "A unique id for the process")
      .staticMethod(
          "Destroy", [](Object* o) { Object::Destroy(o); }, "Destroys the object at the end of the frame")
      .names({"object"})
      .staticMethod(
          "DestroyImmediate", [](Object* o) { Object::DestroyImmediate(o); }, "Destroys the object now")
      .names({"object"})
      .staticMethod(
          "IsNull", [](Object* o) { return o == nullptr; }, "True for nil and for destroyed objects")
      .names({"object"});
}

}  // namespace engine
