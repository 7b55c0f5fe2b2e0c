#pragma once
// What band renderers share: the strip's segment count and the mapping of a
// child's local points onto a mask sprite's texture rectangle.
#include <cstdint>

#include "engine/core/Transform.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Vector.h"
#include "engine/render/Sprite.h"

namespace engine {
class SceneObject;
class Texture;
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

// What a child's mask values were last computed from. The mask feeds every
// child every frame; a still child under a still mask matches and costs this
// comparison alone: no matrix inversion, nothing written.
struct CurveMaskInputs {
  engine::Vector3 areaMin, areaMax;
  int64_t sprite = 0;  // by id, as a freed sprite's address can come back
  uint32_t transformChanges = 0;
  // The child's; null until values are computed, and again once they must be.
  const engine::Transform* transform = nullptr;

  static int64_t SpriteId(const engine::Sprite* sprite) { return sprite ? sprite->GetInstanceID() : 0; }
  // Taken before the values are computed: the count is read before the matrix.
  static CurveMaskInputs Of(const engine::Transform& child, const engine::Vector3& areaMin,
                            const engine::Vector3& areaMax, const engine::Sprite* sprite) {
    return {areaMin, areaMax, SpriteId(sprite), child.changeCount(), &child};
  }
  bool Current(const engine::Vector3& min, const engine::Vector3& max, const engine::Sprite* s) const {
    return transform && transform->changeCount() == transformChanges && engine::SameBytes(areaMin, min) &&
           engine::SameBytes(areaMax, max) && sprite == SpriteId(s);
  }
  void Invalidate() { transform = nullptr; }
};
