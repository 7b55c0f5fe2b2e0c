// What an artist sees at edges and at small scales: loaded art keeps clean
// soft edges over any background, shrinks through mip levels instead of
// aliasing, and PIXELSNAP_ON puts texels on whole pixels.
#include <cmath>

#include "RenderTestSupport.h"

namespace {
using namespace render_test;

// Loaded the way art is: through PNG bytes.
Texture2D* Art(const gles::Image& image) { return Texture2D::LoadPng(image.EncodePng(), "art"); }

// A white disc of radius r with an antialiased rim; black under alpha 0, as painting tools store it.
gles::Image SoftDisc(int size, float r) {
  gles::Image image(size, size, Color32(0, 0, 0, 0));
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const float d = std::hypot(x + 0.5f - size / 2.0f, y + 0.5f - size / 2.0f);
      const float a = std::clamp(r - d + 0.5f, 0.0f, 1.0f);
      if (a > 0) image.SetPixel(x, y, Color32(255, 255, 255, static_cast<uint8_t>(std::lround(a * 255))));
    }
  return image;
}

int MaxDistanceFromWhite(const gles::Image& frame) {
  int worst = 0;
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x) {
      const Color32 c = frame.GetPixel(x, y);
      worst = std::max({worst, 255 - c.r, 255 - c.g, 255 - c.b});
    }
  return worst;
}

class TextureQuality : public RenderFixture {};

TEST_F(TextureQuality, SoftEdgesOverTheirOwnColourShowNoFringe) {
  camera->setBackgroundColor(Color(1, 1, 1, 1));
  Texture2D* disc = Art(SoftDisc(24, 9.5f));
  // Scaled and off the pixel grid, so every rim texel is filtered with its transparent neighbours.
  SpriteRenderer* r = AddSprite("disc", Sprite::Create(disc, Rect(0, 0, 24, 24), Vector2(0.5f, 0.5f), 1),
                                Vector3(0.37f, -0.21f, 0));
  r->transform()->setLocalScale(Vector3(1.7f, 1.7f, 1));
  gles::Image clean = Frame();
  EXPECT_LE(MaxDistanceFromWhite(clean), 2);
  SaveToGallery(clean, "disc-over-white.png");

  // The fault it guards against: the colour stored under alpha 0 filtered into the rim.
  disc->setAlphaIsTransparency(false);
  gles::Image fringed = Frame();
  EXPECT_GT(MaxDistanceFromWhite(fringed), 20);
  SaveToGallery(fringed, "disc-over-white-fringed.png");
  // The texture's own pixels are as loaded.
  EXPECT_EQ(disc->GetPixel(0, 0), Color(0, 0, 0, 0));
}

TEST_F(TextureQuality, AShrunkCheckerFiltersToGreyThroughItsMipChain) {
  gles::Image checker(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      checker.SetPixel(x, y, (x / 2 + y / 2) % 2 ? Color32(255, 255, 255, 255) : Color32(0, 0, 0, 255));
  Texture2D* texture = Art(checker);
  texture->setFilterMode(FilterMode::Trilinear);
  SpriteRenderer* r = AddSprite("checker", Sprite::Create(texture, Rect(0, 0, 64, 64), Vector2(0.5f, 0.5f), 1),
                                Vector3(0, 0, 0));
  r->transform()->setLocalScale(Vector3(0.3f, 0.3f, 1));
  // The sprite covers about 19 x 19 pixels; its inner 15 x 15 are judged.
  auto spread = [&] {
    gles::Image frame = Frame();
    int lo = 255, hi = 0;
    double sum = 0;
    for (int y = -7; y < 8; ++y)
      for (int x = -7; x < 8; ++x) {
        const int v = At(frame, x + 0.5f, y + 0.5f).r;
        lo = std::min(lo, v), hi = std::max(hi, v), sum += v;
      }
    return std::make_pair(hi - lo, sum / 225);
  };
  auto [range, mean] = spread();
  EXPECT_LE(range, 32) << "a false pattern shows";
  EXPECT_NEAR(mean, 127.5, 6);
  SaveToGallery(Frame(), "checker-shrunk.png");

  texture->setMipmaps(false);  // what it was: a full-contrast false pattern
  EXPECT_GT(spread().first, 200);
  SaveToGallery(Frame(), "checker-shrunk-no-mipmaps.png");
}

TEST_F(TextureQuality, PixelSnapPutsTexelsOnWholePixels) {
  // Ten texels, five red then five green, drawn a quarter pixel off the grid.
  gles::Image halves(10, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) halves.SetPixel(x, y, x < 5 ? Color32(255, 0, 0, 255) : Color32(0, 255, 0, 255));
  Texture2D* texture = Art(halves);
  SpriteRenderer* r = AddSprite("halves", Sprite::Create(texture, Rect(0, 0, 10, 10), Vector2(0.5f, 0.5f), 1),
                                Vector3(0.25f, 0.25f, 0));
  auto mixedPixels = [&] {
    gles::Image frame = Frame();
    int mixed = 0;
    for (int x = -6; x < 7; ++x) {
      const Color32 c = At(frame, x + 0.5f, 0.5f);
      if (c.r > 10 && c.g > 10) ++mixed;
    }
    return mixed;
  };
  EXPECT_GT(mixedPixels(), 0) << "off the grid, the boundary texel pair blends";
  Material* snapped = Material::Create(Shader::Find("Sprites/Default"));
  snapped->EnableKeyword("PIXELSNAP_ON");
  r->setSharedMaterial(snapped);
  EXPECT_EQ(mixedPixels(), 0);
}

}  // namespace
