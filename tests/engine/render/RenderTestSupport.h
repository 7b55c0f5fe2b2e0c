#pragma once
// A 64x64 frame with an orthographic camera of half-height 32 at z = -10: one
// world unit is one pixel and the world origin is the frame's centre.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/render/MaterialPropertyBlock.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Shader.h"
#include "engine/render/Sprite.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/render/Texture2D.h"

namespace render_test {

using namespace engine;

inline Texture2D* SolidTexture(int w, int h, Color32 c) {
  Texture2D* t = Asset::New<Texture2D>(gles::Image(w, h, c), "solid");
  t->setFilterMode(FilterMode::Point);
  return t;
}

inline ::testing::AssertionResult Near(Color32 got, Color32 want, int tolerance = 3) {
  int d = std::max(
      {std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b), std::abs(got.a - want.a)});
  if (d <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << int(got.r) << ", " << int(got.g) << ", " << int(got.b) << ", "
                                       << int(got.a) << "), want (" << int(want.r) << ", " << int(want.g) << ", "
                                       << int(want.b) << ", " << int(want.a) << ")";
}

// With REELWICK_GALLERY_DIR set, writes `image` there enlarged `kZoom` times
// (each pixel a block, opaque as on screen) for the rendering gallery in
// docs/; otherwise nothing.
inline void SaveToGallery(const gles::Image& image, const std::string& name, int kZoom = 4) {
  const char* dir = std::getenv("REELWICK_GALLERY_DIR");
  if (!dir) return;
  gles::Image big(image.width() * kZoom, image.height() * kZoom);
  for (int y = 0; y < big.height(); ++y)
    for (int x = 0; x < big.width(); ++x) {
      Color32 c = image.GetPixel(x / kZoom, y / kZoom);
      c.a = 255;
      big.SetPixel(x, y, c);
    }
  big.SavePng(std::string(dir) + "/" + name);
}

class RenderFixture : public ::testing::Test {
 protected:
  static constexpr int kSize = 64;

  RenderFixture() {
    system = &world.GetOrAddSystem<RenderSystem>();
    system->SetTargetSize(kSize, kSize);
    SceneObject* go = SceneObject::Create("Camera");
    go->setTag("MainCamera");
    go->transform()->setPosition(Vector3(0, 0, -10));
    camera = go->AddComponent<Camera>();
    camera->setOrthographicSize(kSize / 2.0f);
    camera->setBackgroundColor(Color(0, 0, 0, 1));
  }

  SpriteRenderer* AddSprite(const char* name, Sprite* sprite, Vector3 position, Color color = Color::white()) {
    SceneObject* go = SceneObject::Create(name);
    go->transform()->setPosition(position);
    auto* r = go->AddComponent<SpriteRenderer>();
    r->setSprite(sprite);
    r->setColor(color);
    return r;
  }

  // A white square sprite of `side` units (one pixel per unit), pivot in the centre.
  Sprite* WhiteSquare(int side) {
    return Sprite::Create(SolidTexture(side, side, Color32(255, 255, 255, 255)), Rect(0, 0, side, side),
                          Vector2(0.5f, 0.5f), 1);
  }

  gles::Image Frame() {
    std::optional<gles::Image> image = system->RenderToImage();
    EXPECT_TRUE(image.has_value());
    return image ? std::move(*image) : gles::Image(kSize, kSize);
  }

  // The pixel covering world point (x, y).
  static Color32 At(const gles::Image& image, float x, float y) {
    int px = static_cast<int>(std::floor(kSize / 2.0f + x));
    int py = kSize - 1 - static_cast<int>(std::floor(kSize / 2.0f + y));
    return image.GetPixel(px, py);
  }

  World world;
  RenderSystem* system = nullptr;
  Camera* camera = nullptr;
};

}  // namespace render_test
