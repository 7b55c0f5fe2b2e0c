// The UI text's layout in its rectangle and its life with a shared, growing font atlas.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/World.h"
#include "engine/render/Camera.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Texture2D.h"
#include "engine/text/Text.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"

using namespace engine;

namespace {

const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

const std::vector<RenderVertex>& Vertices(const Text& t) { return t.canvasRenderer()->geometry().batch(0).vertices; }

TEST(UiTextTest, AnchorsPlaceTheLinesInTheRectangle) {
  World world;
  Font* font = Font::LoadFile(kFontPath, 16);
  Text* text = SceneObject::Create("label")->AddComponent<Text>();
  text->setFont(font);
  text->setFontSize(20);
  text->setColor(Color(1, 0.5f, 0));
  text->rectTransform()->setSizeDelta(Vector2(200, 100));  // rectangle (-100, -50) to (100, 50)
  text->setText(u"Ab");
  text->Rebuild();
  CharacterInfo a, b;
  ASSERT_TRUE(font->GetCharacterInfo(u'A', a, 20));
  ASSERT_TRUE(font->GetCharacterInfo(u'b', b, 20));
  const float ascent = static_cast<float>(font->ascent(20)), lineHeight = static_cast<float>(font->lineHeight(20));
  const float width = static_cast<float>(a.advance + b.advance);
  for (int anchor = 0; anchor <= 8; ++anchor) {
    SCOPED_TRACE(anchor);
    text->setAlignment(static_cast<TextAnchor>(anchor));
    text->Rebuild();
    const auto& v = Vertices(*text);
    ASSERT_EQ(v.size(), 8u);
    // The pen start and the baseline, read back from the first glyph's bottom-left corner.
    float pen = v[0].position.x - a.minX, baseline = v[0].position.y - a.minY;
    EXPECT_EQ(v[4].position.x - b.minX, pen + a.advance);  // the second glyph follows the first's advance
    EXPECT_EQ(v[4].position.y - b.minY, baseline);
    int column = anchor % 3, row = anchor / 3;
    float wantPen = column == 0 ? -100 : column == 1 ? -width / 2 : 100 - width;
    float wantTop = row == 0 ? 50 : row == 1 ? lineHeight / 2 : -50 + lineHeight;
    EXPECT_NEAR(pen, wantPen, 0.5f);
    EXPECT_NEAR(baseline + ascent, wantTop, 0.5f);
    EXPECT_EQ(v[0].color, Color32::FromColor(Color(1, 0.5f, 0)));
    EXPECT_EQ(v[0].uv, a.uvBottomLeft);
    EXPECT_EQ(v[2].uv, a.uvTopRight);
  }
  // Lines: each aligned on its own, the next one a line lower.
  text->setAlignment(TextAnchor::UpperRight);
  text->setText(u"Ab\nA");
  text->Rebuild();
  const auto& v = Vertices(*text);
  ASSERT_EQ(v.size(), 12u);
  EXPECT_NEAR(v[8].position.x - a.minX + a.advance, 100, 0.5f);
  EXPECT_NEAR(v[8].position.y - v[0].position.y, -lineHeight, 1e-4f);
  EXPECT_EQ(text->preferredWidth(), width);
  EXPECT_EQ(text->preferredHeight(), 2 * lineHeight);
  // A space takes its advance but draws nothing; no size or no font, nothing at all.
  text->setText(u"A A");
  text->Rebuild();
  ASSERT_EQ(Vertices(*text).size(), 8u);
  CharacterInfo space;
  ASSERT_TRUE(font->GetCharacterInfo(u' ', space, 20));
  EXPECT_EQ(Vertices(*text)[4].position.x - Vertices(*text)[0].position.x, a.advance + space.advance);
  text->setFontSize(0);
  text->Rebuild();
  EXPECT_TRUE(Vertices(*text).empty());
  text->setFontSize(20);
  text->Rebuild();
  const auto withFont = Vertices(*text);
  // A text that names no font lays out with the engine's default font (this same file).
  text->setFont(nullptr);
  text->Rebuild();
  ASSERT_EQ(Vertices(*text).size(), withFont.size());
  for (size_t i = 0; i < withFont.size(); ++i) EXPECT_EQ(Vertices(*text)[i].position, withFont[i].position) << i;
}

TEST(UiTextTest, AGrownAtlasIsPickedUpByTextsBuiltBeforeIt) {
  World world;
  world.GetOrAddSystem<RenderSystem>().SetTargetSize(64, 64);
  SceneObject* cam = SceneObject::Create("Main Camera");
  cam->setTag("MainCamera");
  cam->transform()->setPosition(Vector3(0, 0, -10));
  cam->AddComponent<Camera>()->setOrthographicSize(32);
  SceneObject* canvasObject = SceneObject::Create("Canvas");
  canvasObject->AddComponent<Canvas>()->setRenderMode(RenderMode::ScreenSpaceCamera);
  Font* font = Font::LoadFile(kFontPath, 16);
  Text* first = SceneObject::Create("first", canvasObject->transform())->AddComponent<Text>();
  first->setFont(font);
  first->setFontSize(16);
  first->setText(u"Hi");
  // A plain text mesh on the same font, drawn in the world.
  TextMesh* plain = SceneObject::Create("plain")->AddComponent<TextMesh>();
  plain->setFont(font);
  plain->setFontSize(16);
  plain->setText(u"H");
  world.Step(1.0 / 60);
  const int64_t before = font->texture()->GetInstanceID();
  // A later text asks for far more pixels than the atlas holds.
  Text* second = SceneObject::Create("second", canvasObject->transform())->AddComponent<Text>();
  second->setFont(font);
  second->setFontSize(96);
  second->setText(Font::DefaultCharacters());
  world.Step(1.0 / 60);
  ASSERT_NE(font->texture()->GetInstanceID(), before) << "the atlas should have been replaced";
  CharacterInfo h;
  ASSERT_TRUE(font->GetCharacterInfo(u'H', h, 16));
  // By the time the frame is drawn the first text points into the new atlas.
  EXPECT_EQ(Vertices(*first)[0].uv, h.uvBottomLeft);
  EXPECT_EQ(Vertices(*first)[2].uv, h.uvTopRight);
  EXPECT_EQ(first->mainTexture(), font->texture());
  EXPECT_EQ(plain->mesh()->uv()[0], h.uvBottomLeft);
}

}  // namespace
