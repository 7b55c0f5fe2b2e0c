/*
 * Keeps a tree of positions, rotations and scales in which the local values are stored and the
 * world matrix is a cache built on demand. A setter writes the local value and marks the subtree
 * dirty; the next matrix read rebuilds from the nearest clean ancestor down. World setters convert
 * into the parent's space and end in the local setters. SetParent moves a transform between
 * sibling lists, which are a parent's children or the scene's roots, then refreshes the active
 * state and notifies behaviours. The last part registers the class for reflection.
 */
#include "engine/core/Transform.h"

#include <algorithm>

#include "engine/core/Lifetime.h"
#include "engine/core/Log.h"
#include "engine/core/Reflect.h"
#include "engine/core/World.h"

namespace engine {

// Refuses while a scene object is attached, since that object owns the place in the tree; the
// refusal is logged, not thrown.
bool Transform::CanDestroy() const {
  if (!sceneObject()) return true;
  Log::Error("cannot destroy the transform of '" + sceneObject()->name() + "': destroy its scene object instead");
  return false;
}

Transform* Transform::root() const {
  const Transform* t = this;
  while (t->parent_) t = t->parent_;
  return const_cast<Transform*>(t);
}

Transform* Transform::GetChild(int index) const {
  if (index < 0 || index >= childCount())
    throw IndexOutOfRangeException("child index " + std::to_string(index) + " is out of range for '" + name() +
                                   "' with " + std::to_string(childCount()) + " children");
  return children_[static_cast<size_t>(index)];
}

// Declared ahead of its definition because SetSiblingIndex needs it first.
static std::vector<Transform*>& siblingsOf(Transform* t, Transform* parent, Scene* scene);

// Searches the list that holds this transform, so the cost grows with the number of siblings.
// Without a scene, or when not found in the list, the answer is 0, the same as for a real first
// place.
int Transform::GetSiblingIndex() const {
  const std::vector<Transform*>* list = parent_ ? &parent_->children_ : nullptr;
  if (!list) {
    Scene* s = sceneObject() ? sceneObject()->scene() : nullptr;
    if (!s) return 0;
    list = &s->roots();
  }
  auto it = std::find(list->begin(), list->end(), this);
  return it == list->end() ? 0 : static_cast<int>(it - list->begin());
}

void Transform::SetSiblingIndex(int index) {
  Scene* s = sceneObject()->scene();
  std::vector<Transform*>& list = siblingsOf(this, parent_, s);
  auto it = std::find(list.begin(), list.end(), this);
  if (it == list.end()) return;
  list.erase(it);
  // Clamped after the erase, so the index is the final place in the full list. With A B C D,
  // moving A to 2 leaves B C D and inserts before D, giving B C A D; 3 or more puts A last.
  index = std::clamp(index, 0, static_cast<int>(list.size()));
  list.insert(list.begin() + index, this);
}

// Any index past the end is clamped by SetSiblingIndex, so a huge one means last.
void Transform::SetAsLastSibling() { SetSiblingIndex(1 << 30); }

// The walk starts at this transform itself, which SetParent relies on to reject a transform as its
// own parent. A null argument gives false.
bool Transform::IsChildOf(const Transform* other) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == other) return true;
  return false;
}

// Descends one path segment per turn and takes the first child with that name in sibling order. It
// does not go back to try a later child of the same name when the rest of the path fails. An empty
// path returns this transform.
Transform* Transform::Find(std::string_view path) const {
  const Transform* cur = this;
  while (!path.empty() && cur) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    // Empty segments are skipped, so "/A//B/" finds the same child as "A/B".
    if (part.empty()) continue;
    const Transform* next = nullptr;
    for (Transform* c : cur->children_)
      if (c->sceneObject()->name() == part) {
        next = c;
        break;
      }
    cur = next;
  }
  return const_cast<Transform*>(cur);
}

void Transform::markDirty() {
  // Invariant: a dirty transform has only dirty descendants, so a walk stops
  // early. Their counts moved on when they became dirty, and reading a matrix
  // cleans it and its ancestors, so every count a reader kept is behind.
  if (dirty_) {
    // A reader may have cleared the flag without reading the matrix, so it is raised again
    // although the count stays.
    hasChanged = true;
    return;
  }
  dirty_ = true;
  hasChanged = true;
  ++changeCount_;
  // Runs before the children are marked: an override that reads a child's matrix here can still
  // get the old one.
  OnTransformChanged();
  for (Transform* c : children_) c->markDirty();
}

void Transform::setLocalPosition(const Vector3& p) {
  localPosition_ = p;
  dirty_ = false;  // force the walk: a clean node with a stale matrix must propagate
  markDirty();
}

void Transform::setLocalRotation(const Quaternion& q) {
  localRotation_ = q;
  // As in setLocalPosition, clearing the flag makes markDirty count this change and call the hook
  // even if the node was dirty already.
  dirty_ = false;
  markDirty();
}

void Transform::setLocalScale(const Vector3& s) {
  localScale_ = s;
  dirty_ = false;
  markDirty();
}

