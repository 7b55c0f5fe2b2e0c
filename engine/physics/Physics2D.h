#pragma once
// 2D colliders: shapes in the object's local x-y plane, seen in the world's
// x-y plane through the object's full transform (so rotation, scale and a
// skewing parent all apply; z is dropped). They answer point queries: a
// collider's own OverlapPoint and Physics2D.OverlapPoint over every live one.
// Points on an edge count as inside. A disabled collider, or one on an
// inactive object, overlaps nothing.
#include <functional>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Vector.h"

namespace engine {

class Collider2D;

// Where a 2D ray met a collider; `collider` is null when it met none.
struct RaycastHit2D {
  Vector2 point;
  Vector2 normal;  // unit, facing the ray; the reverse of the ray for a ray starting inside
  float distance = 0;
  float fraction = 0;  // distance over the cast's length (0 for an unlimited one)
  Ref<Collider2D> collider;
  Ref<Transform> transform;
};

class Collider2D : public Component {
 public:
  Collider2D();
  ~Collider2D() override;
  bool enabled = true;
  bool isTrigger = false;
  // Moves the shape in local space.
  Vector2 offset;

  // Whether the world point lies in the shape (false when not live).
  bool OverlapPoint(Vector2 worldPoint) const;
  // The world x-y box around the shape (z is the object's).
  Bounds bounds() const;
  // Enabled, not being destroyed, on an active object.
  bool live() const;

  // Live and dead ones, in the order they were made.
  static const std::vector<Collider2D*>& all();

 protected:
  // Shape test in world x-y; `live` is checked by the caller.
  virtual bool Contains(Vector2 worldPoint) const = 0;
  // Calls f(worldXY) for every vertex of the shape.
  virtual void ForEachWorldPoint(const std::function<void(Vector2)>& f) const = 0;
  // Calls f(a, b) for every edge of the shape in world x-y.
  virtual void ForEachWorldEdge(const std::function<void(Vector2, Vector2)>& f) const = 0;
  friend class Physics2D;
};

class BoxCollider2D : public Collider2D {
 public:
  Vector2 size{1, 1};

  // Corners in world x-y: bottom-left, top-left, top-right, bottom-right of the local box.
  void GetWorldCorners(Vector2 corners[4]) const;

 protected:
  bool Contains(Vector2 worldPoint) const override;
  void ForEachWorldPoint(const std::function<void(Vector2)>& f) const override;
  void ForEachWorldEdge(const std::function<void(Vector2, Vector2)>& f) const override;
};

// One or more closed paths; a point is inside when it lies within an odd
// number of them (so an inner path cuts a hole). Paths may be concave.
class PolygonCollider2D : public Collider2D {
 public:
  // Path 0.
  const std::vector<Vector2>& points() const;
  void setPoints(std::vector<Vector2> p);
  int pathCount() const { return static_cast<int>(paths_.size()); }
  // Grows with empty paths or drops trailing ones.
  void setPathCount(int n);
  // IndexOutOfRangeException outside 0 .. pathCount-1.
  const std::vector<Vector2>& GetPath(int index) const;
  void SetPath(int index, std::vector<Vector2> p);
  int GetTotalPointCount() const;

 protected:
  bool Contains(Vector2 worldPoint) const override;
  void ForEachWorldPoint(const std::function<void(Vector2)>& f) const override;
  void ForEachWorldEdge(const std::function<void(Vector2, Vector2)>& f) const override;

 private:
  std::vector<std::vector<Vector2>> paths_{1};
};

// Queries over every live 2D collider.
class Physics2D {
 public:
  // Every layer.
  static constexpr int AllLayers = -1;
  // The first live collider (in the order they were made) containing the point on one of the mask's layers, or null.
  static Collider2D* OverlapPoint(Vector2 point, int layerMask = AllLayers);
  // Every one, in that order.
  static std::vector<Collider2D*> OverlapPointAll(Vector2 point, int layerMask = AllLayers);

  static constexpr float Infinity = 3.402823466e+38F;
  // Whether ray casts report trigger colliders (the platform's default: they do).
  static inline bool queriesHitTriggers = true;
  // The nearest collider a ray from origin along direction meets within distance; a ray
  // starting inside a shape meets it at distance 0. The hit's collider is null when it meets
  // none. ArgumentException for a zero direction or a negative or NaN distance.
  static RaycastHit2D Raycast(Vector2 origin, Vector2 direction, float distance = Infinity, int layerMask = AllLayers);
  // Every collider met, nearest first.
  static std::vector<RaycastHit2D> RaycastAll(Vector2 origin, Vector2 direction, float distance = Infinity,
                                              int layerMask = AllLayers);
};

}  // namespace engine
