#pragma once
// A shader with values for its properties, a set of keywords and a render
// queue. Values not set on the material come from the shader's defaults. A
// material without a shader (or whose shader is missing) draws with the
// magenta error shader.
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/Asset.h"
#include "engine/render/PropertySheet.h"
#include "engine/render/Shader.h"

namespace engine {

class Shader;
class Texture;

class Material : public Asset {
 public:
  static Material* Create(Shader* shader);
  // A copy: shader, values, keywords, render queue and name.
  static Material* Create(const Material& source);

  explicit Material(Shader* shader);
  Material(const Material& source);

  Shader* shader() const { return shader_.get(); }
  void setShader(Shader* shader);
  // The shader drawn with: the error shader when there is none.
  Shader* effectiveShader() const;

  // -1 means "the shader's queue"; reading gives the effective queue.
  int renderQueue() const;
  void setRenderQueue(int queue) { renderQueue_ = queue; }
  int rawRenderQueue() const { return renderQueue_; }

  void SetFloat(int id, float v) { values_.SetFloat(id, v); }
  void SetInt(int id, int v) { values_.SetInt(id, v); }
  void SetVector(int id, const Vector4& v) { values_.SetVector(id, v); }
  void SetColor(int id, const Color& v) { values_.SetColor(id, v); }
  void SetTexture(int id, Texture* t) { values_.SetTexture(id, t); }
  void SetMatrix(int id, const Matrix4x4& m) { values_.SetMatrix(id, m); }
  void SetVectorArray(int id, const std::vector<Vector4>& v) { values_.SetVectorArray(id, v.data(), v.size()); }
  void SetFloatArray(int id, const std::vector<float>& v) { values_.SetFloatArray(id, v.data(), v.size()); }
  void SetFloat(std::string_view name, float v) { SetFloat(PropertyToID(name), v); }
  void SetInt(std::string_view name, int v) { SetInt(PropertyToID(name), v); }
  void SetVector(std::string_view name, const Vector4& v) { SetVector(PropertyToID(name), v); }
  void SetColor(std::string_view name, const Color& v) { SetColor(PropertyToID(name), v); }
  void SetTexture(std::string_view name, Texture* t) { SetTexture(PropertyToID(name), t); }

  // Reads fall back to the shader's default, then to zero (or null).
  float GetFloat(int id) const;
  int GetInt(int id) const { return static_cast<int>(GetFloat(id)); }
  Vector4 GetVector(int id) const;
  Color GetColor(int id) const;
  Texture* GetTexture(int id) const;
  std::vector<Vector4> GetVectorArray(int id) const;
  float GetFloat(std::string_view name) const { return GetFloat(PropertyToID(name)); }
  int GetInt(std::string_view name) const { return GetInt(PropertyToID(name)); }
  Vector4 GetVector(std::string_view name) const { return GetVector(PropertyToID(name)); }
  Color GetColor(std::string_view name) const { return GetColor(PropertyToID(name)); }
  Texture* GetTexture(std::string_view name) const { return GetTexture(PropertyToID(name)); }
  // True when the shader declares the property or a value was set on the material.
  bool HasProperty(int id) const;
  bool HasProperty(std::string_view name) const { return HasProperty(PropertyToID(name)); }

  // Scale and offset of a texture property, kept in "<name>_ST" as (sx, sy, ox, oy).
  void SetTextureOffset(std::string_view name, Vector2 offset);
  void SetTextureScale(std::string_view name, Vector2 scale);
  Vector2 GetTextureOffset(std::string_view name) const;
  Vector2 GetTextureScale(std::string_view name) const;

  // "_MainTex" and "_Color".
  Texture* mainTexture() const;
  void setMainTexture(Texture* t);
  Vector2 mainTextureOffset() const { return GetTextureOffset("_MainTex"); }
  void setMainTextureOffset(Vector2 v) { SetTextureOffset("_MainTex", v); }
  Vector2 mainTextureScale() const { return GetTextureScale("_MainTex"); }
  void setMainTextureScale(Vector2 v) { SetTextureScale("_MainTex", v); }
  Color color() const;
  void setColor(const Color& c);

  void EnableKeyword(std::string_view keyword);
  void DisableKeyword(std::string_view keyword);
  bool IsKeywordEnabled(std::string_view keyword) const;
  const std::vector<std::string>& shaderKeywords() const { return keywords_; }
  void setShaderKeywords(std::vector<std::string> keywords);
  // Bit i set when the shader's keyword i is enabled here.
  uint32_t keywordMask() const;

  // Takes every value of `other` (not its shader, keywords or queue).
  void CopyPropertiesFromMaterial(const Material& other);

  const PropertySheet& values() const { return values_; }

 private:
  Ref<Shader> shader_;
  int renderQueue_ = -1;
  PropertySheet values_;
  std::vector<std::string> keywords_;
  mutable uint32_t mask_ = 0;
  mutable bool maskDirty_ = true;
  mutable const Shader* maskShader_ = nullptr;
};

}  // namespace engine
