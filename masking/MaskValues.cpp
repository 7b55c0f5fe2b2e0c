/*
 * Turns sprites and renderers into the numbers that mask shaders read: texture rectangles divided
 * by the texture size, and world rectangles taken from bounds. UsableMaskSprite is the check to
 * make first, since SoftMaskScaleOffset and TextureArea use the sprite's texture without testing
 * it for null.
 */
#include "masking/MaskValues.h"

#include <string>

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/render/Sprite.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/render/Texture2D.h"

namespace masking {

// The static is built on the first call, so the names are turned into ids once and later calls
// return the same struct.
const MaskIds& Ids() {
  static const MaskIds ids;
  return ids;
}

engine::Sprite* UsableMaskSprite(const engine::SpriteRenderer* mask) {
  if (!mask) return nullptr;
  engine::Sprite* sprite = mask->sprite();
  return sprite && sprite->texture() ? sprite : nullptr;
}

engine::Vector4 SoftMaskScaleOffset(const engine::Sprite& sprite) {
  const engine::Texture2D* texture = sprite.texture();
  const float w = static_cast<float>(texture->width()), h = static_cast<float>(texture->height());
  const engine::Rect& tr = sprite.textureRect();
  // A 64 x 32 rectangle at (128, 0) in a 256 x 256 texture gives (0.25, 0.125, 0.5, 0).
  return {tr.width / w, tr.height / h, tr.x / w, tr.y / h};
}

engine::Vector4 CenteredWorldRect(const engine::SpriteRenderer& renderer) {
  return CenteredWorldRect(renderer, renderer.bounds());
}

engine::Vector4 CenteredWorldRect(const engine::SpriteRenderer& renderer, const engine::Bounds& bounds) {
  const engine::Vector3 p = renderer.transform()->position();
  const engine::Vector3 size = bounds.size();
  // Position (3, 2) and size (4, 2) give (1, 1, 4, 2).
  return {p.x - size.x * 0.5f, p.y - size.y * 0.5f, size.x, size.y};
}

engine::Vector4 TextureArea(const engine::Sprite& sprite) {
  const engine::Texture2D* texture = sprite.texture();
  const float w = static_cast<float>(texture->width()), h = static_cast<float>(texture->height());
  const engine::Rect& tr = sprite.textureRect();
  return {tr.xMin() / w, tr.yMin() / h, tr.xMax() / w, tr.yMax() / h};
}

void WarnOnce(bool& told, std::string_view className, const engine::Component& component, std::string_view what) {
  if (told) return;
  // The flag belongs to the caller; once set, later calls return before any string is built.
  told = true;
  std::string text(className);
  text += " on '";
  text += component.sceneObject() ? component.sceneObject()->path() : component.name();
  text += "': ";
  text += what;
  engine::Log::Warning(text);
}

}  // namespace masking
