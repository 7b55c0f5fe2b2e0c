// The glyph-table text mesh and its number-beating component.
#include <gtest/gtest.h>

#include "engine/core/SceneObject.h"
#include "engine/core/World.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshRenderer.h"
#include "textbeat/CustomerTextMesh.h"
#include "textbeat/CustomerTextMeshBeat.h"

using namespace engine;
using TextBeat::CustomerTextMeshBeat;

namespace {

const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class CustomerTextMeshTest : public ::testing::Test {
 protected:
  CustomerTextMeshTest() {
    font = Font::LoadFile(kFontPath, 32);
    go = SceneObject::Create("coins");
    mesh = go->AddComponent<CustomerTextMesh>();
    mesh->m_Font = font;
    mesh->ForceUpdateMesh();
    mesh->mProperityChangedEvent->Add([this] { ++rebuilds; });
  }
  CharacterInfo Glyph(char16_t c) const {
    CharacterInfo ci;
    EXPECT_TRUE(font->GetCharacterInfo(c, ci));
    return ci;
  }
  World world;
  Font* font = nullptr;
  SceneObject* go = nullptr;
  CustomerTextMesh* mesh = nullptr;
  int rebuilds = 0;
};

TEST_F(CustomerTextMeshTest, QuadsFromTheGlyphTable) {
  mesh->m_CharacterSize = 2;
  mesh->setText(u"1a1");
  const CharacterInfo one = Glyph(u'1'), a = Glyph(u'a');
  const float w = static_cast<float>(2 * one.advance + a.advance);
  ASSERT_EQ(mesh->vertexCount, 12);
  EXPECT_FLOAT_EQ(mesh->vertices[0].x, (-w / 2 + one.minX) * 2);  // centred
  EXPECT_FLOAT_EQ(mesh->vertices[0].y, one.minY * 2.0f);
  EXPECT_FLOAT_EQ(mesh->vertices[2].x, (-w / 2 + one.maxX) * 2);
  EXPECT_FLOAT_EQ(mesh->vertices[2].y, one.maxY * 2.0f);
  EXPECT_FLOAT_EQ(mesh->vertices[4].x, (-w / 2 + one.advance + a.minX) * 2);
  EXPECT_EQ(mesh->uvs0[1], one.uvTopLeft);
  EXPECT_EQ(mesh->triangles.size(), 18u);
  EXPECT_EQ(mesh->mesh()->vertexCount(), 12);
  EXPECT_EQ(rebuilds, 1);

  // Left and right alignment, and the y offset scaled like the rest.
  struct Case {
    TextAlignment align;
    float startX;
  };
  for (Case c :
       {Case{TextAlignment::Left, 0}, Case{TextAlignment::Right, -w}, Case{static_cast<TextAlignment>(5), 0}}) {
    mesh->mTextAlignment = c.align;
    mesh->m_OffsetY = 3;
    mesh->ForceUpdateMesh();
    EXPECT_FLOAT_EQ(mesh->vertices[0].x, (c.startX + one.minX) * 2) << static_cast<int>(c.align);
    EXPECT_FLOAT_EQ(mesh->vertices[0].y, (one.minY + 3) * 2.0f);
  }
}

TEST_F(CustomerTextMeshTest, CapacityOnlyGrowsAndUnusedQuadsCollapse) {
  mesh->setText(u"123");
  EXPECT_EQ(mesh->vertices.size(), 12u);
  mesh->setText(u"12345");
  EXPECT_EQ(mesh->vertices.size(), 20u);
  EXPECT_EQ(mesh->triangles.size(), 30u);
  EXPECT_EQ(mesh->triangles[24], 16);  // quad 4: 16, 17, 18, 18, 19, 16
  EXPECT_EQ(mesh->triangles[29], 16);
  mesh->setText(u"123");
  EXPECT_EQ(mesh->vertices.size(), 20u);
  EXPECT_EQ(mesh->vertexCount, 12);
  for (size_t i = 12; i < 20; ++i) EXPECT_EQ(mesh->vertices[i], Vector3()) << i;
  // A NUL or a code unit the font lacks takes no space; the event still fires.
  const int before = rebuilds;
  mesh->setText(std::u16string(u"\0\u4E2D", 2));
  EXPECT_EQ(mesh->vertexCount, 0);
  for (const Vector3& v : mesh->vertices) EXPECT_EQ(v, Vector3());
  EXPECT_EQ(rebuilds, before + 1);
  // The same content in another text object changes nothing.
  mesh->setText(u"77");
  const int after = rebuilds;
  std::u16string other = u"77";
  mesh->setText(other);
  EXPECT_EQ(rebuilds, after);
}

TEST_F(CustomerTextMeshTest, AutoSize) {
  mesh->setText(u"1111");
  const float w = 4.0f * Glyph(u'1').advance;
  struct Case {
    float maxWidth, maxSize, want;
  };
  for (Case c : {Case{w / 2, 1, 0.5f}, Case{w / 2, 0.3f, 0.3f}}) {
    mesh->m_AutoSize = true;
    mesh->m_AutoSizeMaxWidth = c.maxWidth;
    mesh->m_AutoSizeMaxSize = c.maxSize;
    mesh->ForceUpdateMesh();
    EXPECT_FLOAT_EQ(mesh->m_CharacterSize, c.want);
  }
  mesh->setText(u"");
  EXPECT_FLOAT_EQ(mesh->m_CharacterSize, 0.3f);  // an empty width keeps the size
}

// ---- the beat ----

class CustomerTextMeshBeatTest : public CustomerTextMeshTest {
 protected:
  void Make(TextAlignment align) {
    mesh->mTextAlignment = align;
    beat = go->AddComponent<CustomerTextMeshBeat>();
    world.Step(1.0 / 60);
  }
  void Frame(double dt = 0.05) { world.Step(dt); }
  void Show(uint64_t v) {
    beat->UpdateText(v);
    Frame(1.0 / 60);
  }
  void Rest() {
    for (int i = 0; i < 25; ++i) Frame(0.05);
  }
  int Quads() const { return mesh->vertexCount / 4; }
  CustomerTextMeshBeat* beat = nullptr;
};

TEST_F(CustomerTextMeshBeatTest, FirstTextAndOnlyLastPosition) {
  Make(TextAlignment::Left);
  Show(1234);
  ASSERT_EQ(Quads(), 5);
  const float h = 32.0f;              // font size x character size x height scale
  EXPECT_EQ(mesh->colors32[0].a, 8);  // every position rolls in from below: a frame of 1/60 s into 0.5 s
  std::vector<Vector3> rest(beat->mWillFillInput->vertices);
  EXPECT_LT(mesh->vertices[0].y, rest[0].y - h * 0.9f);
  Rest();
  ASSERT_EQ(Quads(), 5);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(mesh->vertices[i], rest[i]) << i;
  Show(1235);
  Frame(0.2);
  ASSERT_EQ(Quads(), 6);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(mesh->vertices[i], rest[i]) << i;
  EXPECT_GT(mesh->vertices[16].y, rest[16].y);  // the '4' leaves upwards
  EXPECT_LT(mesh->vertices[20].y, rest[16].y);  // the '5' comes from below
  // The NUL tail counts for the capacity: 40 quads with the 20-character buffer.
  EXPECT_GE(mesh->vertices.size(), 160u);
}

TEST_F(CustomerTextMeshBeatTest, CountChangesAtEachAlignment) {
  struct Case {
    TextAlignment align;
    uint64_t from, to;
    int midQuads;
    bool moved;
  };
  // 999 -> 1,000 rolls every position (centre and right move the outgoing glyphs);
  // 999 -> 1,000,000 (more than two more) rolls every position without moving them.
  const Case cases[] = {{TextAlignment::Left, 999, 1000, 3 + 2 + 3, false},
                        {TextAlignment::Center, 999, 1000, 3 + 5, true},
                        {TextAlignment::Right, 999, 1000, 3 + 5, true},
                        {TextAlignment::Center, 999, 1000000, 3 + 9, false},
                        // Shrinking: the leaving positions rise out until their rolls end.
                        {TextAlignment::Left, 1000, 999, 5 + 3, false},
                        {TextAlignment::Center, 1000, 999, 5 + 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.align) << " " << c.to);
    go = SceneObject::Create("coins");
    mesh = go->AddComponent<CustomerTextMesh>();
    mesh->m_Font = font;
    Make(c.align);
    Show(c.from);
    Rest();
    const float oldX = mesh->vertices[0].x;
    Show(c.to);
    Frame(0.2);
    EXPECT_EQ(Quads(), c.midQuads);
    const float outX = beat->lastInput->vertices[0].x, inX = beat->Input->vertices[0].x;
    if (c.moved)
      EXPECT_FLOAT_EQ(outX, inX);
    else
      EXPECT_FLOAT_EQ(outX, oldX);
    Rest();
    EXPECT_EQ(beat->Input->count(), beat->lastInput->count());
  }
}

