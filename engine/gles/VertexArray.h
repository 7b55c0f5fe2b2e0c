#pragma once
// Vertex layouts and the vertex array that ties a layout to its buffers.
#include <cstdint>
#include <vector>

#include "engine/gles/Buffer.h"

namespace engine::gles {

// Fixed attribute locations, bound by name in every Program, so any layout
// works with any shader that declares the names it uses.
enum VertexAttribute : int {
  kAttributePosition = 0,  // a_position: vec3
  kAttributeUv = 1,        // a_uv: vec2
  kAttributeColor = 2,     // a_color: vec4 from 4 normalised bytes
  kAttributeNormal = 3,    // a_normal: vec3
  kAttributeTangent = 4,   // a_tangent: vec4
  kAttributeUv2 = 5,       // a_uv2: vec2
};
constexpr int kVertexAttributeCount = 6;
inline constexpr const char* kVertexAttributeNames[kVertexAttributeCount] = {"a_position", "a_uv",      "a_color",
                                                                             "a_normal",   "a_tangent", "a_uv2"};

enum class AttributeType : uint8_t { Float, UnsignedByte };

struct AttributeFormat {
  int location = 0;
  int components = 0;
  AttributeType type = AttributeType::Float;
  bool normalized = false;
  uint32_t offset = 0;  // bytes from the start of the vertex
};

// Interleaved vertices: one stride, attributes at offsets.
class VertexLayout {
 public:
  // The engine's vertex: position 3f, uv 2f, colour 4 normalised bytes, then
  // whichever of normal 3f, tangent 4f and uv2 2f are asked for, in that order.
  static VertexLayout Standard(bool normal = false, bool tangent = false, bool uv2 = false);

  // Appends at the current end of the vertex.
  VertexLayout& Add(int location, int components, AttributeType type, bool normalized = false);

  uint32_t stride() const { return stride_; }
  const std::vector<AttributeFormat>& attributes() const { return attributes_; }
  // Null when the layout lacks the location.
  const AttributeFormat* Find(int location) const;

 private:
  std::vector<AttributeFormat> attributes_;
  uint32_t stride_ = 0;
};

enum class Primitive : uint8_t { Triangles, TriangleStrip, Lines, LineStrip, Points };
enum class IndexType : uint8_t { UInt16, UInt32 };

class VertexArray {
 public:
  // `vertices` and `indices` (optional) must outlive the vertex array; it reads
  // them when drawing and keeps only their GL names.
  VertexArray(const Buffer& vertices, const VertexLayout& layout, const Buffer* indices = nullptr,
              IndexType indexType = IndexType::UInt16);
  ~VertexArray();
  VertexArray(VertexArray&& other) noexcept;
  VertexArray& operator=(VertexArray&& other) noexcept;
  VertexArray(const VertexArray&) = delete;
  VertexArray& operator=(const VertexArray&) = delete;

  void Bind() const;
  // Draws `count` vertices from `first` with whatever program and state are set.
  void Draw(Primitive primitive, int first, int count) const;
  // Draws `count` indices from index number `first`; throws
  // InvalidOperationException without an index buffer.
  void DrawIndexed(Primitive primitive, int first, int count) const;

  unsigned id() const { return id_; }
  bool indexed() const { return indexed_; }
  IndexType indexType() const { return indexType_; }

 private:
  void Release();

  unsigned id_ = 0;
  bool indexed_ = false;
  IndexType indexType_ = IndexType::UInt16;
};

}  // namespace engine::gles
