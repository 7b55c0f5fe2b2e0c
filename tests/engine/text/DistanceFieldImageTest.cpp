// Distance-field glyphs drawn big, compared with FreeType's own bitmap of the
// same glyph, and the outline and underlay values of the text shader.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "engine/core/FileSystem.h"
#include "engine/core/World.h"
#include "engine/gles/Image.h"
#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/render/MaterialPropertyBlock.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/RenderTestSupport.h"
#include "engine/text/FontFace.h"
#include "engine/text/SdfFontAsset.h"
#include "engine/text/SdfText.h"

using namespace engine;

namespace {

const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A thresholded picture: which pixels are ink.
struct Mask {
  int w = 0, h = 0;
  std::vector<uint8_t> on;
  Mask(int width, int height) : w(width), h(height), on(static_cast<size_t>(width) * height, 0) {}
  bool at(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && on[static_cast<size_t>(y) * w + x]; }
  void set(int x, int y) { on[static_cast<size_t>(y) * w + x] = 1; }
  // Ink pixels with a 4-neighbour that is not ink: the outline, corners included.
  std::vector<std::pair<int, int>> Boundary() const {
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (at(x, y) && (!at(x - 1, y) || !at(x + 1, y) || !at(x, y - 1) || !at(x, y + 1))) out.emplace_back(x, y);
    return out;
  }
};

// For each outline pixel of `a`, its distance to the nearest outline pixel of `b`.
std::vector<double> DistancesTo(const std::vector<std::pair<int, int>>& a, const std::vector<std::pair<int, int>>& b) {
  std::vector<double> out;
  for (auto [ax, ay] : a) {
    double best = 1e18;
    for (auto [bx, by] : b) best = std::min(best, double(ax - bx) * (ax - bx) + double(ay - by) * (ay - by));
    out.push_back(std::sqrt(best));
  }
  return out;
}

class DistanceFieldImageTest : public ::testing::Test {
 protected:
  static constexpr int kW = 320, kH = 320;
  DistanceFieldImageTest() {
    system = &world.GetOrAddSystem<RenderSystem>();
    system->SetTargetSize(kW, kH);
    SceneObject* go = SceneObject::Create("Main Camera");
    go->setTag("MainCamera");
    go->transform()->setPosition(Vector3(0, 0, -10));
    camera = go->AddComponent<Camera>();
    camera->setOrthographicSize(kH / 2.0f);
    camera->setBackgroundColor(Color(0, 0, 0, 1));
  }
  gles::Image Frame() {
    world.Step(1.0 / 60);
    std::optional<gles::Image> image = system->RenderToImage();
    EXPECT_TRUE(image.has_value());
    return image ? std::move(*image) : gles::Image(kW, kH);
  }
  // A one-glyph text whose pen starts on world (penX, penY), whole pixels.
  SdfText* GlyphAt(SdfFontAsset* font, const char16_t* s, float size, int penX, int penY) {
    SceneObject* go = SceneObject::Create("text");
    auto* text = go->AddComponent<SdfText>();
    text->setFont(font);
    text->setFontSize(size);
    text->setText(s);
    text->ForceMeshUpdate();
    const SdfCharacterInfo& ci = text->textInfo().characterInfo[0];
    float baseline = ci.topRight.y - font->FindGlyph(s[0])->bearingY * size / font->samplingPointSize();
    go->transform()->setPosition(Vector3(penX - ci.origin, penY - baseline, 0));
    return text;
  }
  // The frame pixel covering world (x, y).
  static Color32 At(const gles::Image& f, float x, float y) {
    return f.GetPixel(static_cast<int>(std::floor(kW / 2.0f + x)),
                      kH - 1 - static_cast<int>(std::floor(kH / 2.0f + y)));
  }
  World world;
  RenderSystem* system = nullptr;
  Camera* camera = nullptr;
};

// FreeType's own antialiased bitmap of `c` at `size` (its outline unhinted, as the
// distance field samples it), thresholded at half coverage, pen on world (penX, penY).
Mask FreeTypeMask(char c, int size, int penX, int penY, int w, int h) {
  std::string bytes = *fs::ReadFile(kFontPath);
  FontFace face(bytes, kFontPath);
  FT_Face ft = face.face();
  FT_Set_Pixel_Sizes(ft, 0, static_cast<FT_UInt>(size));
  EXPECT_EQ(FT_Load_Char(ft, static_cast<FT_ULong>(c), FT_LOAD_NO_HINTING | FT_LOAD_RENDER), 0);
  const FT_Bitmap& bm = ft->glyph->bitmap;
  Mask m(w, h);
  for (unsigned y = 0; y < bm.rows; ++y)
    for (unsigned x = 0; x < bm.width; ++x)
      if (bm.buffer[y * bm.pitch + x] >= 128)
        m.set(w / 2 + penX + ft->glyph->bitmap_left + static_cast<int>(x),
              h / 2 - penY - ft->glyph->bitmap_top + static_cast<int>(y));
  return m;
}

TEST_F(DistanceFieldImageTest, A360PixelFourKeepsFreeTypesOutlineAndCorners) {
  constexpr int kSize = 360, kPenX = -120, kPenY = -130;
  const Mask want = FreeTypeMask('4', kSize, kPenX, kPenY, kW, kH);
  const auto wantEdge = want.Boundary();
  struct Case {
    int samplingSize, spread;
    const char* gallery;
  };
  // The defaults, and the 48 px field with a 6 px spread that rounded the corners off.
  const Case cases[] = {{SdfFontAsset::kDefaultSamplingSize, SdfFontAsset::kDefaultPadding, "sdf-four-360"},
                        {48, 6, "sdf-four-360-sampled-48"}};
  double worst[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.gallery);
    SdfFontAsset* font = SdfFontAsset::LoadFile(kFontPath, c.samplingSize, c.spread, u"4");
    SdfText* text = GlyphAt(font, u"4", kSize, kPenX, kPenY);
    gles::Image f = Frame();
    Mask got(kW, kH);
    gles::Image diff(kW, kH, Color32(0, 0, 0, 255));
    int differing = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        bool a = want.at(x, y), b = f.GetPixel(x, y).r >= 128;
        if (b) got.set(x, y);
        differing += a != b;
        // Grey where both have ink, red where only FreeType has, green where only the field has.
        diff.SetPixel(x, y,
                      a && b ? Color32(90, 90, 90, 255)
                      : a    ? Color32(255, 0, 0, 255)
                      : b    ? Color32(0, 255, 0, 255)
                             : Color32(0, 0, 0, 255));
      }
    render_test::SaveToGallery(f, std::string(c.gallery) + ".png", 1);
    render_test::SaveToGallery(diff, std::string(c.gallery) + "-diff.png", 1);
    // The acute tip of the counter and the top of the stem, enlarged.
    gles::Image tip(64, 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) tip.SetPixel(x, y, diff.GetPixel(140 + x, 20 + y));
    render_test::SaveToGallery(tip, std::string(c.gallery) + "-tip.png");
    const auto gotEdge = got.Boundary();
    ASSERT_GT(gotEdge.size(), wantEdge.size() / 2);
    std::vector<double> d = DistancesTo(wantEdge, gotEdge), back = DistancesTo(gotEdge, wantEdge);
    d.insert(d.end(), back.begin(), back.end());
    std::sort(d.begin(), d.end());
    worst[i] = d.back();
    if (i == 0) {
      // The pixels that differ, spread along the outline: a third of a pixel of offset on average.
      EXPECT_LT(double(differing) / wantEdge.size(), 0.33);
      // Straight edges and right-angled corners within a pixel and a half...
      EXPECT_LE(d[d.size() * 98 / 100], 1.5);
      // ...and the acute tip of the counter, the hardest corner for one channel, within four and a half.
      EXPECT_LE(d.back(), 4.5);
    }
    Object::DestroyImmediate(text->sceneObject());
  }
  // The bound above is one the old field misses.
  EXPECT_GT(worst[1], 6.0);
}

