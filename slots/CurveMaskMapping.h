#pragma once
// What band renderers share: the strip's segment count and the mapping of a
// child's local points onto a mask sprite's texture rectangle.
#include "engine/math/Matrix4x4.h"
#include "engine/math/Vector.h"

namespace engine {
class SceneObject;
class Sprite;
class Texture;
class Transform;
}  // namespace engine

// ⌈height / (radius / 20)⌉: a segment is a twentieth of the radius high.
// ArgumentException naming the object for a radius or height that gives no
// finite count.
int CurveSegmentCount(float height, float radius, const engine::SceneObject& where);

struct CurveMaskMapping {
  engine::Vector2 scale, offset;
  engine::Vector4 area;  // x min, y min, x max, y max of the mask sprite, in texture coordinates
  engine::Texture* texture = nullptr;
  // The child's world-to-local matrix, inverted once for the corners and the shader.
  engine::Matrix4x4 worldToLocal;

  // The mask rectangle (world corners) in `child`'s local space mapped onto
  // the sprite's texture rectangle. Without a sprite the rectangle maps onto
  // the whole plain white texture: the mask then only clips.
  static CurveMaskMapping Compute(const engine::Transform& child, const engine::Vector3& areaMin,
                                  const engine::Vector3& areaMax, const engine::Sprite* sprite);
  // "_WorldToLocal": the band shaders get world positions and map local ones.
  static int WorldToLocalId();
};
