#pragma once
// A sprite mask: the region of a sprite's pixels at or above an alpha cut-off,
// over a range of sorting orders. It draws nothing, and the renderer has no
// stencil pass, so it clips nothing by itself (the game clips with its own
// masking components); it answers where its region is and which orders it covers.
#include "engine/render/Renderer.h"

namespace engine {

class Sprite;

class SpriteMask : public Renderer {
 public:
  Sprite* sprite() const { return sprite_.get(); }
  void setSprite(Sprite* s) { sprite_ = s; }
  float alphaCutoff() const { return alphaCutoff_; }
  // Clamped to 0..1.
  void setAlphaCutoff(float v) { alphaCutoff_ = v < 0 ? 0 : (v > 1 ? 1 : v); }
  // With a custom range, renderers from backSortingOrder (exclusive) to frontSortingOrder
  // (inclusive) are the ones masked; otherwise every renderer that asks is.
  bool isCustomRangeActive = false;
  int32_t frontSortingOrder = 0;
  int32_t backSortingOrder = 0;

  // Whether a renderer of this sorting order falls in the mask's range.
  bool Masks(int32_t sortingOrder) const;
  // Whether the world point lies on a pixel of the sprite at or above the cut-off.
  bool OverlapPoint(const Vector3& worldPoint) const;

  Bounds bounds() const override;

 private:
  Ref<Sprite> sprite_;
  float alphaCutoff_ = 0.2f;
};

}  // namespace engine
