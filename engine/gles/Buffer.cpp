/*
 * Owns one GL buffer object and tracks two sizes for it: the bytes in use and the bytes allocated.
 * Writes bind the buffer through Bind, then either fill the existing storage or replace it with
 * glBufferData when the request exceeds capacity_. Map and Unmap bracket a direct write into that
 * storage. Moves hand over the GL name, so a single Buffer deletes it.
 */
#include "engine/gles/Buffer.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <string>
#include <utility>

#include "engine/core/Errors.h"
#include "engine/gles/Context.h"
#include "engine/gles/GlError.h"

namespace engine::gles {
namespace {

GLenum UsageToGl(BufferUsage usage) {
  switch (usage) {
    case BufferUsage::Static:
      return GL_STATIC_DRAW;
    case BufferUsage::Dynamic:
      return GL_DYNAMIC_DRAW;
    case BufferUsage::Stream:
      return GL_STREAM_DRAW;
  }
  return GL_DYNAMIC_DRAW;
}

}  // namespace

Buffer::Buffer(BufferKind kind, BufferUsage usage) : kind_(kind), usage_(usage) {
  // glGenBuffers needs a current context, so the first Buffer may create it. No storage exists
  // yet: capacity_ stays 0 until the first write or Reserve.
  Context::Shared();
  glGenBuffers(1, &id_);
}

Buffer::Buffer(BufferKind kind, const void* data, size_t bytes, BufferUsage usage) : Buffer(kind, usage) {
  SetData(data, bytes);
}

Buffer::~Buffer() { Release(); }

Buffer::Buffer(Buffer&& other) noexcept
    : id_(std::exchange(other.id_, 0)),
      kind_(other.kind_),
      usage_(other.usage_),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
  if (this != &other) {
    Release();
    id_ = std::exchange(other.id_, 0);
    kind_ = other.kind_;
    usage_ = other.usage_;
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

// Id 0 marks a moved-from buffer. Once the context has gone its GL names have gone too, so only
// the id is dropped.
void Buffer::Release() {
  if (id_ == 0) return;
  if (Context::Current() != nullptr) glDeleteBuffers(1, &id_);
  id_ = 0;
}

unsigned Buffer::Bind() const {
  if (kind_ == BufferKind::Index) {
    // The index binding belongs to the bound vertex array; binding here would
    // swap that array's index buffer.
    Context::Shared().state().BindVertexArray(0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, id_);
    return GL_ELEMENT_ARRAY_BUFFER;
  }
  glBindBuffer(GL_ARRAY_BUFFER, id_);
  return GL_ARRAY_BUFFER;
}

void Buffer::Reserve(size_t bytes) {
  if (bytes <= capacity_) return;
  GLenum target = Bind();
  ClearGlErrors();
  glBufferData(target, static_cast<GLsizeiptr>(bytes), nullptr, UsageToGl(usage_));
  CheckGl("Allocating a buffer");
  // Set after CheckGl, so a throw leaves both fields as they were. The new storage has undefined
  // contents, hence size 0.
  capacity_ = bytes;
  size_ = 0;
}

void* Buffer::Map(size_t bytes) {
  if (bytes == 0) {
    size_ = 0;
    return nullptr;
  }
  GLenum target = Bind();
  if (bytes > capacity_) {
    // With a capacity of 1000, a request for 1100 allocates 1500, while one for 4000 allocates
    // exactly 4000.
    const size_t grown = std::max(bytes, capacity_ + capacity_ / 2);
    ClearGlErrors();
    glBufferData(target, static_cast<GLsizeiptr>(grown), nullptr, UsageToGl(usage_));
    CheckGl("Allocating a buffer");
    capacity_ = grown;
  }
  // A null map is the failure; no glGetError on this per-frame path.
  void* data =
      glMapBufferRange(target, 0, static_cast<GLsizeiptr>(bytes), GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
  if (!data) throw GraphicsException("Mapping a buffer of " + std::to_string(bytes) + " bytes failed");
  size_ = bytes;
  return data;
}

// Binds again because glUnmapBuffer acts on whatever the target holds, which may have changed
// since Map.
bool Buffer::Unmap() { return glUnmapBuffer(Bind()) == GL_TRUE; }

void Buffer::SetData(const void* data, size_t bytes) {
  GLenum target = Bind();
  if (bytes > capacity_) {
    ClearGlErrors();
    glBufferData(target, static_cast<GLsizeiptr>(bytes), data, UsageToGl(usage_));
    CheckGl("Allocating a buffer");
    capacity_ = bytes;
  } else if (bytes > 0 && data != nullptr) {
    glBufferSubData(target, 0, static_cast<GLsizeiptr>(bytes), data);
  }
  size_ = bytes;
}

void Buffer::Update(size_t offset, const void* data, size_t bytes) {
  // Subtracting avoids the wrap that offset + bytes could suffer. With size 100 and offset 90, 20
  // bytes exceed the remaining 10 and throw.
  if (offset > size_ || bytes > size_ - offset) {
    throw ArgumentException("Buffer update of " + std::to_string(bytes) + " bytes at " + std::to_string(offset) +
                            " is outside its " + std::to_string(size_) + " bytes");
  }
  if (bytes == 0) return;
  GLenum target = Bind();
  glBufferSubData(target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes), data);
}

}  // namespace engine::gles