// Recurses up to the first clean ancestor, then multiplies back down, parent on the left. Being
// const, it still writes the mutable cache of this node and of the dirty ancestors it passes. The
// returned reference is to that cache, so its content changes when a later read rebuilds it.
const Matrix4x4& Transform::localToWorldMatrix() const {
  if (dirty_) {
    Matrix4x4 local = Matrix4x4::TRS(localPosition_, localRotation_, localScale_);
    localToWorld_ = parent_ ? parent_->localToWorldMatrix() * local : local;
    dirty_ = false;
  }
  return localToWorld_;
}

Vector3 Transform::position() const { return localToWorldMatrix().GetColumn3(3); }

// Goes through the inverse of the parent's matrix. Under an unrotated parent at x = 10 with scale
// 2, world x = 14 is stored as local x = 2.
void Transform::setPosition(const Vector3& p) { setLocalPosition(parent_ ? parent_->InverseTransformPoint(p) : p); }

// Multiplies the local rotations from the root down to this one, without the matrix, so scale has
// no influence and the dirty flag does not matter.
Quaternion Transform::rotation() const {
  Quaternion q = localRotation_;
  for (const Transform* t = parent_; t; t = t->parent_) q = t->localRotation_ * q;
  return q;
}

void Transform::setRotation(const Quaternion& q) {
  // Cancels the parent's world rotation from the left, the reverse of the product built in
  // rotation().
  setLocalRotation(parent_ ? Quaternion::Inverse(parent_->rotation()) * q : q);
}

// Both parts depend on the parent alone, so their order does not change the result. Two setters
// run, so changeCount rises by two.
void Transform::SetPositionAndRotation(const Vector3& p, const Quaternion& q) {
  setPosition(p);
  setRotation(q);
}

// Multiplies scales axis by axis and ignores rotations in between, so under a rotated, unevenly
// scaled parent it only approximates the matrix.
Vector3 Transform::lossyScale() const {
  Vector3 s = localScale_;
  for (const Transform* t = parent_; t; t = t->parent_) s = Vector3::Scale(t->localScale_, s);
  return s;
}

// Returns the list to edit in place. With a null parent the scene is dereferenced, so it must
// exist then.
static std::vector<Transform*>& siblingsOf(Transform* t, Transform* parent, Scene* scene) {
  if (parent) return const_cast<std::vector<Transform*>&>(parent->children());
  return const_cast<std::vector<Transform*>&>(scene->roots());
}

// The list is picked from parent_, so parent_ is cleared last. Afterwards the transform is in no
// list until attachTo runs.
void Transform::detachFromParent() {
  Scene* s = sceneObject()->scene();
  std::vector<Transform*>& list = siblingsOf(this, parent_, s);
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  parent_ = nullptr;
}

void Transform::attachTo(Transform* parent, int index) {
  parent_ = parent;
  std::vector<Transform*>& list = siblingsOf(this, parent, sceneObject()->scene());
  // A negative index or one past the end appends; SetParent passes -1 for this.
  if (index < 0 || index > static_cast<int>(list.size())) index = static_cast<int>(list.size());
  list.insert(list.begin() + index, this);
}

// Checks come before any change, so a throw leaves the tree as it was. A null parent moves the
// transform to the roots of its scene.
void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  if (parent == parent_) return;
  // A tree being destroyed holds still: nothing moves into or out of it.
  if (sceneObject()->destroying())
    throw InvalidOperationException("cannot move '" + name() + "': it is being destroyed");
  if (parent && parent->sceneObject()->destroying())
    throw InvalidOperationException("cannot move '" + name() + "' under '" + parent->name() +
                                    "': it is being destroyed");
  if (parent && parent->IsChildOf(this))
    throw InvalidOperationException("cannot parent '" + name() + "' under its own descendant '" + parent->name() + "'");
  // World values are read before detaching, while the old ancestors still count.
  Vector3 worldPos = position();
  Quaternion worldRot = rotation();
  Vector3 worldScale = lossyScale();
  detachFromParent();
  attachTo(parent, -1);
  // Without worldPositionStays the local values are kept and the object moves with its new parent.
  if (worldPositionStays) {
    if (parent) {
      localPosition_ = parent->InverseTransformPoint(worldPos);
      localRotation_ = Quaternion::Inverse(parent->rotation()) * worldRot;
      Vector3 ps = parent->lossyScale();
      // Local scale is world scale over the parent's: 6 under 2 gives 3. A parent axis of 0 has no
      // inverse, so 0 is stored instead of infinity or NaN.
      auto div = [](float a, float b) { return b != 0 ? a / b : 0.0f; };
      localScale_ = {div(worldScale.x, ps.x), div(worldScale.y, ps.y), div(worldScale.z, ps.z)};
    } else {
      localPosition_ = worldPos;
      localRotation_ = worldRot;
      localScale_ = worldScale;
    }
  }
  dirty_ = false;
  markDirty();
  SceneObject* so = sceneObject();
  // Keeps the memory of objects destroyed by a hook until the walk is over, so the raw pointers on
  // the stack can still be asked whether they are being destroyed.
  DispatchScope scope;
  so->refreshActive(parent ? parent->sceneObject()->activeInHierarchy() : true);
  // Tell the behaviours of this object and its descendants; a hook may destroy any of them.
  World* w = so->scene()->world();
  if (!w) return;
  std::vector<SceneObject*> stack{so};
  while (!stack.empty()) {
    SceneObject* cur = stack.back();
    stack.pop_back();
    if (cur->destroying()) continue;
    // The size is read again on each turn because a hook may add or remove components. The active
    // state is checked again per behaviour for the same reason; inactive objects get no call, but
    // their children are still visited.
    for (size_t i = 0; i < cur->components().size(); ++i)
      if (auto* b = dynamic_cast<Behaviour*>(cur->components()[i].get());
          b && !b->destroying() && cur->activeInHierarchy())
        w->Guard(b, "OnTransformParentChanged", [&] { b->OnTransformParentChanged(); });
    // A hook just run may have destroyed this object, so its children are not pushed then.
    if (cur->destroying()) continue;
    for (Transform* c : cur->transform()->children()) stack.push_back(c->sceneObject());
  }
}

}  // namespace engine

