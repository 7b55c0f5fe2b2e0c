#pragma once
// Images on a canvas: a sprite (simple or nine-sliced; tiled and filled draw
// as simple) or a whole texture with a uv rectangle.
#include "engine/render/Sprite.h"
#include "engine/ui/Graphic.h"

namespace engine {

class Sprite;

enum class ImageType { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };

class Image : public Graphic {
 public:
  Sprite* sprite() const { return sprite_.get(); }
  void setSprite(Sprite* s);
  ImageType type() const { return type_; }
  void setType(ImageType t);
  bool preserveAspect() const { return preserveAspect_; }
  void setPreserveAspect(bool p);
  bool fillCenter = true;
  // Sizes the rectangle to the sprite's pixels at the canvas's reference pixels per unit.
  void SetNativeSize();
  Texture* mainTexture() const override;

 protected:
  void OnPopulateMesh(VertexHelper& vh) override;

 private:
  float PixelsPerUnit() const;
  Ref<Sprite> sprite_;
  ImageType type_ = ImageType::Simple;
  bool preserveAspect_ = false;
};

class RawImage : public Graphic {
 public:
  Texture* texture() const { return texture_.get(); }
  void setTexture(Texture* t);
  const Rect& uvRect() const { return uvRect_; }
  void setUvRect(const Rect& r);
  Texture* mainTexture() const override;

 protected:
  void OnPopulateMesh(VertexHelper& vh) override;

 private:
  Ref<Texture> texture_;
  Rect uvRect_{0, 0, 1, 1};
};

}  // namespace engine
