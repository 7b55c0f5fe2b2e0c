/*
 * Finds which colliders touch, where rays hit and what the pointer is over, and turns contacts and
 * pointer changes into behaviour hooks. Colliders enter the PhysicsSystem's list when attached;
 * its Step, run in the fixed step, compares the pairs whose world boxes overlap with those of the
 * pass before, and ray queries walk the same list. PointerInput runs in the Input phase and picks
 * a collider, by default with such a ray query. Both send their hooks through SendToBehaviours,
 * which expects the object and its behaviours to change under it. The reflection block at the end
 * gives scripts the same queries.
 */
#include "engine/physics/Physics.h"

#include <algorithm>
#include <array>

#include "engine/core/Errors.h"
#include "engine/core/Lifetime.h"
#include "engine/core/PointerRay.h"
#include "engine/core/Reflect.h"
#include "engine/core/Transform.h"

namespace engine {

void SendToBehaviours(SceneObject* object, const char* hook, const std::function<void(Behaviour&)>& f) {
  if (!object || !object->activeInHierarchy()) return;
  // Memory stays while this runs: a hook may destroy the object or its components.
  DispatchScope dispatch;
  // Read once, before any hook runs. An object outside a scene has no World, so its hooks are
  // called without Guard and an exception from one ends the loop and reaches the caller.
  World* world = object->scene() ? object->scene()->world() : nullptr;
  // The behaviours there now: one added by a hook hears from the next event on.
  // Inline room for the usual few, so a contact costs no allocation.
  std::array<Ref<Behaviour>, 8> inlineTargets;
  std::vector<Ref<Behaviour>> moreTargets;
  size_t count = 0;
  for (const auto& c : object->components())
    if (auto* b = dynamic_cast<Behaviour*>(c.get()); b && b->isActiveAndEnabled()) {
      if (count < inlineTargets.size())
        inlineTargets[count] = b;
      else
        moreTargets.emplace_back(b);
      ++count;
    }
  for (size_t i = 0; i < count; ++i) {
    // An earlier hook may have destroyed or deactivated the object, or removed or disabled this one.
    if (object->destroying() || !object->activeInHierarchy()) return;
    // Indexes run on from the array into the vector: with ten behaviours, 0 to 7 are inline and 8
    // and 9 are moreTargets[0] and moreTargets[1].
    Behaviour* b = (i < inlineTargets.size() ? inlineTargets[i] : moreTargets[i - inlineTargets.size()]).get();
    if (!b || !b->isActiveAndEnabled()) continue;
    if (world)
      world->Guard(b, hook, [&] { f(*b); });
    else
      f(*b);
  }
}

// ---- colliders -------------------------------------------------------------------

void Collider::OnAttached() {
  // The first collider attached in a World brings the physics system into being. Without a current
  // World the collider is not registered, and neither contacts nor ray queries over the list see
  // it.
  if (World* w = World::current()) w->GetOrAddSystem<PhysicsSystem>().Register(this);
}

// The system keeps plain pointers, so a collider has to leave the list before its memory goes.
// GetSystem is used here rather than GetOrAddSystem, so that destroying a collider does not create
// a system.
Collider::~Collider() {
  if (World* w = World::current())
    if (auto* p = w->GetSystem<PhysicsSystem>()) p->Unregister(this);
}

namespace {

// The slab test of a ray against an axis-aligned box: the entry distance and the
// axis and side it entered through. False when it misses, starts inside, or enters beyond maxDistance.
bool EnterBox(const Vector3& origin, const Vector3& dir, const Vector3& lo, const Vector3& hi, float maxDistance,
              float& entry, Vector3& normal) {
  // tNear is the latest entry into a slab and tFar the earliest exit; the ray is inside the box
  // between them. From (0,0,-5) along (0,0,1) to a box from -1 to 1 on each axis, z gives 4 and 6,
  // so the entry is 4 with normal (0,0,-1).
  float tNear = -Physics::Infinity, tFar = Physics::Infinity;
  int axis = -1;
  float side = 0;
  for (int a = 0; a < 3; ++a) {
    const float o = origin[a], d = dir[a], l = lo[a], h = hi[a];
    // A ray parallel to this slab never crosses its faces: it is between them all along or it
    // misses. Dividing by d would give infinities, or NaN for an origin exactly on a face.
    if (d == 0) {
      if (o < l || o > h) return false;
      continue;
    }
    float t1 = (l - o) / d, t2 = (h - o) / d;
    float s = -1;  // entering through the low face
    // Travelling down the axis, the ray meets the high face first. From z 5 along -1 the same box
    // gives 6 and 4, swapped to 4 and 6, and the normal points to +z.
    if (t1 > t2) {
      std::swap(t1, t2);
      s = 1;
    }
    // The comparison is strict, so a ray that meets an edge or corner exactly takes its normal
    // from the first of the tied axes, x before y before z.
    if (t1 > tNear) {
      tNear = t1;
      axis = a;
      side = s;
    }
    tFar = std::min(tFar, t2);
    if (tNear > tFar) return false;
  }
  // No axis is set when the direction is zero. A negative tNear means the origin is already past
  // the entry, inside the box or beyond it. An origin on a face with the ray heading inward gives
  // 0 and counts as a hit at distance 0.
  if (axis < 0 || tNear < 0 || tNear > maxDistance) return false;
  entry = tNear;
  normal = Vector3::zero();
  normal[axis] = side;
  return true;
}

}  // namespace

bool Collider::live() const {
  return enabled && !destroyRequested() && sceneObject() && sceneObject()->activeInHierarchy();
}

// The distance comes out in lengths of ray.direction, so callers pass a unit direction; with one
// of length 2 both the reported distance and maxDistance would count in steps of two world units.
bool Collider::Raycast(const Ray& ray, float maxDistance, RaycastHit& hit) const {
  const Bounds b = bounds();
  float t;
  Vector3 n;
  if (!EnterBox(ray.origin, ray.direction, b.min(), b.max(), maxDistance, t, n)) return false;
  hit.point = ray.GetPoint(t);
  hit.normal = n;
  hit.distance = t;
  hit.collider = const_cast<Collider*>(this);
  hit.transform = const_cast<Transform*>(transform());
  return true;
}

bool BoxCollider::Raycast(const Ray& ray, float maxDistance, RaycastHit& hit) const {
  const Transform* t = transform();
  const Matrix4x4 toLocal = t->worldToLocalMatrix();
  // Not normalised: a unit step along the world ray stays a unit of distance.
  const Vector3 origin = toLocal.MultiplyPoint3x4(ray.origin);
  const Vector3 dir = toLocal.MultiplyVector(ray.direction);
  const Vector3 half = size * 0.5f;
  // For a box of size 1 scaled by 2 in x, a ray from world x -5 along +x becomes origin -2.5 and
  // direction 0.5. It enters at (-0.5 + 2.5) / 0.5 = 4, which is the world distance to the face at
  // -1, so no conversion back is needed.
  float distance;
  Vector3 localNormal;
  if (!EnterBox(origin, dir, center - half, center + half, maxDistance, distance, localNormal)) return false;
  // A face normal goes to world space by the rotation and the inverse of the scale.
  const Vector3 scale = t->lossyScale();
  // Only one component of localNormal is nonzero, so the division matters for its sign: with a
  // scale of -2, a local -1 becomes 0.5 and normalises to +1, the side that faces the ray after
  // mirroring. A zero scale gives a zero component instead of a division by zero.
  Vector3 n(scale.x != 0 ? localNormal.x / scale.x : 0, scale.y != 0 ? localNormal.y / scale.y : 0,
            scale.z != 0 ? localNormal.z / scale.z : 0);
  hit.point = ray.GetPoint(distance);
  hit.normal = (t->rotation() * n).normalized();
  hit.distance = distance;
  hit.collider = const_cast<BoxCollider*>(this);
  hit.transform = const_cast<Transform*>(t);
  return true;
}

// Contacts test this box, while ray casts test the turned box itself. A unit cube turned 45
// degrees about z has a world box about 1.41 wide in x and y, so its contacts can begin before the
// cubes' own faces meet.
Bounds BoxCollider::bounds() const {
  const Transform* t = transform();
  // The world box around the transformed corners of the local box.
  Vector3 half = size * 0.5f;
  Bounds b(t->TransformPoint(center), Vector3::zero());
  bool first = true;
  Vector3 lo, hi;
  for (int i = 0; i < 8; ++i) {
    // The three low bits of i choose the sign on each axis: i = 5, binary 101, is the corner at
    // +x, -y, +z.
    Vector3 corner = center + Vector3(i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y, i & 4 ? half.z : -half.z);
    Vector3 w = t->TransformPoint(corner);
    // The first corner starts both extremes, so the initial values of lo and hi never stretch the
    // box.
    lo = first ? w : Vector3::Min(lo, w);
    hi = first ? w : Vector3::Max(hi, w);
    first = false;
  }
  b.SetMinMax(lo, hi);
  return b;
}

// ---- contacts --------------------------------------------------------------------

PhysicsSystem::PhysicsSystem(World& world) : world_(world) {
  phase_ = world.AddPhaseHandler(
      Phase::FixedStep, [this] { Step(); }, "physics contacts");
}

// The handler captured this, so it must not outlive the system.
PhysicsSystem::~PhysicsSystem() { world_.RemovePhaseHandler(phase_); }

// Appending keeps registration order, which sets the order contacts are reported in and decides
// between ray hits at equal distance.
void PhysicsSystem::Register(Collider* c) { colliders_.push_back(c); }

void PhysicsSystem::Unregister(Collider* c) { std::erase(colliders_, c); }

namespace {

// Bounds are inclusive, so boxes that share only a face touch: 0 to 1 and 1 to 2 overlap on that
// axis.
bool Overlaps(const Bounds& a, const Bounds& b) {
  Vector3 amin = a.min(), amax = a.max(), bmin = b.min(), bmax = b.max();
  return amin.x <= bmax.x && amax.x >= bmin.x && amin.y <= bmax.y && amax.y >= bmin.y && amin.z <= bmax.z &&
         amax.z >= bmin.z;
}

bool Live(const Collider* c) { return c && c->live(); }

enum class Contact { Enter, Stay, Exit };
using ContactKey = std::pair<int64_t, int64_t>;

// Sends one contact event to self's behaviours, each only while both sides still live.
void Notify(const Ref<Collider>& selfRef, const Ref<Collider>& otherRef, Contact kind) {
  Collider* self = selfRef.get();
  Collider* other = otherRef.get();
  if (!self || !other) return;
  SceneObject* so = self->sceneObject();
  // One trigger is enough to make the contact a trigger contact for both sides. The flags are read
  // at each event, so changing isTrigger during a contact changes which family of hooks hears the
  // rest of it.
  if (self->isTrigger || other->isTrigger) {
    static const char* names[] = {"OnTriggerEnter", "OnTriggerStay", "OnTriggerExit"};
    // The names are indexed by the value of kind, so they must stay in the order of the Contact
    // enum.
    SendToBehaviours(so, names[static_cast<int>(kind)], [&](Behaviour& b) {
      // Checked again for each behaviour, because a hook called just before in this loop may have
      // destroyed either collider.
      if (!selfRef || !otherRef) return;
      if (kind == Contact::Enter)
        b.OnTriggerEnter(*other);
      else if (kind == Contact::Stay)
        b.OnTriggerStay(*other);
      else
        b.OnTriggerExit(*other);
    });
    return;
  }
  Collision collision;
  collision.collider = other;
  collision.gameObject = other->sceneObject();
  collision.transform = other->transform();
  static const char* names[] = {"OnCollisionEnter", "OnCollisionStay", "OnCollisionExit"};
  SendToBehaviours(so, names[static_cast<int>(kind)], [&](Behaviour& b) {
    if (!selfRef || !otherRef) return;
    if (kind == Contact::Enter)
      b.OnCollisionEnter(collision);
    else if (kind == Contact::Stay)
      b.OnCollisionStay(collision);
    else
      b.OnCollisionExit(collision);
  });
}

// The key is ordered, (a, b) and not (b, a). It matches from pass to pass because Step always puts
// the earlier registered collider first, and removals keep the order of the rest.
ContactKey KeyOf(const Collider* a, const Collider* b) { return {a->GetInstanceID(), b->GetInstanceID()}; }

}  // namespace

void PhysicsSystem::Step() {
  // A pass inside a pass would hear the same contacts begin twice.
  if (stepping_) throw InvalidOperationException("a contact pass cannot run inside a contact hook");
  stepping_ = true;
  // Clears the flag however the pass ends, by return or by exception. It is made after the check
  // above, so a refused inner call does not clear the flag of the pass still running.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{stepping_};
  // Colliders destroyed by a hook keep their memory (and their place in
  // colliders_) until this returns; the pairs hold them by Ref meanwhile.
  DispatchScope dispatch;
  // The pairs touching now, in a stable order, before any hook can change the scene.
  std::vector<std::pair<Ref<Collider>, Ref<Collider>>> now;
  // Starting j after i visits a pair once and never pairs a collider with itself: four live
  // colliders on separate objects take six box tests. Colliders on the same object do not touch
  // each other.
  for (size_t i = 0; i < colliders_.size(); ++i) {
    if (!Live(colliders_[i])) continue;
    Bounds a = colliders_[i]->bounds();
    for (size_t j = i + 1; j < colliders_.size(); ++j) {
      if (!Live(colliders_[j]) || colliders_[i]->sceneObject() == colliders_[j]->sceneObject()) continue;
      if (Overlaps(a, colliders_[j]->bounds())) now.emplace_back(colliders_[i], colliders_[j]);
    }
  }
  // Keyed by instance ids, which are never reused: a collider made where a
  // destroyed one was is a new contact.
  std::set<ContactKey> touching;
  // All keys are taken before the first hook, since a key needs both colliders and a hook may
  // destroy one.
  for (auto& [a, b] : now) touching.insert(KeyOf(a.get(), b.get()));
  for (auto& [a, b] : now) {
    if (!a || !b) continue;  // destroyed by an earlier hook of this pass
    // touching_ still describes the pass before. A pair that overlaps in two passes and then parts
    // gets Enter, Stay and Exit, one a pass.
    Contact kind = touching_.count(KeyOf(a.get(), b.get())) ? Contact::Stay : Contact::Enter;
    // Both sides hear of the contact, the earlier registered one first. If its hooks destroy
    // either collider, the second call finds an empty Ref and sends nothing.
    Notify(a, b, kind);
    Notify(b, a, kind);
  }
  // A contact ends with an exit on both sides when they part or one is
  // disabled or deactivated; a destroyed side takes the contact with it, without an exit.
  for (auto& [a, b] : pairs_) {
    if (!a || !b || touching.count(KeyOf(a.get(), b.get()))) continue;
    Notify(a, b, Contact::Exit);
    Notify(b, a, Contact::Exit);
  }
  // Replaced together and only after the exits, so the keys and the pairs describe the same pass
  // when the next one compares against them.
  touching_ = std::move(touching);
  pairs_ = std::move(now);
}

// ---- ray queries -----------------------------------------------------------------

namespace {

void CheckRay(const Ray& ray, float maxDistance) {
  if (ray.direction.sqrMagnitude() == 0) throw ArgumentException("the ray has no direction");
  // Written as a negated comparison so that NaN is refused too; maxDistance < 0 would let it
  // through. Zero is allowed.
  if (!(maxDistance >= 0)) throw ArgumentException("maxDistance must be a number of at least 0");
}

// The collider must have an object, which the Live test in RaycastAll makes sure of first. Mask 5,
// binary 101, admits layers 0 and 2 but not 1. A layer outside 0 to 31 has no bit and passes any
// mask, which also keeps the shift in range.
bool OnLayers(const Collider& c, int layerMask) {
  const int layer = c.sceneObject()->layer();
  return layer < 0 || layer > 31 || (static_cast<uint32_t>(layerMask) >> layer) & 1u;
}

// A ray of unit direction, so distances along it are world distances.
Ray Normalised(const Ray& ray) { return Ray{ray.origin, ray.direction.normalized()}; }

}  // namespace

std::vector<RaycastHit> Physics::RaycastAll(const Ray& ray, float maxDistance, int layerMask) {
  // Comes before the lookup of the World, so a bad ray throws even when there is nothing to hit,
  // and before Normalised, which needs a direction that is not zero.
  CheckRay(ray, maxDistance);
  std::vector<RaycastHit> hits;
  World* world = World::current();
  PhysicsSystem* system = world ? world->GetSystem<PhysicsSystem>() : nullptr;
  if (!system) return hits;
  const Ray unit = Normalised(ray);
  for (Collider* c : system->colliders()) {
    if (!Live(c) || (c->isTrigger && !queriesHitTriggers) || !OnLayers(*c, layerMask)) continue;
    RaycastHit hit;
    if (c->Raycast(unit, maxDistance, hit)) hits.push_back(std::move(hit));
  }
  // A stable sort leaves hits at equal distance in registration order, so the nearest hit that
  // Raycast takes from the front is the same from call to call.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
  return hits;
}

bool Physics::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance, int layerMask) {
  std::vector<RaycastHit> hits = RaycastAll(ray, maxDistance, layerMask);
  if (hits.empty()) return false;
  hit = std::move(hits.front());
  return true;
}

