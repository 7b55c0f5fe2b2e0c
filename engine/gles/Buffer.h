#pragma once
// A GL buffer of vertices or indices. Updates that fit the allocation are
// written in place; only a larger one reallocates (and then to the new size).
#include <cstddef>
#include <cstdint>

namespace engine::gles {

enum class BufferKind : uint8_t { Vertex, Index };
enum class BufferUsage : uint8_t { Static, Dynamic, Stream };

class Buffer {
 public:
  explicit Buffer(BufferKind kind, BufferUsage usage = BufferUsage::Dynamic);
  Buffer(BufferKind kind, const void* data, size_t bytes, BufferUsage usage = BufferUsage::Static);
  ~Buffer();
  Buffer(Buffer&& other) noexcept;
  Buffer& operator=(Buffer&& other) noexcept;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // Replaces the contents with `bytes` bytes. When they fit the current
  // allocation nothing is reallocated; size() becomes `bytes` either way.
  void SetData(const void* data, size_t bytes);
  // Writes at a byte offset inside size(); outside throws ArgumentException.
  void Update(size_t offset, const void* data, size_t bytes);
  // Grows the allocation to at least `bytes` (contents undefined after a grow).
  void Reserve(size_t bytes);
  // Maps the first `bytes` bytes for writing, their old contents discarded
  // (the driver may hand out fresh storage rather than wait for draws still
  // reading the old). A larger request grows the allocation by half again at
  // least, so a slowly growing stream seldom reallocates. size() becomes
  // `bytes`. Null for 0 bytes; throws GraphicsException when the map fails.
  void* Map(size_t bytes);
  // Ends the write begun by Map. False when the driver lost the contents
  // meanwhile (they must be written again).
  bool Unmap();

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  BufferKind kind() const { return kind_; }
  unsigned id() const { return id_; }

 private:
  unsigned Bind() const;  // returns the GL target
  void Release();

  unsigned id_ = 0;
  BufferKind kind_;
  BufferUsage usage_;
  size_t size_ = 0, capacity_ = 0;
};

}  // namespace engine::gles
