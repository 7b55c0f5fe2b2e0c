#pragma once
// A signed-distance-field font: glyphs rendered once at a sampling size with
// FreeType's SDF mode into an atlas, then drawn at any size by the SDF shader.
// Glyph metrics are in sampling-size pixels. Fallback assets are searched in
// order for code units this one lacks; each draws with its own material.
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
};

class SdfFontAsset : public Asset {
 public:
  // Loads a font and renders `characters` at `samplingSize` pixels with a
  // distance spread (padding) of `padding` pixels. Throws IOException or
  // FormatException naming the file.
  static SdfFontAsset* LoadFile(const std::string& path, int samplingSize = 48, int padding = 6,
                                std::u16string_view characters = u"");
  static SdfFontAsset* Load(std::string bytes, std::string name, int samplingSize = 48, int padding = 6,
                            std::u16string_view characters = u"");

  SdfFontAsset(std::shared_ptr<FontFace> face, std::string name, int samplingSize, int padding);

  // The default distance-field font, made from the engine's default font file
  // (Font::defaultFontPath) on first use; null, with one warning, when it cannot be.
  static SdfFontAsset* Default();
  ~SdfFontAsset() override;

  int samplingPointSize() const { return samplingSize_; }
  int padding() const { return padding_; }
  float ascender() const { return ascender_; }
  float descender() const { return descender_; }
  float lineHeight() const { return lineHeight_; }
  float capLine() const { return capLine_; }
  float meanLine() const { return meanLine_; }

  // Renders the missing glyphs of the text that the font file has; an
  // explicit call, lookups never add.
  void TryAddCharacters(std::u16string_view characters);
  const SdfGlyph* FindGlyph(char16_t c) const;
  bool HasCharacter(char16_t c, bool searchFallbacks = false) const;
  // The pen adjustment between two code units from the font's kerning pairs,
  // in sampling-size pixels like the glyph metrics (unfitted, as the glyphs scale).
  float GetKerning(char16_t left, char16_t right) const;

  Texture2D* atlasTexture() const { return atlas_.texture(); }
  int atlasWidth() const { return atlas_.width(); }
  int atlasHeight() const { return atlas_.height(); }
  // The material that draws this asset ("Text/DistanceField"), made on first use.
  Material* material();
  void setMaterial(Material* m) { material_ = m; }

  std::vector<Ref<SdfFontAsset>> fallbackFontAssets;

 private:
  std::shared_ptr<FontFace> face_;
  int samplingSize_, padding_;
  float ascender_ = 0, descender_ = 0, lineHeight_ = 0, capLine_ = 0, meanLine_ = 0;
  GlyphAtlas atlas_;
  std::unordered_map<char16_t, SdfGlyph> glyphs_;
  Ref<Material> material_;
  uint32_t atlasVersion_;
};

}  // namespace engine
