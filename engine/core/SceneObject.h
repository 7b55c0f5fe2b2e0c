#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Errors.h"

namespace engine {

class Scene;
class Transform;

// A node of the scene: a name, an active flag, a transform and components.
class SceneObject : public Object {
 public:
  // Makes an active object at the root of the active scene of the current World.
  static SceneObject* Create(std::string name = "New Game Object");
  static SceneObject* Create(std::string name, Transform* parent);

  ~SceneObject() override;

  Transform* transform() const { return transform_; }
  Scene* scene() const { return scene_; }
  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);
  const std::string& tag() const { return tag_; }
  void setTag(std::string tag) { tag_ = std::move(tag); }
  int layer() const { return layer_; }
  void setLayer(int layer) {
    if (layer == layer_) return;
    layer_ = layer;
    ++stateChanges_;
  }

  template <class T, class... Args> T* AddComponent(Args&&... args) {
    return static_cast<T*>(AttachComponent(MakeComponent<T>(std::forward<Args>(args)...)));
  }
  // Adds a component by its registered class (scene files, scripts).
  Component* AddComponent(const reflect::ClassInfo& cls);
  Component* AttachComponent(std::unique_ptr<Component> component);

  template <class T> T* GetComponent() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyRequested()) return t;
    return nullptr;
  }
  template <class T> void GetComponents(std::vector<T*>& out) const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyRequested()) out.push_back(t);
  }
  template <class T> std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    GetComponents(out);
    return out;
  }
  template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T> T* GetComponentInParent(bool includeInactive = false) const;
  template <class T> void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const;
  template <class T> std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    GetComponentsInChildren(out, includeInactive);
    return out;
  }

  // By registered class, including subclasses.
  Component* GetComponent(const reflect::ClassInfo& cls) const;
  std::vector<Component*> GetComponents(const reflect::ClassInfo& cls) const;
  Component* GetComponentInChildren(const reflect::ClassInfo& cls, bool includeInactive = false) const;
  Component* GetComponentInParent(const reflect::ClassInfo& cls, bool includeInactive = false) const;
  std::vector<Component*> GetComponentsInChildren(const reflect::ClassInfo& cls, bool includeInactive = false) const;

  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
  // Behaviours among the components: walkers of per-object hooks skip an object with none.
  int behaviourCount() const { return behaviourCount_; }
  // Counts behaviours attached anywhere, ever: a walker that noted which objects
  // had none knows its notes still hold while this stays the same.
  static uint64_t behavioursAttached() { return behavioursAttached_; }
  // Counts changes of any object's active-in-hierarchy, layer or transform
  // (replaced), anywhere, ever, so a walker's notes of those hold while it stays.
  static uint64_t stateChanges() { return stateChanges_; }
  // Slash path from the scene root ("Machine/Reels/Reel1").
  std::string path() const;

  // Replaces the plain transform by a subclass (a UI object's rect transform), keeping its place.
  template <class T> T* ReplaceTransform() {
    return static_cast<T*>(ReplaceTransformWith(std::make_unique<T>()));
  }

 protected:
  void DestroyNow() override;

 private:
  friend class Scene;
  friend class Transform;
  friend class Component;
  friend class World;
  SceneObject(std::string name, Scene* scene);
  Transform* ReplaceTransformWith(std::unique_ptr<Transform> t);
  void removeComponent(Component* c);
  // Walks this object and its descendants, recomputing active-in-hierarchy and
  // raising enable and disable hooks.
  void refreshActive(bool parentActive);

  // What the render cull reads of every object, together, so it takes one or two cache lines.
  Scene* scene_ = nullptr;
  Transform* transform_ = nullptr;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  int layer_ = 0;
  int behaviourCount_ = 0;
  size_t sceneIndex_ = 0;  // place in the scene's list of objects
  std::vector<std::unique_ptr<Component>> components_;
  std::string tag_ = "Untagged";
  static inline uint64_t behavioursAttached_ = 0;
  static inline uint64_t stateChanges_ = 0;
};

template <class T> T* Component::GetComponent() const { return sceneObject_ ? sceneObject_->GetComponent<T>() : nullptr; }

}  // namespace engine
#include "engine/core/Transform.h"
