#pragma once
// Images on a canvas: a sprite drawn simple, nine-sliced, tiled (borders kept,
// the middle repeated at the sprite's own size, the last tile cut short) or
// filled (a part of the simple quad: a bar along an axis or a sweep about a
// corner, an edge's midpoint or the centre, as for a timer or a progress
// ring); or a whole texture with a uv rectangle.
#include "engine/render/Sprite.h"
#include "engine/ui/Graphic.h"

namespace engine {

class Sprite;

enum class ImageType { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
enum class FillMethod { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };
// Fill origins by method. Horizontal: 0 left, 1 right. Vertical: 0 bottom,
// 1 top. Radial90: the corner, 0 bottom-left, 1 top-left, 2 top-right,
// 3 bottom-right. Radial180: the edge, 0 bottom, 1 left, 2 top, 3 right.
// Radial360: where the sweep starts, 0 bottom, 1 right, 2 top, 3 left.

class Image : public Graphic {
 public:
  Sprite* sprite() const { return sprite_.get(); }
  void setSprite(Sprite* s);
  ImageType type() const { return type_; }
  void setType(ImageType t);
  bool preserveAspect() const { return preserveAspect_; }
  void setPreserveAspect(bool p);
  bool fillCenter = true;
  FillMethod fillMethod() const { return fillMethod_; }
  void setFillMethod(FillMethod m);
  // The part shown, 0 to 1.
  float fillAmount() const { return fillAmount_; }
  void setFillAmount(float a);
  bool fillClockwise() const { return fillClockwise_; }
  void setFillClockwise(bool c);
  int fillOrigin() const { return fillOrigin_; }
  void setFillOrigin(int o);
  // Sizes the rectangle to the sprite's pixels at the canvas's reference pixels per unit.
  void SetNativeSize();
  Texture* mainTexture() const override;

 protected:
  void OnPopulateMesh(VertexHelper& vh) override;

 private:
  float PixelsPerUnit() const;
  void AddFilled(VertexHelper& vh, float x0, float y0, float x1, float y1, const Vector4& uv, Color32 c) const;
  Ref<Sprite> sprite_;
  ImageType type_ = ImageType::Simple;
  bool preserveAspect_ = false;
  FillMethod fillMethod_ = FillMethod::Radial360;
  float fillAmount_ = 1;
  bool fillClockwise_ = true;
  int fillOrigin_ = 0;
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
