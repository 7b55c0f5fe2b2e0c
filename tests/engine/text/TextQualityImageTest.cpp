// Frames that show text as an artist judges it: kerned pairs in every text
// component, and UI text under a scaling canvas as sharp as text drawn at the
// size it is shown at.
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "engine/core/World.h"
#include "engine/gles/Image.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderSystem.h"
#include "engine/text/SdfFontAsset.h"
#include "engine/text/SdfText.h"
#include "engine/text/Text.h"
#include "engine/text/TextMesh.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"
#include "tests/engine/render/RenderTestSupport.h"

using namespace engine;

namespace {

const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The pair's kerning straight from FreeType, in pixels at `size`: what the
// layout should add between the two glyphs.
float FreeTypeKerning(char16_t left, char16_t right, int size) {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  EXPECT_EQ(FT_Init_FreeType(&lib), 0);
  EXPECT_EQ(FT_New_Face(lib, kFontPath, 0, &face), 0);
  FT_Vector k{0, 0};
  FT_Get_Kerning(face, FT_Get_Char_Index(face, left), FT_Get_Char_Index(face, right), FT_KERNING_UNSCALED, &k);
  float px = static_cast<float>(k.x) * size / face->units_per_EM;
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return px;
}

class TextQualityImageTest : public ::testing::Test {
 protected:
  TextQualityImageTest() { system = &world.GetOrAddSystem<RenderSystem>(); }

  // A camera showing one world unit per pixel with the origin in the frame's centre.
  void Screen(int w, int h) {
    system->SetTargetSize(w, h);
    if (!camera) {
      SceneObject* go = SceneObject::Create("Main Camera");
      go->setTag("MainCamera");
      go->transform()->setPosition(Vector3(0, 0, -10));
      camera = go->AddComponent<Camera>();
      camera->setBackgroundColor(Color(0, 0, 0, 1));
    }
    camera->setOrthographicSize(h / 2.0f);
  }
  SceneObject* CameraCanvas(const char* name) {
    SceneObject* go = SceneObject::Create(name);
    auto* canvas = go->AddComponent<Canvas>();
    canvas->setRenderMode(RenderMode::ScreenSpaceCamera);
    canvas->setWorldCamera(camera);
    canvas->setPlaneDistance(5);
    return go;
  }
  gles::Image Frame() {
    world.Step(1.0 / 60);
    std::optional<gles::Image> image = system->RenderToImage();
    EXPECT_TRUE(image.has_value());
    return image ? std::move(*image) : gles::Image(1, 1);
  }

