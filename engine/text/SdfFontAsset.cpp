/*
 * Builds a font whose glyphs are distance fields in one atlas, and reads the settings that
 * describe such a font. Adding characters only measures them and reserves their rectangles; the
 * pixels come later, when the atlas texture calls its fill source. A visible glyph's field
 * therefore goes from Waiting to Written, passing through Wanted if a lookup asks for it first.
 * Metrics and placements can be used from the moment a glyph is added. When the atlas grows it
 * gets a new texture, which must be given the fill source, the pending state and the material
 * again.
 */
#include "engine/text/SdfFontAsset.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/Errors.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/core/Log.h"
#include "engine/core/Reflect.h"
#include "engine/reflect/Value.h"
#include "engine/render/Material.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture2D.h"
#include "engine/text/Font.h"
#include "engine/text/FontFace.h"

namespace engine {

SdfFontAsset* SdfFontAsset::LoadFile(const std::string& path, int samplingSize, int padding,
                                     std::u16string_view characters) {
  // The path also serves as the asset's name, so later messages name the file.
  std::optional<std::string> bytes = fs::ReadFile(path);
  if (!bytes) throw IOException("font \"" + path + "\" cannot be read");
  return Load(std::move(*bytes), path, samplingSize, padding, characters);
}

SdfFontAsset* SdfFontAsset::Load(std::string bytes, std::string name, int samplingSize, int padding,
                                 std::u16string_view characters) {
  // FreeType would keep its previous spread for one out of range, and the
  // glyph boxes would no longer match the stored fields.
  if (samplingSize < kMinSamplingSize || samplingSize > kMaxSamplingSize)
    throw ArgumentException("distance-field font \"" + name + "\": sampling size " + std::to_string(samplingSize) +
                            " is outside " + std::to_string(kMinSamplingSize) + " to " +
                            std::to_string(kMaxSamplingSize) + " pixels");
  if (padding < kMinPadding || padding > kMaxPadding)
    throw ArgumentException("distance-field font \"" + name + "\": padding " + std::to_string(padding) +
                            " is outside " + std::to_string(kMinPadding) + " to " + std::to_string(kMaxPadding) +
                            " pixels");
  // The two ranges are checked separately above, so this rejects pairs that pass both, such as
  // equal values.
  if (padding >= samplingSize)
    throw ArgumentException("distance-field font \"" + name + "\": padding " + std::to_string(padding) +
                            " is not below the sampling size " + std::to_string(samplingSize));
  // The face gets a copy of the name, because the next line moves it into the asset.
  auto face = std::make_shared<FontFace>(std::move(bytes), name);
  auto* asset = Asset::New<SdfFontAsset>(std::move(face), std::move(name), samplingSize, padding);
  asset->TryAddCharacters(characters.empty() ? std::u16string_view(Font::DefaultCharacters()) : characters);
  return asset;
}

// Keeps one shared font for the current default path. A load happens when the path has changed or
// the reference yields null; after a failure, calls return null without touching the file until
// the path changes.
SdfFontAsset* SdfFontAsset::Default() {
  struct State {
    std::string path;
    Ref<SdfFontAsset> font;
    bool failed = false;  // warned once per path
  };
  static State state;
  // Replacing the whole state also clears the failure flag, so a new path gets its own attempt and
  // its own warning.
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
      // Glyph fields a spread (and a filtering texel) apart: see the header.
      atlas_(256, 256, "SDF Atlas", false, padding + 1) {
  atlasVersion_ = atlas_.version();
  // Read once at the sampling size and stored, since the face's current size may change later.
  FontFace::LineMetrics m = face_->Metrics(samplingSize_);
  ascender_ = m.ascender;
  descender_ = m.descender;
  lineHeight_ = m.lineHeight;
  // Cap line and mean line from the tops of 'H' and 'x', as their heights in this face.
  FontFace::Glyph g;
  // If the face lacks the letter, Render returns false and the line keeps its initial value. The
  // spread of 0 is not used in coverage mode.
  if (face_->Render('H', samplingSize_, false, false, FontFace::Mode::Coverage, 0, g))
    capLine_ = static_cast<float>(g.top);
  if (face_->Render('x', samplingSize_, false, false, FontFace::Mode::Coverage, 0, g))
    meanLine_ = static_cast<float>(g.top);
}

SdfFontAsset::~SdfFontAsset() {
  // The material goes first; the atlas member is destroyed after this body and takes its texture
  // with it.
  if (Material* m = material_.get()) Object::DestroyImmediate(m);
}

// Works in two passes: measure the new characters, then place them and record their glyphs.
// Characters already stored or absent from the face are skipped silently. The text is taken one
// UTF-16 code unit at a time, so surrogate pairs are not combined.
void SdfFontAsset::TryAddCharacters(std::u16string_view characters) {
  // Measured first and packed tallest first, so each shelf of the atlas holds
  // glyphs of about its height: a smaller atlas than in text order.
  struct Measured {
    char16_t c;
    FontFace::Glyph g;
  };
  std::vector<Measured> measured;
  for (char16_t c : characters) {
    if (glyphs_.count(c) || !face_->HasGlyph(c)) continue;
    bool repeated = false;
    // glyphs_ is filled only in the second pass, so a character that occurs twice in this text has
    // to be caught here.
    for (const Measured& m : measured) repeated = repeated || m.c == c;
    if (repeated) continue;
    Measured m{c, {}};
    if (face_->MeasureField(c, samplingSize_, padding_, m.g)) measured.push_back(std::move(m));
  }
  // The stable sort keeps glyphs of equal height in text order, so the same input gives the same
  // layout.
  std::stable_sort(measured.begin(), measured.end(),
                   [](const Measured& a, const Measured& b) { return a.g.rows > b.g.rows; });
  int64_t area = 0;
  // The same gap the constructor gives the atlas. With padding 9 it is 10, so a 30 by 40 box
  // counts as 40 * 50 = 2000 texels. The sum ignores space lost at shelf ends, so Place may still
  // have to grow the atlas.
  const int gap = padding_ + 1;
  for (const Measured& m : measured)
    if (m.g.width > 0) area += static_cast<int64_t>(m.g.width + gap) * (m.g.rows + gap);
  atlas_.Reserve(area);
  bool waiting = false;
  for (const Measured& m : measured) {
    const FontFace::Glyph& g = m.g;
    SdfGlyph glyph;
    glyph.unicode = m.c;
    // The unrounded advance, because texts scale these glyphs to other sizes.
    glyph.advance = g.linearAdvance;
    glyph.visible = g.width > 0 && g.rows > 0;
    if (glyph.visible) {
      // The field extends `padding` pixels past the outline on every side.
      glyph.width = static_cast<float>(g.width - 2 * padding_);
      glyph.height = static_cast<float>(g.rows - 2 * padding_);
      // Moves the box edge back to the outline: a field with left -10 and padding 9 has a bearing
      // of -1.
      glyph.bearingX = static_cast<float>(g.left + padding_);
      glyph.bearingY = static_cast<float>(g.top - padding_);
      // May grow the atlas and replace its texture. Placements are in texels and stay valid then,
      // so glyphs stored earlier need no update.
      glyph.placement = atlas_.Place(g.width, g.rows);
      glyph.field = SdfGlyph::Field::Waiting;
      waiting = true;
    }
    glyphs_.emplace(m.c, glyph);
  }
  // The atlas may have a new texture: it gets the source of the late fields.
  Texture2D* texture = atlas_.texture();
  // Every waiting field at once, when drawing first needs the atlas: the
  // frames then match an atlas made whole at load, texel for texel (a text
  // may sample beside its own glyphs).
  texture->setFillSource([this](bool) { RenderFields(false); });
  // Glyphs from an earlier call may already be Wanted and not yet rendered, so the demand is
  // worked out over all stored glyphs; otherwise a replaced texture would lose their request.
  if (waiting) {
    bool wanted = false;
    for (const auto& [c, g] : glyphs_) wanted = wanted || g.field == SdfGlyph::Field::Wanted;
    texture->MarkLatePixels(wanted);
  }
  // A material not made yet needs nothing here, as material() takes the current texture when it
  // creates one.
  if (atlas_.version() != atlasVersion_) {
    atlasVersion_ = atlas_.version();
    if (Material* m = material_.get()) m->setMainTexture(atlas_.texture());
  }
}

// Renders the pending fields into their reserved rectangles. With onlyWanted, glyphs that no
// lookup has asked for stay Waiting.
void SdfFontAsset::RenderFields(bool onlyWanted) {
  FontFace::Glyph g;
  for (auto& [c, glyph] : glyphs_) {
    if (glyph.field == SdfGlyph::Field::Written || (onlyWanted && glyph.field != SdfGlyph::Field::Wanted)) continue;
    // Marked before rendering, so a glyph that fails is not tried again at each fill.
    glyph.field = SdfGlyph::Field::Written;
    // A field that does not come out at its measured box stays blank rather than spill onto its neighbours.
    if (!face_->Render(c, samplingSize_, false, false, FontFace::Mode::DistanceField, padding_, g)) continue;
    const GlyphAtlas::Placement& p = glyph.placement;
    // A flipped placement stores its sides swapped, so they are swapped back to compare with the
    // upright bitmap.
    const int w = p.flipped ? p.height : p.width, h = p.flipped ? p.width : p.height;
    // A render that failed inside FreeType arrives as 0 by 0 and ends here as well.
    if (g.width != w || g.rows != h) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      Log::Warning("distance-field font \"" + name() + "\": the field of " + code +
                   " came out at another size than measured; it stays blank");
      continue;
    }
    atlas_.Write(g.pixels.data(), g.width, g.rows, p);
  }
}

// Looks in this asset alone, not in the fallbacks, and returns null for a glyph that was never
// added. Though const, the first lookup of a Waiting glyph changes its state and requests the
// atlas pixels; the metrics returned are already final.
const SdfGlyph* SdfFontAsset::FindGlyph(char16_t c) const {
  auto it = glyphs_.find(c);
  if (it == glyphs_.end()) return nullptr;
  const SdfGlyph& g = it->second;
  if (g.field == SdfGlyph::Field::Waiting) {
    // A text shows it: the next upload renders its field.
    g.field = SdfGlyph::Field::Wanted;
    atlas_.texture()->MarkLatePixels(true);
  }
  return &g;
}

// Goes through FindGlyph, so a mere query also requests a waiting field. Fallbacks are asked
// without their own fallbacks, so the search is one level deep and ends even if two assets name
// each other.
bool SdfFontAsset::HasCharacter(char16_t c, bool searchFallbacks) const {
  if (FindGlyph(c)) return true;
  if (searchFallbacks)
    for (const auto& f : fallbackFontAssets)
      if (const SdfFontAsset* a = f.get(); a && a->HasCharacter(c, false)) return true;
  return false;
}

float SdfFontAsset::GetKerning(char16_t left, char16_t right) const {
  // Scales the em fraction to sampling pixels, the unit of the glyph advances: -0.1 em at size 90
  // is -9.
  return face_->KerningEm(left, right) * static_cast<float>(samplingSize_);
}

// Made on first use, and again if the reference has become null.
Material* SdfFontAsset::material() {
  if (!material_.get()) {
    Material* m = Material::Create(Shader::Find("Text/DistanceField"));
    m->setName(name() + " Material");
    m->setMainTexture(atlas_.texture());
    // The padding is how many texels the field reaches past the outline, so it must equal the
    // spread passed to Render.
    m->SetFloat("_GradientScale", static_cast<float>(padding_));
    material_ = m;
  }
  return material_.get();
}

namespace {

[[noreturn]] void BadSettings(const std::string& name, const std::string& what) {
  throw FormatException("font asset \"" + name + "\": " + what);
}

// A missing member gives the fallback, but a present one must be an integer: 90.5 or "90" throws.
// Ranges are not checked here; Load does that.
int IntMember(const rapidjson::Value& doc, const char* key, int fallback, const std::string& name) {
  auto it = doc.FindMember(key);
  if (it == doc.MemberEnd()) return fallback;
  if (!it->value.IsInt()) BadSettings(name, std::string("\"") + key + "\" must be a whole number");
  return it->value.GetInt();
}

}  // namespace

// Only "font" is required; the other members keep the defaults of Settings when absent. Each
// problem throws a FormatException naming the asset.
SdfFontAsset::Settings SdfFontAsset::ParseSettings(std::string_view text, const std::string& name) {
  rapidjson::Document doc;
  json::Result parsed = json::Parse(text, doc);
  if (!parsed.ok) BadSettings(name, parsed.describe());
  if (!doc.IsObject()) BadSettings(name, "expected an object");
  const rapidjson::Value& root = doc;  // const: its iterators compare unambiguously under clang
  Settings s;
  auto font = root.FindMember("font");
  if (font == root.MemberEnd() || !font->value.IsString() || font->value.GetStringLength() == 0)
    BadSettings(name, "\"font\" must name the font file");
  s.font.assign(font->value.GetString(), font->value.GetStringLength());
  s.samplingPointSize = IntMember(root, "samplingPointSize", s.samplingPointSize, name);
  s.padding = IntMember(root, "padding", s.padding, name);
  auto chars = root.FindMember("characters");
  if (chars != root.MemberEnd()) {
    if (!chars->value.IsString()) BadSettings(name, "\"characters\" must be a string");
    // Converted to UTF-16 because glyphs are keyed by code unit.
    s.characters = reflect::Utf8ToUtf16(std::string_view(chars->value.GetString(), chars->value.GetStringLength()));
  }
  // Unknown members are refused so that a misspelt key such as "pading" raises an error instead of
  // quietly leaving the default in force.
  for (auto it = root.MemberBegin(); it != root.MemberEnd(); ++it) {
    std::string_view key(it->name.GetString(), it->name.GetStringLength());
    if (key != "font" && key != "samplingPointSize" && key != "padding" && key != "characters")
      BadSettings(name, "unknown member \"" + std::string(key) + "\"");
  }
  return s;
}

using namespace reflect;

// Exposes the asset to reflection. The lambdas adapt argument types: TryAddCharacters takes a
// whole string, and HasCharacter takes an int of which only the low 16 bits count, so 65601 is
// looked up as 65.
REELWICK_REFLECT(EngineSdfFontAsset) {
  Class<SdfFontAsset>("Engine.SdfFontAsset", "A signed-distance-field font")
      .base<Object>()
      .property("samplingPointSize", &SdfFontAsset::samplingPointSize, nullptr,
                "Pixel size the glyphs were rendered at")
      .property("padding", &SdfFontAsset::padding, nullptr, "Distance spread in pixels at the sampling size")
      .property("atlasWidth", &SdfFontAsset::atlasWidth, nullptr, "Atlas width in texels")
      .property("atlasHeight", &SdfFontAsset::atlasHeight, nullptr, "Atlas height in texels")
      .property("material", &SdfFontAsset::material, &SdfFontAsset::setMaterial, "The material that draws it")
      .property("atlasTexture", &SdfFontAsset::atlasTexture, nullptr, "The distance-field atlas")
      .method(
          "TryAddCharacters", [](SdfFontAsset& a, const std::u16string& s) { a.TryAddCharacters(s); },
          "Renders the missing glyphs of a text")
      .names({"text"})
      .method(
          "HasCharacter",
          [](SdfFontAsset& a, int c, bool fallbacks) { return a.HasCharacter(static_cast<char16_t>(c), fallbacks); },
          "Whether the asset (or a fallback) has the glyph", {Value(false)})
      .names({"codeUnit", "searchFallbacks"})
      .field("fallbackFontAssets", &SdfFontAsset::fallbackFontAssets, "Assets searched for missing glyphs");
}

}  // namespace engine
