// Signed-distance-field text: the atlas, text info, mesh records and the text-changed event.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/World.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/Texture2D.h"
#include "engine/text/SdfFontAsset.h"
#include "engine/text/SdfText.h"
#include "engine/ui/RectTransform.h"
#include "support/CountingAllocator.h"

using namespace engine;

namespace {

// Checks signed-distance-field text from the glyph atlas to the finished quads: a test gives a
// component some text, regenerates it and reads back the character and mesh records. The records
// describe the last regeneration, so a test forces one with ForceMeshUpdate after changing text or
// settings, or steps the world where the timing itself is under test. Expected positions come from
// the font asset's own advances, kerning and ascender rather than from fixed numbers. The global
// text-changed event is shared between texts, so tests that add a handler to it remove it again.
const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class SdfTextTest : public ::testing::Test {
 protected:
  // Sampling size and font size are both 48, so the scale is 1 and glyph metrics compare directly
  // with layout positions. The 400 by 100 rectangle is centred on the origin, spanning x -200 to
  // 200 and y -50 to 50, which the alignment test relies on.
  SdfTextTest() {
    font = SdfFontAsset::LoadFile(kFontPath, 48, 6);
    SceneObject* go = SceneObject::Create("win");
    text = go->AddComponent<SdfText>();
    text->setFont(font);
    text->setFontSize(48);
    text->rectTransform()->setSizeDelta(Vector2(400, 100));
  }
  // As a member it is constructed before the constructor body runs, so the world exists when the
  // font and the object are created.
  World world;
  SdfFontAsset* font = nullptr;
  SdfText* text = nullptr;
};

TEST_F(SdfTextTest, AtlasHoldsFreeTypeDistanceFields) {
  const SdfGlyph* l = font->FindGlyph(u'l');
  ASSERT_NE(l, nullptr);
  ASSERT_TRUE(l->visible);
  const GlyphAtlas::Placement& p = l->placement;
  EXPECT_EQ(p.width, static_cast<int>(l->width) + 12);  // padding on both sides
  const Texture2D* atlas = font->atlasTexture();
  // Inside the stem the distance is above the edge value, at the padded border below it.
  float inside = atlas->GetPixel(p.x + p.width / 2, p.y + p.height / 2).a;
  // The placement's corner lies a full padding of 6 outside the glyph's box on both axes, so the
  // field has dropped to nearly nothing there.
  float outside = atlas->GetPixel(p.x, p.y).a;
  EXPECT_GT(inside, 0.5f);
  EXPECT_LT(outside, 0.1f);
  // A space still needs a glyph record, because layout takes its advance from it.
  const SdfGlyph* space = font->FindGlyph(u' ');
  ASSERT_NE(space, nullptr);
  EXPECT_FALSE(space->visible);
  EXPECT_GT(space->advance, 0);
}

TEST_F(SdfTextTest, GroupedNumberHasFiveVisibleCharactersInOneMaterial) {
  text->setText(u"1,234");
  text->ForceMeshUpdate();
  const SdfTextInfo& info = text->textInfo();
  ASSERT_EQ(info.characterCount, 5);
  EXPECT_EQ(info.materialCount, 1);
  const char16_t* want = u"1,234";
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(info.characterInfo[i].character, want[i]);
    EXPECT_EQ(info.characterInfo[i].materialReferenceIndex, 0);
    EXPECT_TRUE(info.characterInfo[i].isVisible);
  }
  const SdfMeshInfo& mi = info.meshInfo[0];
  EXPECT_EQ(mi.vertexCount, 20);
  // The arrays may hold more than the 20 vertices in use (5 characters of 4), so only a lower
  // bound is checked; the other attributes must match the positions in length.
  for (auto* arr : {&mi.vertices, &mi.normals}) EXPECT_GE(arr->size(), 20u);
  EXPECT_EQ(mi.uvs0.size(), mi.vertices.size());
  EXPECT_EQ(mi.uvs2.size(), mi.vertices.size());
  EXPECT_EQ(mi.colors32.size(), mi.vertices.size());
  EXPECT_EQ(mi.tangents.size(), mi.vertices.size());
  // Quads run left to right: bottom-left, top-left, top-right, bottom-right.
  for (int q = 0; q < 5; ++q) {
    const Vector3* v = &mi.vertices[q * 4];
    EXPECT_EQ(v[0].x, v[1].x);
    EXPECT_EQ(v[2].x, v[3].x);
    EXPECT_LT(v[0].y, v[1].y);
    EXPECT_LT(v[0].x, v[2].x);
    if (q > 0) {
      EXPECT_GT(v[0].x, mi.vertices[(q - 1) * 4].x);
    }
    EXPECT_FLOAT_EQ(mi.uvs2[q * 4].y, 1.0f);  // size 48 at sampling 48, unscaled object
  }
  // Beyond the vertex count the positions are zero.
  for (size_t i = 20; i < mi.vertices.size(); ++i) EXPECT_EQ(mi.vertices[i], Vector3());
  // The mesh takes the whole arrays, unused tail included, which is why that tail has to be zero.
  // Index 4 below is the first corner of the second quad.
  EXPECT_EQ(mi.mesh->vertexCount(), static_cast<int>(mi.vertices.size()));
  EXPECT_EQ(mi.mesh->vertices()[4], mi.vertices[4]);
  EXPECT_EQ(text->renderer()->sharedMaterial(), font->material());
}

