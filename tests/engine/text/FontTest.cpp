// Bitmap font glyphs against FreeType's own rendering of DejaVu Sans.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/World.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Texture2D.h"
#include "engine/text/Font.h"
#include "engine/text/TextMesh.h"

using namespace engine;

namespace {

const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct FreeTypeFace {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  explicit FreeTypeFace(int size) {
    FT_Init_FreeType(&lib);
    FT_New_Face(lib, kFontPath, 0, &face);
    FT_Set_Pixel_Sizes(face, 0, size);
  }
  ~FreeTypeFace() {
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
};

// The atlas texel under the glyph pixel (gx from the left, gy from the top), through the uv corners.
float AtlasAlphaAt(const Texture2D& atlas, const CharacterInfo& ci, int gx, int gy) {
  float fx = (gx + 0.5f) / ci.glyphWidth(), fy = (ci.glyphHeight() - gy - 0.5f) / ci.glyphHeight();
  Vector2 u = ci.uvBottomLeft + (ci.uvBottomRight - ci.uvBottomLeft) * fx + (ci.uvTopLeft - ci.uvBottomLeft) * fy;
  int tx = static_cast<int>(std::floor(u.x * atlas.width())), ty = static_cast<int>(std::floor(u.y * atlas.height()));
  return atlas.GetPixel(tx, ty).a;
}

TEST(FontTest, GlyphsMatchFreeTypeMetricsAndPixelsThroughTheirUvCorners) {
  World world;
  const int size = 32;
  Font* font = Font::LoadFile(kFontPath, size);
  FreeTypeFace ft(size);
  int flipped = 0, upright = 0;
  for (char16_t c = 33; c < 127; ++c) {
    SCOPED_TRACE(static_cast<char>(c));
    CharacterInfo ci;
    ASSERT_TRUE(font->GetCharacterInfo(c, ci));
    ASSERT_EQ(FT_Load_Char(ft.face, c, FT_LOAD_RENDER), 0);
    FT_GlyphSlot g = ft.face->glyph;
    EXPECT_EQ(ci.advance, (g->advance.x + 32) >> 6);
    EXPECT_EQ(ci.minX, g->bitmap_left);
    EXPECT_EQ(ci.maxX, g->bitmap_left + static_cast<int>(g->bitmap.width));
    EXPECT_EQ(ci.maxY, g->bitmap_top);
    EXPECT_EQ(ci.minY, g->bitmap_top - static_cast<int>(g->bitmap.rows));
    EXPECT_EQ(ci.size, size);
    (ci.flipped ? flipped : upright)++;
    // Every pixel of FreeType's bitmap is where the corners say, upright or flipped.
    int mismatches = 0;
    for (int y = 0; y < static_cast<int>(g->bitmap.rows); ++y)
      for (int x = 0; x < static_cast<int>(g->bitmap.width); ++x) {
        float want = g->bitmap.buffer[y * g->bitmap.pitch + x] / 255.0f;
        if (std::fabs(AtlasAlphaAt(*font->texture(), ci, x, y) - want) > 1.5f / 255) ++mismatches;
      }
    EXPECT_EQ(mismatches, 0);
  }
  EXPECT_GT(flipped, 0);
  EXPECT_GT(upright, 0);
}

TEST(FontTest, LookupsNeverAddGlyphsOnlyRequestsDo) {
  World world;
  Font* font = Font::LoadFile(kFontPath, 20, u"AB");
  CharacterInfo ci;
  EXPECT_TRUE(font->HasCharacter(u'é'));
  EXPECT_FALSE(font->GetCharacterInfo(u'é', ci));
  EXPECT_FALSE(font->GetCharacterInfo(u'A', ci, 40));  // another size is another glyph
  EXPECT_FALSE(font->GetCharacterInfo(u'é', ci));      // asking twice still adds nothing
  font->RequestCharactersInTexture(u"é", 0);
  EXPECT_TRUE(font->GetCharacterInfo(u'é', ci));
  font->RequestCharactersInTexture(u"A", 20, FontStyle::Bold);
  CharacterInfo normal, bold;
  ASSERT_TRUE(font->GetCharacterInfo(u'A', normal));
  ASSERT_TRUE(font->GetCharacterInfo(u'A', bold, 20, FontStyle::Bold));
  EXPECT_GT(bold.glyphWidth(), normal.glyphWidth());
  // A static font keeps its first set.
  font->setDynamic(false);
  font->RequestCharactersInTexture(u"Z");
  EXPECT_FALSE(font->GetCharacterInfo(u'Z', ci));
  EXPECT_FALSE(font->HasCharacter(0xFFFF));
}

TEST(FontTest, GrowingTheAtlasKeepsEveryGlyphReadable) {
  World world;
  Font* font = Font::LoadFile(kFontPath, 64);
  int rebuilt = 0;
  font->textureRebuilt.push_back([&](Font*) { ++rebuilt; });
  std::u16string more;
  for (char16_t c = 0xC0; c < 0x180; ++c) more.push_back(c);
  font->RequestCharactersInTexture(more);
  EXPECT_GE(rebuilt, 1);
  FreeTypeFace ft(64);
  for (char16_t c : {u'A', u'g', u'Ā', u'ſ'}) {
    CharacterInfo ci;
    ASSERT_TRUE(font->GetCharacterInfo(c, ci));
    ASSERT_EQ(FT_Load_Char(ft.face, c, FT_LOAD_RENDER), 0);
    FT_Bitmap& bm = ft.face->glyph->bitmap;
    int y = bm.rows / 2;
    for (int x = 0; x < static_cast<int>(bm.width); ++x)
      EXPECT_NEAR(AtlasAlphaAt(*font->texture(), ci, x, y), bm.buffer[y * bm.pitch + x] / 255.0f, 1.5f / 255);
  }
}

TEST(FontTest, TextMeshQuadsFollowTheAdvances) {
  World world;
  Font* font = Font::LoadFile(kFontPath, 32);
  SceneObject* go = SceneObject::Create("label");
  auto* tm = go->AddComponent<TextMesh>();
  tm->setFont(font);
  tm->setCharacterSize(10);  // one local unit per font pixel
  tm->setText(u"Ab c");
  tm->Rebuild();
  const Mesh* mesh = tm->mesh();
  ASSERT_EQ(mesh->vertexCount(), 12);  // the space has no quad
  float pen = 0;
  int q = 0;
  for (char16_t c : std::u16string(u"Ab c")) {
    CharacterInfo ci;
    ASSERT_TRUE(font->GetCharacterInfo(c, ci));
    if (c != u' ') {
      const Vector3& bl = mesh->vertices()[q * 4];
      const Vector3& tr = mesh->vertices()[q * 4 + 2];
      EXPECT_FLOAT_EQ(bl.x, pen + ci.minX);
      EXPECT_FLOAT_EQ(tr.x, pen + ci.maxX);
      EXPECT_FLOAT_EQ(tr.y - bl.y, static_cast<float>(ci.glyphHeight()));
      EXPECT_EQ(mesh->uv()[q * 4], ci.uvBottomLeft);
      EXPECT_EQ(mesh->uv()[q * 4 + 2], ci.uvTopRight);
      ++q;
    }
    pen += ci.advance;
  }
  // Centred on the origin, the text spans half its advance on each side.
  tm->setAnchor(TextAnchor::MiddleCenter);
  tm->Rebuild();
  CharacterInfo a;
  font->GetCharacterInfo(u'A', a);
  EXPECT_FLOAT_EQ(tm->mesh()->vertices()[0].x, -pen / 2 + a.minX);
  EXPECT_EQ(go->GetComponent<MeshRenderer>()->sharedMaterial(), font->material());
}

// Pairs as FreeType fits them at each size; a pair the font does not kern, or
// a code unit it lacks, adds nothing.
TEST(FontTest, KerningIsTheFontsPairsInWholePixels) {
  World world;
  Font* font = Font::LoadFile(kFontPath, 32);
  const char16_t missing = 0xE000;  // private use: DejaVu Sans has no glyph there
  ASSERT_FALSE(font->HasCharacter(missing));
  for (int size : {12, 32, 64}) {
    FreeTypeFace ft(size);
    for (std::u16string pair : {u"AV", u"To", u"Ty", u"LT", u"Ab"}) {
      SCOPED_TRACE(size);
      FT_Vector k{0, 0};
      FT_Get_Kerning(ft.face, FT_Get_Char_Index(ft.face, pair[0]), FT_Get_Char_Index(ft.face, pair[1]),
                     FT_KERNING_DEFAULT, &k);
      EXPECT_EQ(font->GetKerning(pair[0], pair[1], size), k.x / 64) << std::string(pair.begin(), pair.end());
    }
    EXPECT_EQ(font->GetKerning(u'A', missing, size), 0);
  }
  EXPECT_LT(font->GetKerning(u'T', u'o'), -3);  // 0 means the font's own size, 32
}

// The plain text mesh kerns its pairs, and its anchor centres the kerned width;
// a code unit the font lacks draws nothing and breaks the pair around it.
TEST(FontTest, TextMeshKernsPairsAndCentresTheKernedLine) {
  World world;
  Font* font = Font::LoadFile(kFontPath, 32);
  auto* tm = SceneObject::Create("label")->AddComponent<TextMesh>();
  tm->setFont(font);
  tm->setCharacterSize(10);
  CharacterInfo a, v;
  font->RequestCharactersInTexture(u"AV");
  ASSERT_TRUE(font->GetCharacterInfo(u'A', a));
  ASSERT_TRUE(font->GetCharacterInfo(u'V', v));
  const int av = font->GetKerning(u'A', u'V'), va = font->GetKerning(u'V', u'A');
  ASSERT_LT(av, 0);
  struct Case {
    std::u16string text;
    float secondPen;  // where the V's pen stands
  };
  for (const Case& c : {Case{u"AVA", static_cast<float>(a.advance + av)},
                        Case{std::u16string(u"A\uE000VA"), static_cast<float>(a.advance)}}) {
    tm->setText(c.text);
    tm->setAnchor(TextAnchor::UpperLeft);
    tm->Rebuild();
    ASSERT_EQ(tm->mesh()->vertexCount(), 12);
    EXPECT_FLOAT_EQ(tm->mesh()->vertices()[4].x, c.secondPen + v.minX);
    EXPECT_FLOAT_EQ(tm->mesh()->vertices()[8].x, c.secondPen + v.advance + va + a.minX);
    const float width = c.secondPen + v.advance + va + a.advance;
    tm->setAnchor(TextAnchor::UpperCenter);
    tm->Rebuild();
    EXPECT_FLOAT_EQ(tm->mesh()->vertices()[0].x, -width / 2 + a.minX);
  }
}

}  // namespace
