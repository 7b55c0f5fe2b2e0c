#pragma once
// A linked GLSL ES 3.00 program. Every active uniform and attribute location is
// read once after linking, so lookups by name are a hash probe and no GL call.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/math/Matrix4x4.h"
#include "engine/math/Vector.h"

namespace engine::gles {

class Texture;

class Program {
 public:
  // Sources are whole shaders including their "#version 300 es" line. The
  // standard vertex attribute names (see VertexArray.h) are bound to their
  // locations before linking. Throws ShaderException with the stage, `name`
  // and the info log on a compile or link failure.
  Program(std::string name, std::string_view vertexSource, std::string_view fragmentSource);
  ~Program();
  Program(Program&& other) noexcept;
  Program& operator=(Program&& other) noexcept;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // -1 when the program has no such active uniform or attribute. An array
  // uniform answers to both "name" and "name[0]".
  int UniformLocation(std::string_view name) const;
  int AttributeLocation(std::string_view name) const;
  bool HasUniform(std::string_view name) const { return UniformLocation(name) >= 0; }

  // Makes the program current through the context's state cache.
  void Use() const;

  // Setters make the program current first. Location -1 is ignored, as GL does.
  void SetFloat(int location, float value) const;
  void SetVector(int location, const Vector2& value) const;
  void SetVector(int location, const Vector3& value) const;
  void SetVector(int location, const Vector4& value) const;
  void SetColor(int location, const Color& value) const;
  void SetMatrix(int location, const Matrix4x4& value) const;
  void SetInt(int location, int value) const;  // also samplers: the texture unit
  void SetVectorArray(int location, const Vector4* values, int count) const;
  void SetFloatArray(int location, const float* values, int count) const;
  void SetMatrixArray(int location, const Matrix4x4* values, int count) const;
  // Binds `texture` to `unit` and points the sampler there.
  void SetTexture(int location, int unit, const Texture& texture) const;

  template <typename T>
  void Set(std::string_view name, const T& value) const {
    SetByName(UniformLocation(name), value);
  }

  const std::string& name() const { return name_; }
  unsigned id() const { return id_; }

 private:
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using LocationMap = std::unordered_map<std::string, int, NameHash, std::equal_to<>>;

  void Release();
  void ReadLocations();
  void SetByName(int location, float v) const { SetFloat(location, v); }
  void SetByName(int location, int v) const { SetInt(location, v); }
  void SetByName(int location, const Vector2& v) const { SetVector(location, v); }
  void SetByName(int location, const Vector3& v) const { SetVector(location, v); }
  void SetByName(int location, const Vector4& v) const { SetVector(location, v); }
  void SetByName(int location, const Color& v) const { SetColor(location, v); }
  void SetByName(int location, const Matrix4x4& v) const { SetMatrix(location, v); }

  // The last value sent to each location, so a setter that repeats it sends
  // nothing. Arrays are not remembered (and forget what they overwrite).
  struct SentValue {
    float data[16];
    bool valid = false;
  };
  // True when the value differs from the last sent and is now remembered.
  bool Changed(int location, const float* data, int count) const;
  void Forget(int location, int count) const;

  std::string name_;
  unsigned id_ = 0;
  LocationMap uniforms_;
  LocationMap attributes_;
  mutable std::vector<SentValue> sent_;
};

}  // namespace engine::gles
