#include "engine/text/Text.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Reflect.h"
#include "engine/render/Screen.h"
#include "engine/render/Texture2D.h"
#include "engine/ui/Canvas.h"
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
// A new scale factor (the screen was resized) asks for glyphs at another size.
void Text::WatchAtlas() {
  Font* f = activeFont();
  Texture2D* t = f ? f->texture() : nullptr;
  if (t && t->GetInstanceID() != builtAtlasId_) SetVerticesDirty();
  if (shownScale() != builtScale_) SetVerticesDirty();
}

void Text::LateUpdate() {
  WatchAtlas();
  Graphic::LateUpdate();
}

void Text::OnWillRenderObject() {
  WatchAtlas();
  Graphic::OnWillRenderObject();
}

// Screen pixels per canvas unit: the root screen-space canvas's scale factor
// (a world-space canvas is placed like any object and keeps 1).
float Text::shownScale() const {
  Canvas* c = canvas();
  if (!c) return 1;
  Canvas* root = c->rootCanvas();
  if (root->renderMode() == RenderMode::WorldSpace) return 1;
  return root->scaleFactor();
}

int Text::rasterSize(float scale) const {
  if (fontSize_ <= 0) return 0;
  return std::max(1, static_cast<int>(std::lround(fontSize_ * scale)));
}

float Text::preferredWidth() {
  Font* f = activeFont();
  if (!f || fontSize_ <= 0) return 0;
  const float scale = shownScale();
  const int size = rasterSize(scale);
  f->RequestCharactersInTexture(text_.shown(), size, fontStyle_);
  float widest = 0;
  std::u16string_view all(text_.shown());
  for (size_t start = 0; start <= all.size();) {
    size_t end = std::min(all.find(u'\n', start), all.size());
    widest = std::max(widest, KernedLineWidth(*f, all.substr(start, end - start), size, fontStyle_));
    start = end + 1;
  }
  return widest / scale;
}

float Text::preferredHeight() const {
  Font* f = activeFont();
  if (!f || fontSize_ <= 0) return 0;
  const float scale = shownScale();
  int lines = 1 + static_cast<int>(CountLines(text_.shown()));
  return lines * f->lineHeight(rasterSize(scale)) * lineSpacing_ / scale;
}

// Lays the glyphs out in screen pixels at the size the text is shown at, then
// divides by the scale, so each texel lands on one pixel of the screen.
void Text::OnPopulateMesh(VertexHelper& vh) {
  const float scale = shownScale();
  builtScale_ = scale;  // also when nothing is drawn, so an empty text is not rebuilt every frame
  Font* font = activeFont();
  RectTransform* rt = rectTransform();
  if (!font || !rt || fontSize_ <= 0) return;
  const int size = rasterSize(scale);
  font->RequestCharactersInTexture(text_.shown(), size, fontStyle_);
  builtAtlasId_ = font->texture() ? font->texture()->GetInstanceID() : 0;

  // Where the local origin falls between screen pixels, so whole pixels are
  // whole on screen, not only in local units.
  float fracX = 0, fracY = 0;
  if (Canvas* c = canvas(); c && scale != 1) {
    Canvas* root = c->rootCanvas();
    if (RectTransform* rootRt = root->rectTransform()) {
      Vector3 p = rootRt->InverseTransformPoint(rt->position());
      float px = p.x * scale + Screen::width() * 0.5f, py = p.y * scale + Screen::height() * 0.5f;
      fracX = px - std::floor(px);
      fracY = py - std::floor(py);
    }
  }
  const Rect r = rt->rect();
  const float lineHeight = font->lineHeight(size) * lineSpacing_;
  const float ascent = static_cast<float>(font->ascent(size));
  const int lines = 1 + static_cast<int>(CountLines(text_.shown()));
  const float blockHeight = lines * lineHeight;
  const int column = static_cast<int>(alignment_) % 3, row = static_cast<int>(alignment_) / 3;
  const float top = row == 0   ? r.yMax() * scale
                    : row == 1 ? r.center().y * scale + blockHeight * 0.5f
                               : r.yMin() * scale + blockHeight;
  float baseline = std::round(top - ascent + fracY) - fracY;
  const float toLocal = 1 / scale;
  const Color32 color = Color32::FromColor(color_);
  std::u16string_view all(text_.shown());
  CharacterInfo ci;
  for (size_t start = 0; start <= all.size();) {
    size_t end = std::min(all.find(u'\n', start), all.size());
    std::u16string_view line = all.substr(start, end - start);
    float width = KernedLineWidth(*font, line, size, fontStyle_);
    float x = column == 0   ? r.xMin() * scale
              : column == 1 ? r.center().x * scale - width * 0.5f
                            : r.xMax() * scale - width;
    x = std::round(x + fracX) - fracX;
    char16_t prev = 0;
    for (char16_t c : line) {
      if (!font->GetCharacterInfo(c, ci, size, fontStyle_)) {
        prev = 0;
        continue;
      }
      if (prev) x += font->GetKerning(prev, c, size);
      prev = c;
      if (ci.glyphWidth() > 0 && ci.glyphHeight() > 0) {
        float x0 = (x + ci.minX) * toLocal, x1 = (x + ci.maxX) * toLocal;
        float y0 = (baseline + ci.minY) * toLocal, y1 = (baseline + ci.maxY) * toLocal;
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
      .property("font", &Text::activeFont, &Text::setFont, "The font (the default font when it names none)")
      .property("fontSize", &Text::fontSize, &Text::setFontSize, "Size in font pixels (canvas units)")
      .property("fontStyle", &Text::fontStyle, &Text::setFontStyle, "Normal, bold, italic")
      .property("alignment", &Text::alignment, &Text::setAlignment,
                "Where the lines sit in the rectangle, upper-left 0 to lower-right 8")
      .property("lineSpacing", &Text::lineSpacing, &Text::setLineSpacing, "Line height factor")
      .readonly("preferredWidth", &Text::preferredWidth, "Width of the widest line, kerned, in canvas units")
      .readonly("preferredHeight", &Text::preferredHeight, "Height of all lines");
}

}  // namespace engine
