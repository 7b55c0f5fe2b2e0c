#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/SceneObject.h"
#include "engine/math/Matrix4x4.h"

namespace engine {

// Position, rotation and scale relative to the parent, and the place in the tree.
class Transform : public Component {
 public:
  Transform() = default;

  Transform* parent() const { return parent_; }
  void setParent(Transform* parent) { SetParent(parent, true); }
  void SetParent(Transform* parent, bool worldPositionStays = true);
  Transform* root() const;
  int childCount() const { return static_cast<int>(children_.size()); }
  Transform* GetChild(int index) const;  // IndexOutOfRangeException outside 0..childCount-1
  // In sibling order. The reference is to the live list, so reparenting or reordering during a
  // loop over it invalidates the iterators.
  const std::vector<Transform*>& children() const { return children_; }
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  void SetAsLastSibling();
  bool IsChildOf(const Transform* other) const;  // true for itself too
  // A direct child by name, or a slash path of names ("Reels/Reel1/Symbol").
  Transform* Find(std::string_view path) const;

  const Vector3& localPosition() const { return localPosition_; }
  void setLocalPosition(const Vector3& p);
  const Quaternion& localRotation() const { return localRotation_; }
  void setLocalRotation(const Quaternion& q);
  const Vector3& localScale() const { return localScale_; }
  void setLocalScale(const Vector3& s);
  Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
  void setLocalEulerAngles(const Vector3& e) { setLocalRotation(Quaternion::Euler(e)); }

  Vector3 position() const;
  void setPosition(const Vector3& p);
  Quaternion rotation() const;
  void setRotation(const Quaternion& q);
  Vector3 eulerAngles() const { return rotation().eulerAngles(); }
  void setEulerAngles(const Vector3& e) { setRotation(Quaternion::Euler(e)); }
  Vector3 lossyScale() const;
  void SetPositionAndRotation(const Vector3& p, const Quaternion& q);

  Vector3 forward() const { return rotation() * Vector3::forward(); }
  Vector3 right() const { return rotation() * Vector3::right(); }
  Vector3 up() const { return rotation() * Vector3::up(); }

  const Matrix4x4& localToWorldMatrix() const;
  // Inverted anew on each call, and InverseTransformPoint goes through here too. Keep the result
  // when converting many points.
  Matrix4x4 worldToLocalMatrix() const { return localToWorldMatrix().inverse(); }
  Vector3 TransformPoint(const Vector3& p) const { return localToWorldMatrix().MultiplyPoint3x4(p); }
  Vector3 InverseTransformPoint(const Vector3& p) const { return worldToLocalMatrix().MultiplyPoint3x4(p); }
  // Rotation only, so the length is kept. TransformVector goes through the matrix and takes scale
  // in: with scale 2 and no rotation, (1,0,0) stays (1,0,0) here and becomes (2,0,0) there.
  Vector3 TransformDirection(const Vector3& d) const { return rotation() * d; }
  Vector3 InverseTransformDirection(const Vector3& d) const { return Quaternion::Inverse(rotation()) * d; }
  Vector3 TransformVector(const Vector3& v) const { return localToWorldMatrix().MultiplyVector(v); }
  // Added to the local position as it is, so the offset runs along the parent's axes, not along
  // this transform's own rotated ones.
  void Translate(const Vector3& d) { setLocalPosition(localPosition_ + d); }
  // Multiplied on the right, so the turn is about the transform's own axes.
  void Rotate(const Vector3& eulers) { setLocalRotation(localRotation_ * Quaternion::Euler(eulers)); }

  // Raised after any change of this transform or an ancestor.
  bool hasChanged = false;
  // Counts changes of the world matrix (this transform's, an ancestor's, a new
  // parent): a value seen before, with the matrix read after it, means the
  // matrix read then is still current. Never reset, unlike hasChanged.
  uint32_t changeCount() const { return changeCount_; }

 private:
  // Beside hasChanged, so a walker that checks many transforms (the render
  // cull) finds both in the cache line it fetched ahead.
  uint32_t changeCount_ = 0;

 public:

 protected:
  bool CanDestroy() const override;
  // Called by markDirty when a transform goes from clean to dirty. A descendant that is already
  // dirty is not told again until its matrix has been read.
  virtual void OnTransformChanged() {}

 private:
  friend class SceneObject;
  friend class Scene;
  void markDirty();
  void detachFromParent();
  void attachTo(Transform* parent, int index);

  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  Vector3 localPosition_;
  Quaternion localRotation_;
  Vector3 localScale_ = Vector3::one();
  mutable Matrix4x4 localToWorld_;
  mutable bool dirty_ = true;
};

// Depth first, this object before its children, siblings in order. Without includeInactive an
// inactive object ends the search of its whole branch, since nothing below it can be active in the
// hierarchy.
template <class T> T* SceneObject::GetComponentInChildren(bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy_) return nullptr;
  if (T* t = GetComponent<T>()) return t;
  for (Transform* child : transform_->children())
    if (T* t = child->sceneObject()->template GetComponentInChildren<T>(includeInactive)) return t;
  return nullptr;
}

template <class T> T* SceneObject::GetComponentInParent(bool includeInactive) const {
  for (const Transform* t = transform_; t; t = t->parent()) {
    SceneObject* so = t->sceneObject();
    // Skipped, not stopped: an ancestor may be active although this object is not. The search
    // starts at the object itself.
    if (!includeInactive && !so->activeInHierarchy()) continue;
    if (T* c = so->template GetComponent<T>()) return c;
  }
  return nullptr;
}

// One vector is passed through the whole recursion, so this relies on GetComponents appending to
// it. Objects come out parent first.
template <class T> void SceneObject::GetComponentsInChildren(std::vector<T*>& out, bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy_) return;
  GetComponents(out);
  for (Transform* child : transform_->children()) child->sceneObject()->GetComponentsInChildren(out, includeInactive);
}

}  // namespace engine
