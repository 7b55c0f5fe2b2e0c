/*
 * Holds shader values in a single PropertySheet and forwards each set, read and test to it. Calls
 * by name first turn the name into an id with PropertyToID and then take the id path, so both
 * forms reach the same entry.
 */
#pragma once
// Per-renderer values that override the material's without copying it, so
// many renderers share one material. A renderer copies a block in
// SetPropertyBlock and out in GetPropertyBlock; refilling the same block each
// frame allocates nothing after the first.
#include <string_view>
#include <vector>

#include "engine/render/PropertySheet.h"

namespace engine {

// A forward declaration is enough because textures are passed here only as pointers.
class Texture;

class MaterialPropertyBlock {
 public:
  void SetFloat(int id, float v) { values_.SetFloat(id, v); }
  void SetInt(int id, int v) { values_.SetInt(id, v); }
  void SetVector(int id, const Vector4& v) { values_.SetVector(id, v); }
  void SetColor(int id, const Color& v) { values_.SetColor(id, v); }
  void SetTexture(int id, Texture* t) { values_.SetTexture(id, t); }
  void SetMatrix(int id, const Matrix4x4& m) { values_.SetMatrix(id, m); }
  // The first set fixes the length; later sets copy only that many entries.
  void SetVectorArray(int id, const std::vector<Vector4>& v) { values_.SetVectorArray(id, v.data(), v.size()); }
  // Takes part of a larger buffer without building a vector; v must point to at least count
  // readable entries.
  void SetVectorArray(int id, const Vector4* v, size_t count) { values_.SetVectorArray(id, v, count); }
  void SetFloatArray(int id, const std::vector<float>& v) { values_.SetFloatArray(id, v.data(), v.size()); }
  // Each call by name pays for a PropertyToID lookup. Code that sets the same property every frame
  // can keep the id and call the id overload.
  void SetFloat(std::string_view name, float v) { SetFloat(PropertyToID(name), v); }
  void SetInt(std::string_view name, int v) { SetInt(PropertyToID(name), v); }
  void SetVector(std::string_view name, const Vector4& v) { SetVector(PropertyToID(name), v); }
  void SetColor(std::string_view name, const Color& v) { SetColor(PropertyToID(name), v); }
  void SetTexture(std::string_view name, Texture* t) { SetTexture(PropertyToID(name), t); }
  void SetVectorArray(std::string_view name, const std::vector<Vector4>& v) { SetVectorArray(PropertyToID(name), v); }

  // Reads consult this block alone. Unlike Material's getters, they do not fall back to a shader's
  // default, so use HasProperty to tell a value that was set from one that is missing.
  float GetFloat(int id) const { return values_.GetFloat(id); }
  int GetInt(int id) const { return values_.GetInt(id); }
  Vector4 GetVector(int id) const { return values_.GetVector(id); }
  Color GetColor(int id) const { return values_.GetColor(id); }
  Texture* GetTexture(int id) const { return values_.GetTexture(id); }
  std::vector<Vector4> GetVectorArray(int id) const;
  float GetFloat(std::string_view name) const { return GetFloat(PropertyToID(name)); }
  int GetInt(std::string_view name) const { return GetInt(PropertyToID(name)); }
  Vector4 GetVector(std::string_view name) const { return GetVector(PropertyToID(name)); }
  Color GetColor(std::string_view name) const { return GetColor(PropertyToID(name)); }
  Texture* GetTexture(std::string_view name) const { return GetTexture(PropertyToID(name)); }
  bool HasProperty(int id) const { return values_.Has(id); }
  bool HasProperty(std::string_view name) const { return HasProperty(PropertyToID(name)); }

  bool isEmpty() const { return values_.empty(); }
  void Clear() { values_.Clear(); }

  const PropertySheet& values() const { return values_; }
  // Gives direct write access to the block's own storage; the reference is valid only as long as
  // the block lives.
  PropertySheet& values() { return values_; }

 private:
  PropertySheet values_;
};

}  // namespace engine
