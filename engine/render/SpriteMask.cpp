/*
 * Answers two separate questions about a mask: whether a sorting order is covered, and whether a
 * world point hits a pixel that is opaque enough. The point test ignores the sorting range, so a
 * caller that cares about both asks Masks as well as OverlapPoint.
 */
#include "engine/render/SpriteMask.h"

#include <cmath>

#include "engine/core/Reflect.h"
#include "engine/core/Transform.h"
#include "engine/render/Sprite.h"

namespace engine {

bool SpriteMask::Masks(int32_t sortingOrder) const {
  // With back 0 and front 2, orders 1 and 2 are masked and 0 is not.
  return !isCustomRangeActive || (sortingOrder > backSortingOrder && sortingOrder <= frontSortingOrder);
}

bool SpriteMask::OverlapPoint(const Vector3& worldPoint) const {
  const Sprite* s = sprite_.get();
  if (!s || !s->texture()) return false;
  const Vector3 local = transform()->InverseTransformPoint(worldPoint);
  const Bounds b = s->bounds();
  const Vector3 lo = b.min(), hi = b.max();
  // The upper edges are excluded because they would map to the pixel just past textureRect. Local
  // z is ignored.
  if (local.x < lo.x || local.x >= hi.x || local.y < lo.y || local.y >= hi.y) return false;
  const Rect& tr = s->textureRect();
  // bounds() starts at the trimmed rect's corner, so lo matches textureRect's origin and no offset
  // is added. With tr.x 64 and 100 pixels per unit, a point 0.255 units from lo.x reads pixel 89.
  const int x = static_cast<int>(std::floor(tr.x + (local.x - lo.x) * s->pixelsPerUnit()));
  const int y = static_cast<int>(std::floor(tr.y + (local.y - lo.y) * s->pixelsPerUnit()));
  return s->texture()->GetPixel(x, y).a >= alphaCutoff_;
}

Bounds SpriteMask::bounds() const {
  const Sprite* s = sprite_.get();
  // Without a sprite the box has no size and sits at the transform's position.
  return s ? TransformBounds(s->bounds()) : Bounds(transform()->position(), Vector3());
}

using namespace reflect;

REELWICK_REFLECT(SpriteMask) {
  Class<SpriteMask>("Engine.SpriteMask", "The opaque pixels of a sprite as a mask region (draws nothing)")
      .base<Renderer>()
      .property("sprite", &SpriteMask::sprite, &SpriteMask::setSprite, "The sprite whose pixels make the region")
      .property("alphaCutoff", &SpriteMask::alphaCutoff, &SpriteMask::setAlphaCutoff,
                "Pixels at or above this alpha are inside, 0 to 1")
      .field("isCustomRangeActive", &SpriteMask::isCustomRangeActive, "Masks only the sorting orders of the range")
      .field("frontSortingOrder", &SpriteMask::frontSortingOrder, "Highest order masked (inclusive)")
      .field("backSortingOrder", &SpriteMask::backSortingOrder, "Order below the range (exclusive)")
      .method("Masks", &SpriteMask::Masks, "Whether a renderer of a sorting order is in the range")
      .names({"sortingOrder"})
      .method("OverlapPoint", &SpriteMask::OverlapPoint, "Whether a world point is on an opaque pixel")
      .names({"worldPoint"});
}

}  // namespace engine
