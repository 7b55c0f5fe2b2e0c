#pragma once
// A transform with a rectangle laid out inside its parent's: anchors (fractions
// of the parent's rectangle), a pivot (fraction of its own), a size delta
// added to the anchored size, and the anchored position of the pivot. The
// local position stays the one truth for where the pivot is, so a script that
// moves the transform moves the rectangle; when a rectangle changes size its
// child rectangles keep their anchored positions.
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/math/Vector.h"

namespace engine {

class Camera;

class RectTransform : public Transform {
 public:
  // The object's rect transform, replacing a plain transform when there is one.
  static RectTransform* Ensure(SceneObject* object);

  Vector2 anchorMin() const { return anchorMin_; }
  void setAnchorMin(Vector2 v);
  Vector2 anchorMax() const { return anchorMax_; }
  void setAnchorMax(Vector2 v);
  Vector2 pivot() const { return pivot_; }
  void setPivot(Vector2 v);
  Vector2 sizeDelta() const { return sizeDelta_; }
  void setSizeDelta(Vector2 v);
  // The pivot's position relative to the anchors' reference point.
  Vector2 anchoredPosition() const;
  void setAnchoredPosition(Vector2 v);
  // Sets the size along one axis (0 x, 1 y) so that the rect has that size.
  void SetSizeWithCurrentAnchors(int axis, float size);

  // The rectangle in local space, the pivot at the origin.
  Rect rect() const { return RectIn(ParentRect()); }
  // Corners in the order bottom-left, top-left, top-right, bottom-right.
  void GetLocalCorners(Vector3 corners[4]) const;
  void GetWorldCorners(Vector3 corners[4]) const;

 private:
  Rect ParentRect() const;
  Rect RectIn(const Rect& parentRect) const;
  Vector2 AnchorReference(const Rect& parentRect) const;
  template <class F>
  void ChangeLayout(F&& change);
  void ChildrenFollow(const Rect& oldRect);

  Vector2 anchorMin_{0.5f, 0.5f}, anchorMax_{0.5f, 0.5f};
  Vector2 pivot_{0.5f, 0.5f};
  Vector2 sizeDelta_{100, 100};
};

// Screen points against rectangles. A null camera means a screen-space
// overlay, where screen pixels are the canvas's world units.
class RectTransformUtility {
 public:
  // Where the screen point's ray meets the plane of the rectangle; false when
  // it runs parallel to it or meets it behind the camera.
  static bool ScreenPointToWorldPointInRectangle(const RectTransform* rect, Vector2 screenPoint, const Camera* camera,
                                                 Vector3& worldPoint);
  static bool ScreenPointToLocalPointInRectangle(const RectTransform* rect, Vector2 screenPoint, const Camera* camera,
                                                 Vector2& localPoint);
  static bool RectangleContainsScreenPoint(const RectTransform* rect, Vector2 screenPoint, const Camera* camera);
  static Vector2 WorldToScreenPoint(const Camera* camera, const Vector3& world);
};

}  // namespace engine
