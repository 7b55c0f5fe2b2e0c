/*
 * Stores a polyline and turns it into a camera-facing strip of triangles. Emit brings the points
 * into world space and hands them to EmitStrip, which is a free function working on plain arrays
 * and needs no LineRenderer. Each point yields two vertices, one on either side of the line, and
 * each neighbouring pair of points yields one quad. Since the sides depend on the view direction,
 * the geometry holds only for the view it was built for.
 */
#include "engine/render/LineRenderer.h"

#include "engine/core/Errors.h"
#include "engine/core/Reflect.h"
#include "engine/core/Transform.h"
#include "engine/render/Material.h"
#include "engine/render/Shader.h"

namespace engine {

LineRenderer::LineRenderer() { setSharedMaterial(defaultMaterial()); }

// One material is shared by the lines that keep the default, so an edit to it shows on all of
// them. The Ref reads null once the material is destroyed, and the next call then makes a new one.
Material* LineRenderer::defaultMaterial() {
  static Ref<Material> m;
  if (!m) {
    m = Material::Create(Shader::Find("Lines/Default"));
    m->setName("Default-Line");
  }
  return m.get();
}

void LineRenderer::setPositionCount(int count) {
  // Checked before the cast, which would turn -1 into an enormous size.
  if (count < 0) throw ArgumentException("positionCount must not be negative");
  // Points that remain keep their values; shrinking drops them from the end.
  positions_.resize(static_cast<size_t>(count));
}

// Does not grow the line, so positionCount must be set first: with a count of 3, the valid indices
// are 0 to 2.
void LineRenderer::SetPosition(int index, const Vector3& p) {
  if (index < 0 || index >= positionCount())
    throw IndexOutOfRangeException("position " + std::to_string(index) + " is out of range for " +
                                   std::to_string(positionCount()) + " positions");
  positions_[static_cast<size_t>(index)] = p;
}

Vector3 LineRenderer::GetPosition(int index) const {
  if (index < 0 || index >= positionCount())
    throw IndexOutOfRangeException("position " + std::to_string(index) + " is out of range for " +
                                   std::to_string(positionCount()) + " positions");
  return positions_[static_cast<size_t>(index)];
}

// The index is not checked here; callers stay below positions_.size().
Vector3 LineRenderer::WorldPoint(size_t i) const {
  return useWorldSpace_ ? positions_[i] : transform()->TransformPoint(positions_[i]);
}

Bounds LineRenderer::bounds() const {
  if (positions_.empty()) return Bounds(transform()->position(), Vector3());
  // Starts from the first point, not from an empty box at the origin, which would wrongly pull the
  // origin into the bounds.
  Bounds b(WorldPoint(0), Vector3());
  for (size_t i = 1; i < positions_.size(); ++i) b.Encapsulate(WorldPoint(i));
  // The strip turns with the view, so the box is padded on every axis by half the greater width.
  // Widths 2 and 4 with a multiplier of 1.5 pad by 3.
  float w = std::max(startWidth_, endWidth_) * widthMultiplier_ * 0.5f;
  b.extents = b.extents + Vector3(w, w, w);
  return b;
}

void EmitStrip(const RenderView& view, RenderGeometry& out, const Vector3* pts, size_t n, bool loop, float startWidth,
               float endWidth, const Color& startColor, const Color& endColor) {
  if (n < 2) return;
  // A loop visits its first point again at the end. That copy carries the end width, end colour
  // and u = 1, so the seam shows a step where start and end values differ.
  const size_t points = loop ? n + 1 : n;
  // Read before any vertex is added, since the indices below count from it.
  const uint32_t base = out.vertexBase();
  for (size_t k = 0; k < points; ++k) {
    size_t i = k % n;
    Vector3 p = pts[i];
    // The strip's side at a point is across the mean of its two segments.
    Vector3 prev = k > 0 ? pts[(k - 1) % n] : (loop ? pts[n - 1] : p);
    // An open line's end points stand in for their missing neighbour, which leaves the direction
    // of the single segment. In a loop, both copies of the first point see the same neighbours, so
    // their sides line up.
    Vector3 next = k + 1 < points ? pts[(k + 1) % n] : (loop ? pts[1 % n] : p);
    Vector3 dir = (next - prev).normalized();
    Vector3 side = Vector3::Cross(dir, view.forward).normalized();
    // The cross product vanishes where the line runs straight along the view direction; without
    // this the two vertices would coincide and the strip would pinch to nothing.
    if (side.sqrMagnitude() == 0) side = view.up;
    // Progress counts points, not length: five points give 0, 0.25, 0.5, 0.75 and 1 however far
    // apart they are. The early return keeps the divisor at 1 or more.
    float t = static_cast<float>(k) / static_cast<float>(points - 1);
    float half = (startWidth + (endWidth - startWidth) * t) * 0.5f;
    Color32 c = Color32::FromColor(Color::Lerp(startColor, endColor, t));
    RenderVertex a, b;
    a.position = p - side * half;
    b.position = p + side * half;
    a.uv = {t, 0};
    b.uv = {t, 1};
    a.color = b.color = c;
    a.normal = b.normal = -view.forward;
    a.tangent = b.tangent = Vector4(dir, -1);
    out.vertices.push_back(a);
    out.vertices.push_back(b);
  }
  // Vertices 2k and 2k + 1 belong to point k. With base 0 and k = 1, i is 2 and the triangles are
  // 2, 4, 3 and 3, 4, 5.
  for (uint32_t k = 0; k + 1 < points; ++k) {
    uint32_t i = base + 2 * k;
    for (uint32_t d : {0u, 2u, 1u, 1u, 2u, 3u}) out.indices.push_back(i + d);
  }
  out.EndSlot(0);
}

void LineRenderer::Emit(const RenderView& view, RenderGeometry& out) {
  // The buffer is a member so that its capacity is reused from one call to the next.
  worldPoints_.clear();
  for (size_t i = 0; i < positions_.size(); ++i) worldPoints_.push_back(WorldPoint(i));
  // The multiplier is applied here because EmitStrip takes final widths. These are in world units:
  // the object's scale moves local points apart but does not thicken the line.
  EmitStrip(view, out, worldPoints_.data(), worldPoints_.size(), loop_, startWidth_ * widthMultiplier_,
            endWidth_ * widthMultiplier_, startColor_, endColor_);
}

using namespace reflect;

// Scripts set points through the same checked methods as C++ code, so a bad index or a negative
// count throws for them too.
REELWICK_REFLECT(LineRenderer) {
  Class<LineRenderer>("Engine.LineRenderer", "A polyline drawn as a strip facing the camera")
      .base<Renderer>()
      .property("positionCount", &LineRenderer::positionCount, &LineRenderer::setPositionCount, "Number of points")
      .method("SetPosition", &LineRenderer::SetPosition, "Sets point i")
      .names({"index", "position"})
      .method("GetPosition", &LineRenderer::GetPosition, "Point i")
      .names({"index"})
      .method(
          "SetPositions", [](LineRenderer& l, const std::vector<Vector3>& p) { l.SetPositions(p); },
          "Replaces every point")
      .names({"positions"})
      .property("startWidth", &LineRenderer::startWidth, &LineRenderer::setStartWidth, "Width at the first point")
      .property("endWidth", &LineRenderer::endWidth, &LineRenderer::setEndWidth, "Width at the last point")
      .property("widthMultiplier", &LineRenderer::widthMultiplier, &LineRenderer::setWidthMultiplier,
                "Scales both widths")
      .property("startColor", &LineRenderer::startColor, &LineRenderer::setStartColor, "Colour at the first point")
      .property("endColor", &LineRenderer::endColor, &LineRenderer::setEndColor, "Colour at the last point")
      .property("useWorldSpace", &LineRenderer::useWorldSpace, &LineRenderer::setUseWorldSpace,
                "Points in world space (else the object's)")
      .property("loop", &LineRenderer::loop, &LineRenderer::setLoop, "Joins the last point to the first");
}

}  // namespace engine
