// Distance-field font assets: sampling settings, their file form and their limits.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "engine/core/Errors.h"
#include "engine/core/FileSystem.h"
#include "engine/core/World.h"
#include "engine/render/Material.h"
#include "engine/render/PropertySheet.h"
#include "engine/render/Texture2D.h"
#include "engine/text/Font.h"
#include "engine/text/FontFace.h"
#include "engine/text/SdfFontAsset.h"

using namespace engine;

namespace {

// Loads distance-field assets from one system font and checks them against the limits, the packing
// rules and FreeType's own numbers. Loading takes a sampling size, a padding and a character set,
// and the tests then read the glyphs' atlas placements, the advances and the material set up from
// those settings. Each test that loads an asset builds a World first. The settings test only
// parses JSON text, so it needs neither a World nor a font.
const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TEST(SdfFontAssetTest, SizesOutsideWhatTheRendererTakesAreRefusedNamingTheFont) {
  World world;
  // The first four rows each break one range. In the last, 16 is allowed both as a size and as a
  // padding, and only the relation between the two is refused.
  const struct {
    int samplingSize, padding;
    const char* message;
  } cases[] = {
      {4, 2, "sampling size 4 is outside 8 to 1024 pixels"},
      {2048, 16, "sampling size 2048 is outside 8 to 1024 pixels"},
      {64, 1, "padding 1 is outside 2 to 32 pixels"},
      {64, 33, "padding 33 is outside 2 to 32 pixels"},
      {16, 16, "padding 16 is not below the sampling size 16"},
  };
  for (const auto& c : cases) {
    try {
      SdfFontAsset::LoadFile(kFontPath, c.samplingSize, c.padding, u"4");
      // Reached only when nothing was thrown. It records the failure without leaving the loop, so
      // the remaining rows still run.
      ADD_FAILURE() << c.message << ": accepted";
    } catch (const ArgumentException& e) {
      EXPECT_EQ(std::string(e.what()), std::string("distance-field font \"") + kFontPath + "\": " + c.message);
    }
  }
  // The ends of the ranges load, with their glyphs' fields padded by the spread.
  for (auto [size, padding] : {std::pair{8, 2}, std::pair{64, 32}}) {
    SdfFontAsset* f = SdfFontAsset::LoadFile(kFontPath, size, padding, u"4");
    const SdfGlyph* g = f->FindGlyph(u'4');
    ASSERT_TRUE(g && g->visible);
    // The field extends past the glyph on both sides: with padding 32 the placement is 64 texels
    // wider than the glyph.
    EXPECT_EQ(g->placement.width, static_cast<int>(g->width) + 2 * padding);
    EXPECT_EQ(f->material()->GetFloat(PropertyToID("_GradientScale")), static_cast<float>(padding));
  }
}

TEST(SdfFontAssetTest, PrintableAsciiFitsAMegatexelWithFieldsASpreadApart) {
  World world;
  SdfFontAsset* font = SdfFontAsset::LoadFile(kFontPath);
  // The product is taken in 64 bits, so an oversized atlas fails the check instead of overflowing
  // int.
  EXPECT_LE(static_cast<int64_t>(font->atlasWidth()) * font->atlasHeight(), 1024 * 1024);
  // The underlay samples up to a spread beside a field: no other field may lie there.
  std::vector<GlyphAtlas::Placement> placed;
  for (char16_t c : Font::DefaultCharacters())
    if (const SdfGlyph* g = font->FindGlyph(c); g && g->visible) placed.push_back(g->placement);
  // Keeps the pair checks below from passing on an empty or nearly empty list.
  ASSERT_GT(placed.size(), 90u);
  const int gap = font->padding();
  for (size_t i = 0; i < placed.size(); ++i) {
    const auto& a = placed[i];
    // Past the texture's edge the sampler repeats the field's own border, which is far outside.
    EXPECT_LE(a.x + a.width, font->atlasWidth());
    EXPECT_LE(a.y + a.height, font->atlasHeight());
    for (size_t j = i + 1; j < placed.size(); ++j) {
      const auto& b = placed[j];
      // Two placements are apart when a full gap separates them along at least one axis. With a
      // gap of 12, a field at x 0 and 20 wide needs its neighbour at x 32 or beyond, unless they
      // are that far apart in y. The placements already include their own padding, so this gap
      // comes on top of it.
      bool apart = a.x + a.width + gap <= b.x || b.x + b.width + gap <= a.x || a.y + a.height + gap <= b.y ||
                   b.y + b.height + gap <= a.y;
      EXPECT_TRUE(apart) << i << " and " << j;
    }
  }
}

TEST(SdfFontAssetTest, AdvancesScaleToFreeTypesAtTheDrawnSize) {
  // Advances rounded at the sampling size would drift by up to half a sampled
  // pixel times the scale, per glyph.
  World world;
  // Drawing at 360 scales the sampled advances by 360 / 128 = 2.8125. An advance rounded by half a
  // pixel would be about 1.4 pixels off, far beyond the 0.05 allowed.
  SdfFontAsset* font = SdfFontAsset::LoadFile(kFontPath, 128, 16, u"4i");
  // Declared before the face, so the bytes are destroyed after it and outlive any use it makes of
  // them.
  std::string bytes = *fs::ReadFile(kFontPath);
  FontFace face(bytes, kFontPath);
  FT_Set_Pixel_Sizes(face.face(), 0, 360);
  for (char c : {'4', 'i'}) {
    ASSERT_EQ(FT_Load_Char(face.face(), static_cast<FT_ULong>(c), FT_LOAD_NO_HINTING), 0);
    // linearHoriAdvance is the unhinted advance in 16.16 fixed point, hence the division by 65536.
    double want = face.face()->glyph->linearHoriAdvance / 65536.0;
    EXPECT_NEAR(font->FindGlyph(static_cast<char16_t>(c))->advance * 360.0 / 128.0, want, 0.05) << c;
  }
}

TEST(SdfFontAssetTest, SettingsFilesNameTheFontAndHowToSampleIt) {
  SdfFontAsset::Settings s = SdfFontAsset::ParseSettings(
      R"({"font": "Main.ttf", "samplingPointSize": 96, "padding": 12, "characters": "0123456789,.€"})", "coins");
  EXPECT_EQ(s.font, "Main.ttf");
  EXPECT_EQ(s.samplingPointSize, 96);
  EXPECT_EQ(s.padding, 12);
  EXPECT_EQ(s.characters, u"0123456789,.€");
  // Only the font is required; the other members fall back to the defaults, and the character set
  // stays empty.
  s = SdfFontAsset::ParseSettings(R"({"font": "Main.ttf"})", "plain");
  EXPECT_EQ(s.samplingPointSize, SdfFontAsset::kDefaultSamplingSize);
  EXPECT_EQ(s.padding, SdfFontAsset::kDefaultPadding);
  EXPECT_TRUE(s.characters.empty());

  const struct {
    const char* json;
    const char* message;
  } bad[] = {
      {R"({"samplingPointSize": 96})", "\"font\" must name the font file"},
      {R"({"font": ""})", "\"font\" must name the font file"},
      {R"({"font": 3})", "\"font\" must name the font file"},
      {R"({"font": "a.ttf", "padding": 12.5})", "\"padding\" must be a whole number"},
      {R"({"font": "a.ttf", "samplingPointSize": "96"})", "\"samplingPointSize\" must be a whole number"},
      {R"({"font": "a.ttf", "characters": ["0"]})", "\"characters\" must be a string"},
      {R"({"font": "a.ttf", "spread": 12})", "unknown member \"spread\""},
      {R"(["a.ttf"])", "expected an object"},
      {R"({"font": "a.ttf",})", "line 1, column 18"},
  };
  // The last row's column counts from 1: the brace after the trailing comma is the 18th character.
  for (const auto& b : bad) {
    try {
      SdfFontAsset::ParseSettings(b.json, "Fonts/Coins.sdf.json");
      ADD_FAILURE() << b.json << ": accepted";
    } catch (const FormatException& e) {
      std::string what = e.what();
      // The message must begin with the asset's name, while the reason may stand anywhere after
      // it.
      EXPECT_EQ(what.rfind("font asset \"Fonts/Coins.sdf.json\": ", 0), 0u) << what;
      EXPECT_NE(what.find(b.message), std::string::npos) << what;
    }
  }
}

}  // namespace

