#pragma once
// The least of 3D contacts and pointer input that the behaviour hooks need:
// box colliders whose world boxes are tested each fixed step (collision and
// trigger enter, stay and exit), and a pointer whose target a picker chooses
// (mouse enter, over, down, drag, up, exit and up-as-button).
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/World.h"
#include "engine/math/Vector.h"

namespace engine {

class Collider : public Component {
 public:
  ~Collider() override;
  bool enabled = true;
  bool isTrigger = false;
  // The collider's box in world space.
  virtual Bounds bounds() const = 0;

 protected:
  void OnAttached() override;
};

class BoxCollider : public Collider {
 public:
  Vector3 center;
  Vector3 size = Vector3::one();
  Bounds bounds() const override;
};

// What a behaviour's collision hooks receive: the other side of the contact.
class Collision {
 public:
  Ref<Collider> collider;
  Ref<SceneObject> gameObject;
  Ref<Transform> transform;
};

// Runs in the World's fixed step; one per World.
class PhysicsSystem : public WorldSystem {
 public:
  explicit PhysicsSystem(World& world);
  ~PhysicsSystem() override;
  void Register(Collider* c);
  void Unregister(Collider* c);
  // One contact pass: enter, stay and exit events for every pair of colliders.
  void Step();

 private:
  World& world_;
  World::PhaseId phase_;
  std::vector<Collider*> colliders_;
  std::set<std::pair<const Collider*, const Collider*>> touching_;
  std::vector<std::pair<Ref<Collider>, Ref<Collider>>> pairs_;  // what touching_ holds, for exits
};

// The pointer: its position and button, and the picker that says which collider is under it.
class PointerInput : public WorldSystem {
 public:
  using Picker = std::function<Collider*(const Vector2& screenPoint)>;
  explicit PointerInput(World& world);
  ~PointerInput() override;

  // The position and button for the coming frames (tests and the platform's touch events).
  void SetPointer(const Vector2& screenPoint, bool pressed);
  void SetPicker(Picker picker) { picker_ = std::move(picker); }
  const Vector2& position() const { return position_; }
  bool pressed() const { return pressed_; }

 private:
  void Process();
  World& world_;
  World::PhaseId phase_;
  Picker picker_;
  Vector2 position_;
  bool pressed_ = false;
  bool wasPressed_ = false;
  Ref<SceneObject> hovered_;
  Ref<SceneObject> pressTarget_;
};

// Calls f on every active and enabled behaviour of the object, guarded by the World.
void SendToBehaviours(SceneObject* object, const char* hook, const std::function<void(Behaviour&)>& f);

}  // namespace engine
