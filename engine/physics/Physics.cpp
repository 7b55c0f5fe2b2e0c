#include "engine/physics/Physics.h"

#include <algorithm>

#include "engine/core/Reflect.h"
#include "engine/core/Transform.h"

namespace engine {

void SendToBehaviours(SceneObject* object, const char* hook, const std::function<void(Behaviour&)>& f) {
  if (!object || !object->activeInHierarchy()) return;
  World* world = object->scene() ? object->scene()->world() : nullptr;
  // By index: a hook may add components.
  for (size_t i = 0; i < object->components().size(); ++i) {
    auto* b = dynamic_cast<Behaviour*>(object->components()[i].get());
    if (!b || !b->isActiveAndEnabled()) continue;
    if (world) world->Guard(b, hook, [&] { f(*b); });
    else f(*b);
  }
}

// ---- colliders -------------------------------------------------------------------

void Collider::OnAttached() {
  if (World* w = World::current()) w->GetOrAddSystem<PhysicsSystem>().Register(this);
}

Collider::~Collider() {
  if (World* w = World::current())
    if (auto* p = w->GetSystem<PhysicsSystem>()) p->Unregister(this);
}

Bounds BoxCollider::bounds() const {
  const Transform* t = transform();
  // The world box around the transformed corners of the local box.
  Vector3 half = size * 0.5f;
  Bounds b(t->TransformPoint(center), Vector3::zero());
  bool first = true;
  Vector3 lo, hi;
  for (int i = 0; i < 8; ++i) {
    Vector3 corner = center + Vector3(i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y, i & 4 ? half.z : -half.z);
    Vector3 w = t->TransformPoint(corner);
    lo = first ? w : Vector3::Min(lo, w);
    hi = first ? w : Vector3::Max(hi, w);
    first = false;
  }
  b.SetMinMax(lo, hi);
  return b;
}

// ---- contacts --------------------------------------------------------------------

PhysicsSystem::PhysicsSystem(World& world) : world_(world) {
  phase_ = world.AddPhaseHandler(Phase::FixedStep, [this] { Step(); }, "physics contacts");
}

PhysicsSystem::~PhysicsSystem() { world_.RemovePhaseHandler(phase_); }

void PhysicsSystem::Register(Collider* c) { colliders_.push_back(c); }

void PhysicsSystem::Unregister(Collider* c) { std::erase(colliders_, c); }

namespace {

bool Overlaps(const Bounds& a, const Bounds& b) {
  Vector3 amin = a.min(), amax = a.max(), bmin = b.min(), bmax = b.max();
  return amin.x <= bmax.x && amax.x >= bmin.x && amin.y <= bmax.y && amax.y >= bmin.y && amin.z <= bmax.z &&
         amax.z >= bmin.z;
}

bool Live(const Collider* c) {
  return c && c->enabled && !c->destroyRequested() && c->sceneObject() && c->sceneObject()->activeInHierarchy();
}

enum class Contact { Enter, Stay, Exit };

void Notify(Collider* self, Collider* other, Contact kind) {
  SceneObject* so = self->sceneObject();
  if (self->isTrigger || other->isTrigger) {
    static const char* names[] = {"OnTriggerEnter", "OnTriggerStay", "OnTriggerExit"};
    SendToBehaviours(so, names[static_cast<int>(kind)], [&](Behaviour& b) {
      if (kind == Contact::Enter) b.OnTriggerEnter(*other);
      else if (kind == Contact::Stay) b.OnTriggerStay(*other);
      else b.OnTriggerExit(*other);
    });
    return;
  }
  Collision collision;
  collision.collider = other;
  collision.gameObject = other->sceneObject();
  collision.transform = other->transform();
  static const char* names[] = {"OnCollisionEnter", "OnCollisionStay", "OnCollisionExit"};
  SendToBehaviours(so, names[static_cast<int>(kind)], [&](Behaviour& b) {
    if (kind == Contact::Enter) b.OnCollisionEnter(collision);
    else if (kind == Contact::Stay) b.OnCollisionStay(collision);
    else b.OnCollisionExit(collision);
  });
}

}  // namespace

void PhysicsSystem::Step() {
  // The pairs touching now, in a stable order, before any hook can change the scene.
  std::vector<std::pair<Ref<Collider>, Ref<Collider>>> now;
  for (size_t i = 0; i < colliders_.size(); ++i) {
    if (!Live(colliders_[i])) continue;
    Bounds a = colliders_[i]->bounds();
    for (size_t j = i + 1; j < colliders_.size(); ++j) {
      if (!Live(colliders_[j]) || colliders_[i]->sceneObject() == colliders_[j]->sceneObject()) continue;
      if (Overlaps(a, colliders_[j]->bounds())) now.emplace_back(colliders_[i], colliders_[j]);
    }
  }
  std::set<std::pair<const Collider*, const Collider*>> touching;
  for (auto& [a, b] : now) {
    touching.insert({a.get(), b.get()});
    Contact kind = touching_.count({a.get(), b.get()}) ? Contact::Stay : Contact::Enter;
    if (a && b) Notify(a.get(), b.get(), kind);
    if (a && b) Notify(b.get(), a.get(), kind);
  }
  for (auto& [a, b] : pairs_) {
    if (!a || !b || touching.count({a.get(), b.get()})) continue;
    Notify(a.get(), b.get(), Contact::Exit);
    Notify(b.get(), a.get(), Contact::Exit);
  }
  touching_ = std::move(touching);
  pairs_ = std::move(now);
}

// ---- pointer ---------------------------------------------------------------------

PointerInput::PointerInput(World& world) : world_(world) {
  phase_ = world.AddPhaseHandler(Phase::Input, [this] { Process(); }, "pointer input");
}

PointerInput::~PointerInput() { world_.RemovePhaseHandler(phase_); }

void PointerInput::SetPointer(const Vector2& screenPoint, bool pressed) {
  position_ = screenPoint;
  pressed_ = pressed;
}

void PointerInput::Process() {
  Collider* picked = picker_ ? picker_(position_) : nullptr;
  SceneObject* over = picked && Live(picked) ? picked->sceneObject() : nullptr;
  SceneObject* before = hovered_.get();
  if (before != over) {
    if (before) SendToBehaviours(before, "OnMouseExit", [](Behaviour& b) { b.OnMouseExit(); });
    hovered_ = over;
    if (over) SendToBehaviours(over, "OnMouseEnter", [](Behaviour& b) { b.OnMouseEnter(); });
  }
  if (over) SendToBehaviours(over, "OnMouseOver", [](Behaviour& b) { b.OnMouseOver(); });
  if (pressed_ && !wasPressed_) {
    pressTarget_ = over;
    if (over) SendToBehaviours(over, "OnMouseDown", [](Behaviour& b) { b.OnMouseDown(); });
  } else if (pressed_ && pressTarget_) {
    SendToBehaviours(pressTarget_.get(), "OnMouseDrag", [](Behaviour& b) { b.OnMouseDrag(); });
  } else if (!pressed_ && wasPressed_) {
    if (SceneObject* target = pressTarget_.get()) {
      SendToBehaviours(target, "OnMouseUp", [](Behaviour& b) { b.OnMouseUp(); });
      if (target == over) SendToBehaviours(target, "OnMouseUpAsButton", [](Behaviour& b) { b.OnMouseUpAsButton(); });
    }
    pressTarget_ = nullptr;
  }
  wasPressed_ = pressed_;
}

using namespace reflect;

REELWICK_REFLECT(Physics) {
  Class<Collider>("Engine.Collider", "A 3D collision volume")
      .base<Component>()
      .field("enabled", &Collider::enabled, "Whether it takes part in contacts")
      .field("isTrigger", &Collider::isTrigger, "Triggers report overlaps instead of collisions")
      .readonly("bounds", &Collider::bounds, "The world box");
  Class<BoxCollider>("Engine.BoxCollider", "A box collision volume")
      .base<Collider>()
      .field("center", &BoxCollider::center, "Centre in local space")
      .field("size", &BoxCollider::size, "Size in local space");
  Class<Collision>("Engine.Collision", "The other side of a contact")
      .field("collider", &Collision::collider, "The other collider")
      .field("gameObject", &Collision::gameObject, "The other object")
      .field("transform", &Collision::transform, "The other object's transform");
}

}  // namespace engine
