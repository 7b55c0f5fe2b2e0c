#pragma once
// Typed shader values by property id: what a material and a property block
// hold. Property ids come from one process-wide name table (PropertyToID);
// a name keeps its id for the life of the process.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Vector.h"

namespace engine {

class Texture;

// The id of a property name, made on first use. Existing names cost a hash probe.
int PropertyToID(std::string_view name);
// The name of an id; empty for an id never handed out.
const std::string& PropertyName(int id);

enum class PropertyType : uint8_t { Float, Int, Vector, Color, Texture, VectorArray, FloatArray, Matrix };

struct PropertyValue {
  int id = -1;
  PropertyType type = PropertyType::Float;
  Vector4 vector;  // float and int in x; colours as r, g, b, a
  Ref<Texture> texture;
  std::vector<Vector4> array;  // vector arrays; float arrays use x
  Matrix4x4 matrix;

  float asFloat() const { return vector.x; }
  Color asColor() const { return {vector.x, vector.y, vector.z, vector.w}; }
};

// Entries are few (a handful per material), so a flat vector searched
// linearly beats a map, and copying one sheet over another of the same shape
// reuses every allocation: per-frame block copies allocate nothing.
class PropertySheet {
 public:
  const PropertyValue* Find(int id) const;
  bool Has(int id) const { return Find(id) != nullptr; }
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  const PropertyValue* begin() const { return entries_.data(); }
  const PropertyValue* end() const { return entries_.data() + size_; }

  void SetFloat(int id, float value);
  void SetInt(int id, int value);
  void SetVector(int id, const Vector4& value);
  void SetColor(int id, const Color& value);
  void SetTexture(int id, Texture* texture);
  void SetMatrix(int id, const Matrix4x4& value);
  // The first set fixes the array's length: later sets copy only that many
  // entries and leave the rest, so a uniform array keeps its shape.
  void SetVectorArray(int id, const Vector4* values, size_t count);
  void SetFloatArray(int id, const float* values, size_t count);

  // Typed reads; `fallback` when the id is missing. Floats and ints read each other.
  float GetFloat(int id, float fallback = 0) const;
  int GetInt(int id, int fallback = 0) const;
  Vector4 GetVector(int id, const Vector4& fallback = {}) const;
  Color GetColor(int id, const Color& fallback = {0, 0, 0, 0}) const;
  Texture* GetTexture(int id) const;
  Matrix4x4 GetMatrix(int id) const;
  // Null when missing or not an array.
  const std::vector<Vector4>* GetArray(int id) const;

  void Remove(int id);
  // Drops every entry but keeps the storage for the next fill.
  void Clear() { size_ = 0; }
  // Copies over this sheet, reusing the storage already here.
  void CopyFrom(const PropertySheet& other);

 private:
  PropertyValue& Slot(int id, PropertyType type);

  std::vector<PropertyValue> entries_;  // the first size_ are live
  size_t size_ = 0;
};

}  // namespace engine
