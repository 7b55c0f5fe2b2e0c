#pragma once
// Base of every engine object. Other code holds Ref<T>, a weak handle that
// reads as null once the object is destroyed, so "missing or destroyed" is one test.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/reflect/Registry.h"

namespace engine {

class Object;

// Shared between an object and every Ref to it; cleared on destruction.
struct ObjectHandle : reflect::LifeToken {
  Object* object = nullptr;
};

class Object {
 public:
  Object();
  explicit Object(std::string name);
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object();

  virtual const std::string& name() const { return name_; }
  virtual void setName(std::string name) { name_ = std::move(name); }
  int64_t GetInstanceID() const { return id_; }
  // True once Destroy was asked for, before it takes effect at the end of the frame.
  bool destroyRequested() const { return destroyRequested_; }
  // True from the moment destruction starts (its hooks run) until the memory
  // goes; a walker holding a raw pointer tests this after each call it makes.
  bool destroying() const { return destroying_; }
  const std::shared_ptr<ObjectHandle>& handle() const { return handle_; }
  // Counts destroy requests and starts, anywhere, ever: a walker that noted
  // which objects live knows its notes still hold while this stays the same.
  static uint64_t destroyRequests() { return destroyRequests_; }

  // The most derived registered class of this object.
  const reflect::ClassInfo* reflectedClass() const;
  // Demangled C++ class name, for messages.
  std::string typeName() const;

  // Requests destruction at the end of the current frame (immediately when no World runs).
  static void Destroy(Object* object);
  static void DestroyImmediate(Object* object);
  static bool IsNull(const Object* object) { return object == nullptr; }

 protected:
  // False for objects that only go with their owner (a transform).
  virtual bool CanDestroy() const { return true; }
  // Tears the object down at once; called once, when destroying() is already set.
  // Scene objects and components hand their memory to DispatchScope::Retire.
  virtual void DestroyNow();
  friend class World;
  friend class SceneObject;
  friend class Scene;
  void markDestroyRequested() {
    destroyRequested_ = true;
    ++destroyRequests_;
  }
  // Starts destruction unless it has started: false when it had.
  bool beginDestroy() {
    if (destroying_) return false;
    destroying_ = destroyRequested_ = true;
    ++destroyRequests_;
    return true;
  }
  void clearHandle();

 private:
  std::string name_;
  int64_t id_;
  bool destroyRequested_ = false;
  bool destroying_ = false;
  static inline uint64_t destroyRequests_ = 0;
  std::shared_ptr<ObjectHandle> handle_;
};

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* object) : handle_(object ? object->handle() : nullptr) {}
  template <class U>
  requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other) : handle_(other.handleShared()) {}

  T* get() const { return handle_ && handle_->object ? static_cast<T*>(handle_->object) : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Ref& o) const { return get() == o.get(); }
  bool operator==(const T* o) const { return get() == o; }
  void reset() { handle_.reset(); }
  const std::shared_ptr<ObjectHandle>& handleShared() const { return handle_; }

 private:
  std::shared_ptr<ObjectHandle> handle_;
};

}  // namespace engine
