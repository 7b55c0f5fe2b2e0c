/*
 * Renders characters into a shared glyph atlas and answers lookups of their metrics and texture
 * corners by character, size and style. Lookups never render, so a text must request its
 * characters before it asks for them. When a request changes the atlas version, the stored corners
 * are recomputed, the material gets the current texture and the textureRebuilt listeners are
 * called. A default font, shared by the whole process, is loaded on first use. In lookups and
 * requests a size of 0 or less means the font's own size.
 */
#include "engine/text/Font.h"

#include "engine/core/Errors.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Log.h"
#include "engine/core/Reflect.h"
#include "engine/core/ShareFolder.h"
#include "engine/render/Material.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture2D.h"
#include "engine/text/FontFace.h"
#include "engine/text/GlyphAtlas.h"

namespace engine {

// The 95 printable ASCII characters, from space (32) to tilde (126), built once on the first call.
const std::u16string& Font::DefaultCharacters() {
  static const std::u16string chars = [] {
    std::u16string s;
    for (char16_t c = 32; c < 127; ++c) s.push_back(c);
    return s;
  }();
  return chars;
}

Font* Font::LoadFile(const std::string& path, int fontSize, std::u16string_view characters) {
  std::optional<std::string> bytes = fs::ReadFile(path);
  if (!bytes) throw IOException("font \"" + path + "\" cannot be read");
  return Load(std::move(*bytes), path, fontSize, characters);
}

Font* Font::Load(std::string bytes, std::string name, int fontSize, std::u16string_view characters) {
  if (fontSize <= 0) throw ArgumentException("Font: the size must be positive");
  // `name` is copied here and moved only in the next statement, so both the face and the font get
  // it.
  auto face = std::make_shared<FontFace>(std::move(bytes), name);
  Font* font = Asset::New<Font>(std::move(face), std::move(name), fontSize);
  // Goes through the normal request path while the font is still empty, so these glyphs are added
  // whatever the dynamic setting.
  font->RequestCharactersInTexture(characters, fontSize, FontStyle::Normal);
  return font;
}

namespace {
struct DefaultFontState {
  std::string path = fs::JoinPath(ShareFolder(), "fonts/" REELWICK_DEFAULT_FONT_NAME);
  Ref<Font> font;
  bool failed = false;  // warned once per path
};
DefaultFontState& DefaultFont() {
  static DefaultFontState state;
  return state;
}
}  // namespace

// Returns the live font if there is one, and null without another attempt after a failure.
// Otherwise it loads, turning any std::exception into a warning and null, so callers must handle
// null but not a throw.
Font* Font::Default() {
  DefaultFontState& d = DefaultFont();
  if (Font* f = d.font.get()) return f;
  if (d.failed) return nullptr;
  try {
    d.font = LoadFile(d.path, 16);
  } catch (const std::exception& e) {
    d.failed = true;
    Log::Warning(std::string("no default font, texts without a font draw nothing: ") + e.what());
    return nullptr;
  }
  return d.font.get();
}

// Loads nothing itself. Emptying the handle and clearing `failed` makes the next Default() call
// try the new path, and lets it warn again if that fails too.
void Font::SetDefaultFontPath(std::string path) {
  DefaultFontState& d = DefaultFont();
  d.path = std::move(path);
  d.font = nullptr;
  d.failed = false;
}

const std::string& Font::defaultFontPath() { return DefaultFont().path; }

Font::Font(std::shared_ptr<FontFace> face, std::string name, int fontSize)
    : Asset(std::move(name)), face_(std::move(face)), fontSize_(fontSize) {
  atlas_ = std::make_unique<GlyphAtlas>(256, 256, "Font Texture", true);
  // The starting version is recorded so that a later difference means the atlas has changed since
  // the corners were computed.
  atlasVersion_ = atlas_->version();
}

// The material the handle still holds is destroyed with the font, including one passed to
// setMaterial.
Font::~Font() {
  if (Material* m = material_.get()) Object::DestroyImmediate(m);
}

// Asks the font file, not the atlas: this can be true while GetCharacterInfo still returns false
// because the glyph was never requested.
bool Font::HasCharacter(char16_t c) const { return face_->HasGlyph(c); }

// Copies the entry out and leaves `info` untouched when there is none. A copy kept by the caller
// does not follow later atlas changes; its corners must be fetched again after textureRebuilt.
bool Font::GetCharacterInfo(char16_t c, CharacterInfo& info, int size, FontStyle style) const {
  auto it = glyphs_.find(Key(c, size <= 0 ? fontSize_ : size, style));
  if (it == glyphs_.end()) return false;
  info = it->second;
  return true;
}

void Font::RequestCharactersInTexture(std::u16string_view characters, int size, FontStyle style) {
  if (size <= 0) size = fontSize_;
  // A font that is not dynamic accepts requests only while it has no glyphs. This is read before
  // the loop, which itself fills glyphs_.
  bool first = glyphs_.empty();
  if (!dynamic_ && !first) return;
  for (char16_t c : characters) {
    // Also skips repeats within one request: for "aab" the second 'a' finds the entry the first
    // one made.
    if (glyphs_.count(Key(c, size, style))) continue;
    AddGlyph(c, size, style);
  }
  // Compared once after the loop, so several atlas changes in one request cost a single refresh.
  // Corners and material are updated before the listeners run, so a listener that looks glyphs up
  // again gets current values.
  if (atlas_->version() != atlasVersion_) {
    atlasVersion_ = atlas_->version();
    RefreshUvs();
    if (Material* m = material_.get()) m->setMainTexture(atlas_->texture());
    for (auto& f : textureRebuilt)
      if (f) f(this);
  }
}

void Font::AddGlyph(char16_t c, int size, FontStyle style) {
  FontFace::Glyph g;
  bool bold = style == FontStyle::Bold || style == FontStyle::BoldAndItalic;
  bool italic = style == FontStyle::Italic || style == FontStyle::BoldAndItalic;
  // A character that cannot be rendered gets no entry, so lookups for it fail and a later request
  // tries it again.
  if (!face_->Render(c, size, bold, italic, FontFace::Mode::Coverage, 0, g)) return;
  GlyphAtlas::Placement p = atlas_->Add(g.pixels.data(), g.width, g.rows);
  CharacterInfo info;
  info.index = c;
  info.size = size;
  info.style = style;
  info.advance = g.advance;
  // The box is relative to the pen and the baseline, y up. With left 1, width 7, top 10 and rows
  // 12 it spans x from 1 to 8 and y from -2 to 10, so the glyph reaches 2 pixels below the
  // baseline.
  info.minX = g.left;
  info.maxX = g.left + g.width;
  info.maxY = g.top;
  info.minY = g.top - g.rows;
  info.flipped = p.flipped;
  GlyphAtlas::Corners uv = atlas_->UvCorners(p);
  info.uvBottomLeft = uv.bottomLeft;
  info.uvTopLeft = uv.topLeft;
  info.uvTopRight = uv.topRight;
  info.uvBottomRight = uv.bottomRight;
  uint64_t key = Key(c, size, style);
  glyphs_[key] = info;
  // The index is taken before the push, so it is that of the element added next. The placement is
  // kept because RefreshUvs needs it to compute the corners again.
  placements_[key] = static_cast<int>(placementList_.size());
  placementList_.push_back({p.x, p.y, p.width, p.height, p.flipped});
}

// Rewrites just the four corners; metrics and placements stay valid. Each key in glyphs_ must have
// its entry in placements_, as AddGlyph ensures: operator[] would otherwise insert index 0 and
// give the glyph the corners of the first one.
void Font::RefreshUvs() {
  for (auto& [key, info] : glyphs_) {
    const StoredPlacement& s = placementList_[placements_[key]];
    GlyphAtlas::Corners uv = atlas_->UvCorners({s.x, s.y, s.width, s.height, s.flipped});
    info.uvBottomLeft = uv.bottomLeft;
    info.uvTopLeft = uv.topLeft;
    info.uvTopRight = uv.topRight;
    info.uvBottomRight = uv.bottomRight;
  }
}

// Comes from the face, so neither character has to be in the atlas.
int Font::GetKerning(char16_t left, char16_t right, int size) const {
  return face_->KerningPixels(left, right, size <= 0 ? fontSize_ : size);
}

// The ascent drops its fraction while the line height is rounded to the nearest pixel: 14.8 gives
// 14 here, and 18.6 gives 19 below.
int Font::ascent(int size) const { return static_cast<int>(face_->Metrics(size <= 0 ? fontSize_ : size).ascender); }
int Font::lineHeight(int size) const {
  return static_cast<int>(face_->Metrics(size <= 0 ? fontSize_ : size).lineHeight + 0.5f);
}

Texture2D* Font::texture() const { return atlas_->texture(); }

Material* Font::material() {
  // Built on first use, and again if the handle is empty. Later atlas changes reach it through
  // RequestCharactersInTexture.
  if (!material_.get()) {
    Material* m = Material::Create(Shader::Find("Text/Font"));
    m->setName("Font Material");
    m->setMainTexture(atlas_->texture());
    material_ = m;
  }
  return material_.get();
}

// Does not touch the main texture of `m`; the font sets that at the next atlas version change.
// After null, material() builds its own again.
void Font::setMaterial(Material* m) { material_ = m; }

using namespace reflect;

// The lambdas take characters and styles as plain ints and cast them to the C++ types. Sizes left
// out default to 0 and so select the font's own size.
REELWICK_REFLECT(EngineFont) {
  Enum<FontStyle>("Engine.FontStyle")
      .value("Normal", FontStyle::Normal)
      .value("Bold", FontStyle::Bold)
      .value("Italic", FontStyle::Italic)
      .value("BoldAndItalic", FontStyle::BoldAndItalic);
  Class<CharacterInfo>("Engine.CharacterInfo", "A glyph's metrics and texture corners")
      .field("index", &CharacterInfo::index, "The code unit")
      .field("size", &CharacterInfo::size, "Font size the glyph was rendered at")
      .field("advance", &CharacterInfo::advance, "Pen advance in font pixels")
      .field("minX", &CharacterInfo::minX, "Left edge from the pen, in font pixels")
      .field("maxX", &CharacterInfo::maxX, "Right edge from the pen, in font pixels")
      .field("minY", &CharacterInfo::minY, "Bottom edge from the baseline, in font pixels")
      .field("maxY", &CharacterInfo::maxY, "Top edge from the baseline, in font pixels")
      .field("uvBottomLeft", &CharacterInfo::uvBottomLeft, "Texture coordinate of the glyph's bottom-left corner")
      .field("uvTopLeft", &CharacterInfo::uvTopLeft, "Texture coordinate of the glyph's top-left corner")
      .field("uvTopRight", &CharacterInfo::uvTopRight, "Texture coordinate of the glyph's top-right corner")
      .field("uvBottomRight", &CharacterInfo::uvBottomRight, "Texture coordinate of the glyph's bottom-right corner")
      .field("flipped", &CharacterInfo::flipped, "The glyph lies on its side in the texture");
  Class<Font>("Engine.Font", "A TrueType or OpenType font with a glyph texture")
      .base<Object>()
      .staticProperty("default", &Font::Default, nullptr, "The engine's default font, for texts that name none")
      .property("fontSize", &Font::fontSize, nullptr, "The size lookups use by default")
      .property("dynamic", &Font::dynamic, &Font::setDynamic, "Whether glyphs can be added on request")
      .property("material", &Font::material, &Font::setMaterial, "The material that draws the glyphs")
      .method(
          "HasCharacter", [](Font& f, int c) { return f.HasCharacter(static_cast<char16_t>(c)); },
          "Whether the font file has a glyph for the code unit")
      .names({"codeUnit"})
      .method("GetCharacterInfo",
              [](Font& f, int c, int size, int style) -> std::shared_ptr<CharacterInfo> {
                // Turns the out parameter into a returned object. The caller gets its own copy, so
                // writing to its fields does not alter the font's entry.
                auto info = std::make_shared<CharacterInfo>();
                if (!f.GetCharacterInfo(static_cast<char16_t>(c), *info, size, static_cast<FontStyle>(style)))
                  return nullptr;
                return info;
              },
              "The glyph of a code unit at a size and style, nil when the texture lacks it",
              {Value(int64_t{0}), Value(int64_t{0})})
      .names({"codeUnit", "size", "style"})
      .method("GetKerning",
              [](Font& f, int left, int right, int size) {
                return f.GetKerning(static_cast<char16_t>(left), static_cast<char16_t>(right), size);
              },
              "Font pixels added to the pen between two code units at a size", {Value(int64_t{0})})
      .names({"left", "right", "size"})
      .method("RequestCharactersInTexture",
              [](Font& f, const std::u16string& s, int size, int style) {
                f.RequestCharactersInTexture(s, size, static_cast<FontStyle>(style));
              },
              "Adds the glyphs of a text at a size and style to the texture", {Value(int64_t{0}), Value(int64_t{0})})
      .names({"text", "size", "style"});
}

}  // namespace engine