// Outline and underlay values, set on the text's material or through its
// renderer's property block, read back from pixels beside a tall "I".
TEST_F(DistanceFieldImageTest, OutlineAndUnderlayDrawWhereSetAndNowhereElse) {
  SdfFontAsset* font = SdfFontAsset::LoadFile(kFontPath, 128, 16, u"I");
  constexpr float kSize = 200;
  // Half a spread at this size, in pixels: the outline width and underlay offset used below.
  const float half = 0.5f * font->padding() * kSize / font->samplingPointSize();
  enum Ink { Black, White, Red, Blue, SomeBlue, Any };
  struct Setting {
    const char* name;
    float outlineWidth, underlayAlpha, offsetX, offsetY, softness;
    // Expected at the stem's centre, 4 and 18 px right of it, 4 px left of it.
    Ink centre, right4, right18, left4;
  };
  const Setting settings[] = {
      {"nothing set", 0, 0, 0, 0, 0, White, Black, Black, Black},
      {"colours and offsets without width or alpha", 0, 0, 0.5f, -0.5f, 1, White, Black, Black, Black},
      {"outline", 0.5f, 0, 0, 0, 0, White, Red, Black, Red},
      {"underlay to the lower right", 0, 1, 0.5f, -0.5f, 0, White, Blue, Black, Black},
      {"soft underlay", 0, 1, 0.5f, -0.5f, 1, White, Blue, SomeBlue, Black},
      {"outline over its underlay", 0.5f, 1, 0.5f, -0.5f, 0, White, Red, Blue, Red},
      // A spread is 25 px here: the shadow starts right of the stem's near side.
      {"underlay offset beyond a spread is held there", 0, 1, 3, -3, 0, White, Any, Blue, Black},
  };
  auto is = [](Color32 c, Ink ink) {
    switch (ink) {
      case Black:
        return c.r < 30 && c.g < 30 && c.b < 30;
      case White:
        return c.r > 220 && c.g > 220 && c.b > 220;
      case Red:
        return c.r > 220 && c.g < 40 && c.b < 40;
      case Blue:
        return c.b > 220 && c.r < 40 && c.g < 40;
      case SomeBlue:
        return c.b > 20 && c.b < 200 && c.r < 40 && c.g < 40;
      case Any:
        return true;
    }
    return false;
  };
  SdfText* text = GlyphAt(font, u"I", kSize, -20, -80);
  const Vector3 at = text->transform()->position();
  const SdfCharacterInfo& ci = text->textInfo().characterInfo[0];
  const float left = at.x + ci.bottomLeft.x, right = at.x + ci.topRight.x;
  const float midY = at.y + (ci.bottomLeft.y + ci.topRight.y) / 2;
  ASSERT_GT(right - left, 15.0f);
  ASSERT_GT(half, 10.0f);
  const gles::Image plain = Frame();
  for (bool block : {false, true}) {
    for (const Setting& s : settings) {
      SCOPED_TRACE(std::string(s.name) + (block ? ", property block" : ", material"));
      Material* m = text->fontMaterial();
      MaterialPropertyBlock values;
      auto setFloat = [&](const char* name, float v) { block ? values.SetFloat(name, v) : m->SetFloat(name, v); };
      auto setColor = [&](const char* name, Color v) { block ? values.SetColor(name, v) : m->SetColor(name, v); };
      setFloat("_OutlineWidth", s.outlineWidth);
      setColor("_OutlineColor", Color(1, 0, 0, 1));
      setColor("_UnderlayColor", Color(0, 0, 1, s.underlayAlpha));
      setFloat("_UnderlayOffsetX", s.offsetX);
      setFloat("_UnderlayOffsetY", s.offsetY);
      setFloat("_UnderlaySoftness", s.softness);
      text->renderer()->SetPropertyBlock(block ? &values : nullptr);
      const gles::Image f = Frame();
      const float cx = (left + right) / 2;
      EXPECT_TRUE(is(At(f, cx, midY), s.centre));
      EXPECT_TRUE(is(At(f, right + 4, midY), s.right4));
      EXPECT_TRUE(is(At(f, right + 18, midY), s.right18));
      EXPECT_TRUE(is(At(f, left - 4, midY), s.left4));
      if (s.outlineWidth == 0 && s.underlayAlpha == 0) {
        EXPECT_TRUE(f == plain) << "unset values change nothing";
      }
      // Beyond the outline and the underlay's reach, nothing.
      EXPECT_TRUE(is(At(f, left - half - 6, midY), Black));
      EXPECT_TRUE(is(At(f, right + 4 * half + 6, midY), Black));
      if (!block && std::string(s.name) == "outline over its underlay")
        render_test::SaveToGallery(f, "sdf-outline-underlay.png", 1);
      // Back to the material's defaults for the next row.
      m->SetFloat("_OutlineWidth", 0);
      m->SetColor("_UnderlayColor", Color(0, 0, 0, 0));
    }
  }
}

}  // namespace
