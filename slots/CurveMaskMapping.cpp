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
  const engine::Vector3 lo = m.worldToLocal.MultiplyPoint3x4(areaMin);
  const engine::Vector3 hi = m.worldToLocal.MultiplyPoint3x4(areaMax);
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
