/*
 * Turns a string into a mesh with one textured quad per visible glyph, shown through the object's
 * mesh filter and renderer. Setters only store a value and raise the dirty flag; LateUpdate then
 * calls Rebuild once, however many values changed. Rebuild requests glyphs from the font, measures
 * the lines, places the block by its anchor and writes the arrays. The uvs hold only for the atlas
 * they were read from, so its instance id is kept and compared in LateUpdate.
 */
#include "engine/text/TextMesh.h"

#include <algorithm>

#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Texture2D.h"

namespace engine {

// Must step exactly as the glyph loop in Rebuild does, or centred and right-aligned lines drift
// from their block. With advances 10 and 12 and a kerning of -1 between them the width is 21.
float KernedLineWidth(const Font& font, std::u16string_view line, int size, FontStyle style) {
  CharacterInfo ci;
  int w = 0;
  char16_t prev = 0;
  for (char16_t c : line) {
    if (!font.GetCharacterInfo(c, ci, size, style)) {
      prev = 0;  // a code unit the font lacks breaks the pair
      continue;
    }
    if (prev) w += font.GetKerning(prev, c, size);
    w += ci.advance;
    prev = c;
  }
  return static_cast<float>(w);
}

TextMesh::~TextMesh() {
  if (Mesh* m = mesh_.get()) Object::DestroyImmediate(m);
}

void TextMesh::setText(std::u16string_view t) {
  // Equal owned text reports no change, so setting the same string every frame costs no rebuild.
  if (text_.SetOwned(t)) MarkDirty();
}
void TextMesh::setTextBuffer(std::shared_ptr<const char16_t[]> buffer, size_t capacity) {
  if (text_.SetBuffer(std::move(buffer), capacity)) MarkDirty();
}
// Needed because writing into the buffer changes neither its pointer nor its capacity, which are
// all that setTextBuffer compares.
void TextMesh::TextBufferChanged() { MarkDirty(); }
void TextMesh::setFont(Font* f) {
  font_ = f;
  MarkDirty();
}
void TextMesh::setFontSize(int s) {
  fontSize_ = s;
  MarkDirty();
}
void TextMesh::setFontStyle(FontStyle s) {
  fontStyle_ = s;
  MarkDirty();
}
void TextMesh::setCharacterSize(float s) {
  characterSize_ = s;
  MarkDirty();
}
void TextMesh::setColor(const Color& c) {
  color_ = c;
  MarkDirty();
}
void TextMesh::setAnchor(TextAnchor a) {
  anchor_ = a;
  MarkDirty();
}
void TextMesh::setAlignment(TextAlignment a) {
  alignment_ = a;
  MarkDirty();
}
void TextMesh::setLineSpacing(float s) {
  lineSpacing_ = s;
  MarkDirty();
}

// A text mesh that names no font draws with the engine's default one.
Font* TextMesh::activeFont() const {
  Font* f = font_.get();
  return f ? f : Font::Default();
}

int TextMesh::effectiveFontSize() const {
  if (fontSize_ > 0) return fontSize_;
  Font* f = activeFont();
  return f ? f->fontSize() : 0;
}

void TextMesh::Awake() {
  if (!sceneObject()->GetComponent<MeshFilter>()) sceneObject()->AddComponent<MeshFilter>();
  if (!sceneObject()->GetComponent<MeshRenderer>()) sceneObject()->AddComponent<MeshRenderer>();
}

// Runs after the frame's updates and again from OnWillRenderObject, so a change made in between
// still reaches the picture; when nothing changed, the second call costs only the atlas check.
void TextMesh::LateUpdate() {
  // Another text's request may have replaced the shared atlas under our uvs.
  if (Font* f = activeFont(); f && f->texture() && f->texture()->GetInstanceID() != builtAtlasId_) dirty_ = true;
  if (dirty_) Rebuild();
}

void TextMesh::Rebuild() {
  dirty_ = false;
  Mesh* mesh = mesh_.get();
  if (!mesh) {
    mesh = Asset::New<Mesh>();
    mesh->setName("TextMesh");
    mesh_ = mesh;
  }
  if (auto* filter = sceneObject()->GetComponent<MeshFilter>()) filter->setSharedMesh(mesh);
  Font* font = activeFont();
  auto& pos = mesh->verticesForWrite();
  auto& uv = mesh->uvForWrite();
  auto& col = mesh->colors32ForWrite();
  pos.clear();
  uv.clear();
  col.clear();
  std::vector<int>& tris = mesh->trianglesForWrite(0);
  tris.clear();
  // The arrays are already empty here, so losing the font wipes the old text.
  if (!font) {
    mesh->RecalculateBounds();
    return;
  }
  // A material another component put on the renderer (a masked or additive one) stays.
  if (auto* r = sceneObject()->GetComponent<MeshRenderer>();
      r && r->sharedMaterial() != font->material() && (!r->sharedMaterial() || r->sharedMaterial() == appliedMaterial_.get())) {
    r->setSharedMaterial(font->material());
    appliedMaterial_ = font->material();
  }
  const int size = effectiveFontSize();
  const std::u16string_view text = text_.shown();
  // Must precede the glyph lookups below and the reading of the atlas id: the request may itself
  // replace the atlas, and an id taken earlier would cause a needless second rebuild.
  font->RequestCharactersInTexture(text, size, fontStyle_);
  builtAtlasId_ = font->texture() ? font->texture()->GetInstanceID() : 0;
  // At characterSize 1 a font pixel is 0.1 local units, so a glyph 20 pixels wide spans 2. Layout
  // stays in pixels until the vertices are written.
  const float unit = characterSize_ * 0.1f;
  const float lineHeight = font->lineHeight(size) * lineSpacing_;
  const float ascent = static_cast<float>(font->ascent(size));
  // Line widths first, for alignment and the anchor's block.
  int lines = 1;
  float blockWidth = 0;
  // The bound is inclusive so that empty text and a trailing newline still give a line: an "a" and
  // a newline have size 2, so the second pass starts at 2, measures an empty line and leaves start
  // at 3.
  for (size_t start = 0; start <= text.size();) {
    size_t end = std::min(text.find(u'\n', start), text.size());
    blockWidth = std::max(blockWidth, KernedLineWidth(*font, text.substr(start, end - start), size, fontStyle_));
    if (end < text.size()) ++lines;
    start = end + 1;
  }
  CharacterInfo ci;
  float blockHeight = lines * lineHeight;
  // The anchor's value is row * 3 + column: MiddleRight is 5, giving column 2 and row 1, so the
  // block lies left of the origin and is centred on it vertically.
  int column = static_cast<int>(anchor_) % 3, row = static_cast<int>(anchor_) / 3;
  float left = column == 0 ? 0 : column == 1 ? -blockWidth * 0.5f : -blockWidth;
  float top = row == 0 ? 0 : row == 1 ? blockHeight * 0.5f : blockHeight;
  Color32 color = Color32::FromColor(color_);
  size_t start = 0;
  // With two lines of height 30 and an ascent of 24, a middle row gives top 30, then baselines at
  // 6 and -24.
  float baseline = top - ascent;
  while (start <= text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string_view::npos) end = text.size();
    float lineWidth = KernedLineWidth(*font, text.substr(start, end - start), size, fontStyle_);
    int a = static_cast<int>(alignment_);
    // In a block 100 wide, a line of 60 starts 20 in when centred and 40 in when right-aligned.
    float x = left + (a == 1 ? (blockWidth - lineWidth) * 0.5f : a == 2 ? blockWidth - lineWidth : 0);
    char16_t prev = 0;
    for (size_t i = start; i < end; ++i) {
      if (!font->GetCharacterInfo(text[i], ci, size, fontStyle_)) {
        prev = 0;
        continue;
      }
      if (prev) x += font->GetKerning(prev, text[i], size);
      prev = text[i];
      // A glyph without area, such as a space, adds no quad but still advances x.
      if (ci.glyphWidth() > 0 && ci.glyphHeight() > 0) {
        int b = static_cast<int>(pos.size());
        pos.emplace_back((x + ci.minX) * unit, (baseline + ci.minY) * unit, 0);
        pos.emplace_back((x + ci.minX) * unit, (baseline + ci.maxY) * unit, 0);
        pos.emplace_back((x + ci.maxX) * unit, (baseline + ci.maxY) * unit, 0);
        pos.emplace_back((x + ci.maxX) * unit, (baseline + ci.minY) * unit, 0);
        uv.push_back(ci.uvBottomLeft);
        uv.push_back(ci.uvTopLeft);
        uv.push_back(ci.uvTopRight);
        uv.push_back(ci.uvBottomRight);
        for (int k = 0; k < 4; ++k) col.push_back(color);
        // Corners go bottom-left, top-left, top-right, bottom-right; the second quad has b = 4 and
        // indices 4, 5, 6, 6, 7, 4.
        for (int k : {0, 1, 2, 2, 3, 0}) tris.push_back(b + k);
      }
      x += ci.advance;
    }
    baseline -= lineHeight;
    start = end + 1;
  }
  mesh->RecalculateBounds();
}

