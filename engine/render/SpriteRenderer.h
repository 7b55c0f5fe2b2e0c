#pragma once
// Draws a sprite: simple (the sprite's own size), sliced (nine-slice to
// `size`, corners unstretched) or tiled (borders as sliced, the centre
// repeated at the sprite's own scale). The vertex colour is `color`.
#include "engine/core/AlphaTarget.h"
#include "engine/render/Renderer.h"
#include "engine/render/Sprite.h"

namespace engine {

class Sprite;

enum class SpriteDrawMode { Simple = 0, Sliced = 1, Tiled = 2 };

class SpriteRenderer : public Renderer, public AlphaTarget {
 public:
  // Tiles per axis beyond which a tiled sprite stops repeating, so a tiny
  // sprite on a huge size cannot flood the frame.
  static constexpr int kMaxTilesPerAxis = 256;

  SpriteRenderer();

  Sprite* sprite() const { return sprite_.get(); }
  // In simple mode the size follows the new sprite.
  void setSprite(Sprite* sprite);
  const Color& color() const { return color_; }
  void setColor(const Color& c) { color_ = c; }
  float GetAlpha() const override { return color_.a; }
  void SetAlpha(float alpha) override { color_.a = alpha; }
  SpriteDrawMode drawMode() const { return drawMode_; }
  void setDrawMode(SpriteDrawMode mode) { drawMode_ = mode; }
  // Drawn size in local units for sliced and tiled modes.
  Vector2 size() const { return size_; }
  void setSize(Vector2 size) { size_ = size; }
  bool flipX() const { return flipX_; }
  void setFlipX(bool f) { flipX_ = f; }
  bool flipY() const { return flipY_; }
  void setFlipY(bool f) { flipY_ = f; }

  // The drawn rectangle in local units (before flips), for each draw mode.
  Rect localRect() const;
  Bounds bounds() const override;
  void Emit(const RenderView& view, RenderGeometry& out) override;
  Texture* intrinsicMainTexture() const override;

  // The material every new sprite renderer starts with ("Sprites/Default").
  static Material* defaultMaterial();

 private:
  void EmitCell(RenderGeometry& out, const Matrix4x4& m, float x0, float x1, float y0, float y1, float u0, float u1,
                float v0, float v1, Color32 c) const;

  Ref<Sprite> sprite_;
  Color color_ = Color::white();
  SpriteDrawMode drawMode_ = SpriteDrawMode::Simple;
  Vector2 size_{1, 1};
  bool flipX_ = false, flipY_ = false;
};

}  // namespace engine
