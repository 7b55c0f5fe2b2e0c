/*
 * Holds the checks, factories and derived geometry of a sprite, and registers it for reflection.
 * Create and CreatePacked both end in the one constructor, which throws unless the texture, scale
 * and rectangles are usable. After that bounds and uvRect work from the stored pixel values:
 * bounds places the drawn part around the pivot in units, and uvRect places it in the texture.
 * Both ways a sprite can go away first drop the bounds renderers have kept.
 */
#include "engine/render/Sprite.h"

#include "engine/core/Errors.h"
#include "engine/core/Reflect.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"

namespace engine {

namespace {
// Text for the exception messages; std::to_string prints a float with six decimals, so 4 reads
// 4.000000.
std::string RectText(const Rect& r) {
  return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) + ", " +
         std::to_string(r.height) + ")";
}
}  // namespace

// Renderers keep bounds made from their sprite: once it reads as null they must be made again.
Sprite::~Sprite() { Renderer::ForgetKeptBounds(); }

// The base call may leave the object allocated, so the destructor cannot be relied on to forget
// the bounds at this moment. It must stay last, as no member may be touched after it.
void Sprite::DestroyNow() {
  Renderer::ForgetKeptBounds();
  Asset::DestroyNow();  // may delete this
}

// The pivot is stored in pixels: (0.5, 0) of a 64 by 32 rect becomes (32, 0). Only textureRect is
// checked against the texture, since a packed sprite's full rect need not lie in it.
Sprite::Sprite(Texture2D* texture, const Rect& rect, const Rect& textureRect, Vector2 textureRectOffset, Vector2 pivot,
               float pixelsPerUnit, Vector4 border)
    : texture_(texture),
      rect_(rect),
      textureRect_(textureRect),
      textureRectOffset_(textureRectOffset),
      pivotPixels_(pivot.x * rect.width, pivot.y * rect.height),
      pixelsPerUnit_(pixelsPerUnit),
      border_(border) {
  if (!texture) throw ArgumentException("a sprite needs a texture");
  // Written as a negated comparison so that NaN is rejected too.
  if (!(pixelsPerUnit > 0)) throw ArgumentException("a sprite needs a positive pixelsPerUnit");
  if (rect.width <= 0 || rect.height <= 0)
    throw ArgumentException("a sprite needs a positive rect, got " + RectText(rect));
  const float w = static_cast<float>(texture->width()), h = static_cast<float>(texture->height());
  if (textureRect.x < 0 || textureRect.y < 0 || textureRect.xMax() > w || textureRect.yMax() > h ||
      textureRect.width <= 0 || textureRect.height <= 0)
    throw ArgumentException("sprite rect " + RectText(textureRect) + " lies outside the texture '" + texture->name() +
                            "' of " + std::to_string(texture->width()) + "x" + std::to_string(texture->height()));
  // A part that was moved but not trimmed also counts as packed, because the positions of the
  // rects are compared as well as their sizes.
  packed_ = !(textureRect == rect) || !(textureRectOffset == Vector2{});
}

// Passing rect for both rectangles with a zero offset leaves packed() false and makes the texture
// check cover the full rect.
Sprite* Sprite::Create(Texture2D* texture, const Rect& rect, Vector2 pivot, float pixelsPerUnit, Vector4 border) {
  Sprite* s = Asset::New<Sprite>(texture, rect, rect, Vector2{}, pivot, pixelsPerUnit, border);
  if (texture) s->setName(texture->name());
  return s;
}

Sprite* Sprite::CreatePacked(Texture2D* texture, const Rect& rect, const Rect& textureRect, Vector2 textureRectOffset,
                             Vector2 pivot, float pixelsPerUnit, Vector4 border) {
  return Asset::New<Sprite>(texture, rect, textureRect, textureRectOffset, pivot, pixelsPerUnit, border);
}

// With a pivot at 50, 50 pixels, an offset of (10, 20), a 60 by 40 textureRect and 100 pixels per
// unit, the minimum is (-0.4, -0.3), the size (0.6, 0.4) and the centre (-0.1, -0.1).
Bounds Sprite::bounds() const {
  Vector3 mn((textureRectOffset_.x - pivotPixels_.x) / pixelsPerUnit_,
             (textureRectOffset_.y - pivotPixels_.y) / pixelsPerUnit_, 0);
  Vector3 size(textureRect_.width / pixelsPerUnit_, textureRect_.height / pixelsPerUnit_, 0);
  return Bounds(mn + size * 0.5f, size);
}

// A 32 by 32 part at (64, 0) of a 128 by 64 texture gives (0.5, 0, 0.75, 0.5). Once the texture is
// gone the divisor is 1, so the result is in plain pixels.
Vector4 Sprite::uvRect() const {
  const Texture2D* t = texture_.get();
  float w = t ? static_cast<float>(t->width()) : 1, h = t ? static_cast<float>(t->height()) : 1;
  return {textureRect_.xMin() / w, textureRect_.yMin() / h, textureRect_.xMax() / w, textureRect_.yMax() / h};
}

using namespace reflect;

// The defaults fill the last two arguments of Create. The scale here is 1, while the C++
// declaration defaults to 100, so the same short call gives different sizes on the two sides.
REELWICK_REFLECT(Sprite) {
  Class<Sprite>("Engine.Sprite", "A rectangle of a texture with a pivot and a border")
      .base<Object>()
      .staticMethod("Create",
                    [](Texture2D* t, const Rect& r, const Vector2& pivot, float ppu, const Vector4& border) {
                      return Sprite::Create(t, r, pivot, ppu, border);
                    },
                    "A sprite of a texture rect; pivot normalised, one pixel a unit unless given (as loaded art), "
                    "border left, bottom, right, top in pixels",
                    {Value(1.0), Value(Vector4())})
      .names({"texture", "rect", "pivot", "pixelsPerUnit", "border"})
      .readonly("texture", &Sprite::texture, "The texture the sprite's pixels are in")
      .readonly("rect", &Sprite::rect, "The full rect in texture pixels")
      .readonly("textureRect", &Sprite::textureRect, "Where the drawn pixels lie in the texture")
      .readonly("textureRectOffset", &Sprite::textureRectOffset, "Offset of textureRect inside rect, in pixels")
      .readonly("packed", &Sprite::packed, "True when the sprite was trimmed when packed")
      .readonly("border", &Sprite::border, "Nine-slice border: left, bottom, right, top in pixels")
      .readonly("pivot", &Sprite::pivot, "Pivot in pixels from the rect's bottom-left")
      .readonly("pixelsPerUnit", &Sprite::pixelsPerUnit, "Texture pixels per world unit")
      .readonly("bounds", &Sprite::bounds, "Local bounds in world units");
}

}  // namespace engine
