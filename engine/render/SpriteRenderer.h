#pragma once
// Draws a sprite: simple (the sprite's own size), sliced (nine-slice to
// `size`, corners unstretched) or tiled (borders as sliced, the centre
// repeated at the sprite's own scale). The vertex colour is `color`.
#include <vector>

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
  void setColor(const Color& c) {
    if (c == color_) return;  // tweens and scripts set the same colour every frame
    color_ = c;
    ++version_;
  }
  float GetAlpha() const override { return color_.a; }
  void SetAlpha(float alpha) override {
    Color c = color_;
    c.a = alpha;
    setColor(c);
  }
  SpriteDrawMode drawMode() const { return drawMode_; }
  void setDrawMode(SpriteDrawMode mode) {
    drawMode_ = mode;
    ++version_;
    BoundsChanged();
  }
  // Drawn size in local units for sliced and tiled modes.
  Vector2 size() const { return size_; }
  void setSize(Vector2 size) {
    size_ = size;
    ++version_;
    BoundsChanged();
  }
  bool flipX() const { return flipX_; }
  void setFlipX(bool f) {
    flipX_ = f;
    ++version_;
    BoundsChanged();
  }
  bool flipY() const { return flipY_; }
  void setFlipY(bool f) {
    flipY_ = f;
    ++version_;
    BoundsChanged();
  }

  // The drawn rectangle in local units (before flips), for each draw mode.
  Rect localRect() const;
  Bounds bounds() const override;
  void Emit(const RenderView& view, RenderGeometry& out) override;
  Texture* intrinsicMainTexture() const override;
  bool intrinsicMainTextureWins() const override { return true; }

  // The material every new sprite renderer starts with ("Sprites/Default").
  static Material* defaultMaterial();

 private:
  // What the geometry and bounds are made of; equal keys give equal results.
  // The sprite and texture by id, as a freed one's address can come back.
  struct CacheKey {
    uint32_t transformChanges = 0, version = 0;
    int64_t sprite = 0, texture = 0;
    int textureWidth = 0, textureHeight = 0;
    bool operator==(const CacheKey&) const = default;
  };
  CacheKey KeyOf(const Sprite* s, bool withTexture) const;
  void EmitQuads(RenderGeometry& out, Sprite* s);
  void EmitCell(RenderGeometry& out, const Matrix4x4& m, float x0, float x1, float y0, float y1, float u0, float u1,
                float v0, float v1, Color32 c) const;

  Ref<Sprite> sprite_;
  Color color_ = Color::white();
  SpriteDrawMode drawMode_ = SpriteDrawMode::Simple;
  Vector2 size_{1, 1};
  bool flipX_ = false, flipY_ = false;
  // Bumped by every setter that changes what is drawn (those that change the
  // bounds also call BoundsChanged).
  uint32_t version_ = 0;
  // Last bounds and last world-space quads, reused while their key holds:
  // a still sprite costs a key comparison and a copy.
  mutable bool boundsCached_ = false;
  mutable CacheKey boundsKey_;
  mutable Bounds bounds_;
  bool quadsCached_ = false;
  CacheKey quadsKey_;
  std::vector<RenderVertex> quads_;
};

}  // namespace engine
