/*
 * Stores shader property overrides and resolves a read by looking in the material's own sheet
 * first, then in the assigned shader's declared defaults. Writes go into the sheet whether or not
 * the shader declares the property, so they stay through a shader change. Keywords are kept as
 * text and turned into a bit mask on demand, because the bit numbers belong to the shader;
 * changing the shader or the keywords marks the cached mask dirty. Texture scale and offset share
 * one packed vector, so each setter reads it, replaces its own half and writes it back. The last
 * part registers these operations for reflection.
 */
#include "engine/render/Material.h"

#include <algorithm>

#include "engine/core/Reflect.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture2D.h"

namespace engine {

namespace {
// The function-local static looks the name up on the first call and keeps the id, so later calls
// skip the string lookup.
int MainTexId() {
  static const int id = PropertyToID("_MainTex");
  return id;
}
int ColorId() {
  static const int id = PropertyToID("_Color");
  return id;
}
// Names the packed scale and offset vector that goes with a texture property: "_MainTex" becomes
// "_MainTex_ST".
std::string StName(std::string_view name) { return std::string(name) + "_ST"; }
}  // namespace

Material* Material::Create(Shader* shader) { return Asset::New<Material>(shader); }
Material* Material::Create(const Material& source) { return Asset::New<Material>(source); }

// The name is taken from the shader once, here, and is empty for a null shader. A later setShader
// leaves it as it was.
Material::Material(Shader* shader) : Asset(shader ? shader->name() : std::string()), shader_(shader) {}

// The raw queue is copied, not the effective one, so a source at -1 gives a copy that still
// follows its shader. The mask cache is not copied: it starts dirty from the member defaults and
// is built on the copy's first keywordMask() call.
Material::Material(const Material& source)
    : Asset(source.name()), shader_(source.shader_), renderQueue_(source.renderQueue_), keywords_(source.keywords_) {
  values_.CopyFrom(source.values_);
}

// Values and keywords stay, but the same keyword can have another index in the new shader, so the
// mask must be rebuilt.
void Material::setShader(Shader* shader) {
  shader_ = shader;
  maskDirty_ = true;
}

// The property getters read shader_ directly instead of calling this, so a material with no shader
// reads zero or null for an unset property, not the error shader's defaults.
Shader* Material::effectiveShader() const {
  Shader* s = shader_.get();
  return s ? s : Shader::errorShader();
}

// Any negative raw value defers to the shader, not just -1. With a shader queue of 2000, a raw -1
// reads as 2000 and a raw 2500 reads as 2500. Without a shader the error shader's queue is used.
int Material::renderQueue() const {
  if (renderQueue_ >= 0) return renderQueue_;
  return effectiveShader()->renderQueue();
}

// Reads the x component of the same vector GetVector returns, without checking the stored type. A
// property holding (2, 3, 4, 5) therefore reads as 2.
float Material::GetFloat(int id) const {
  if (const PropertyValue* v = values_.Find(id)) return v->vector.x;
  if (Shader* s = shader_.get())
    if (const ShaderProperty* p = s->FindProperty(id)) return p->defaultValue.vector.x;
  return 0;
}

Vector4 Material::GetVector(int id) const {
  if (const PropertyValue* v = values_.Find(id)) return v->vector;
  if (Shader* s = shader_.get())
    if (const ShaderProperty* p = s->FindProperty(id)) return p->defaultValue.vector;
  return {};
}

// Passes x, y, z, w on in order as the colour's components. A property neither set nor declared
// comes back as all zeros, alpha included; color() tests for that case to give white instead.
Color Material::GetColor(int id) const {
  Vector4 v = GetVector(id);
  return {v.x, v.y, v.z, v.w};
}

Texture* Material::GetTexture(int id) const {
  // An entry in the sheet ends the search. If it holds another type, or a null texture, the result
  // is null and the shader's default is not tried.
  if (const PropertyValue* v = values_.Find(id)) return v->type == PropertyType::Texture ? v->texture.get() : nullptr;
  if (Shader* s = shader_.get())
    if (const ShaderProperty* p = s->FindProperty(id)) return p->defaultValue.texture.get();
  return nullptr;
}

// Returns a copy, so changing the result does not touch the material; store it again with
// SetVectorArray. When neither the sheet nor the shader has the property the result is empty.
std::vector<Vector4> Material::GetVectorArray(int id) const {
  if (const std::vector<Vector4>* a = values_.GetArray(id)) return *a;
  if (Shader* s = shader_.get())
    if (const ShaderProperty* p = s->FindProperty(id)) return p->defaultValue.array;
  return {};
}

// The sheet is asked first, so a value set on a material without a shader still counts as present.
bool Material::HasProperty(int id) const {
  if (values_.Has(id)) return true;
  Shader* s = shader_.get();
  return s && s->FindProperty(id);
}

void Material::SetTextureOffset(std::string_view name, Vector2 offset) {
  int id = PropertyToID(StName(name));
  // GetVector would give zeros for an unknown property, and a zero scale would squash the texture
  // to a single point, so the start value is scale 1 and offset 0. Setting the offset (0.5, 0) on
  // a fresh name stores (1, 1, 0.5, 0).
  Vector4 st = HasProperty(id) ? GetVector(id) : Vector4(1, 1, 0, 0);
  values_.SetVector(id, {st.x, st.y, offset.x, offset.y});
}

void Material::SetTextureScale(std::string_view name, Vector2 scale) {
  int id = PropertyToID(StName(name));
  Vector4 st = HasProperty(id) ? GetVector(id) : Vector4(1, 1, 0, 0);
  // Only the first two components change. After the offset (0.5, 0), a scale of (2, 2) stores (2,
  // 2, 0.5, 0), so the two setters can be called in either order.
  values_.SetVector(id, {scale.x, scale.y, st.z, st.w});
}

Vector2 Material::GetTextureOffset(std::string_view name) const {
  int id = PropertyToID(StName(name));
  // Offset and scale getters return the same neutral values the setters start from, so a read
  // before the first write agrees with what that write will keep.
  if (!HasProperty(id)) return {0, 0};
  Vector4 st = GetVector(id);
  return {st.z, st.w};
}

Vector2 Material::GetTextureScale(std::string_view name) const {
  int id = PropertyToID(StName(name));
  if (!HasProperty(id)) return {1, 1};
  Vector4 st = GetVector(id);
  return {st.x, st.y};
}

Texture* Material::mainTexture() const { return GetTexture(MainTexId()); }
void Material::setMainTexture(Texture* t) { values_.SetTexture(MainTexId(), t); }
// White is the neutral tint, so a material without "_Color" is reported as untinted rather than as
// transparent black.
Color Material::color() const { return HasProperty(ColorId()) ? GetColor(ColorId()) : Color::white(); }
void Material::setColor(const Color& c) { values_.SetColor(ColorId(), c); }

void Material::EnableKeyword(std::string_view keyword) {
  // Keeps keywords_ free of duplicates, which lets DisableKeyword erase a single match, and avoids
  // rebuilding the mask when nothing changes. Keywords the current shader does not know are still
  // stored, and take effect if a later shader has them.
  if (IsKeywordEnabled(keyword)) return;
  keywords_.emplace_back(keyword);
  maskDirty_ = true;
}

void Material::DisableKeyword(std::string_view keyword) {
  auto it = std::find(keywords_.begin(), keywords_.end(), keyword);
  if (it == keywords_.end()) return;
  keywords_.erase(it);
  maskDirty_ = true;
}

bool Material::IsKeywordEnabled(std::string_view keyword) const {
  return std::find(keywords_.begin(), keywords_.end(), keyword) != keywords_.end();
}

// The list is taken by value, so passing this material's own shaderKeywords() works even though
// keywords_ is cleared first. Each entry is checked against those already kept: A, B, A becomes A,
// B.
void Material::setShaderKeywords(std::vector<std::string> keywords) {
  keywords_.clear();
  for (auto& k : keywords)
    if (!IsKeywordEnabled(k)) keywords_.push_back(std::move(k));
  maskDirty_ = true;
}

uint32_t Material::keywordMask() const {
  const Shader* s = shader_.get();
  // The cache holds for one shader and one keyword list. The pointer test also covers shader_
  // starting to return something else, such as null, without a call to setShader.
  if (!maskDirty_ && maskShader_ == s) return mask_;
  mask_ = 0;
  // Keywords at shader indices 0 and 3 give 1 | 8 = 9. A negative index means the shader lacks the
  // keyword, which then adds no bit. Indices must stay below 32, the width of the mask. Without a
  // shader the mask is 0.
  if (s)
    for (const std::string& k : keywords_)
      if (int i = s->KeywordIndex(k); i >= 0) mask_ |= 1u << i;
  maskShader_ = s;
  maskDirty_ = false;
  return mask_;
}

// The cached mask stays valid here, since it depends on the shader and keywords and not on the
// values.
void Material::CopyPropertiesFromMaterial(const Material& other) { values_.CopyFrom(other.values_); }

using namespace reflect;

// Lambdas pick one overload each and let std::string arguments reach the string_view versions.
// Constructing from a null source gives a material with no shader. The renderQueue property reads
// the effective queue but writes the raw one, so writing back a value that was read pins it and
// the material stops following its shader.
REELWICK_REFLECT(Material) {
  Class<Material>("Engine.Material", "A shader with property values, keywords and a render queue")
      .base<Object>()
      .constructor([](Shader* s) { return Material::Create(s); }, "A material of the shader")
      .names({"shader"})
      .constructor([](Material* m) { return m ? Material::Create(*m) : Material::Create(nullptr); },
                   "A copy of the material")
      .names({"source"})
      .property("shader", &Material::shader, &Material::setShader, "The shader")
      .property("renderQueue", &Material::renderQueue, &Material::setRenderQueue, "Render queue (-1: the shader's)")
      .property("mainTexture", &Material::mainTexture, &Material::setMainTexture, "The \"_MainTex\" texture")
      .property("mainTextureOffset", &Material::mainTextureOffset, &Material::setMainTextureOffset,
                "Offset of \"_MainTex\"")
      .property("mainTextureScale", &Material::mainTextureScale, &Material::setMainTextureScale,
                "Scale of \"_MainTex\"")
      .property("color", &Material::color, &Material::setColor, "The \"_Color\" colour")
      .property("shaderKeywords", &Material::shaderKeywords, &Material::setShaderKeywords, "Enabled keywords")
      .method(
          "SetFloat", [](Material& m, const std::string& n, float v) { m.SetFloat(n, v); }, "Sets a float property")
      .names({"name", "value"})
      .method(
          "SetFloat", [](Material& m, int id, float v) { m.SetFloat(id, v); }, "Sets a float property by id")
      .names({"id", "value"})
      .method(
          "SetInt", [](Material& m, const std::string& n, int v) { m.SetInt(n, v); }, "Sets an integer property")
      .names({"name", "value"})
      .method(
          "SetInt", [](Material& m, int id, int v) { m.SetInt(id, v); }, "Sets an integer property by id")
      .names({"id", "value"})
      .method(
          "SetVector", [](Material& m, const std::string& n, const Vector4& v) { m.SetVector(n, v); },
          "Sets a vector property")
      .names({"name", "value"})
      .method(
          "SetVector", [](Material& m, int id, const Vector4& v) { m.SetVector(id, v); },
          "Sets a vector property by id")
      .names({"id", "value"})
      .method(
          "SetColor", [](Material& m, const std::string& n, const Color& v) { m.SetColor(n, v); },
          "Sets a colour property")
      .names({"name", "color"})
      .method(
          "SetColor", [](Material& m, int id, const Color& v) { m.SetColor(id, v); }, "Sets a colour property by id")
      .names({"id", "color"})
      .method(
          "SetTexture", [](Material& m, const std::string& n, Texture* t) { m.SetTexture(n, t); },
          "Sets a texture property")
      .names({"name", "texture"})
      .method(
          "SetTexture", [](Material& m, int id, Texture* t) { m.SetTexture(id, t); }, "Sets a texture property by id")
      .names({"id", "texture"})
      .method(
          "SetVectorArray",
          [](Material& m, const std::string& n, const std::vector<Vector4>& v) {
            // The array setters in the class take ids only, so the name is resolved here.
            m.SetVectorArray(PropertyToID(n), v);
          },
          "Sets a vector array property")
      .names({"name", "values"})
      .method(
          "SetVectorArray", [](Material& m, int id, const std::vector<Vector4>& v) { m.SetVectorArray(id, v); },
          "Sets a vector array property by id")
      .names({"id", "values"})
      .method(
          "SetFloatArray",
          [](Material& m, const std::string& n, const std::vector<float>& v) { m.SetFloatArray(PropertyToID(n), v); },
          "Sets a float array property")
      .names({"name", "values"})
      .method(
          "GetFloat", [](Material& m, const std::string& n) { return m.GetFloat(n); }, "A float property")
      .names({"name"})
      .method(
          "GetFloat", [](Material& m, int id) { return m.GetFloat(id); }, "A float property by id")
      .names({"id"})
      .method(
          "GetInt", [](Material& m, const std::string& n) { return m.GetInt(n); }, "An integer property")
      .names({"name"})
      .method(
          "GetInt", [](Material& m, int id) { return m.GetInt(id); }, "An integer property by id")
      .names({"id"})
      .method(
          "GetVector", [](Material& m, const std::string& n) { return m.GetVector(n); }, "A vector property")
      .names({"name"})
      .method(
          "GetVector", [](Material& m, int id) { return m.GetVector(id); }, "A vector property by id")
      .names({"id"})
      .method(
          "GetColor", [](Material& m, const std::string& n) { return m.GetColor(n); }, "A colour property")
      .names({"name"})
      .method(
          "GetColor", [](Material& m, int id) { return m.GetColor(id); }, "A colour property by id")
      .names({"id"})
      .method(
          "GetTexture", [](Material& m, const std::string& n) { return m.GetTexture(n); }, "A texture property")
      .names({"name"})
      .method(
          "GetTexture", [](Material& m, int id) { return m.GetTexture(id); }, "A texture property by id")
      .names({"id"})
      .method(
          "GetVectorArray", [](Material& m, const std::string& n) { return m.GetVectorArray(PropertyToID(n)); },
          "A vector array property")
      .names({"name"})
      .method(
          "HasProperty", [](Material& m, const std::string& n) { return m.HasProperty(n); },
          "True when the shader declares it or it was set")
      .names({"name"})
      .method(
          "HasProperty", [](Material& m, int id) { return m.HasProperty(id); },
          "True when the shader declares it or it was set")
      .names({"id"})
      .method(
          "SetTextureOffset", [](Material& m, const std::string& n, const Vector2& v) { m.SetTextureOffset(n, v); },
          "Sets a texture's offset")
      .names({"name", "offset"})
      .method(
          "SetTextureScale", [](Material& m, const std::string& n, const Vector2& v) { m.SetTextureScale(n, v); },
          "Sets a texture's scale")
      .names({"name", "scale"})
      .method(
          "GetTextureOffset", [](Material& m, const std::string& n) { return m.GetTextureOffset(n); },
          "A texture's offset")
      .names({"name"})
      .method(
          "GetTextureScale", [](Material& m, const std::string& n) { return m.GetTextureScale(n); },
          "A texture's scale")
      .names({"name"})
      .method(
          "EnableKeyword", [](Material& m, const std::string& k) { m.EnableKeyword(k); }, "Turns a shader keyword on")
      .names({"keyword"})
      .method(
          "DisableKeyword", [](Material& m, const std::string& k) { m.DisableKeyword(k); },
          "Turns a shader keyword off")
      .names({"keyword"})
      .method(
          "IsKeywordEnabled", [](Material& m, const std::string& k) { return m.IsKeywordEnabled(k); },
          "True when the keyword is on")
      .names({"keyword"})
      .method(
          "CopyPropertiesFromMaterial",
          [](Material& m, Material* o) {
            // A null source leaves the material unchanged.
            if (o) m.CopyPropertiesFromMaterial(*o);
          },
          "Takes every value of another material")
      .names({"other"});
}

}  // namespace engine