// ---- pointer ---------------------------------------------------------------------

PointerInput::PointerInput(World& world) : world_(world) {
  phase_ = world.AddPhaseHandler(
      Phase::Input, [this] { Process(); }, "pointer input");
}

PointerInput::~PointerInput() { world_.RemovePhaseHandler(phase_); }

namespace {

// Without an installed picker: the nearest collider along the main camera's ray.
Collider* PickWithMainCamera(const Vector2& screenPoint) {
  std::optional<Ray> ray = MainCameraRay(screenPoint);
  // A ray without direction picks nothing here; passed on, it would make Physics::Raycast throw in
  // the middle of the Input phase.
  if (!ray || ray->direction.sqrMagnitude() == 0) return nullptr;
  RaycastHit hit;
  return Physics::Raycast(*ray, hit) ? hit.collider.get() : nullptr;
}

}  // namespace

// Only stores the values; hooks wait for Process. The last call before an Input phase counts, so a
// press and release both set between two phases produce no events.
void PointerInput::SetPointer(const Vector2& screenPoint, bool pressed) {
  position_ = screenPoint;
  pressed_ = pressed;
}

void PointerInput::Process() {
  // The hooks may destroy what the pointer is over or pressed; each step reads it again by Ref.
  DispatchScope dispatch;
  // Press and release are changes against the frame before: the states up, down, down, up give a
  // press in the second frame and a release in the fourth.
  pressedThisFrame_ = pressed_ && !wasPressed_;
  releasedThisFrame_ = !pressed_ && wasPressed_;
  // The first frame has no earlier position, so its delta is zero instead of a jump from the
  // default position. Later, going from (100, 50) to (110, 50) gives (10, 0).
  frameDelta_ = seen_ ? position_ - framePosition_ : Vector2();
  framePosition_ = position_;
  seen_ = true;
  Collider* picked = picker_ ? picker_(position_) : PickWithMainCamera(position_);
  // The object is held by Ref from here on, because the hooks below may destroy it. A picked
  // collider that is not live counts as nothing under the pointer.
  Ref<SceneObject> over = picked && Live(picked) ? picked->sceneObject() : nullptr;
  Ref<SceneObject> before = hovered_;
  // A hovered object that was destroyed reads as null, so it gets no exit, and moving from it to
  // empty space is no change at all.
  if (before.get() != over.get()) {
    hovered_ = over;
    if (before) SendToBehaviours(before.get(), "OnMouseExit", [](Behaviour& b) { b.OnMouseExit(); });
    if (over) SendToBehaviours(over.get(), "OnMouseEnter", [](Behaviour& b) { b.OnMouseEnter(); });
  }
  if (over) SendToBehaviours(over.get(), "OnMouseOver", [](Behaviour& b) { b.OnMouseOver(); });
  // The button as this step found it: a hook may set the pointer for the next one.
  const bool pressed = pressed_, pressedNow = pressedThisFrame_, releasedNow = releasedThisFrame_;
  // Stored before the press hooks, so a SetPointer made in one of them is compared with this
  // frame's state in the next Input phase.
  wasPressed_ = pressed;
  if (pressedNow) {
    // A press on empty space stores null, so the frames until release send no drag, up or button
    // hooks, even if the pointer moves onto an object.
    pressTarget_ = over;
    if (over) SendToBehaviours(over.get(), "OnMouseDown", [](Behaviour& b) { b.OnMouseDown(); });
  } else if (pressed && pressTarget_) {
    // Drag starts the frame after the press and stays with the object pressed, wherever the
    // pointer is now.
    SendToBehaviours(pressTarget_.get(), "OnMouseDrag", [](Behaviour& b) { b.OnMouseDrag(); });
  } else if (releasedNow) {
    Ref<SceneObject> target = pressTarget_;
    // Cleared before the hooks run, with the local Ref carrying the target through them.
    pressTarget_ = nullptr;
    if (target) {
      SendToBehaviours(target.get(), "OnMouseUp", [](Behaviour& b) { b.OnMouseUp(); });
      // Tested again because OnMouseUp may have destroyed the object. Pressing on one object and
      // releasing over another gives the first its OnMouseUp but no OnMouseUpAsButton.
      if (target && target == over)
        SendToBehaviours(target.get(), "OnMouseUpAsButton", [](Behaviour& b) { b.OnMouseUpAsButton(); });
    }
  }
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
  Class<RaycastHit>("Engine.RaycastHit", "Where a ray met a collider; Physics.Raycast fills one the script made")
      .constructor<>("An empty hit record")
      .field("point", &RaycastHit::point, "The world point hit")
      .field("normal", &RaycastHit::normal, "The surface normal there")
      .field("distance", &RaycastHit::distance, "Distance from the ray's origin")
      .field("collider", &RaycastHit::collider, "The collider hit")
      .field("transform", &RaycastHit::transform, "The transform of the object hit");
  using HitRef = std::shared_ptr<RaycastHit>;
  using RayRef = std::shared_ptr<Ray>;
  // Scripts pass rays and hit records as shared pointers that can be nil; these two helpers turn
  // nil into an exception before it is dereferenced.
  auto rayOf = [](const RayRef& r) -> const Ray& {
    if (!r) throw NullReferenceException("the ray is nil");
    return *r;
  };
  auto fill = [](const HitRef& h) -> RaycastHit& {
    if (!h) throw NullReferenceException("the hit record is nil; pass one made with Engine.RaycastHit()");
    return *h;
  };
  Class<Collider>::Extend()
      .method(
          "Raycast",
          [rayOf, fill](Collider& c, const RayRef& ray, const HitRef& hit, float maxDistance) {
            // This goes straight to the collider, so it has to do the checking and normalising
            // that Physics::RaycastAll does for its callers. Enabled state, layer and
            // queriesHitTriggers play no part here.
            const Ray& r = rayOf(ray);
            CheckRay(r, maxDistance);
            return c.Raycast(Normalised(r), maxDistance, fill(hit));
          },
          "Whether the ray enters this collider within maxDistance; fills the hit record when it does")
      .names({"ray", "hitInfo", "maxDistance"});
  Class<Physics>("Engine.Physics", "Ray queries over the 3D colliders", ClassKind::Static)
      .constant("AllLayers", Physics::AllLayers, "A layer mask of every layer")
      .constant("Infinity", Physics::Infinity, "No distance limit")
      .staticProperty(
          "queriesHitTriggers", [] { return Physics::queriesHitTriggers; },
          [](bool on) { Physics::queriesHitTriggers = on; }, "Whether ray casts report triggers")
      .staticMethod(
          "Raycast",
          [rayOf](const RayRef& ray) {
            RaycastHit hit;
            return Physics::Raycast(rayOf(ray), hit);
          },
          "Whether the ray hits a collider")
      .names({"ray"})
      .staticMethod(
          "Raycast",
          [rayOf](const RayRef& ray, float maxDistance) {
            RaycastHit hit;
            return Physics::Raycast(rayOf(ray), hit, maxDistance);
          },
          "Whether the ray hits a collider within maxDistance")
      .names({"ray", "maxDistance"})
      .staticMethod(
          "Raycast",
          [rayOf, fill](const RayRef& ray, const HitRef& hit) { return Physics::Raycast(rayOf(ray), fill(hit)); },
          "Whether the ray hits a collider; fills the hit record with the nearest hit")
      .names({"ray", "hitInfo"})
      .staticMethod("Raycast",
                    [rayOf, fill](const RayRef& ray, const HitRef& hit, float maxDistance, int layerMask) {
                      // The single default belongs to layerMask, so maxDistance has to be given; a
                      // call with just a ray and a hit record goes to the overload above.
                      return Physics::Raycast(rayOf(ray), fill(hit), maxDistance, layerMask);
                    },
                    "The same within maxDistance, on the layers of a mask", {Value(int64_t{Physics::AllLayers})})
      .names({"ray", "hitInfo", "maxDistance", "layerMask"})
      .staticMethod("Raycast",
                    [](const Vector3& origin, const Vector3& direction, float maxDistance) {
                      RaycastHit hit;
                      return Physics::Raycast(Ray{origin, direction}, hit, maxDistance);
                    },
                    "Whether a ray from origin along direction hits a collider", {Value(double{Physics::Infinity})})
      .names({"origin", "direction", "maxDistance"})
      .staticMethod("RaycastAll",
                    [rayOf](const RayRef& ray, float maxDistance, int layerMask) {
                      // Each hit moves into a shared record of its own, so a script can keep one
                      // after the list is gone.
                      std::vector<HitRef> out;
                      for (RaycastHit& h : Physics::RaycastAll(rayOf(ray), maxDistance, layerMask))
                        out.push_back(std::make_shared<RaycastHit>(std::move(h)));
                      return out;
                    },
                    "Every hit within maxDistance, nearest first",
                    {Value(double{Physics::Infinity}), Value(int64_t{Physics::AllLayers})})
      .names({"ray", "maxDistance", "layerMask"});
  Class<Collision>("Engine.Collision", "The other side of a contact")
      .field("collider", &Collision::collider, "The other collider")
      .field("gameObject", &Collision::gameObject, "The other object")
      .field("transform", &Collision::transform, "The other object's transform");
}

}  // namespace engine
