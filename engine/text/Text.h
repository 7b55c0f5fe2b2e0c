#pragma once
// A UI text: a bitmap font's glyphs laid out in the rect transform's
// rectangle, kerned, its font size in canvas units, drawn through the canvas
// like an image with the font's atlas as its texture. Under a screen-space
// canvas with a scale factor the glyphs are rendered at the size they are
// shown at (font size times the factor) rather than shrunk or stretched;
// positions and the preferred sizes stay in canvas units. The alignment anchor (0 to 8,
// upper-left to lower-right) places the block of lines in the rectangle and
// each line within the block; lines break only at '\n' and overflow the
// rectangle rather than being cut. The text asks its font for the glyphs it
// needs when it rebuilds (an explicit request) and rebuilds again when the
// font's atlas was replaced under it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/render/Mesh.h"  // TextMesh.h, for TextAnchor, holds a mesh handle
#include "engine/text/Font.h"
#include "engine/text/TextSource.h"
#include "engine/text/TextMesh.h"
#include "engine/ui/Graphic.h"

namespace engine {

class Text : public Graphic {
 public:
  // The text object: an owned copy, or a caller's whole buffer with its NUL tail.
  std::u16string_view text() const { return text_.view(); }
  void setText(std::u16string_view t);
  // Shows a caller-owned buffer of `capacity` code units up to its first NUL;
  // the same buffer again is no change. TextBufferChanged after writing into it.
  void setTextBuffer(std::shared_ptr<const char16_t[]> buffer, size_t capacity);
  void TextBufferChanged();
  Font* font() const { return font_.get(); }
  // The font it draws with: its own, or the default font when it names none.
  Font* activeFont() const;
  void setFont(Font* f);
  // Font pixels; 0 or less draws nothing.
  int fontSize() const { return fontSize_; }
  void setFontSize(int s);
  FontStyle fontStyle() const { return fontStyle_; }
  void setFontStyle(FontStyle s);
  TextAnchor alignment() const { return alignment_; }
  void setAlignment(TextAnchor a);
  float lineSpacing() const { return lineSpacing_; }
  void setLineSpacing(float s);

  // The widest line's advances and the lines' height, in canvas units. Asks
  // the font for the text's glyphs first, as drawing would.
  float preferredWidth();
  float preferredHeight() const;

  Texture* mainTexture() const override;
  void LateUpdate() override;
  void OnWillRenderObject() override;

 protected:
  void OnPopulateMesh(VertexHelper& vh) override;

 private:
  void WatchAtlas();
  float shownScale() const;
  int rasterSize(float scale) const;
  TextSource text_;
  Ref<Font> font_;
  int fontSize_ = 14;
  FontStyle fontStyle_ = FontStyle::Normal;
  TextAnchor alignment_ = TextAnchor::UpperLeft;
  float lineSpacing_ = 1;
  int64_t builtAtlasId_ = 0;
  float builtScale_ = 1;
};

}  // namespace engine