namespace engine {
using namespace reflect;

// Binds names to members for reflection. Each names() call labels the parameters of the method
// registered just before it, so the two must stay together and in parameter order. SetParent
// carries a default of true for its second argument, matching the C++ declaration.
REELWICK_REFLECT(Transform) {
  Class<Transform>("Engine.Transform", "Position, rotation and scale, and the place in the tree")
      .base<Component>()
      .property(
          "parent", &Transform::parent, [](Transform& t, Transform* p) { t.SetParent(p, true); },
          "The parent transform; setting it keeps the world position")
      .method("SetParent", &Transform::SetParent, "Sets the parent", {Value(true)})
      .names({"parent", "worldPositionStays"})
      .readonly("root", &Transform::root, "The topmost ancestor")
      .readonly("childCount", &Transform::childCount, "Number of children")
      .method("GetChild", &Transform::GetChild, "The child at an index")
      .names({"index"})
      .method(
          "Find", [](Transform& t, const std::string& path) { return t.Find(path); },
          "A child by name or a slash path of names")
      .names({"path"})
      .method("GetSiblingIndex", &Transform::GetSiblingIndex, "Index among the siblings")
      .method("SetSiblingIndex", &Transform::SetSiblingIndex, "Moves among the siblings")
      .names({"index"})
      .method("SetAsFirstSibling", &Transform::SetAsFirstSibling, "Moves to the first place")
      .method("SetAsLastSibling", &Transform::SetAsLastSibling, "Moves to the last place")
      .method("IsChildOf", &Transform::IsChildOf, "True for a descendant of the other or itself")
      .names({"parent"})
      .property("localPosition", &Transform::localPosition, &Transform::setLocalPosition, "Position in the parent")
      .property("position", &Transform::position, &Transform::setPosition, "Position in the world")
      .property("localRotation", &Transform::localRotation, &Transform::setLocalRotation, "Rotation in the parent")
      .property("rotation", &Transform::rotation, &Transform::setRotation, "Rotation in the world")
      .property("localEulerAngles", &Transform::localEulerAngles, &Transform::setLocalEulerAngles,
                "Rotation in the parent as Euler angles")
      .property("eulerAngles", &Transform::eulerAngles, &Transform::setEulerAngles, "Rotation as Euler angles")
      .property("localScale", &Transform::localScale, &Transform::setLocalScale, "Scale in the parent")
      .readonly("lossyScale", &Transform::lossyScale, "Approximate world scale")
      .readonly("forward", &Transform::forward, "World +z")
      .readonly("right", &Transform::right, "World +x")
      .readonly("up", &Transform::up, "World +y")
      .readonly("localToWorldMatrix", &Transform::localToWorldMatrix, "Local to world")
      .readonly("worldToLocalMatrix", &Transform::worldToLocalMatrix, "World to local")
      .method("TransformPoint", &Transform::TransformPoint, "A local point in world space")
      .names({"point"})
      .method("InverseTransformPoint", &Transform::InverseTransformPoint, "A world point in local space")
      .names({"point"})
      .method("TransformDirection", &Transform::TransformDirection, "A local direction in world space")
      .names({"direction"})
      .method("InverseTransformDirection", &Transform::InverseTransformDirection, "A world direction in local space")
      .names({"direction"})
      .method("TransformVector", &Transform::TransformVector, "A local vector in world space")
      .names({"vector"})
      .method("Translate", &Transform::Translate, "Moves by a local offset")
      .names({"offset"})
      .method("Rotate", &Transform::Rotate, "Rotates by Euler angles")
      .names({"eulerAngles"})
      .field("hasChanged", &Transform::hasChanged, "Set on any change of this transform or an ancestor");
}

}  // namespace engine
