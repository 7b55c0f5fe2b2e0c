#pragma once
// A sprite: a rectangle of a texture with a pivot, a nine-slice border and a
// scale from pixels to world units. All rectangles are in texture pixels with
// y up. `rect` is the sprite's full, untrimmed rectangle; a packed (trimmed)
// sprite keeps only `textureRect` in the texture and `textureRectOffset` says
// where that part sits inside `rect`.
#include <string>

#include "engine/core/Object.h"
#include "engine/math/Vector.h"
#include "engine/render/Asset.h"
#include "engine/render/Texture2D.h"

namespace engine {

class Texture2D;

class Sprite : public Asset {
 public:
  // `pivot` is normalised to rect (0.5, 0.5 is the centre); `border` is left,
  // bottom, right, top in pixels. Throws ArgumentException for a null texture,
  // a rect outside it, or a non-positive pixelsPerUnit.
  static Sprite* Create(Texture2D* texture, const Rect& rect, Vector2 pivot, float pixelsPerUnit = 100,
                        Vector4 border = {});
  // A packed sprite: the full rect's size, and where its pixels lie in the texture.
  static Sprite* CreatePacked(Texture2D* texture, const Rect& rect, const Rect& textureRect, Vector2 textureRectOffset,
                              Vector2 pivot, float pixelsPerUnit, Vector4 border);

  Sprite(Texture2D* texture, const Rect& rect, const Rect& textureRect, Vector2 textureRectOffset, Vector2 pivot,
         float pixelsPerUnit, Vector4 border);
  ~Sprite() override;

  Texture2D* texture() const { return texture_.get(); }
  const Rect& rect() const { return rect_; }
  const Rect& textureRect() const { return textureRect_; }
  Vector2 textureRectOffset() const { return textureRectOffset_; }
  bool packed() const { return packed_; }
  Vector4 border() const { return border_; }
  // In pixels from the bottom-left of rect, as the platform reports it.
  Vector2 pivot() const { return pivotPixels_; }
  Vector2 normalizedPivot() const { return {pivotPixels_.x / rect_.width, pivotPixels_.y / rect_.height}; }
  float pixelsPerUnit() const { return pixelsPerUnit_; }
  // Local bounds of the drawn pixels (the texture rect placed about the pivot), in units.
  Bounds bounds() const;
  // The full rect's size in units.
  Vector2 unitSize() const { return {rect_.width / pixelsPerUnit_, rect_.height / pixelsPerUnit_}; }
  // The texture rect as texture coordinates: (u min, v min, u max, v max).
  Vector4 uvRect() const;

 protected:
  void DestroyNow() override;

 private:
  Ref<Texture2D> texture_;
  Rect rect_, textureRect_;
  Vector2 textureRectOffset_;
  Vector2 pivotPixels_;
  float pixelsPerUnit_ = 100;
  Vector4 border_;
  bool packed_ = false;
};

}  // namespace engine