using namespace reflect;

REELWICK_REFLECT(EngineTextMesh) {
  Enum<TextAnchor>("Engine.TextAnchor")
      .value("UpperLeft", TextAnchor::UpperLeft)
      .value("UpperCenter", TextAnchor::UpperCenter)
      .value("UpperRight", TextAnchor::UpperRight)
      .value("MiddleLeft", TextAnchor::MiddleLeft)
      .value("MiddleCenter", TextAnchor::MiddleCenter)
      .value("MiddleRight", TextAnchor::MiddleRight)
      .value("LowerLeft", TextAnchor::LowerLeft)
      .value("LowerCenter", TextAnchor::LowerCenter)
      .value("LowerRight", TextAnchor::LowerRight);
  Enum<TextAlignment>("Engine.TextAlignment")
      .value("Left", TextAlignment::Left)
      .value("Center", TextAlignment::Center)
      .value("Right", TextAlignment::Right);
  // The text getter stops at the first NUL, which keeps a buffer's tail out of the returned copy;
  // the font getter gives the font in use, perhaps the default.
  Class<TextMesh>("Engine.TextMesh", "Bitmap-font text drawn by the object's mesh renderer")
      .base<Behaviour>()
      .property(
          "text", [](TextMesh& t) { return std::u16string(t.text().substr(0, std::min(t.text().find(u'\0'), t.text().size()))); }, [](TextMesh& t, const std::u16string& s) { t.setText(s); },
          "The text")
      .property("font", &TextMesh::activeFont, &TextMesh::setFont, "The font (the default font when it names none)")
      .property("fontSize", &TextMesh::fontSize, &TextMesh::setFontSize, "Size in font pixels; 0 uses the font's")
      .property("fontStyle", &TextMesh::fontStyle, &TextMesh::setFontStyle, "Normal, bold, italic")
      .property("characterSize", &TextMesh::characterSize, &TextMesh::setCharacterSize,
                "Local units per ten font pixels")
      .property("color", &TextMesh::color, &TextMesh::setColor, "Vertex colour")
      .property("anchor", &TextMesh::anchor, &TextMesh::setAnchor, "Which point of the text is the origin")
      .property("alignment", &TextMesh::alignment, &TextMesh::setAlignment, "Alignment of lines")
      .property("lineSpacing", &TextMesh::lineSpacing, &TextMesh::setLineSpacing, "Line height factor");
}

}  // namespace engine
