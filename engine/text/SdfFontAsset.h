#pragma once
// A signed-distance-field font: glyphs rendered once at a sampling size with
// FreeType's SDF mode into an atlas, then drawn at any size by the SDF shader.
// Glyph metrics are in sampling-size pixels. Loading measures and places every
// glyph of the character set (cheap); the fields (FreeType's distance renderer
// is slow, milliseconds a glyph at 128 px) are rendered when the atlas is first
// uploaded for drawing or its pixels are read, so frames that lay texts out
// without drawing them (a headless run's, a first frame's) never wait for them. Fallback assets are searched in
// order for code units this one lacks; each draws with its own material.
//
// The defaults (128 px, an 8 px spread) keep corners within a few pixels of
// the outline up to 400 px; the default font's printable ASCII then takes a
// 1024 x 1024 atlas. Smaller sizes save memory and load time for texts that
// stay small; a wider spread allows wider outlines and shadow offsets, and
// costs load time (FreeType's renderer slows with the spread). Glyphs are
// spaced a spread apart in the atlas, so the shader's underlay may sample
// that far beside a glyph without reaching another.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/render/Asset.h"
#include "engine/text/GlyphAtlas.h"

namespace engine {

class FontFace;
class Material;
class Texture2D;

struct SdfGlyph {
  char16_t unicode = 0;
  // The outline's box about the pen on the baseline, and the advance.
  float width = 0, height = 0, bearingX = 0, bearingY = 0, advance = 0;
  // The stored distance field, padding included, in atlas pixels (y up).
  GlyphAtlas::Placement placement;
  bool visible = false;  // has an outline (a space has none)
  // Its field in the atlas: written, or still to render (wanted once a text looked it up).
  enum class Field : uint8_t { Written, Waiting, Wanted };
  mutable Field field = Field::Written;
};

class SdfFontAsset : public Asset {
 public:
  static constexpr int kDefaultSamplingSize = 128, kDefaultPadding = 8;
  // FreeType's distance renderer takes spreads of 2 to 32 pixels.
  static constexpr int kMinPadding = 2, kMaxPadding = 32;
  static constexpr int kMinSamplingSize = 8, kMaxSamplingSize = 1024;

  // Loads a font and renders `characters` (printable ASCII when empty) at
  // `samplingSize` pixels with a distance spread (padding) of `padding`
  // pixels. Throws IOException or FormatException naming the file, and
  // ArgumentException naming it for a size or spread out of range.
  static SdfFontAsset* LoadFile(const std::string& path, int samplingSize = kDefaultSamplingSize,
                                int padding = kDefaultPadding, std::u16string_view characters = u"");
  static SdfFontAsset* Load(std::string bytes, std::string name, int samplingSize = kDefaultSamplingSize,
                            int padding = kDefaultPadding, std::u16string_view characters = u"");

  // A font asset file (".sdf.json"): the font file beside it and how to
  // sample it, for example
  //   {"font": "Main.ttf", "samplingPointSize": 96, "padding": 12, "characters": "0123456789,."}
  // Only "font" is required. Throws FormatException naming `name` and what is wrong.
  struct Settings {
    std::string font;
    int samplingPointSize = kDefaultSamplingSize;
    int padding = kDefaultPadding;
    std::u16string characters;
  };
  static Settings ParseSettings(std::string_view json, const std::string& name);

  SdfFontAsset(std::shared_ptr<FontFace> face, std::string name, int samplingSize, int padding);

  // The default distance-field font, made from the engine's default font file
  // (Font::defaultFontPath) on first use; null, with one warning, when it cannot be.
  static SdfFontAsset* Default();
  ~SdfFontAsset() override;

  int samplingPointSize() const { return samplingSize_; }
  // The distance spread: pixels at the sampling size from the outline to where the field ends.
  int padding() const { return padding_; }
  float ascender() const { return ascender_; }
  float descender() const { return descender_; }
  float lineHeight() const { return lineHeight_; }
  float capLine() const { return capLine_; }
  float meanLine() const { return meanLine_; }

  // Adds the missing glyphs of the text that the font file has (placed now,
  // fields rendered as above); an explicit call, lookups never add.
  void TryAddCharacters(std::u16string_view characters);
  const SdfGlyph* FindGlyph(char16_t c) const;
  bool HasCharacter(char16_t c, bool searchFallbacks = false) const;
  // The pen adjustment between two code units from the font's kerning pairs,
  // in sampling-size pixels like the glyph metrics (unfitted, as the glyphs scale).
  float GetKerning(char16_t left, char16_t right) const;

  Texture2D* atlasTexture() const { return atlas_.texture(); }
  int atlasWidth() const { return atlas_.width(); }
  int atlasHeight() const { return atlas_.height(); }
  // The material that draws this asset ("Text/DistanceField"), made on first
  // use, with "_GradientScale" set to the spread.
  Material* material();
  void setMaterial(Material* m) { material_ = m; }

  std::vector<Ref<SdfFontAsset>> fallbackFontAssets;

 private:
  // Renders the fields still waiting (only those texts looked up, for an upload).
  void RenderFields(bool onlyWanted);

  std::shared_ptr<FontFace> face_;
  int samplingSize_, padding_;
  float ascender_ = 0, descender_ = 0, lineHeight_ = 0, capLine_ = 0, meanLine_ = 0;
  GlyphAtlas atlas_;
  std::unordered_map<char16_t, SdfGlyph> glyphs_;
  Ref<Material> material_;
  uint32_t atlasVersion_;
};

}  // namespace engine