TEST_F(CustomerTextMeshBeatTest, CharacterSizeChangeRollsEveryPosition) {
  Make(TextAlignment::Left);
  Show(1234);
  Rest();
  mesh->setCharacterSize(2);
  Show(1235);
  Frame(0.05);
  Frame(0.05);
  EXPECT_EQ(Quads(), 10);  // all five go out and come in, not only the last
}

TEST_F(CustomerTextMeshBeatTest, ColourOnlyRebuildKeepsUnchangedQuads) {
  Make(TextAlignment::Left);
  Show(1234);
  Rest();
  mesh->setColor(Color(1, 0, 0, 1));
  Frame();
  EXPECT_EQ(mesh->colors32[0].g, 255);  // the earlier white quads stay
  Show(1235);
  Rest();
  EXPECT_EQ(mesh->colors32[0].g, 255);
  EXPECT_EQ(mesh->colors32[16].g, 0);  // the changed position is red
  // The same value twice does nothing; without the builder the digits are plain.
  const int before = rebuilds;
  beat->UpdateText(1235);
  EXPECT_EQ(rebuilds, before);
  beat->bUseNoGCStringBuilder = false;
  beat->UpdateText(1234567);
  EXPECT_EQ(mesh->text(), u"1234567");
}

}  // namespace