TEST_F(SdfTextTest, SpaceIsInvisibleAndTakesNoQuadButMovesThePen) {
  text->setText(u"1 2");
  text->ForceMeshUpdate();
  const SdfTextInfo& info = text->textInfo();
  ASSERT_EQ(info.characterCount, 3);
  EXPECT_TRUE(info.characterInfo[0].isVisible);
  EXPECT_FALSE(info.characterInfo[1].isVisible);
  EXPECT_TRUE(info.characterInfo[2].isVisible);
  // Three character records but only two quads: 2 * 4 = 8 vertices.
  EXPECT_EQ(info.meshInfo[0].vertexCount, 8);
  // Origins are pen positions, so their difference is the advance of the 1 plus that of the space,
  // whatever the shapes of the glyphs.
  float gap = info.characterInfo[2].origin - info.characterInfo[0].origin;
  EXPECT_NEAR(gap, font->FindGlyph(u'1')->advance + font->FindGlyph(u' ')->advance, 1e-3f);
}

TEST_F(SdfTextTest, TextStopsAtTheFirstNul) {
  std::u16string buffer = u"1,000";
  // Pads the 5 characters with 15 NULs, as in a fixed-size buffer that is only partly filled.
  buffer.resize(20, u'\0');
  text->setText(buffer);
  text->ForceMeshUpdate();
  EXPECT_EQ(text->textInfo().characterCount, 5);
  EXPECT_EQ(text->textInfo().meshInfo[0].vertexCount, 20);
}

TEST_F(SdfTextTest, AlignmentPlacesTheLineInTheRectangle) {
  text->setText(u"12");
  struct Case {
    TextAlignmentOptions a;
    float expectedLeft;  // of the pen, relative to the rectangle
  };
  float w = font->FindGlyph(u'1')->advance + font->FindGlyph(u'2')->advance;
  // Only the horizontal place is compared here, so BottomRight and BaselineRight expect the same
  // value: the right edge at 200 less the line's width.
  for (Case c :
       {Case{TextAlignmentOptions::TopLeft, -200}, Case{TextAlignmentOptions::Center, -w / 2},
        Case{TextAlignmentOptions::BottomRight, 200 - w}, Case{TextAlignmentOptions::BaselineRight, 200 - w}}) {
    text->setAlignment(c.a);
    text->ForceMeshUpdate();
    EXPECT_NEAR(text->textInfo().characterInfo[0].origin, c.expectedLeft, 1e-3f) << static_cast<int>(c.a);
  }
  text->setAlignment(TextAlignmentOptions::Baseline);
  text->ForceMeshUpdate();
  EXPECT_FLOAT_EQ(text->textInfo().characterInfo[0].bottomLeft.y, 0);  // the baseline on the centre line
  text->setAlignment(TextAlignmentOptions::TopLeft);
  text->ForceMeshUpdate();
  // The rectangle's top is at 50 and the first baseline lies one ascender below it; the digit
  // stands on that baseline.
  EXPECT_NEAR(text->textInfo().characterInfo[0].bottomLeft.y, 50 - font->ascender(), 1e-3f);
}

