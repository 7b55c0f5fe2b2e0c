/*
 * Keeps a process-wide list of 2D colliders and answers point and ray queries by walking it in
 * creation order. A query drops colliders that are not live or not on a wanted layer, then asks
 * the shape itself, through the virtual Contains or ForEachWorldEdge. Shapes work out their world
 * points from the transform's matrix on each call, so no cached geometry has to be refreshed after
 * a move. The list has no lock, so creating, destroying and querying colliders must not overlap
 * between threads. The last part exposes the types and queries to reflection.
 */
#include "engine/physics/Physics2D.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "engine/core/Errors.h"
#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"

namespace engine {

namespace {

// A local static is built by the first collider that registers, so colliders with static storage
// find it ready whatever file they are in, and it outlives them at exit.
std::vector<Collider2D*>& Registry() {
  static std::vector<Collider2D*> r;
  return r;
}

Vector2 ToWorld(const Matrix4x4& m, Vector2 local) {
  Vector3 w = m.MultiplyPoint3x4(Vector3(local.x, local.y, 0));
  return {w.x, w.y};
}

float Cross(Vector2 a, Vector2 b) { return a.x * b.y - a.y * b.x; }

// Within a small tolerance of the segment, scaled to its length so that large shapes keep their edges.
bool OnSegment(Vector2 p, Vector2 a, Vector2 b) {
  // Projects p onto the line through a and b. With a = (0, 0), b = (4, 0) and p = (1, 0), t is 4 /
  // 16 = 0.25, a quarter of the way along. A t outside 0..1 lies beyond an end, and a zero-length
  // segment is refused before the division.
  Vector2 ab = b - a, ap = p - a;
  float len2 = Vector2::Dot(ab, ab);
  if (len2 <= 0) return false;
  float t = Vector2::Dot(ap, ab) / len2;
  if (t < 0 || t > 1) return false;
  Vector2 closest = a + ab * t;
  Vector2 d = p - closest;
  // A segment of length 1 gets a tolerance of 0.00002, one of length 100 about 0.001. Squares are
  // compared, which saves a root.
  float tol = 1e-5f * (1 + std::sqrt(len2));
  return Vector2::Dot(d, d) <= tol * tol;
}

// Even-odd crossing of a horizontal ray to the right, and whether p sits on an edge.
struct PathTest {
  bool onEdge = false;
  bool odd = false;
  void Edge(Vector2 p, Vector2 a, Vector2 b) {
    if (onEdge) return;
    if (OnSegment(p, a, b)) {
      onEdge = true;
      return;
    }
    // Only one end may lie strictly above p, so a vertex exactly level with p is not counted
    // twice. With p.y = 1, an edge from y 0 to 1 does not count but the next, from 1 to 2, does.
    // Horizontal edges fail the test too, which keeps the division below from being by zero.
    if ((a.y > p.y) != (b.y > p.y)) {
      float x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
      if (p.x < x) odd = !odd;
    }
  }
};

}  // namespace

// ---- Collider2D --------------------------------------------------------------------

Collider2D::Collider2D() { Registry().push_back(this); }
// Erasing keeps the order of the rest, which decides which collider OverlapPoint returns first.
Collider2D::~Collider2D() { std::erase(Registry(), this); }

const std::vector<Collider2D*>& Collider2D::all() { return Registry(); }

bool Collider2D::live() const {
  return enabled && !destroyRequested() && sceneObject() && sceneObject()->activeInHierarchy();
}

bool Collider2D::OverlapPoint(Vector2 worldPoint) const { return live() && Contains(worldPoint); }

Bounds Collider2D::bounds() const {
  Vector2 lo(FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX);
  bool any = false;
  ForEachWorldPoint([&](Vector2 p) {
    any = true;
    lo = Vector2(std::min(lo.x, p.x), std::min(lo.y, p.y));
    hi = Vector2(std::max(hi.x, p.x), std::max(hi.y, p.y));
  });
  float z = transform() ? transform()->position().z : 0;
  Bounds b;
  // Without points lo and hi are still the inverted start values, so the box is only centred on
  // the object and keeps its default size.
  if (!any) {
    Vector2 at = transform() ? Vector2(transform()->position().x, transform()->position().y) : Vector2();
    b.center = Vector3(at.x, at.y, z);
    return b;
  }
  b.SetMinMax(Vector3(lo.x, lo.y, z), Vector3(hi.x, hi.y, z));
  return b;
}

// ---- BoxCollider2D -----------------------------------------------------------------

void BoxCollider2D::GetWorldCorners(Vector2 corners[4]) const {
  // Each corner goes through the matrix on its own, because a skewing parent can turn the box into
  // a parallelogram that a centre and half sizes could not describe.
  const Matrix4x4& m = transform()->localToWorldMatrix();
  Vector2 h = size * 0.5f;
  corners[0] = ToWorld(m, offset + Vector2(-h.x, -h.y));
  corners[1] = ToWorld(m, offset + Vector2(-h.x, h.y));
  corners[2] = ToWorld(m, offset + Vector2(h.x, h.y));
  corners[3] = ToWorld(m, offset + Vector2(h.x, -h.y));
}

bool BoxCollider2D::Contains(Vector2 p) const {
  Vector2 c[4];
  // The cross product of the diagonals is twice the area: for an unscaled 1 by 1 box it is (1, 1)
  // x (-1, 1) = 2.
  GetWorldCorners(c);
  // A box flattened to a line or a point (zero size or scale, or seen edge-on) holds nothing.
  if (std::abs(Cross(c[2] - c[0], c[1] - c[3])) <= 1e-12f) return false;
  PathTest test;
  for (int i = 0; i < 4; ++i) test.Edge(p, c[i], c[(i + 1) % 4]);
  return test.onEdge || test.odd;
}

void BoxCollider2D::ForEachWorldPoint(const std::function<void(Vector2)>& f) const {
  Vector2 c[4];
  GetWorldCorners(c);
  for (Vector2 p : c) f(p);
}

void BoxCollider2D::ForEachWorldEdge(const std::function<void(Vector2, Vector2)>& f) const {
  Vector2 c[4];
  GetWorldCorners(c);
  for (int i = 0; i < 4; ++i) f(c[i], c[(i + 1) % 4]);
}

// ---- PolygonCollider2D -------------------------------------------------------------

const std::vector<Vector2>& PolygonCollider2D::points() const {
  static const std::vector<Vector2> none;
  return paths_.empty() ? none : paths_[0];
}

void PolygonCollider2D::setPoints(std::vector<Vector2> p) {
  // Path 0 may be gone after setPathCount(0), so it is made again here.
  if (paths_.empty()) paths_.resize(1);
  paths_[0] = std::move(p);
}

void PolygonCollider2D::setPathCount(int n) { paths_.resize(static_cast<size_t>(std::max(0, n))); }

const std::vector<Vector2>& PolygonCollider2D::GetPath(int index) const {
  if (index < 0 || index >= pathCount())
    throw IndexOutOfRangeException("PolygonCollider2D.GetPath: path " + std::to_string(index) + " of " +
                                   std::to_string(pathCount()));
  return paths_[static_cast<size_t>(index)];
}

void PolygonCollider2D::SetPath(int index, std::vector<Vector2> p) {
  if (index < 0 || index >= pathCount())
    throw IndexOutOfRangeException("PolygonCollider2D.SetPath: path " + std::to_string(index) + " of " +
                                   std::to_string(pathCount()));
  paths_[static_cast<size_t>(index)] = std::move(p);
}

int PolygonCollider2D::GetTotalPointCount() const {
  size_t n = 0;
  for (const auto& path : paths_) n += path.size();
  return static_cast<int>(n);
}

bool PolygonCollider2D::Contains(Vector2 p) const {
  const Matrix4x4& m = transform()->localToWorldMatrix();
  // One test runs over all paths, so crossings add up. A point inside both an outer and an inner
  // path gets 1 + 1 crossings, which is even, and so lies in the hole.
  PathTest test;
  for (const auto& path : paths_) {
    if (path.size() < 3) continue;  // a path without area
    // Starting from the last point closes the path: three points give the edges 2-0, 0-1 and 1-2.
    Vector2 prev = ToWorld(m, path.back() + offset);
    for (Vector2 local : path) {
      Vector2 cur = ToWorld(m, local + offset);
      test.Edge(p, prev, cur);
      prev = cur;
    }
    if (test.onEdge) return true;
  }
  return test.odd;
}

// Paths of fewer than three points are reported here, so they widen bounds() although Contains and
// ForEachWorldEdge skip them.
void PolygonCollider2D::ForEachWorldPoint(const std::function<void(Vector2)>& f) const {
  const Matrix4x4& m = transform()->localToWorldMatrix();
  for (const auto& path : paths_)
    for (Vector2 local : path) f(ToWorld(m, local + offset));
}

void PolygonCollider2D::ForEachWorldEdge(const std::function<void(Vector2, Vector2)>& f) const {
  const Matrix4x4& m = transform()->localToWorldMatrix();
  for (const auto& path : paths_) {
    if (path.size() < 3) continue;
    Vector2 prev = ToWorld(m, path.back() + offset);
    for (Vector2 local : path) {
      Vector2 cur = ToWorld(m, local + offset);
      f(prev, cur);
      prev = cur;
    }
  }
}

// ---- Physics2D ---------------------------------------------------------------------

namespace {
bool OnLayers(const Collider2D& c, int layerMask) {
  // Call only after live() has returned true, since that is what establishes that sceneObject() is
  // not null. A mask of 5 (binary 101) admits layers 0 and 2. Layers outside 0..31 pass every
  // mask; shifting by such a number would be undefined.
  int layer = c.sceneObject()->layer();
  return layer < 0 || layer > 31 || (static_cast<uint32_t>(layerMask) >> layer) & 1u;
}
}  // namespace

Collider2D* Physics2D::OverlapPoint(Vector2 point, int layerMask) {
  // Triggers are included whatever queriesHitTriggers says; that switch is read only by
  // RaycastAll.
  for (Collider2D* c : Registry())
    if (c->live() && OnLayers(*c, layerMask) && c->OverlapPoint(point)) return c;
  return nullptr;
}

std::vector<Collider2D*> Physics2D::OverlapPointAll(Vector2 point, int layerMask) {
  std::vector<Collider2D*> out;
  for (Collider2D* c : Registry())
    if (c->live() && OnLayers(*c, layerMask) && c->OverlapPoint(point)) out.push_back(c);
  return out;
}

std::vector<RaycastHit2D> Physics2D::RaycastAll(Vector2 origin, Vector2 direction, float distance, int layerMask) {
  if (Vector2::Dot(direction, direction) == 0) throw ArgumentException("the ray has no direction");
  // Written as a negation so that NaN, which fails every comparison, is refused as well.
  if (!(distance >= 0)) throw ArgumentException("distance must be a number of at least 0");
  const Vector2 dir = direction.normalized();
  std::vector<RaycastHit2D> hits;
  for (Collider2D* c : Registry()) {
    if (!c->live() || (c->isTrigger && !queriesHitTriggers) || !OnLayers(*c, layerMask)) continue;
    RaycastHit2D hit;
    bool met = false;
    // A ray starting inside or on an edge is a hit at once, and hit.distance keeps its default of
    // 0.
    if (c->Contains(origin)) {
      hit.point = origin;
      hit.normal = dir * -1.0f;
      met = true;
    } else {
      // The nearest edge crossing along the ray.
      float best = distance;
      // Solves origin + dir * t = a + e * u. For a ray from (0, 0) along (1, 0) and an edge from
      // (3, -1) to (3, 1), denom is 2, t is 6 / 2 = 3 and u is 1 / 2, so the edge is met at its
      // middle. Since dir has unit length, t is the distance itself.
      c->ForEachWorldEdge([&](Vector2 a, Vector2 b) {
        const Vector2 e = b - a;
        const float denom = Cross(dir, e);
        if (denom == 0) return;  // parallel
        const float t = Cross(a - origin, e) / denom;
        const float u = Cross(a - origin, dir) / denom;
        // best starts at the cast's length and shrinks with each hit, so one test enforces both
        // the range and the nearest edge. On a tie, as at a shared corner, the later edge supplies
        // the normal.
        if (t < 0 || t > best || u < 0 || u > 1) return;
        Vector2 n = Vector2(-e.y, e.x).normalized();
        // Points may run clockwise or anticlockwise, so the normal is turned against the ray
        // instead of relying on the winding.
        if (Vector2::Dot(n, dir) > 0) n = n * -1.0f;
        best = t;
        hit.point = origin + dir * t;
        hit.normal = n;
        hit.distance = t;
        met = true;
      });
    }
    if (!met) continue;
    // An unlimited cast has no meaningful fraction, and a cast of length 0 would divide 0 by 0.
    hit.fraction = distance < Infinity && distance > 0 ? hit.distance / distance : 0;
    hit.collider = c;
    hit.transform = c->transform();
    hits.push_back(std::move(hit));
  }
  // Stable, so colliders at equal distance stay in creation order; Raycast then returns the oldest
  // of several shapes that contain the origin.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const RaycastHit2D& a, const RaycastHit2D& b) { return a.distance < b.distance; });
  return hits;
}

RaycastHit2D Physics2D::Raycast(Vector2 origin, Vector2 direction, float distance, int layerMask) {
  std::vector<RaycastHit2D> hits = RaycastAll(origin, direction, distance, layerMask);
  return hits.empty() ? RaycastHit2D{} : std::move(hits.front());
}

using namespace reflect;

REELWICK_REFLECT(Physics2D) {
  Class<RaycastHit2D>("Engine.RaycastHit2D", "Where a 2D ray met a collider; collider is nil when it met none")
      .constructor<>("An empty hit record")
      .field("point", &RaycastHit2D::point, "The world point met")
      .field("normal", &RaycastHit2D::normal, "The edge's normal there")
      .field("distance", &RaycastHit2D::distance, "Distance from the ray's origin")
      .field("fraction", &RaycastHit2D::fraction, "Distance over the cast's length")
      .field("collider", &RaycastHit2D::collider, "The collider met, or nil")
      .field("transform", &RaycastHit2D::transform, "Its transform, or nil");
  Class<Collider2D>("Engine.Collider2D", "A 2D shape in the object's x-y plane")
      .base<Component>()
      .field("enabled", &Collider2D::enabled, "Whether it takes part in queries")
      .field("isTrigger", &Collider2D::isTrigger, "Marks the shape as a trigger")
      .field("offset", &Collider2D::offset, "Moves the shape in local space")
      .readonly("bounds", &Collider2D::bounds, "The world x-y box around the shape")
      .method("OverlapPoint", &Collider2D::OverlapPoint, "Whether the world point lies in the shape")
      .names({"point"});
  Class<BoxCollider2D>("Engine.BoxCollider2D", "A 2D box")
      .base<Collider2D>()
      .field("size", &BoxCollider2D::size, "Size in local space");
  Class<PolygonCollider2D>("Engine.PolygonCollider2D", "2D closed paths; inner paths cut holes")
      .base<Collider2D>()
      .property("points", &PolygonCollider2D::points, &PolygonCollider2D::setPoints, "The points of path 0")
      .property("pathCount", &PolygonCollider2D::pathCount, &PolygonCollider2D::setPathCount, "Number of paths")
      .method("GetPath", &PolygonCollider2D::GetPath, "The points of a path")
      .names({"index"})
      .method("SetPath", &PolygonCollider2D::SetPath, "Replaces the points of a path")
      .names({"index", "points"})
      .method("GetTotalPointCount", &PolygonCollider2D::GetTotalPointCount, "Points of all paths");
  // Function pointers carry no default arguments, so the defaults of the C++ declarations are
  // repeated here and must be kept in step with them.
  Class<Physics2D>("Engine.Physics2D", "Point queries over the 2D colliders", ClassKind::Static)
      .constant("AllLayers", Physics2D::AllLayers, "A layer mask of every layer")
      .staticMethod("OverlapPoint", &Physics2D::OverlapPoint, "The first collider containing the point, or nil",
                    {Value(int64_t{Physics2D::AllLayers})})
      .names({"point", "layerMask"})
      .staticMethod("OverlapPointAll", &Physics2D::OverlapPointAll, "Every collider containing the point",
                    {Value(int64_t{Physics2D::AllLayers})})
      .names({"point", "layerMask"})
      .staticProperty(
          "queriesHitTriggers", [] { return Physics2D::queriesHitTriggers; },
          [](bool on) { Physics2D::queriesHitTriggers = on; }, "Whether ray casts report triggers")
      .staticMethod("Raycast",
                    [](Vector2 origin, Vector2 direction, float distance, int layerMask) {
                      return std::make_shared<RaycastHit2D>(Physics2D::Raycast(origin, direction, distance, layerMask));
                    },
                    "The nearest collider met; the record's collider is nil when none",
                    {Value(double{Physics2D::Infinity}), Value(int64_t{Physics2D::AllLayers})})
      .names({"origin", "direction", "distance", "layerMask"})
      .staticMethod("RaycastAll",
                    [](Vector2 origin, Vector2 direction, float distance, int layerMask) {
                      std::vector<std::shared_ptr<RaycastHit2D>> out;
                      for (RaycastHit2D& h : Physics2D::RaycastAll(origin, direction, distance, layerMask))
                        out.push_back(std::make_shared<RaycastHit2D>(std::move(h)));
                      return out;
                    },
                    "Every collider met, nearest first",
                    {Value(double{Physics2D::Infinity}), Value(int64_t{Physics2D::AllLayers})})
      .names({"origin", "direction", "distance", "layerMask"});
}

}  // namespace engine
