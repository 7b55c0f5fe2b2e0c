// Auto-size of the plain text mesh and of a UI text.
#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"
#include "engine/ui/RectTransform.h"
#include "textbeat/TextAutoSize.h"

using namespace engine;

namespace {

const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

int Advances(Font* font, std::u16string_view s) {
  int w = 0;
  CharacterInfo ci;
  for (char16_t c : s)
    if (font->GetCharacterInfo(c, ci)) w += ci.advance;
  return w;
}

TEST(TextMeshAutoSize, FitsTheWidthUpToTheCap) {
  World world;
  Font* font = Font::LoadFile(kFontPath, 32);
  SceneObject* go = SceneObject::Create("coins");
  auto* mesh = go->AddComponent<TextMesh>();
  mesh->setFont(font);
  mesh->setText(u"12345");
  auto* fit = go->AddComponent<TextMeshAutoSize>();
  const float w = static_cast<float>(Advances(font, u"12345"));
  fit->m_maxCharacterSize = 3;
  fit->setMaxWitdh(w * 0.1f * 2);  // runs Build
  EXPECT_FLOAT_EQ(mesh->characterSize(), 2);
  fit->setMaxCharacterSize(1.5f);
  EXPECT_FLOAT_EQ(mesh->characterSize(), 1.5f);
  // Every frame after the updates: a longer text shrinks.
  fit->setMaxCharacterSize(3);
  mesh->setText(u"1234512345");
  world.Step(0.02);
  EXPECT_FLOAT_EQ(mesh->characterSize(), 1);
  mesh->setText(u"");
  world.Step(0.02);
  EXPECT_FLOAT_EQ(mesh->characterSize(), 1);  // an empty text changes nothing
}

TEST(UITextAutoSize, FontSizeFromTheRectangleWidth) {
  World world;
  ScopedLogCapture log;
  Font* font = Font::LoadFile(kFontPath, 32);
  SceneObject* go = SceneObject::Create("label");
  auto* text = go->AddComponent<Text>();
  text->setFont(font);
  text->setFontSize(32);
  RectTransform::Ensure(go)->setSizeDelta(Vector2(300.7f, 50));
  auto* fit = go->AddComponent<UITextAutoSize>();
  world.Step(0.02);  // Start on an empty text
  EXPECT_EQ(fit->m_maxFontSize, 0);
  EXPECT_EQ(text->fontSize(), 32);

  const std::u16string s(30, u'8');
  text->setText(s);
  world.Step(0.02);
  const int sum = Advances(font, s);
  EXPECT_EQ(fit->m_maxFontSize, 32);  // taken from the font on the first real build
  ASSERT_LT(32 * 300 / sum, 32);
  EXPECT_EQ(text->fontSize(), 32 * 300 / sum);
  fit->setMaxFontSize(5);
  EXPECT_EQ(text->fontSize(), std::min(32 * 300 / sum, 5));
  // A short text does not grow beyond the cap.
  fit->setMaxFontSize(32);
  text->setText(u"8");
  fit->Build();
  EXPECT_EQ(text->fontSize(), 32);
  // Each character without a glyph logs once per build.
  log->clear();
  text->setText(u"8\u4E2D\u6587");
  fit->Build();
  size_t missing = 0;
  for (const LogLine& l : log->lines()) missing += l.text == "字体信息获取失败";
  EXPECT_EQ(missing, 2u);
}

}  // namespace
