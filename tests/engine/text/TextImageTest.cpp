// Frames drawn headless: a UI image and signed-distance-field texts land where expected.
#include <gtest/gtest.h>

#include "engine/core/World.h"
#include "engine/gles/Image.h"
#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Screen.h"
#include "engine/text/SdfFontAsset.h"
#include "engine/text/SdfText.h"
#include "engine/text/Text.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"

using namespace engine;

namespace {

const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class TextImageTest : public ::testing::Test {
 protected:
  static constexpr int kW = 128, kH = 64;
  TextImageTest() {
    system = &world.GetOrAddSystem<RenderSystem>();
    system->SetTargetSize(kW, kH);
    SceneObject* go = SceneObject::Create("Main Camera");
    go->setTag("MainCamera");
    go->transform()->setPosition(Vector3(0, 0, -10));
    camera = go->AddComponent<Camera>();
    camera->setOrthographicSize(kH / 2.0f);
    camera->setBackgroundColor(Color(0, 0, 0, 1));
  }
  // Pixel at world (x, y): one unit per pixel, origin in the centre.
  static Color32 At(const gles::Image& f, float x, float y) {
    return f.GetPixel(static_cast<int>(kW / 2.0f + x), kH - 1 - static_cast<int>(kH / 2.0f + y));
  }
  static int BrightIn(const gles::Image& f, float x0, float y0, float x1, float y1, Color32 want) {
    int n = 0;
    for (float y = y0; y < y1; ++y)
      for (float x = x0; x < x1; ++x) {
        Color32 c = At(f, x, y);
        if (std::abs(c.r - want.r) < 40 && std::abs(c.g - want.g) < 40 && std::abs(c.b - want.b) < 40 &&
            (c.r + c.g + c.b) > 200)
          ++n;
      }
    return n;
  }
  gles::Image Frame() {
    std::optional<gles::Image> image = system->RenderToImage();
    EXPECT_TRUE(image.has_value());
    return image ? std::move(*image) : gles::Image(kW, kH);
  }
  World world;
  RenderSystem* system = nullptr;
  Camera* camera = nullptr;
};

TEST_F(TextImageTest, ImageAndUiTextOnACameraCanvas) {
  SceneObject* canvasObject = SceneObject::Create("Canvas");
  auto* canvas = canvasObject->AddComponent<Canvas>();
  canvas->setRenderMode(RenderMode::ScreenSpaceCamera);
  canvas->setPlaneDistance(5);
  // A red image over the left quarter of the screen.
  SceneObject* imageObject = SceneObject::Create("img", canvasObject->transform());
  auto* image = imageObject->AddComponent<Image>();
  image->setColor(Color(1, 0, 0));
  image->rectTransform()->setSizeDelta(Vector2(32, 32));
  image->rectTransform()->setAnchoredPosition(Vector2(-40, 0));
  // Green text on the right, centred in its rectangle.
  SceneObject* textObject = SceneObject::Create("label", canvasObject->transform());
  auto* text = textObject->AddComponent<SdfTextUI>();
  text->setFont(SdfFontAsset::LoadFile(kFontPath, 48, 6));
  text->setFontSize(24);
  text->setColor(Color(0, 1, 0));
  text->setAlignment(TextAlignmentOptions::Center);
  text->rectTransform()->setSizeDelta(Vector2(56, 40));
  text->rectTransform()->setAnchoredPosition(Vector2(32, 0));
  text->setText(u"88");
  world.Step(1.0 / 60);
  gles::Image f = Frame();
  EXPECT_EQ(At(f, -40, 0).r, 255);
  EXPECT_EQ(At(f, -40, 0).g, 0);
  EXPECT_EQ(At(f, -57, 0), Color32(0, 0, 0, 255));   // just left of the image
  EXPECT_EQ(At(f, -40, 17), Color32(0, 0, 0, 255));  // just above it
  // The digits draw green inside their rectangle and nowhere else.
  int inside = BrightIn(f, 4, -20, 60, 20, Color32(0, 255, 0));
  EXPECT_GT(inside, 60);
  EXPECT_EQ(BrightIn(f, -64, -32, 0, 32, Color32(0, 255, 0)), 0);
  EXPECT_EQ(BrightIn(f, 4, 20, 60, 32, Color32(0, 255, 0)), 0);
}

TEST_F(TextImageTest, UiTextDrawsAtItsAnchorInItsRectangle) {
  SceneObject* canvasObject = SceneObject::Create("Canvas");
  auto* canvas = canvasObject->AddComponent<Canvas>();
  canvas->setRenderMode(RenderMode::ScreenSpaceCamera);
  canvas->setPlaneDistance(5);
  // Red digits in a 60 x 40 rectangle on the left half: x -62 .. -2, y -20 .. 20.
  SceneObject* textObject = SceneObject::Create("label", canvasObject->transform());
  auto* text = textObject->AddComponent<Text>();
  text->setFont(Font::LoadFile(kFontPath, 16));
  text->setFontSize(20);
  text->setColor(Color(1, 0, 0));
  text->rectTransform()->setSizeDelta(Vector2(60, 40));
  text->rectTransform()->setAnchoredPosition(Vector2(-32, 0));
  text->setText(u"88");
  const Color32 red(255, 0, 0);
  world.Step(1.0 / 60);
  gles::Image f = Frame();
  // Upper-left: ink in the rectangle's top-left part only, nothing right of the rectangle.
  EXPECT_GT(BrightIn(f, -62, 0, -36, 20, red), 40);
  EXPECT_EQ(BrightIn(f, -30, -20, -2, -4, red), 0);
  EXPECT_EQ(BrightIn(f, 0, -32, 64, 32, red), 0);
  // Lower-right: the same digits move to the opposite corner.
  text->setAlignment(TextAnchor::LowerRight);
  world.Step(1.0 / 60);
  f = Frame();
  EXPECT_GT(BrightIn(f, -28, -20, -2, 0, red), 40);
  EXPECT_EQ(BrightIn(f, -62, 4, -34, 20, red), 0);
  EXPECT_EQ(BrightIn(f, 0, -32, 64, 32, red), 0);
  // Middle-center: centred on the rectangle, clear of its left and right ends.
  text->setAlignment(TextAnchor::MiddleCenter);
  world.Step(1.0 / 60);
  f = Frame();
  EXPECT_GT(BrightIn(f, -44, -10, -20, 10, red), 40);
  EXPECT_EQ(BrightIn(f, -62, -20, -48, 20, red), 0);
  EXPECT_EQ(BrightIn(f, -16, -20, -2, 20, red), 0);
}

TEST_F(TextImageTest, WorldTextDrawsAndClipsInItsLocalSpace) {
  SdfFontAsset* font = SdfFontAsset::LoadFile(kFontPath, 48, 6);
  SceneObject* go = SceneObject::Create("world text");
  auto* text = go->AddComponent<SdfText>();
  text->setFont(font);
  text->setFontSize(32);
  text->setAlignment(TextAlignmentOptions::Midline);
  text->rectTransform()->setSizeDelta(Vector2(100, 40));
  text->setText(u"1,234");
  world.Step(1.0 / 60);
  gles::Image f = Frame();
  int left = BrightIn(f, -50, -20, 0, 20, Color32(255, 255, 255));
  int right = BrightIn(f, 0, -20, 50, 20, Color32(255, 255, 255));
  EXPECT_GT(left, 40);
  EXPECT_GT(right, 40);
  EXPECT_EQ(BrightIn(f, -64, 20, 64, 32, Color32(255, 255, 255)), 0);
  // Clip to the right half of the text's local space: the left half goes dark.
  text->fontMaterial()->SetVector("_ClipRect", Vector4(0, -100, 100, 100));
  world.Step(1.0 / 60);
  f = Frame();
  EXPECT_EQ(BrightIn(f, -50, -20, -1, 20, Color32(255, 255, 255)), 0);
  EXPECT_GT(BrightIn(f, 1, -20, 50, 20, Color32(255, 255, 255)), 40);
}

}  // namespace
