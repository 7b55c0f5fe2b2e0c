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
#include "engine/math/Ray.h"
#include "engine/math/Vector.h"

namespace engine {

class Collider;

// Where a ray met a collider.
struct RaycastHit {
  Vector3 point;
  Vector3 normal;  // unit, facing the ray's origin side
  float distance = 0;
  Ref<Collider> collider;
  Ref<Transform> transform;
};

class Collider : public Component {
 public:
  ~Collider() override;
  bool enabled = true;
  bool isTrigger = false;
  // The collider's box in world space.
  virtual Bounds bounds() const = 0;
  // The first point within maxDistance where the ray enters the volume; a ray
  // starting inside does not hit it (it never enters). Fills hit only on a hit.
  // The default tests the world box.
  virtual bool Raycast(const Ray& ray, float maxDistance, RaycastHit& hit) const;
  // Enabled, not being destroyed, and on an active object.
  bool live() const;

 protected:
  void OnAttached() override;
};

class BoxCollider : public Collider {
 public:
  Vector3 center;
  Vector3 size = Vector3::one();
  Bounds bounds() const override;
  // Against the box in its own space, so a turned or scaled box is hit where it is drawn.
  bool Raycast(const Ray& ray, float maxDistance, RaycastHit& hit) const override;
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
  // Hooks may destroy or change anything; a collider destroyed there gets no
  // further events of the pass, and a contact with a destroyed collider ends
  // without an exit on either side. InvalidOperationException when called from
  // inside a pass.
  void Step();
  const std::vector<Collider*>& colliders() const { return colliders_; }

 private:
  World& world_;
  World::PhaseId phase_;
  std::vector<Collider*> colliders_;
  // The pairs that touched at the last pass, by the colliders' instance ids,
  // and by Ref for their exits.
  std::set<std::pair<int64_t, int64_t>> touching_;
  std::vector<std::pair<Ref<Collider>, Ref<Collider>>> pairs_;
  bool stepping_ = false;
};

// The pointer: its position and button, and the picker that says which collider
// is under it; without one, the nearest collider along the main camera's ray.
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
  // What the last Input phase saw: the button went down or up in that frame, and
  // how far the pointer moved since the frame before.
  bool pressedThisFrame() const { return pressedThisFrame_; }
  bool releasedThisFrame() const { return releasedThisFrame_; }
  const Vector2& frameDelta() const { return frameDelta_; }
  // The position at the last Input phase (position() is what comes next).
  const Vector2& framePosition() const { return framePosition_; }
  bool frameDown() const { return wasPressed_; }

 private:
  void Process();
  World& world_;
  World::PhaseId phase_;
  Picker picker_;
  Vector2 position_;
  bool pressed_ = false;
  bool wasPressed_ = false;
  bool pressedThisFrame_ = false;
  bool releasedThisFrame_ = false;
  bool seen_ = false;
  Vector2 framePosition_;
  Vector2 frameDelta_;
  Ref<SceneObject> hovered_;
  Ref<SceneObject> pressTarget_;
};

// Ray queries over the live colliders of the current World (none without a
// World). Layer masks select objects by their layer, as in 2D.
class Physics {
 public:
  static constexpr int AllLayers = -1;
  static constexpr float Infinity = 3.402823466e+38F;
  // Whether ray casts report trigger colliders (the platform's default: they do).
  static inline bool queriesHitTriggers = true;
  // The nearest hit within maxDistance; false and hit untouched when there is none.
  // ArgumentException for a zero direction or a negative or NaN distance.
  static bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance = Infinity, int layerMask = AllLayers);
  // Every hit within maxDistance, nearest first.
  static std::vector<RaycastHit> RaycastAll(const Ray& ray, float maxDistance = Infinity, int layerMask = AllLayers);
};

// Calls f on every active and enabled behaviour of the object, guarded by the
// World: those there when it starts, each while it and the object still live
// and are active (a hook may destroy, deactivate, add or remove any of them).
void SendToBehaviours(SceneObject* object, const char* hook, const std::function<void(Behaviour&)>& f);

}  // namespace engine