  World world;
  RenderSystem* system = nullptr;
  Camera* camera = nullptr;
};

gles::Image Crop(const gles::Image& f, int x0, int y0, int w, int h) {
  gles::Image out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.SetPixel(x, y, f.GetPixel(x0 + x, y0 + y));
  return out;
}

// The rightmost lit column of the frame's rows [y0, y1) (top-down), -1 for none.
int RightmostInk(const gles::Image& f, int x0, int x1, int y0, int y1) {
  for (int x = x1 - 1; x >= x0; --x)
    for (int y = y0; y < y1; ++y)
      if (f.GetPixel(x, y).r > 127) return x;
  return -1;
}

// Each pair is drawn three times from the same pen start: its first letter, its
// second letter and the pair. Without kerning the pair's right edge would be
// the second letter's edge moved by the first letter's advance.
TEST_F(TextQualityImageTest, KernedPairsAreNarrowerThanTheirAdvancesInEveryTextComponent) {
  constexpr int kW = 360, kH = 240, kSize = 56, kRow = 80, kColumn = 120;
  Screen(kW, kH);
  const std::u16string pairs[] = {u"AV", u"To", u"Ty"};
  Font* font = Font::LoadFile(kFontPath, kSize);
  SdfFontAsset* sdf = SdfFontAsset::LoadFile(kFontPath, 48, 6);
  SceneObject* canvas = CameraCanvas("Canvas");

  struct Kind {
    const char* name;
    // Places `text` with its pen at world x `pen` and its line box's top at `top`.
    std::function<void(SceneObject*, const std::u16string&, float pen, float top)> make;
    // The first letter's advance in pixels.
    std::function<float(char16_t)> advance;
  };
  auto bitmapAdvance = [&](char16_t c) {
    CharacterInfo ci;
    font->RequestCharactersInTexture(std::u16string(1, c), kSize);
    EXPECT_TRUE(font->GetCharacterInfo(c, ci, kSize));
    return static_cast<float>(ci.advance);
  };
  auto sdfAdvance = [&](char16_t c) {
    sdf->TryAddCharacters(std::u16string(1, c));
    const SdfGlyph* g = sdf->FindGlyph(c);
    EXPECT_NE(g, nullptr);
    return g ? g->advance * kSize / sdf->samplingPointSize() : 0.0f;
  };
  const Kind kinds[] = {
      {"ui-text",
       [&](SceneObject* root, const std::u16string& s, float pen, float top) {
         auto* t = SceneObject::Create("t", root->transform())->AddComponent<Text>();
         t->setFont(font);
         t->setFontSize(kSize);
         t->setText(s);
         t->rectTransform()->setSizeDelta(Vector2(kColumn, kRow));
         t->rectTransform()->setAnchoredPosition(Vector2(pen + kColumn / 2.0f, top - kRow / 2.0f));
       },
       bitmapAdvance},
      {"text-mesh",
       [&](SceneObject* root, const std::u16string& s, float pen, float top) {
         SceneObject* go = SceneObject::Create("t", root->transform());
         go->transform()->setPosition(Vector3(pen, top, 0));
         auto* t = go->AddComponent<TextMesh>();
         t->setFont(font);
         t->setFontSize(kSize);
         t->setCharacterSize(10);  // one font pixel per unit
         t->setText(s);
       },
       bitmapAdvance},
      {"sdf-world",
       [&](SceneObject* root, const std::u16string& s, float pen, float top) {
         SceneObject* go = SceneObject::Create("t", root->transform());
         auto* t = go->AddComponent<SdfText>();
         t->setFont(sdf);
         t->setFontSize(kSize);
         t->setAlignment(TextAlignmentOptions::TopLeft);
         t->rectTransform()->setSizeDelta(Vector2(kColumn, kRow));
         t->rectTransform()->setPosition(Vector3(pen + kColumn / 2.0f, top - kRow / 2.0f, 0));
         t->setText(s);
       },
       sdfAdvance},
      {"sdf-ui",
       [&](SceneObject* root, const std::u16string& s, float pen, float top) {
         auto* t = SceneObject::Create("t", root->transform())->AddComponent<SdfTextUI>();
         t->setFont(sdf);
         t->setFontSize(kSize);
         t->setAlignment(TextAlignmentOptions::TopLeft);
         t->rectTransform()->setSizeDelta(Vector2(kColumn, kRow));
         t->rectTransform()->setAnchoredPosition(Vector2(pen + kColumn / 2.0f, top - kRow / 2.0f));
         t->setText(s);
       },
       sdfAdvance},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    // UI texts must sit below the canvas; the world texts below a plain root.
    bool ui = std::string(kind.name) == "ui-text" || std::string(kind.name) == "sdf-ui";
    SceneObject* root = SceneObject::Create("root", ui ? canvas->transform() : nullptr);
    if (ui) RectTransform::Ensure(root)->setSizeDelta(Vector2(kW, kH));
    for (int p = 0; p < 3; ++p) {
      const float pen = -kW / 2.0f + 10 + p * kColumn;
      const std::u16string& pair = pairs[p];
      for (int row = 0; row < 3; ++row) {
        std::u16string s = row == 0 ? pair.substr(0, 1) : row == 1 ? pair.substr(1, 1) : pair;
        kind.make(root, s, pen, kH / 2.0f - row * kRow);
      }
    }
    gles::Image f = Frame();
    render_test::SaveToGallery(f, std::string("kerning-") + kind.name + ".png");
    for (int p = 0; p < 3; ++p) {
      SCOPED_TRACE(std::string(pairs[p].begin(), pairs[p].end()));
      const int x0 = 10 + p * kColumn - 8, x1 = std::min(x0 + kColumn, kW);
      int second = RightmostInk(f, x0, x1, kRow, 2 * kRow);
      int both = RightmostInk(f, x0, x1, 2 * kRow, 3 * kRow);
      ASSERT_GE(second, 0);
      ASSERT_GE(both, 0);
      const float unkerned = second + kind.advance(pairs[p][0]);
      const float expected = FreeTypeKerning(pairs[p][0], pairs[p][1], kSize);
      ASSERT_LT(expected, -2.5f) << "the font should kern this pair";
      EXPECT_LT(both, unkerned - 2) << "narrower than the sum of the advances";
      EXPECT_NEAR(both - unkerned, expected, 1.5f);
    }
    Object::DestroyImmediate(root);
  }
}

// The same line on a canvas scaled from a 1280 x 720 design down to 854 x 480,
// and on an unscaled canvas at the size that scaling shows it at: the two frames
// should agree, not the first be a shrunk copy of a larger rendering.
TEST_F(TextQualityImageTest, UiTextUnderAScalingCanvasMatchesTextDrawnAtTheShownSize) {
  constexpr int kW = 854, kH = 480, kDesignSize = 48;
  Screen(kW, kH);
  Font* font = Font::LoadFile(kFontPath, 16);
  const std::u16string line = u"Reelwick pays 1,234,567 To AV";
  SceneObject* scaledCanvas = CameraCanvas("Scaled");
  auto* scaler = scaledCanvas->AddComponent<CanvasScaler>();
  scaler->uiScaleMode = ScaleMode::ScaleWithScreenSize;
  scaler->referenceResolution = Vector2(1280, 720);
  const float factor = scaler->ComputeScaleFactor(kW, kH);
  ASSERT_NEAR(factor, 854.0f / 1280.0f, 1e-5f);
  auto* scaled = SceneObject::Create("scaled", scaledCanvas->transform())->AddComponent<Text>();
  scaled->setFont(font);
  scaled->setFontSize(kDesignSize);
  scaled->setAlignment(TextAnchor::MiddleCenter);
  scaled->rectTransform()->setSizeDelta(Vector2(1200, 200));
  scaled->setText(line);
  const int shownSize = static_cast<int>(std::lround(kDesignSize * factor));

  SceneObject* plainCanvas = CameraCanvas("Plain");
  auto* plain = SceneObject::Create("plain", plainCanvas->transform())->AddComponent<Text>();
  plain->setFont(font);
  plain->setFontSize(shownSize);
  plain->setAlignment(TextAnchor::MiddleCenter);
  plain->rectTransform()->setSizeDelta(Vector2(1200 * factor, 200 * factor));
  plain->setText(line);

  plainCanvas->SetActive(false);
  gles::Image a = Frame();
  scaledCanvas->SetActive(false);
  plainCanvas->SetActive(true);
  gles::Image b = Frame();
  // The old way for comparison: the design-size glyphs shrunk by the canvas's
  // scale, which a world-space canvas placed where the scaled one stood does.
  plainCanvas->SetActive(false);
  scaledCanvas->SetActive(true);
  scaledCanvas->GetComponent<Canvas>()->setRenderMode(RenderMode::WorldSpace);
  gles::Image shrunk = Frame();
  const int cropX = 170, cropY = 212, cropW = 200, cropH = 56;  // the line's start
  render_test::SaveToGallery(Crop(a, cropX, cropY, cropW, cropH), "ui-text-scaled-canvas.png");
  render_test::SaveToGallery(Crop(b, cropX, cropY, cropW, cropH), "ui-text-shown-size.png");
  render_test::SaveToGallery(Crop(shrunk, cropX, cropY, cropW, cropH), "ui-text-shrunk.png");

  struct Difference {
    double perLitPixel;
    int worst;
    long lit;
  };
  auto differ = [&](const gles::Image& x, const gles::Image& reference) {
    Difference d{0, 0, 0};
    long total = 0;
    for (int y = 0; y < kH; ++y)
      for (int i = 0; i < kW; ++i) {
        int p = x.GetPixel(i, y).r, q = reference.GetPixel(i, y).r;
        if (q > 127) ++d.lit;
        total += std::abs(p - q);
        d.worst = std::max(d.worst, std::abs(p - q));
      }
    d.perLitPixel = d.lit ? static_cast<double>(total) / d.lit : 0;
    return d;
  };
  Difference scaledVsShown = differ(a, b);
  ASSERT_GT(scaledVsShown.lit, 1500) << "the line should be drawn";
  // Per lit pixel of the reference, the summed difference stays far below one level.
  EXPECT_LT(scaledVsShown.perLitPixel, 1.0);
  EXPECT_LE(scaledVsShown.worst, 8);
  // The shrunk rendering is what the tolerance tells apart.
  EXPECT_GT(differ(shrunk, b).perLitPixel, 20.0);
  scaledCanvas->GetComponent<Canvas>()->setRenderMode(RenderMode::ScreenSpaceCamera);

  // What scripts read stays in the canvas's units: the scaled text is as wide,
  // in its canvas, as the shown-size text divided by the factor.
  EXPECT_NEAR(scaled->preferredWidth(), plain->preferredWidth() / factor, 1e-3f);
  EXPECT_NEAR(scaled->preferredHeight(), plain->preferredHeight() / factor, 1e-3f);
  EXPECT_NEAR(scaled->preferredWidth(), kDesignSize * plain->preferredWidth() / shownSize,
              0.05f * scaled->preferredWidth());

  // A smaller screen asks for the glyphs at the new shown size.
  Screen(427, 240);
  Frame();
  const int smaller = static_cast<int>(std::lround(kDesignSize * scaler->ComputeScaleFactor(427, 240)));
  CharacterInfo ci;
  EXPECT_TRUE(font->GetCharacterInfo(u'R', ci, smaller)) << smaller;
}

}  // namespace