TEST_F(SdfTextTest, FallbackGlyphsGetTheirOwnMaterial) {
  SdfFontAsset* fallback = SdfFontAsset::LoadFile(kFontPath, 32, 4, u"é");
  // This asset is loaded with the 1 alone, so the é has to come from the fallback, which is
  // sampled at a different size and padding.
  SdfFontAsset* narrow = SdfFontAsset::LoadFile(kFontPath, 48, 6, u"1");
  narrow->fallbackFontAssets.push_back(fallback);
  text->setFont(narrow);
  text->setText(u"1é1");
  text->ForceMeshUpdate();
  const SdfTextInfo& info = text->textInfo();
  ASSERT_EQ(info.materialCount, 2);
  EXPECT_EQ(info.characterInfo[1].materialReferenceIndex, 1);
  // Both 1s share the first material's mesh (2 * 4 vertices) although the é stands between them;
  // the é fills the second mesh with 4.
  EXPECT_EQ(info.meshInfo[0].vertexCount, 8);
  EXPECT_EQ(info.meshInfo[1].vertexCount, 4);
  EXPECT_EQ(text->renderer()->GetMaterial(1), fallback->material());
  EXPECT_NE(text->renderer()->GetMaterial(0), text->renderer()->GetMaterial(1));
}

// Pairs kern within a line and within one font asset: a fallback's glyph
// after a main one, or a glyph after a line break, starts at the pen.
TEST_F(SdfTextTest, PairsKernWithinALineAndOneFontAsset) {
  font->TryAddCharacters(u"AV");
  const float kern = font->GetKerning(u'A', u'V');
  ASSERT_LT(kern, -2.5f);  // DejaVu Sans kerns "AV" by about 3 px at 48
  const float a = font->FindGlyph(u'A')->advance, v = font->FindGlyph(u'V')->advance;
  // Both assets come from the same font file as the main one, so the missing kerning in the second
  // case can only be due to the asset boundary.
  SdfFontAsset* onlyA = SdfFontAsset::LoadFile(kFontPath, 48, 6, u"A");
  SdfFontAsset* onlyV = SdfFontAsset::LoadFile(kFontPath, 48, 6, u"V");
  onlyA->fallbackFontAssets.push_back(onlyV);
  struct Case {
    const char* what;
    SdfFontAsset* asset;
    std::u16string text;
    float secondOrigin, width;
  };
  // For the line break the expected width is that of one line, not the sum of both advances.
  const Case cases[] = {
      {"one asset", font, u"AV", a + kern, a + kern + v},
      {"across a fallback", onlyA, u"AV", a, a + v},
      {"across a line break", font, u"A\nV", 0, a},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    text->setFont(c.asset);
    text->setText(c.text);
    text->ForceMeshUpdate();
    const SdfTextInfo& info = text->textInfo();
    // The line break has a character record of its own, so the last letter is at index 2 in "A\nV"
    // and at index 1 in "AV".
    const SdfCharacterInfo& second = info.characterInfo[c.text.size() - 1];
    const float start = info.characterInfo[0].origin;
    // On the first line the offset is measured from the first letter's origin; on the second, from
    // the rectangle's left edge, where the pen starts again.
    EXPECT_NEAR(second.origin - (second.lineNumber == 0 ? start : text->rectTransform()->rect().xMin()), c.secondOrigin,
                1e-3f);
    EXPECT_NEAR(text->preferredWidth(), c.width, 1e-3f);
  }
}

