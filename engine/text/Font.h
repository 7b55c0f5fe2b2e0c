#pragma once
// A bitmap font from a TTF or OTF file through FreeType. Glyphs live in an
// atlas texture per (code unit, size, style); GetCharacterInfo reads only what
// is there, and a dynamic font gains glyphs only through the explicit
// RequestCharactersInTexture, so a lookup never changes the texture.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/math/Vector.h"
#include "engine/render/Asset.h"

namespace engine {

class FontFace;
class GlyphAtlas;
class Material;
class Texture2D;

enum class FontStyle { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };

// One glyph at one size and style. Metrics are whole font pixels about the pen
// position on the baseline; uv corners are those of the upright glyph, so a
// glyph stored flipped in the texture has them turned.
struct CharacterInfo {
  int index = 0;  // the code unit
  int size = 0;
  FontStyle style = FontStyle::Normal;
  int advance = 0;
  int minX = 0, maxX = 0, minY = 0, maxY = 0;
  Vector2 uvBottomLeft, uvTopLeft, uvTopRight, uvBottomRight;
  bool flipped = false;
  int glyphWidth() const { return maxX - minX; }
  int glyphHeight() const { return maxY - minY; }
  int bearing() const { return minX; }
};

class Font : public Asset {
 public:
  // The printable ASCII range, what a font holds when made without a list.
  static const std::u16string& DefaultCharacters();

  // Loads a font and renders `characters` at `fontSize` in normal style.
  // IOException or FormatException naming the file when it cannot be read.
  static Font* LoadFile(const std::string& path, int fontSize = 16,
                        std::u16string_view characters = DefaultCharacters());
  static Font* Load(std::string bytes, std::string name, int fontSize = 16,
                    std::u16string_view characters = DefaultCharacters());

  Font(std::shared_ptr<FontFace> face, std::string name, int fontSize);
  ~Font() override;

  // The engine's default font, used by texts that name none: the file set with
  // SetDefaultFontPath (the one under the share folder's fonts/ otherwise), loaded on first use and
  // again after it was destroyed. Null, with one warning, when the file cannot be loaded.
  static Font* Default();
  static void SetDefaultFontPath(std::string path);
  static const std::string& defaultFontPath();

  // The size glyphs are looked up at when a caller passes 0.
  int fontSize() const { return fontSize_; }
  // A dynamic font takes RequestCharactersInTexture; a static one keeps its first set.
  bool dynamic() const { return dynamic_; }
  void setDynamic(bool d) { dynamic_ = d; }

  // Whether the font file has a glyph for the code unit (at any size).
  bool HasCharacter(char16_t c) const;
  // The glyph if the texture holds it at that size (0: fontSize) and style.
  bool GetCharacterInfo(char16_t c, CharacterInfo& info, int size = 0, FontStyle style = FontStyle::Normal) const;
  // Adds missing glyphs of a dynamic font to the texture; code units the file
  // lacks are skipped. Raises textureRebuilt when the texture was replaced.
  void RequestCharactersInTexture(std::u16string_view characters, int size = 0, FontStyle style = FontStyle::Normal);

  // The kerning between two code units at a size (0: fontSize), in whole font
  // pixels: added to the pen between them. Read from the font file, so it
  // needs no glyph in the texture.
  int GetKerning(char16_t left, char16_t right, int size = 0) const;

  // Line metrics at a size, in font pixels.
  int ascent(int size = 0) const;
  int lineHeight(int size = 0) const;

  Texture2D* texture() const;
  // The font's material ("Text/Font" with the atlas as main texture), made on first use.
  Material* material();
  void setMaterial(Material* m);

  // Callbacks run after the atlas texture was replaced by a larger one.
  std::vector<std::function<void(Font*)>> textureRebuilt;

 private:
  static uint64_t Key(char16_t c, int size, FontStyle style) {
    return (static_cast<uint64_t>(c) << 32) | (static_cast<uint64_t>(size & 0xffffff) << 8) |
           static_cast<uint64_t>(style);
  }
  struct Entry {
    CharacterInfo info;
    int placement[4];
  };
  void AddGlyph(char16_t c, int size, FontStyle style);
  void RefreshUvs();

  std::shared_ptr<FontFace> face_;
  std::unique_ptr<GlyphAtlas> atlas_;
  std::unordered_map<uint64_t, CharacterInfo> glyphs_;
  std::unordered_map<uint64_t, int> placements_;  // key -> index in placementList_
  struct StoredPlacement {
    int x, y, width, height;
    bool flipped;
  };
  std::vector<StoredPlacement> placementList_;
  int fontSize_;
  bool dynamic_ = true;
  Ref<Material> material_;
  uint32_t atlasVersion_ = 0;
};

}  // namespace engine
