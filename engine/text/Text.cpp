#include "engine/text/Text.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Reflect.h"
#include "engine/render/Texture2D.h"
#include "engine/ui/RectTransform.h"

namespace engine {

namespace {
int CountLines(std::u16string_view t) { return static_cast<int>(std::count(t.begin(), t.end(), u'\n')); }
}  // namespace

void Text::setText(std::u16string_view t) {
  if (text_.SetOwned(t)) SetVerticesDirty();
}
void Text::setTextBuffer(std::shared_ptr<const char16_t[]> buffer, size_t capacity) {
  if (text_.SetBuffer(std::move(buffer), capacity)) SetVerticesDirty();
}
void Text::TextBufferChanged() { SetVerticesDirty(); }
void Text::setFont(Font* f) {
  if (font_.get() == f) return;
  font_ = f;
  SetAllDirty();
}
// Size changes come every frame from auto-sizing; only a real change rebuilds.
void Text::setFontSize(int s) {
  if (fontSize_ == s) return;
  fontSize_ = s;
  SetVerticesDirty();
}
void Text::setFontStyle(FontStyle s) {
  if (fontStyle_ == s) return;
  fontStyle_ = s;
  SetVerticesDirty();
}
void Text::setAlignment(TextAnchor a) {
  if (alignment_ == a) return;
  alignment_ = a;
  SetVerticesDirty();
}
void Text::setLineSpacing(float s) {
  if (lineSpacing_ == s) return;
  lineSpacing_ = s;
  SetVerticesDirty();
}

// A text that names no font draws with the engine's default one.
Font* Text::activeFont() const {
  Font* f = font_.get();
  return f ? f : Font::Default();
}

Texture* Text::mainTexture() const {
  if (Font* f = activeFont())
    if (Texture2D* t = f->texture()) return t;
  return Texture2D::whiteTexture();
}

// Another text's request may have replaced the shared atlas; our uvs then point into the old one.
void Text::WatchAtlas() {
  Font* f = activeFont();
  Texture2D* t = f ? f->texture() : nullptr;
  if (t && t->GetInstanceID() != builtAtlasId_) SetVerticesDirty();
}

void Text::LateUpdate() {
  WatchAtlas();
  Graphic::LateUpdate();
}

void Text::OnWillRenderObject() {
  WatchAtlas();
  Graphic::OnWillRenderObject();
}

namespace {
// Sum of the line's advances, for the glyphs the font holds.
float LineAdvance(const Font& font, std::u16string_view line, int size, FontStyle style) {
  CharacterInfo ci;
  int w = 0;
  for (char16_t c : line)
    if (font.GetCharacterInfo(c, ci, size, style)) w += ci.advance;
  return static_cast<float>(w);
}
}  // namespace

float Text::preferredWidth() {
  Font* f = activeFont();
  if (!f || fontSize_ <= 0) return 0;
  f->RequestCharactersInTexture(text_.shown(), fontSize_, fontStyle_);
  float widest = 0;
  std::u16string_view all(text_.shown());
  for (size_t start = 0; start <= all.size();) {
    size_t end = std::min(all.find(u'\n', start), all.size());
    widest = std::max(widest, LineAdvance(*f, all.substr(start, end - start), fontSize_, fontStyle_));
    start = end + 1;
  }
  return widest;
}

float Text::preferredHeight() const {
  Font* f = activeFont();
  if (!f || fontSize_ <= 0) return 0;
  int lines = 1 + static_cast<int>(CountLines(text_.shown()));
  return lines * f->lineHeight(fontSize_) * lineSpacing_;
}

void Text::OnPopulateMesh(VertexHelper& vh) {
  Font* font = activeFont();
  RectTransform* rt = rectTransform();
  if (!font || !rt || fontSize_ <= 0) return;
  const int size = fontSize_;
  font->RequestCharactersInTexture(text_.shown(), size, fontStyle_);
  builtAtlasId_ = font->texture() ? font->texture()->GetInstanceID() : 0;

  const Rect r = rt->rect();
  const float lineHeight = font->lineHeight(size) * lineSpacing_;
  const float ascent = static_cast<float>(font->ascent(size));
  const int lines = 1 + static_cast<int>(CountLines(text_.shown()));
  const float blockHeight = lines * lineHeight;
  const int column = static_cast<int>(alignment_) % 3, row = static_cast<int>(alignment_) / 3;
  const float top = row == 0 ? r.yMax() : row == 1 ? r.center().y + blockHeight * 0.5f : r.yMin() + blockHeight;
  // Whole canvas units keep glyph texels on pixels when the canvas is drawn 1:1.
  float baseline = std::round(top - ascent);
  const Color32 color = Color32::FromColor(color_);
  std::u16string_view all(text_.shown());
  CharacterInfo ci;
  for (size_t start = 0; start <= all.size();) {
    size_t end = std::min(all.find(u'\n', start), all.size());
    std::u16string_view line = all.substr(start, end - start);
    float width = LineAdvance(*font, line, size, fontStyle_);
    float x = column == 0 ? r.xMin() : column == 1 ? r.center().x - width * 0.5f : r.xMax() - width;
    x = std::round(x);
    for (char16_t c : line) {
      if (!font->GetCharacterInfo(c, ci, size, fontStyle_)) continue;
      if (ci.glyphWidth() > 0 && ci.glyphHeight() > 0) {
        float x0 = x + ci.minX, x1 = x + ci.maxX, y0 = baseline + ci.minY, y1 = baseline + ci.maxY;
        Vector3 pos[4] = {{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}};
        Vector2 uv[4] = {ci.uvBottomLeft, ci.uvTopLeft, ci.uvTopRight, ci.uvBottomRight};
        vh.AddQuad(pos, uv, color);
      }
      x += ci.advance;
    }
    baseline -= lineHeight;
    start = end + 1;
  }
}

using namespace reflect;

REELWICK_REFLECT(EngineUIText) {
  Class<Text>("Engine.Text", "Bitmap-font text on a canvas, laid out in its rectangle")
      .base<Graphic>()
      .property(
          "text", [](Text& t) { return std::u16string(t.text().substr(0, std::min(t.text().find(u'\0'), t.text().size()))); }, [](Text& t, const std::u16string& s) { t.setText(s); }, "The text")
      .property("font", &Text::font, &Text::setFont, "The font")
      .property("fontSize", &Text::fontSize, &Text::setFontSize, "Size in font pixels (canvas units)")
      .property("fontStyle", &Text::fontStyle, &Text::setFontStyle, "Normal, bold, italic")
      .property("alignment", &Text::alignment, &Text::setAlignment,
                "Where the lines sit in the rectangle, upper-left 0 to lower-right 8")
      .property("lineSpacing", &Text::lineSpacing, &Text::setLineSpacing, "Line height factor")
      .readonly("preferredWidth", &Text::preferredWidth, "Width of the widest line")
      .readonly("preferredHeight", &Text::preferredHeight, "Height of all lines");
}

}  // namespace engine