TEST_F(SdfTextTest, TextChangedFiresOncePerRegeneration) {
  std::vector<Object*> seen;
  int id = SdfTextBase::textChanged().Add([&](Object* o) { seen.push_back(o); });
  text->setText(u"1");
  world.Step(1.0 / 60);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], text);
  world.Step(1.0 / 60);  // nothing changed
  EXPECT_EQ(seen.size(), 1u);
  text->setText(u"1");  // the same content is no change
  world.Step(1.0 / 60);
  EXPECT_EQ(seen.size(), 1u);
  text->setText(u"2");
  text->setColor(Color(1, 0, 0));
  world.Step(1.0 / 60);  // two changes, one regeneration
  EXPECT_EQ(seen.size(), 2u);
  // Forcing regenerates and raises the event even though nothing has changed since the last step.
  text->ForceMeshUpdate();
  EXPECT_EQ(seen.size(), 3u);
  // The handler refers to a local vector, so it must be off the global event before the test
  // returns.
  SdfTextBase::textChanged().Remove(id);
  text->ForceMeshUpdate();
  EXPECT_EQ(seen.size(), 3u);
}

// Each text's own event hears only that text, before the global event; a
// handler that destroys its text mid-raise leaves the raise safe.
TEST_F(SdfTextTest, OwnChangedEventHearsOnlyItsText) {
  SdfText* other = SceneObject::Create("other")->AddComponent<SdfText>();
  other->setFont(font);
  std::vector<std::string> order;
  int global = SdfTextBase::textChanged().Add([&](Object* o) { order.push_back("global " + o->name()); });
  text->changed().Add([&](Object* o) { order.push_back("own " + o->name()); });
  other->changed().Add([&](Object* o) {
    order.push_back("own " + o->name());
    Object::DestroyImmediate(other->sceneObject());
  });
  text->ForceMeshUpdate();
  EXPECT_EQ(order, (std::vector<std::string>{"own win", "global win"}));
  order.clear();
  other->ForceMeshUpdate();
  // The global handler reads the name after the text's own handler has destroyed the object, so
  // the object must stay readable until the raise is over.
  EXPECT_EQ(order, (std::vector<std::string>{"own other", "global other"}));
  order.clear();
  text->ForceMeshUpdate();  // the destroyed text's handler is gone with it
  EXPECT_EQ(order, (std::vector<std::string>{"own win", "global win"}));
  SdfTextBase::textChanged().Remove(global);
}

TEST_F(SdfTextTest, RegeneratingANumberAllocatesNothing) {
  std::u16string buffer(20, u'\0');
  // Clears all 20 units before writing. Otherwise "1,234" written over "88,888,888" would read
  // "1,2348,888", since the text runs to the first NUL.
  auto show = [&](const char16_t* digits) {
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = 0;
    for (size_t i = 0; digits[i]; ++i) buffer[i] = digits[i];
    text->setText(buffer);
    text->ForceMeshUpdate();
  };
  show(u"88,888,888");  // grows the records once
  // Counting starts only after the 10-character number has sized the records; the next two, of 5
  // and 10 characters, fit in them.
  testing_support::AllocationScope scope;
  show(u"1,234");
  show(u"12,345,678");
  EXPECT_EQ(scope.count(), 0u);
}

TEST_F(SdfTextTest, Uv2FollowsTheWorldScale) {
  text->transform()->setLocalScale(Vector3(2, 3, 1));
  text->setText(u"1");
  text->ForceMeshUpdate();
  // The font size over the sampling size gives 48 / 48 = 1, times the object's vertical scale of
  // 3; the horizontal scale of 2 plays no part.
  EXPECT_FLOAT_EQ(text->textInfo().meshInfo[0].uvs2[0].y, 3.0f);
}

}  // namespace