namespace {

// Loading only measures the glyphs; their fields are rendered later, into the
// places measured then. Each measured box must be the box FreeType's renderer
// gives the field, and the stored field its output, at several sizes and spreads.
TEST(SdfFontAssetTest, MeasuredBoxesAreTheRenderedFieldsAndHoldThem) {
  World world;
  const std::string bytes = *fs::ReadFile(kFontPath);
  for (const auto& [size, spread] : {std::pair{128, 8}, std::pair{48, 6}, std::pair{31, 3}}) {
    SdfFontAsset* font = SdfFontAsset::Load(bytes, "measured", size, spread);
    FontFace face(bytes, "reference");
    for (char16_t c : Font::DefaultCharacters()) {
      const SdfGlyph* g = font->FindGlyph(c);
      ASSERT_NE(g, nullptr) << static_cast<int>(c);
      FontFace::Glyph rendered;
      ASSERT_TRUE(face.Render(c, size, false, false, FontFace::Mode::DistanceField, spread, rendered));
      if (!g->visible) {
        EXPECT_EQ(rendered.width * rendered.rows, 0) << static_cast<int>(c);
        continue;
      }
      ASSERT_EQ(g->placement.width, rendered.width) << size << " " << static_cast<int>(c);
      ASSERT_EQ(g->placement.height, rendered.rows) << size << " " << static_cast<int>(c);
      EXPECT_EQ(g->bearingX, static_cast<float>(rendered.left + spread));
      EXPECT_EQ(g->bearingY, static_cast<float>(rendered.top - spread));
      // The atlas, read, holds the field (rows top-down in the bitmap, y up in the atlas).
      const Texture2D* atlas = font->atlasTexture();
      for (int y : {0, rendered.rows / 2, rendered.rows - 1}) {
        const int x = rendered.width / 2;
        const float stored = atlas->GetPixel(g->placement.x + x, g->placement.y + rendered.rows - 1 - y).a;
        EXPECT_NEAR(stored, rendered.pixels[static_cast<size_t>(y) * rendered.width + x] / 255.0f, 1.0f / 255)
            << size << " " << static_cast<int>(c);
      }
    }
    Object::DestroyImmediate(font);
  }
}

}  // namespace
