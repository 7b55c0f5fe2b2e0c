#pragma once
// The text a text component shows: either its own copy, or a UTF-16 buffer
// that a caller writes in place (a number formatted without allocating).
// The buffer is shared so it outlives whichever of the two goes first; a
// component lays out only the code units before the buffer's first NUL.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

class TextSource {
 public:
  // The whole text object: every code unit of the buffer, NULs included.
  std::u16string_view view() const {
    return buffer_ ? std::u16string_view(buffer_.get(), capacity_) : std::u16string_view(owned_);
  }
  // What is laid out: a buffer up to its first NUL, an owned text whole.
  std::u16string_view shown() const {
    if (!buffer_) return owned_;
    std::u16string_view all(buffer_.get(), capacity_);
    return all.substr(0, std::min(all.find(u'\0'), all.size()));
  }
  bool usesBuffer() const { return buffer_ != nullptr; }
  const char16_t* bufferData() const { return buffer_.get(); }

  // Takes a copy; true when the content changed (or a buffer was left).
  bool SetOwned(std::u16string_view text) {
    if (!buffer_) {
      if (owned_ == text) return false;
      owned_.assign(text.begin(), text.end());
      return true;
    }
    owned_.assign(text.begin(), text.end());  // copied before the buffer may go
    buffer_.reset();
    capacity_ = 0;
    return true;
  }
  // Shows the caller's buffer; true unless it is the buffer already shown.
  bool SetBuffer(std::shared_ptr<const char16_t[]> buffer, size_t capacity) {
    if (buffer_ == buffer && capacity_ == capacity) return false;
    buffer_ = std::move(buffer);
    capacity_ = buffer_ ? capacity : 0;
    return true;
  }

 private:
  std::u16string owned_;
  std::shared_ptr<const char16_t[]> buffer_;
  size_t capacity_ = 0;
};

}  // namespace engine
