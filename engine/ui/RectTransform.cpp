/*
 * Computes a rectangle on demand from anchors, pivot and size delta, and keeps the local position
 * in step with it. Reading a rectangle walks up the rect transform parents, since each one's size
 * may depend on the one above. The anchor, pivot and size setters run through one routine that
 * saves the anchored position, applies the change, restores it and then moves the child rectangles
 * down the tree. The utility functions build on each other: a screen point becomes a ray, then a
 * world point on the rectangle's plane, then a local point tested against the rectangle.
 */
#include "engine/ui/RectTransform.h"

#include <cmath>

#include "engine/core/Reflect.h"
#include "engine/render/Camera.h"

namespace engine {

RectTransform* RectTransform::Ensure(SceneObject* object) {
  if (auto* r = dynamic_cast<RectTransform*>(object->transform())) return r;
  return object->ReplaceTransform<RectTransform>();
}

Rect RectTransform::ParentRect() const {
  if (auto* p = dynamic_cast<const RectTransform*>(parent())) return p->rect();
  // Without a rect transform above, anchors contribute nothing: the size is just sizeDelta, and
  // the anchored position equals the local position.
  return Rect(0, 0, 0, 0);
}

Rect RectTransform::RectIn(const Rect& parentRect) const {
  // The anchored span scales with the parent, and sizeDelta is added to it. With anchors 0 to 1, a
  // parent 200 wide and sizeDelta -20, the width is 180; pivot 0.5 then puts the left edge at -90.
  Vector2 size((anchorMax_.x - anchorMin_.x) * parentRect.width + sizeDelta_.x,
               (anchorMax_.y - anchorMin_.y) * parentRect.height + sizeDelta_.y);
  return Rect(-pivot_.x * size.x, -pivot_.y * size.y, size.x, size.y);
}

Vector2 RectTransform::AnchorReference(const Rect& parentRect) const {
  // The reference point lies between the anchors in proportion to the pivot. Anchors 0.2 and 0.6
  // with pivot 0.5 give 0.4, which in a parent from -100 to 100 is x = -20.
  float ax = anchorMin_.x + (anchorMax_.x - anchorMin_.x) * pivot_.x;
  float ay = anchorMin_.y + (anchorMax_.y - anchorMin_.y) * pivot_.y;
  return {parentRect.x + ax * parentRect.width, parentRect.y + ay * parentRect.height};
}

Vector2 RectTransform::anchoredPosition() const {
  Vector2 ref = AnchorReference(ParentRect());
  return {localPosition().x - ref.x, localPosition().y - ref.y};
}

void RectTransform::setAnchoredPosition(Vector2 v) {
  Vector2 ref = AnchorReference(ParentRect());
  setLocalPosition(Vector3(ref.x + v.x, ref.y + v.y, localPosition().z));
}

// Anchors, pivot and size keep the anchored position, as the platform does;
// children keep theirs against the new rectangle.
template <class F>
void RectTransform::ChangeLayout(F&& change) {
  // Both values must be read before change() runs, because they are computed from the very fields
  // it writes.
  Rect before = rect();
  Vector2 anchored = anchoredPosition();
  change();
  // The reference point may have moved, so the local position is recomputed from the saved offset.
  // With both anchors at one point, moving the pivot from 0.5 to 0 leaves the position alone, and
  // a rectangle 100 wide goes from -50..50 to 0..100 around it.
  setAnchoredPosition(anchored);
  ChildrenFollow(before);
  hasChanged = true;
}

void RectTransform::ChildrenFollow(const Rect& oldRect) {
  Rect now = rect();
  // Child references depend on this rectangle alone, so when it is unchanged the whole subtree can
  // stay as it is.
  if (now == oldRect) return;
  for (Transform* t : children()) {
    auto* c = dynamic_cast<RectTransform*>(t);
    // A plain transform has no anchors to follow, and the walk does not go below it.
    if (!c) continue;
    Vector2 oldRef = c->AnchorReference(oldRect);
    // anchoredPosition() would already measure against the new rectangle, so the offset is worked
    // out from the old one. If a centred parent grows from 100 to 200 wide, a child anchored at
    // its right edge with local x 40 has offset -10 and moves from 40 to 90.
    Vector2 anchored(c->localPosition().x - oldRef.x, c->localPosition().y - oldRef.y);
    // Kept for the recursion, since the child's rect() already reflects the parent's new size.
    Rect childOld = c->RectIn(oldRect);
    Vector2 ref = c->AnchorReference(now);
    c->setLocalPosition(Vector3(ref.x + anchored.x, ref.y + anchored.y, c->localPosition().z));
    c->hasChanged = true;
    c->ChildrenFollow(childOld);
  }
}

void RectTransform::setAnchorMin(Vector2 v) {
  ChangeLayout([&] { anchorMin_ = v; });
}
void RectTransform::setAnchorMax(Vector2 v) {
  ChangeLayout([&] { anchorMax_ = v; });
}
void RectTransform::setPivot(Vector2 v) {
  ChangeLayout([&] { pivot_ = v; });
}
void RectTransform::setSizeDelta(Vector2 v) {
  ChangeLayout([&] { sizeDelta_ = v; });
}

void RectTransform::SetSizeWithCurrentAnchors(int axis, float size) {
  Rect parent = ParentRect();
  Vector2 d = sizeDelta_;
  // Solves RectIn's width for sizeDelta: a size of 150 with anchors 0 to 1 in a parent 200 wide
  // gives -50.
  if (axis == 0)
    d.x = size - (anchorMax_.x - anchorMin_.x) * parent.width;
  else
    d.y = size - (anchorMax_.y - anchorMin_.y) * parent.height;
  setSizeDelta(d);
}

void RectTransform::GetLocalCorners(Vector3 corners[4]) const {
  Rect r = rect();
  corners[0] = Vector3(r.xMin(), r.yMin(), 0);
  corners[1] = Vector3(r.xMin(), r.yMax(), 0);
  corners[2] = Vector3(r.xMax(), r.yMax(), 0);
  corners[3] = Vector3(r.xMax(), r.yMin(), 0);
}

void RectTransform::GetWorldCorners(Vector3 corners[4]) const {
  GetLocalCorners(corners);
  const Matrix4x4& m = localToWorldMatrix();
  for (int i = 0; i < 4; ++i) corners[i] = m.MultiplyPoint3x4(corners[i]);
}

bool RectTransformUtility::ScreenPointToWorldPointInRectangle(const RectTransform* rect, Vector2 screenPoint,
                                                              const Camera* camera, Vector3& worldPoint) {
  worldPoint = Vector3();
  if (!rect) return false;
  Vector3 origin, direction;
  if (camera) {
    Ray ray = camera->ScreenPointToRay(Vector3(screenPoint.x, screenPoint.y, 0));
    origin = ray.origin;
    direction = ray.direction;
  } else {
    // The overlay ray starts far back on z and runs along +z, so an unrotated rectangle at z = 0
    // is met at distance 100000.
    origin = Vector3(screenPoint.x, screenPoint.y, -100000.0f);
    direction = Vector3(0, 0, 1);
  }
  // The normal's sign does not matter, as it appears in both the numerator and the denominator of
  // the distance.
  Vector3 normal = rect->rotation() * Vector3(0, 0, -1);
  Vector3 onPlane = rect->position();
  float denom = Vector3::Dot(direction, normal);
  // A ray nearly parallel to the plane would divide by almost zero.
  if (std::fabs(denom) < 1e-8f) return false;
  float distance = Vector3::Dot(onPlane - origin, normal) / denom;
  if (distance < 0) return false;
  worldPoint = origin + direction * distance;
  return true;
}

bool RectTransformUtility::ScreenPointToLocalPointInRectangle(const RectTransform* rect, Vector2 screenPoint,
                                                              const Camera* camera, Vector2& localPoint) {
  Vector3 world;
  localPoint = Vector2();
  if (!ScreenPointToWorldPointInRectangle(rect, screenPoint, camera, world)) return false;
  Vector3 local = rect->InverseTransformPoint(world);
  localPoint = Vector2(local.x, local.y);
  return true;
}

bool RectTransformUtility::RectangleContainsScreenPoint(const RectTransform* rect, Vector2 screenPoint,
                                                        const Camera* camera) {
  Vector2 p;
  // A null rect fails here too, before it is dereferenced below.
  if (!ScreenPointToLocalPointInRectangle(rect, screenPoint, camera, p)) return false;
  Rect r = rect->rect();
  // Edges count as inside, so a point on a border shared by two rectangles is in both.
  return p.x >= r.xMin() && p.x <= r.xMax() && p.y >= r.yMin() && p.y <= r.yMax();
}

Vector2 RectTransformUtility::WorldToScreenPoint(const Camera* camera, const Vector3& world) {
  if (!camera) return {world.x, world.y};
  Vector3 s = camera->WorldToScreenPoint(world);
  return {s.x, s.y};
}

using namespace reflect;

REELWICK_REFLECT(EngineRectTransform) {
  Class<RectTransform>("Engine.RectTransform", "A transform with a rectangle laid out in its parent's")
      .base<Transform>()
      .property("anchorMin", &RectTransform::anchorMin, &RectTransform::setAnchorMin,
                "Lower-left anchor as a fraction of the parent rectangle")
      .property("anchorMax", &RectTransform::anchorMax, &RectTransform::setAnchorMax,
                "Upper-right anchor as a fraction of the parent rectangle")
      .property("pivot", &RectTransform::pivot, &RectTransform::setPivot, "Pivot as a fraction of the rectangle")
      .property("sizeDelta", &RectTransform::sizeDelta, &RectTransform::setSizeDelta, "Size added to the anchored size")
      .property("anchoredPosition", &RectTransform::anchoredPosition, &RectTransform::setAnchoredPosition,
                "Pivot position relative to the anchors")
      .property("rect", &RectTransform::rect, nullptr, "The rectangle in local space")
      .method("SetSizeWithCurrentAnchors", &RectTransform::SetSizeWithCurrentAnchors,
              "Sets the size along axis 0 (x) or 1 (y)")
      .names({"axis", "size"})
      .method(
          "GetWorldCorners",
          [](RectTransform& r) {
            Vector3 c[4];
            r.GetWorldCorners(c);
            return std::vector<Vector3>(c, c + 4);
          },
          "World corners: bottom-left, top-left, top-right, bottom-right")
      .method(
          "GetLocalCorners",
          [](RectTransform& r) {
            Vector3 c[4];
            r.GetLocalCorners(c);
            return std::vector<Vector3>(c, c + 4);
          },
          "Local corners: bottom-left, top-left, top-right, bottom-right");
  Class<RectTransformUtility>("Engine.RectTransformUtility", "Screen points against rectangles")
      .staticMethod(
          "ScreenPointToWorldPointInRectangle",
          [](RectTransform* r, Vector2 p, Camera* c) -> Value {
            Vector3 w;
            // Nil keeps a miss distinct from a hit at the world origin.
            if (!RectTransformUtility::ScreenPointToWorldPointInRectangle(r, p, c, w)) return Value();
            return Value(w);
          },
          "World point where the screen point meets the rectangle's plane, nil when it does not")
      .names({"rect", "screenPoint", "camera"})
      .staticMethod("RectangleContainsScreenPoint", &RectTransformUtility::RectangleContainsScreenPoint,
                    "Whether the rectangle contains the screen point")
      .names({"rect", "screenPoint", "camera"});
}

}  // namespace engine
