// Text components showing a caller-owned UTF-16 buffer, changed in place.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/World.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshRenderer.h"
#include "engine/text/SdfFontAsset.h"
#include "engine/text/SdfText.h"
#include "engine/text/Text.h"
#include "engine/text/TextMesh.h"
#include "engine/ui/RectTransform.h"

using namespace engine;

namespace {

const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::shared_ptr<char16_t[]> Buffer(std::u16string_view content, size_t capacity) {
  std::shared_ptr<char16_t[]> b(new char16_t[capacity]());
  std::copy(content.begin(), content.end(), b.get());
  return b;
}

TEST(TextBuffer, DistanceFieldTextLaysOutUpToTheFirstNul) {
  World world;
  SceneObject* go = SceneObject::Create("win");
  auto* text = go->AddComponent<SdfText>();
  text->setFont(SdfFontAsset::LoadFile(kFontPath, 48, 6));
  auto buffer = Buffer(u"1,000", 20);
  text->setTextBuffer(buffer, 20);
  text->ForceMeshUpdate();
  EXPECT_EQ(text->text().size(), 20u);  // the text object is the whole buffer
  EXPECT_EQ(text->textInfo().characterCount, 5);
  // The same buffer again is no change; a write in place is seen once told.
  text->setTextBuffer(buffer, 20);
  EXPECT_FALSE(text->isDirty());
  buffer[1] = u'0';
  buffer[2] = u'\0';
  text->TextBufferChanged();
  EXPECT_TRUE(text->isDirty());
  text->ForceMeshUpdate();
  EXPECT_EQ(text->textInfo().characterCount, 2);
  // An owned text replaces the buffer; the buffer's later writes are not seen.
  text->setText(u"77");
  buffer[0] = u'9';
  text->ForceMeshUpdate();
  EXPECT_EQ(text->text(), u"77");
  // The component keeps the buffer alive after its writer let go.
  auto shared = Buffer(u"42", 8);
  text->setTextBuffer(shared, 8);
  shared.reset();
  text->ForceMeshUpdate();
  EXPECT_EQ(text->textInfo().characterCount, 2);
}

TEST(TextBuffer, PlainTextMeshAndUiTextShowTheBuffer) {
  World world;
  Font* font = Font::LoadFile(kFontPath, 16);
  SceneObject* a = SceneObject::Create("mesh");
  a->AddComponent<MeshFilter>();
  a->AddComponent<MeshRenderer>();
  auto* mesh = a->AddComponent<TextMesh>();
  mesh->setFont(font);
  auto buffer = Buffer(u"123", 10);
  mesh->setTextBuffer(buffer, 10);
  mesh->Rebuild();
  EXPECT_EQ(mesh->mesh()->vertexCount(), 12);
  buffer[3] = u'4';
  mesh->TextBufferChanged();
  world.Step(0.02);  // rebuilds after the updates
  EXPECT_EQ(mesh->mesh()->vertexCount(), 16);

  SceneObject* b = SceneObject::Create("label");
  auto* ui = b->AddComponent<Text>();
  ui->setFont(font);
  ui->setFontSize(16);
  auto shown = Buffer(u"88", 10);
  ui->setTextBuffer(shown, 10);
  const float two = ui->preferredWidth();
  shown[2] = u'8';
  ui->TextBufferChanged();
  EXPECT_NEAR(ui->preferredWidth(), two * 1.5f, 0.01f);
  EXPECT_GT(two, 0);
}

}  // namespace
