#include "engine/text/SdfFontAsset.h"

#include "engine/core/Errors.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Log.h"
#include "engine/core/Reflect.h"
#include "engine/render/Material.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture2D.h"
#include "engine/text/Font.h"
#include "engine/text/FontFace.h"

namespace engine {

SdfFontAsset* SdfFontAsset::LoadFile(const std::string& path, int samplingSize, int padding,
                                     std::u16string_view characters) {
  std::optional<std::string> bytes = fs::ReadFile(path);
  if (!bytes) throw IOException("font \"" + path + "\" cannot be read");
  return Load(std::move(*bytes), path, samplingSize, padding, characters);
}

SdfFontAsset* SdfFontAsset::Load(std::string bytes, std::string name, int samplingSize, int padding,
                                 std::u16string_view characters) {
  if (samplingSize <= 0 || padding <= 0) throw ArgumentException("SdfFontAsset: size and padding must be positive");
  auto face = std::make_shared<FontFace>(std::move(bytes), name);
  auto* asset = Asset::New<SdfFontAsset>(std::move(face), std::move(name), samplingSize, padding);
  asset->TryAddCharacters(characters.empty() ? std::u16string_view(Font::DefaultCharacters()) : characters);
  return asset;
}

SdfFontAsset* SdfFontAsset::Default() {
  struct State {
    std::string path;
    Ref<SdfFontAsset> font;
    bool failed = false;  // warned once per path
  };
  static State state;
  if (state.path != Font::defaultFontPath()) state = {Font::defaultFontPath(), nullptr, false};
  if (SdfFontAsset* f = state.font.get()) return f;
  if (state.failed) return nullptr;
  try {
    state.font = LoadFile(state.path);
  } catch (const std::exception& e) {
    state.failed = true;
    Log::Warning(std::string("no default distance-field font, texts without a font draw nothing: ") + e.what());
    return nullptr;
  }
  return state.font.get();
}

SdfFontAsset::SdfFontAsset(std::shared_ptr<FontFace> face, std::string name, int samplingSize, int padding)
    : Asset(std::move(name)),
      face_(std::move(face)),
      samplingSize_(samplingSize),
      padding_(padding),
      atlas_(512, 512, "SDF Atlas", false) {
  atlasVersion_ = atlas_.version();
  FontFace::LineMetrics m = face_->Metrics(samplingSize_);
  ascender_ = m.ascender;
  descender_ = m.descender;
  lineHeight_ = m.lineHeight;
  // Cap line and mean line from the tops of 'H' and 'x', as their heights in this face.
  FontFace::Glyph g;
  if (face_->Render('H', samplingSize_, false, false, FontFace::Mode::Coverage, 0, g))
    capLine_ = static_cast<float>(g.top);
  if (face_->Render('x', samplingSize_, false, false, FontFace::Mode::Coverage, 0, g))
    meanLine_ = static_cast<float>(g.top);
}

SdfFontAsset::~SdfFontAsset() {
  if (Material* m = material_.get()) Object::DestroyImmediate(m);
}

void SdfFontAsset::TryAddCharacters(std::u16string_view characters) {
  FontFace::Glyph g;
  for (char16_t c : characters) {
    if (glyphs_.count(c) || !face_->HasGlyph(c)) continue;
    if (!face_->Render(c, samplingSize_, false, false, FontFace::Mode::DistanceField, padding_, g)) continue;
    SdfGlyph glyph;
    glyph.unicode = c;
    glyph.advance = static_cast<float>(g.advance);
    glyph.visible = g.width > 0 && g.rows > 0;
    if (glyph.visible) {
      // The field extends `padding` pixels past the outline on every side.
      glyph.width = static_cast<float>(g.width - 2 * padding_);
      glyph.height = static_cast<float>(g.rows - 2 * padding_);
      glyph.bearingX = static_cast<float>(g.left + padding_);
      glyph.bearingY = static_cast<float>(g.top - padding_);
      glyph.placement = atlas_.Add(g.pixels.data(), g.width, g.rows);
    }
    glyphs_.emplace(c, glyph);
  }
  if (atlas_.version() != atlasVersion_) {
    atlasVersion_ = atlas_.version();
    if (Material* m = material_.get()) m->setMainTexture(atlas_.texture());
  }
}

const SdfGlyph* SdfFontAsset::FindGlyph(char16_t c) const {
  auto it = glyphs_.find(c);
  return it == glyphs_.end() ? nullptr : &it->second;
}

bool SdfFontAsset::HasCharacter(char16_t c, bool searchFallbacks) const {
  if (FindGlyph(c)) return true;
  if (searchFallbacks)
    for (const auto& f : fallbackFontAssets)
      if (const SdfFontAsset* a = f.get(); a && a->HasCharacter(c, false)) return true;
  return false;
}

float SdfFontAsset::GetKerning(char16_t left, char16_t right) const {
  return face_->KerningEm(left, right) * static_cast<float>(samplingSize_);
}

Material* SdfFontAsset::material() {
  if (!material_.get()) {
    Material* m = Material::Create(Shader::Find("Text/DistanceField"));
    m->setName(name() + " Material");
    m->setMainTexture(atlas_.texture());
    material_ = m;
  }
  return material_.get();
}

using namespace reflect;

REELWICK_REFLECT(EngineSdfFontAsset) {
  Class<SdfFontAsset>("Engine.SdfFontAsset", "A signed-distance-field font")
      .base<Object>()
      .property("samplingPointSize", &SdfFontAsset::samplingPointSize, nullptr,
                "Pixel size the glyphs were rendered at")
      .property("material", &SdfFontAsset::material, &SdfFontAsset::setMaterial, "The material that draws it")
      .property("atlasTexture", &SdfFontAsset::atlasTexture, nullptr, "The distance-field atlas")
      .method(
          "TryAddCharacters", [](SdfFontAsset& a, const std::u16string& s) { a.TryAddCharacters(s); },
          "Renders the missing glyphs of a text")
      .method(
          "HasCharacter",
          [](SdfFontAsset& a, int c, bool fallbacks) { return a.HasCharacter(static_cast<char16_t>(c), fallbacks); },
          "Whether the asset (or a fallback) has the glyph", {Value(false)})
      .field("fallbackFontAssets", &SdfFontAsset::fallbackFontAssets, "Assets searched for missing glyphs");
}

}  // namespace engine
