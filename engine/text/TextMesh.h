#pragma once
// The plain text mesh: a bitmap font's glyphs laid out about the object's
// origin by anchor and alignment, one font pixel being characterSize / 10
// local units, drawn by the object's MeshRenderer with the font's material.
// The component asks its font for the glyphs it needs (an explicit request)
// and rebuilds after all frame updates when something changed.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/AlphaTarget.h"
#include "engine/core/Component.h"
#include "engine/render/Material.h"
#include "engine/text/Font.h"
#include "engine/text/TextSource.h"

namespace engine {

class Mesh;
class MeshFilter;
class MeshRenderer;

// Upper-left .. lower-right, 0 to 8.
enum class TextAnchor {
  UpperLeft = 0,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight
};
enum class TextAlignment { Left = 0, Center = 1, Right = 2 };

// A line's width in font pixels as the bitmap texts lay it out: the advances
// of the glyphs the font holds, kerned pair by pair.
float KernedLineWidth(const Font& font, std::u16string_view line, int size, FontStyle style);

class TextMesh : public Behaviour, public AlphaTarget {
 public:
  ~TextMesh() override;
  // The text object: an owned copy, or a caller's whole buffer with its NUL tail.
  std::u16string_view text() const { return text_.view(); }
  void setText(std::u16string_view t);
  // Shows a caller-owned buffer of `capacity` code units up to its first NUL;
  // the same buffer again is no change. TextBufferChanged after writing into it.
  void setTextBuffer(std::shared_ptr<const char16_t[]> buffer, size_t capacity);
  void TextBufferChanged();
  Font* font() const { return font_.get(); }
  // Its own font, or the default font when it names none.
  Font* activeFont() const;
  void setFont(Font* f);
  // 0 means the font's own size.
  int fontSize() const { return fontSize_; }
  void setFontSize(int s);
  FontStyle fontStyle() const { return fontStyle_; }
  void setFontStyle(FontStyle s);
  float characterSize() const { return characterSize_; }
  void setCharacterSize(float s);
  const Color& color() const { return color_; }
  void setColor(const Color& c);
  float GetAlpha() const override { return color_.a; }
  void SetAlpha(float alpha) override {
    Color c = color_;
    c.a = alpha;
    setColor(c);
  }
  TextAnchor anchor() const { return anchor_; }
  void setAnchor(TextAnchor a);
  TextAlignment alignment() const { return alignment_; }
  void setAlignment(TextAlignment a);
  float lineSpacing() const { return lineSpacing_; }
  void setLineSpacing(float s);

  // The size glyphs are looked up at (fontSize, or the font's when 0).
  int effectiveFontSize() const;
  Mesh* mesh() const { return mesh_.get(); }
  // Rebuilds now.
  void Rebuild();

  void Awake() override;
  void OnEnable() override { dirty_ = true; }
  void LateUpdate() override;
  void OnWillRenderObject() override { LateUpdate(); }

 private:
  void MarkDirty() { dirty_ = true; }
  TextSource text_;
  Ref<Font> font_;
  int fontSize_ = 0;
  FontStyle fontStyle_ = FontStyle::Normal;
  float characterSize_ = 1;
  Color color_ = Color::white();
  TextAnchor anchor_ = TextAnchor::UpperLeft;
  TextAlignment alignment_ = TextAlignment::Left;
  float lineSpacing_ = 1;
  bool dirty_ = true;
  int64_t builtAtlasId_ = 0;
  Ref<Mesh> mesh_;
  Ref<Material> appliedMaterial_;  // the font material this component put on the renderer
};

}  // namespace engine
