/*
 * Turns a vertex layout and its buffers into a GL vertex array object and draws from it. A layout
 * grows by appending attributes, each placed at the current stride, and the constructor records
 * those offsets once in the GL object, so a draw only binds and issues its call. Binds go through
 * the shared context's render state. Each object owns one GL name; a move hands it over and leaves
 * 0, which Release skips.
 */
#include "engine/gles/VertexArray.h"

#include <GLES3/gl3.h>

#include <utility>

#include "engine/core/Errors.h"
#include "engine/gles/Context.h"

namespace engine::gles {
namespace {

uint32_t TypeSize(AttributeType type) { return type == AttributeType::Float ? 4 : 1; }

GLenum PrimitiveToGl(Primitive p) {
  switch (p) {
    case Primitive::Triangles:
      return GL_TRIANGLES;
    case Primitive::TriangleStrip:
      return GL_TRIANGLE_STRIP;
    case Primitive::Lines:
      return GL_LINES;
    case Primitive::LineStrip:
      return GL_LINE_STRIP;
    case Primitive::Points:
      return GL_POINTS;
  }
  return GL_TRIANGLES;
}

}  // namespace

VertexLayout VertexLayout::Standard(bool normal, bool tangent, bool uv2) {
  VertexLayout layout;
  // Position falls at byte 0, uv at 12 and colour at 20, a 24-byte vertex. With normal and uv2 but
  // no tangent, the normal sits at 24, uv2 at 36 and the stride is 44.
  layout.Add(kAttributePosition, 3, AttributeType::Float);
  layout.Add(kAttributeUv, 2, AttributeType::Float);
  layout.Add(kAttributeColor, 4, AttributeType::UnsignedByte, true);
  if (normal) layout.Add(kAttributeNormal, 3, AttributeType::Float);
  if (tangent) layout.Add(kAttributeTangent, 4, AttributeType::Float);
  if (uv2) layout.Add(kAttributeUv2, 2, AttributeType::Float);
  return layout;
}

VertexLayout& VertexLayout::Add(int location, int components, AttributeType type, bool normalized) {
  if (location < 0 || location >= 16 || components < 1 || components > 4) {
    throw ArgumentException("Vertex attribute needs a location 0..15 and 1..4 components");
  }
  if (Find(location) != nullptr) throw ArgumentException("Vertex attribute location used twice");
  // The offset is the stride before this attribute is counted. Three unsigned bytes then add (3 +
  // 3) & ~3 = 4 bytes, three floats add 12.
  attributes_.push_back({location, components, type, normalized, stride_});
  // Keeps every attribute 4-byte aligned, as GL prefers.
  stride_ += (components * TypeSize(type) + 3) & ~3u;
  return *this;
}

const AttributeFormat* VertexLayout::Find(int location) const {
  for (const AttributeFormat& a : attributes_) {
    if (a.location == location) return &a;
  }
  return nullptr;
}

VertexArray::VertexArray(const Buffer& vertices, const VertexLayout& layout, const Buffer* indices, IndexType indexType)
    : indexed_(indices != nullptr), indexType_(indexType) {
  // Checked before glGenVertexArrays, because a constructor that throws never runs the destructor
  // and the name would leak.
  if (vertices.kind() != BufferKind::Vertex) throw ArgumentException("A vertex array needs a vertex buffer");
  if (indices != nullptr && indices->kind() != BufferKind::Index) {
    throw ArgumentException("A vertex array's index buffer must be an index buffer");
  }
  RenderState& state = Context::Shared().state();
  glGenVertexArrays(1, &id_);
  state.BindVertexArray(id_);
  // glVertexAttribPointer records the buffer bound to GL_ARRAY_BUFFER at the time, so this bind
  // must precede the loop.
  glBindBuffer(GL_ARRAY_BUFFER, vertices.id());
  for (const AttributeFormat& a : layout.attributes()) {
    glEnableVertexAttribArray(static_cast<GLuint>(a.location));
    glVertexAttribPointer(static_cast<GLuint>(a.location), a.components,
                          a.type == AttributeType::Float ? GL_FLOAT : GL_UNSIGNED_BYTE,
                          a.normalized ? GL_TRUE : GL_FALSE, static_cast<GLsizei>(layout.stride()),
                          reinterpret_cast<const void*>(uintptr_t{a.offset}));
  }
  // The index buffer binding belongs to the vertex array's own state, so it must be made before
  // the array is unbound.
  if (indices != nullptr) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->id());
  state.BindVertexArray(0);
}

VertexArray::~VertexArray() { Release(); }

VertexArray::VertexArray(VertexArray&& other) noexcept
    : id_(std::exchange(other.id_, 0)), indexed_(other.indexed_), indexType_(other.indexType_) {}

VertexArray& VertexArray::operator=(VertexArray&& other) noexcept {
  if (this != &other) {
    Release();
    id_ = std::exchange(other.id_, 0);
    indexed_ = other.indexed_;
    indexType_ = other.indexType_;
  }
  return *this;
}

void VertexArray::Release() {
  if (id_ == 0) return;
  if (Context* context = Context::Current()) {
    // GL may hand out a deleted name again, so the render state is told to forget it first.
    context->state().ForgetVertexArray(id_);
    glDeleteVertexArrays(1, &id_);
  }
  id_ = 0;
}

void VertexArray::Bind() const { Context::Shared().state().BindVertexArray(id_); }

void VertexArray::Draw(Primitive primitive, int first, int count) const {
  if (count <= 0) return;
  Bind();
  glDrawArrays(PrimitiveToGl(primitive), first, count);
}

void VertexArray::DrawIndexed(Primitive primitive, int first, int count) const {
  if (!indexed_) throw InvalidOperationException("DrawIndexed on a vertex array without an index buffer");
  if (count <= 0) return;
  Bind();
  // GL wants a byte offset: first = 6 becomes 12 for 16-bit indices and 24 for 32-bit ones.
  size_t indexSize = indexType_ == IndexType::UInt16 ? 2 : 4;
  glDrawElements(PrimitiveToGl(primitive), count, indexType_ == IndexType::UInt16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                 reinterpret_cast<const void*>(static_cast<uintptr_t>(first) * indexSize));
}

}  // namespace engine::gles
