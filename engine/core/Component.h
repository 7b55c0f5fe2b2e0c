#pragma once
#include <string>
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
  template <class T> T* GetComponent() const;

 protected:
  void DestroyNow() override;
  // Called when the owner is made or the component is added, before any hook.
  virtual void OnAttached() {}

 private:
  friend class SceneObject;
  SceneObject* sceneObject_ = nullptr;
};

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

 private:
  friend class World;
  friend class SceneObject;
  bool enabled_ = true;
  bool awakened_ = false;
  bool started_ = false;
  bool enabledState_ = false;  // OnEnable called and OnDisable not yet
  int updateSlot_ = -1;        // index in the World's list of enabled behaviours
};

}  // namespace engine
