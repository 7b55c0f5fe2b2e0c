#pragma once
// Shared pieces of the mask tests: a rendering World (64x64, one unit a
// pixel, origin in the centre), sprites of given alpha, and readers of the
// values a renderer carries in its property block.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/render/RenderTestSupport.h"

namespace mask_test {

using namespace engine;
using render_test::SolidTexture;

// A texture whose alpha is alphaAt(x, y) and whose colour is white.
inline Texture2D* AlphaTexture(int w, int h, const std::function<uint8_t(int, int)>& alphaAt) {
  gles::Image image(w, h, Color32(255, 255, 255, 255));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.SetPixel(x, y, Color32(255, 255, 255, alphaAt(x, y)));
  Texture2D* t = Asset::New<Texture2D>(image, "alpha");
  t->setFilterMode(FilterMode::Point);
  return t;
}

inline Sprite* WholeSprite(Texture2D* texture, float ppu = 1, Vector4 border = {}) {
  return Sprite::Create(texture, Rect(0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())),
                        Vector2(0.5f, 0.5f), ppu, border);
}

inline MaterialPropertyBlock BlockOf(const Renderer* r) {
  MaterialPropertyBlock block;
  r->GetPropertyBlock(block);
  return block;
}

inline ::testing::AssertionResult NearVector(const Vector4& got, const Vector4& want, float eps = 1e-4f) {
  if (std::fabs(got.x - want.x) <= eps && std::fabs(got.y - want.y) <= eps && std::fabs(got.z - want.z) <= eps &&
      std::fabs(got.w - want.w) <= eps)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << got.x << ", " << got.y << ", " << got.z << ", " << got.w
                                       << "), want (" << want.x << ", " << want.y << ", " << want.z << ", " << want.w
                                       << ")";
}

// The render fixture with the game running (groups hide their mask sprites then).
class MaskFixture : public render_test::RenderFixture {
 protected:
  MaskFixture() { Application::SetPlaying(true); }
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) world.Step(1.0 / 60);
  }
  // A sprite renderer that only serves as a mask: not drawn itself.
  SpriteRenderer* AddMask(const char* name, Sprite* sprite, Vector3 position) {
    SpriteRenderer* r = AddSprite(name, sprite, position);
    r->setEnabled(false);
    return r;
  }
  ScopedLogCapture log;
};

}  // namespace mask_test
