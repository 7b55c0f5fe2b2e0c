// Rolls seen in rendered frames: the glyphs rise into place and come to rest
// where a static text of the same value draws them.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/World.h"
#include "engine/gles/Image.h"
#include "engine/render/Camera.h"
#include "engine/render/MaterialPropertyBlock.h"
#include "engine/render/RenderSystem.h"
#include "engine/text/SdfFontAsset.h"
#include "engine/ui/RectTransform.h"
#include "textbeat/CustomerTextMeshBeat.h"
#include "textbeat/SdfTextBeat.h"

using namespace engine;

namespace {

const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kW = 160, kH = 128;

// Brightness summed over rows [y0, y1) of the frame (image rows, top = 0).
struct Rows {
  double weight = 0, centre = 0;  // intensity-weighted centre row
};
Rows Measure(const gles::Image& f, int x0, int x1, int y0, int y1) {
  Rows r;
  double sum = 0;
  for (int y = std::max(y0, 0); y < std::min(y1, kH); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, kW); ++x) {
      const Color32 c = f.GetPixel(x, y);
      const double v = (c.r + c.g + c.b) / 765.0;
      r.weight += v;
      sum += v * y;
    }
  r.centre = r.weight > 0 ? sum / r.weight : 0;
  return r;
}
// The rows holding anything bright, top and bottom.
std::pair<int, int> InkRows(const gles::Image& f) {
  int top = kH, bottom = -1;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const Color32 c = f.GetPixel(x, y);
      if (c.r + c.g + c.b > 150) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  return {top, bottom};
}
int MaxDifference(const gles::Image& a, const gles::Image& b, int x0 = 0, int x1 = kW) {
  int d = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = x0; x < x1; ++x) {
      const Color32 p = a.GetPixel(x, y), q = b.GetPixel(x, y);
      d = std::max({d, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
    }
  return d;
}

class RollImageTest : public ::testing::Test {
 protected:
  RollImageTest() {
    system = &world.GetOrAddSystem<RenderSystem>();
    system->SetTargetSize(kW, kH);
    SceneObject* go = SceneObject::Create("Main Camera");
    go->setTag("MainCamera");
    go->transform()->setPosition(Vector3(0, 0, -10));
    auto* camera = go->AddComponent<Camera>();
    camera->setOrthographicSize(kH / 2.0f);
    camera->setBackgroundColor(Color(0, 0, 0, 1));
  }
  gles::Image Frame() {
    std::optional<gles::Image> image = system->RenderToImage();
    EXPECT_TRUE(image.has_value());
    return image ? std::move(*image) : gles::Image(kW, kH);
  }
  World world;
  RenderSystem* system = nullptr;
};

TEST_F(RollImageTest, DistanceFieldTextRollsNineHundredNinetyNineToOneThousand) {
  SdfFontAsset* font = SdfFontAsset::LoadFile(kFontPath, 48, 6);
  auto makeText = [&](const char* name) {
    SceneObject* go = SceneObject::Create(name);
    auto* t = go->AddComponent<SdfText>();
    t->setFont(font);
    t->setFontSize(24);
    t->setAlignment(TextAlignmentOptions::Center);
    t->rectTransform()->setSizeDelta(Vector2(150, 40));
    return t;
  };
  // The static "1,000" first, alone, for its picture.
  SdfText* still = makeText("static");
  still->setText(u"1,000");
  world.Step(1.0 / 60);
  const gles::Image rest = Frame();
  const auto [restTop, restBottom] = InkRows(rest);
  ASSERT_LT(restTop, restBottom);
  still->sceneObject()->SetActive(false);

  SdfText* text = makeText("win");
  auto* beat = text->sceneObject()->AddComponent<TextBeat::SdfTextBeat>();
  beat->fAlphaTime = 1;
  beat->fAniHeight = 40;  // more than a glyph's height: rolling glyphs leave the resting rows
  world.Step(1.0 / 60);
  beat->UpdateText(999);
  for (int i = 0; i < 30; ++i) world.Step(0.1);
  beat->UpdateText(1000);
  world.Step(1.0 / 60);  // centred and one position more: every position is retaken and rolls from now
  ASSERT_EQ(beat->Input->characterCount(), 5);

  world.Step(0.5);
  const gles::Image half = Frame();
  world.Step(0.25);
  const gles::Image late = Frame();
  world.Step(1.0);
  const gles::Image done = Frame();

  const int restHeight = restBottom - restTop + 1;
  // Halfway, nothing stands in the resting rows: 999 has gone up, 1,000 is still below.
  EXPECT_LT(Measure(half, 0, kW, restTop + 2, restBottom - 1).weight, 0.02 * Measure(rest, 0, kW, 0, kH).weight);
  const Rows below = Measure(half, 0, kW, restBottom + 1, kH);
  const Rows above = Measure(half, 0, kW, 0, restTop);
  EXPECT_GT(below.weight, 0);
  EXPECT_GT(above.weight, 0);
  EXPECT_NEAR(below.centre, (restTop + restBottom) / 2.0 + 20, restHeight / 2.0);
  // A quarter later the incoming glyphs stand higher (smaller rows) and brighter.
  const Rows belowTop = Measure(half, 0, kW, restTop - 2, kH);
  const Rows lateIn = Measure(late, 0, kW, restTop - 2, kH);
  EXPECT_LT(lateIn.centre, belowTop.centre - 5);
  EXPECT_GT(lateIn.weight, belowTop.weight);
  // At rest the roll draws exactly what the static text draws.
  EXPECT_LE(MaxDifference(done, rest), 8);
}

// A coin number with an outline and a shadow from its renderer's property
// block: both roll and fade with their glyphs.
TEST_F(RollImageTest, DistanceFieldOutlineAndShadowRollWithTheirGlyphs) {
  // A coin font with room for its outline and shadow: a 16 px spread, 4 px at this size.
  SdfFontAsset* font = SdfFontAsset::LoadFile(kFontPath, 128, 16, u"0123456789,");
  SceneObject* go = SceneObject::Create("win");
  auto* text = go->AddComponent<SdfText>();
  text->setFont(font);
  text->setFontSize(32);
  text->setAlignment(TextAlignmentOptions::Center);
  text->rectTransform()->setSizeDelta(Vector2(150, 40));
  MaterialPropertyBlock block;
  block.SetFloat("_OutlineWidth", 0.5f);
  block.SetColor("_OutlineColor", Color(1, 0, 0, 1));
  block.SetColor("_UnderlayColor", Color(0, 0, 1, 1));
  block.SetFloat("_UnderlayOffsetX", 0.5f);
  block.SetFloat("_UnderlayOffsetY", -0.5f);
  text->renderer()->SetPropertyBlock(block);
  auto* beat = go->AddComponent<TextBeat::SdfTextBeat>();
  beat->fAlphaTime = 1;
  beat->fAniHeight = 40;
  world.Step(1.0 / 60);
  beat->UpdateText(999);
  for (int i = 0; i < 30; ++i) world.Step(0.1);
  // Counts and the strongest level of the outline's red and the shadow's blue, in rows [y0, y1).
  struct Ink {
    int red = 0, blue = 0, maxRed = 0;
  };
  auto ink = [](const gles::Image& f, int y0, int y1) {
    Ink n;
    for (int y = std::max(y0, 0); y < std::min(y1, kH); ++y)
      for (int x = 0; x < kW; ++x) {
        Color32 c = f.GetPixel(x, y);
        if (c.r > 40 && c.g < 30 && c.b < 30) ++n.red, n.maxRed = std::max<int>(n.maxRed, c.r);
        if (c.b > 40 && c.r < 30 && c.g < 30) ++n.blue;
      }
    return n;
  };
  const gles::Image rest = Frame();
  const auto [top, bottom] = InkRows(rest);
  const Ink atRest = ink(rest, 0, kH);
  EXPECT_GT(atRest.red, 100);
  EXPECT_GT(atRest.blue, 30);
  EXPECT_GT(atRest.maxRed, 240);

  beat->UpdateText(1000);
  world.Step(1.0 / 60);
  world.Step(0.5);
  const gles::Image half = Frame();
  // Halfway the outgoing and incoming glyphs carry their outlines above and below
  // the resting rows, at about half strength, and their shadows with them.
  const Ink above = ink(half, 0, top), below = ink(half, bottom + 1, kH);
  EXPECT_GT(above.red, 20);
  EXPECT_GT(below.red, 20);
  EXPECT_GT(above.blue + below.blue, 10);
  EXPECT_LT(std::max(above.maxRed, below.maxRed), 180);
  EXPECT_GT(std::max(above.maxRed, below.maxRed), 80);
}

TEST_F(RollImageTest, TextMeshRollsOnlyTheLastPosition) {
  Font* font = Font::LoadFile(kFontPath, 24);
  auto makeMesh = [&](const char* name) {
    SceneObject* go = SceneObject::Create(name);
    auto* m = go->AddComponent<CustomerTextMesh>();
    m->m_Font = font;
    m->mTextAlignment = TextAlignment::Left;
    go->transform()->setPosition(Vector3(-70, -8, 0));
    return m;
  };
  CustomerTextMesh* still = makeMesh("static");
  still->setText(u"1,235");
  world.Step(1.0 / 60);
  const gles::Image rest = Frame();
  still->sceneObject()->SetActive(false);
  CharacterInfo one;
  ASSERT_TRUE(font->GetCharacterInfo(u'1', one));
  // Columns of the first four glyphs and of the last one, from the static text's quads.
  const int lastLeft = static_cast<int>(std::floor(kW / 2.0f - 70 + still->vertices[16].x)) - 1;

  CustomerTextMesh* mesh = makeMesh("coins");
  auto* beat = mesh->sceneObject()->AddComponent<TextBeat::CustomerTextMeshBeat>();
  beat->fAlphaTime = 1;
  beat->fAniHeightScale = 40.0f / 24;  // roll height 40 units
  world.Step(1.0 / 60);
  beat->UpdateText(1234);
  for (int i = 0; i < 30; ++i) world.Step(0.1);
  const gles::Image before = Frame();
  beat->UpdateText(1235);  // rolls from now, in this frame's pass after the updates
  world.Step(0.5);
  const gles::Image half = Frame();
  world.Step(0.25);
  const gles::Image late = Frame();
  world.Step(1.0);
  const gles::Image done = Frame();

  const auto [restTop, restBottom] = InkRows(rest);
  ASSERT_LT(restTop, restBottom);
  ASSERT_GT(Measure(rest, lastLeft, kW, 0, kH).weight, 10);  // the 5 is drawn right of lastLeft
  // The first four positions never move.
  EXPECT_LE(MaxDifference(half, rest, 0, lastLeft), 8);
  EXPECT_LE(MaxDifference(before, rest, 0, lastLeft), 8);
  // The last position: its resting rows empty halfway, the new 5 below rising into place.
  EXPECT_LT(Measure(half, lastLeft, kW, restTop + 2, restBottom - 1).weight,
            0.05 * Measure(rest, lastLeft, kW, 0, kH).weight);
  const Rows halfIn = Measure(half, lastLeft, kW, restTop - 2, kH);
  const Rows lateIn = Measure(late, lastLeft, kW, restTop - 2, kH);
  EXPECT_GT(Measure(half, lastLeft, kW, 0, restTop).weight, 0);  // the 4 went up
  EXPECT_LT(lateIn.centre, halfIn.centre - 5);
  EXPECT_LE(MaxDifference(done, rest), 8);
}

}  // namespace
