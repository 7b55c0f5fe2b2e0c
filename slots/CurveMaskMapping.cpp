#include "slots/CurveMaskMapping.h"

#include <cmath>
#include <string>

#include "engine/core/Errors.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/render/PropertySheet.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"

int CurveSegmentCount(float height, float radius, const engine::SceneObject& where) {
  const float count = std::ceil(height / (radius / 20.0f));
  // A zero radius or a huge height would overflow the count; an empty strip draws nothing.
  if (!(radius > 0) || !std::isfinite(count) || count > 100000.0f)
    throw engine::ArgumentException("CurveItem.Build: '" + where.name() + "' cannot be cut into segments (height " +
                                    std::to_string(height) + ", radius " + std::to_string(radius) + ")");
  return count < 1 ? 1 : static_cast<int>(count);
}

CurveMaskMapping CurveMaskMapping::Compute(const engine::Transform& child, const engine::Vector3& areaMin,
                                           const engine::Vector3& areaMax, const engine::Sprite* sprite) {
  CurveMaskMapping m;
  m.worldToLocal = child.worldToLocalMatrix();
  // The band is seen along z. A child tilted out of the mask's plane (a symbol
  // the drum theme turned) takes the corners where the lines of sight through
  // them meet its own plane: dropping their local z instead would stretch the
  // mask over points the camera never sees there. An untilted child gets the
  // plain conversion, as its sight lines run along its own z.
  const engine::Vector3 sight = m.worldToLocal.MultiplyVector(engine::Vector3(0, 0, 1));
  const auto onPlane = [&](const engine::Vector3& corner) {
    engine::Vector3 p = m.worldToLocal.MultiplyPoint3x4(corner);
    // Seen edge-on the plane has no such point; keep the plain conversion.
    if (std::fabs(sight.z) > 1e-6f * sight.magnitude()) p = p - sight * (p.z / sight.z);
    return p;
  };
  const engine::Vector3 lo = onPlane(areaMin);
  const engine::Vector3 hi = onPlane(areaMax);
  const float sw = hi.x - lo.x, sh = hi.y - lo.y;
  engine::Rect r(0, 0, 1, 1);
  float W = 1, H = 1;
  if (sprite && sprite->texture()) {
    r = sprite->textureRect();
    W = static_cast<float>(sprite->texture()->width());
    H = static_cast<float>(sprite->texture()->height());
    m.texture = sprite->texture();
  } else {
    m.texture = engine::Texture2D::whiteTexture();
  }
  m.scale = engine::Vector2((r.width / W) / sw, (r.height / H) / sh);
  m.offset = engine::Vector2(-lo.x * m.scale.x + r.x / W, -lo.y * m.scale.y + r.y / H);
  m.area = engine::Vector4(r.x / W, r.y / H, r.xMax() / W, r.yMax() / H);
  return m;
}

int CurveMaskMapping::WorldToLocalId() {
  static const int id = engine::PropertyToID("_WorldToLocal");
  return id;
}
