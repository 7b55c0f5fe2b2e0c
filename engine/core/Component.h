#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/Object.h"

namespace engine {

class SceneObject;
class Transform;
class World;
class Collision;
class Collider;
struct PointerEventData;

// Something attached to a scene object. The object owns it.
class Component : public Object {
 public:
  Component() = default;
  SceneObject* sceneObject() const { return sceneObject_; }
  Transform* transform() const;
  const std::string& name() const override;
  void setName(std::string name) override;
  bool CompareTag(std::string_view tag) const;

  // Shortcuts to the owning object's lookups.
  template <class T>
  T* GetComponent() const;

 protected:
  void DestroyNow() override;
  // Called when the owner is made or the component is added, before any hook.
  virtual void OnAttached() {}

 private:
  friend class SceneObject;
  SceneObject* sceneObject_ = nullptr;
};

class Behaviour;

// The per-frame hooks a behaviour class overrides, as a mask: the World walks
// each hook only over the behaviours whose class has it, so a component
// without one costs nothing a frame.
enum FrameHooks : uint8_t {
  kFixedUpdateHook = 1,
  kUpdateHook = 2,
  kLateUpdateHook = 4,
  kAllFrameHooks = kFixedUpdateHook | kUpdateHook | kLateUpdateHook
};

namespace detail {
// `&T::Update` names Behaviour's own member unless T or a base between
// overrides it. A hook that cannot be named from here (declared protected or
// private, or overloaded) counts as overridden, so no hook is ever lost.
#define REELWICK_OVERRIDES_HOOK(Hook)                                    \
  template <class T>                                                     \
  constexpr bool Overrides##Hook() {                                     \
    if constexpr (requires { &T::Hook; })                                \
      return !std::is_same_v<decltype(&T::Hook), void (Behaviour::*)()>; \
    else                                                                 \
      return true;                                                       \
  }
REELWICK_OVERRIDES_HOOK(FixedUpdate)
REELWICK_OVERRIDES_HOOK(Update)
REELWICK_OVERRIDES_HOOK(LateUpdate)
#undef REELWICK_OVERRIDES_HOOK
}  // namespace detail

template <class T>
constexpr uint8_t FrameHooksOf() {
  return static_cast<uint8_t>((detail::OverridesFixedUpdate<T>() ? kFixedUpdateHook : 0) |
                              (detail::OverridesUpdate<T>() ? kUpdateHook : 0) |
                              (detail::OverridesLateUpdate<T>() ? kLateUpdateHook : 0));
}

// Makes a component of class T knowing its frame hooks. Every way of adding a
// component by its class goes through here (AddComponent<T>, the registry's
// create); a behaviour made any other way keeps every hook.
template <class T, class... Args>
std::unique_ptr<T> MakeComponent(Args&&... args);

// A component with an enabled flag and the frame hooks. The World calls the
// hooks in the order its Step documents.
class Behaviour : public Component {
 public:
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  // Enabled and on an object that is active in the hierarchy.
  bool isActiveAndEnabled() const { return enabledState_; }

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void OnDisable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void FixedUpdate() {}
  virtual void LateUpdate() {}
  virtual void OnWillRenderObject() {}
  virtual void OnDestroy() {}
  virtual void OnTransformParentChanged() {}
  virtual void OnApplicationPause(bool paused) {}
  virtual void OnApplicationFocus(bool focused) {}
  virtual void OnDidApplyAnimationProperties() {}
  // Physics and pointer hooks; raised by the physics and input facilities.
  virtual void OnCollisionEnter(Collision& collision) {}
  virtual void OnCollisionStay(Collision& collision) {}
  virtual void OnCollisionExit(Collision& collision) {}
  virtual void OnTriggerEnter(Collider& other) {}
  virtual void OnTriggerStay(Collider& other) {}
  virtual void OnTriggerExit(Collider& other) {}
  virtual void OnMouseDown() {}
  virtual void OnMouseUp() {}
  virtual void OnMouseUpAsButton() {}
  virtual void OnMouseDrag() {}
  virtual void OnMouseEnter() {}
  virtual void OnMouseExit() {}
  virtual void OnMouseOver() {}

  // Routines started here end with this component.
  void StopAllCoroutines();

  // The per-frame hooks the World calls on this behaviour (FrameHooks bits).
  uint8_t frameHooks() const { return frameHooks_; }

  // The World's lists a behaviour sits in while enabled: all of them, and one
  // per frame hook for those whose class has it.
  enum List { EnabledList, FixedUpdateList, UpdateList, LateUpdateList, ListCount };

 private:
  friend class World;
  friend class SceneObject;
  template <class T, class... Args>
  friend std::unique_ptr<T> MakeComponent(Args&&... args);
  bool enabled_ = true;
  bool awakened_ = false;
  bool started_ = false;
  bool enabledState_ = false;  // OnEnable called and OnDisable not yet
  uint8_t frameHooks_ = kAllFrameHooks;
  int slots_[ListCount] = {-1, -1, -1, -1};  // index in each of the World's lists, -1 when not in it
};

template <class T, class... Args>
std::unique_ptr<T> MakeComponent(Args&&... args) {
  auto component = std::make_unique<T>(std::forward<Args>(args)...);
  if constexpr (std::is_base_of_v<Behaviour, T>)
    static_cast<Behaviour*>(component.get())->frameHooks_ = FrameHooksOf<T>();
  return component;
}

}  // namespace engine
