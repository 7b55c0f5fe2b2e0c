#pragma once
// An RGBA8 picture in memory, rows top-down, and its PNG codec (libpng).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/Vector.h"

namespace engine::gles {

class Image {
 public:
  // Decoding and every constructor refuse pictures beyond these, so neither a
  // small hostile file nor a script's texture size can ask for gigabytes.
  static constexpr uint32_t kMaxSide = 16384;
  static constexpr uint64_t kMaxPixels = uint64_t{1} << 26;
  // ArgumentException for a negative size or one beyond the limits.
  static void CheckSize(int width, int height);

  Image() = default;
  // Filled with `fill`. Negative sizes and sizes beyond the limits throw ArgumentException.
  Image(int width, int height, Color32 fill = Color32(0, 0, 0, 0));
  // Takes width * height * 4 bytes, rows top-down; other sizes throw ArgumentException.
  Image(int width, int height, std::vector<uint8_t> rgba);

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ == 0 || height_ == 0; }
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  std::vector<uint8_t>& pixels() { return pixels_; }
  const uint8_t* data() const { return pixels_.data(); }
  uint8_t* data() { return pixels_.data(); }
  size_t stride() const { return static_cast<size_t>(width_) * 4; }

  // x from the left, y from the top; outside throws IndexOutOfRangeException.
  Color32 GetPixel(int x, int y) const;
  void SetPixel(int x, int y, Color32 color);
  void FlipVertically();

  bool operator==(const Image&) const = default;

  // Any PNG (palette, grey, 1..16 bits, with or without alpha or tRNS) becomes
  // RGBA8. Corrupt or truncated data throws FormatException naming
  // `nameForErrors` and the reason.
  static Image DecodePng(std::string_view bytes, std::string_view nameForErrors);
  // Throws IOException when the file cannot be read, FormatException as above.
  static Image LoadPng(const std::string& path);
  struct PngOptions {
    // False writes RGB: the picture as it shows on an opaque screen, whatever alpha the pixels hold.
    bool alpha = true;
    // zlib level 0..9; -1 is zlib's default. Frames written while a game runs use 1.
    int compressionLevel = -1;
  };
  // 8-bit RGBA (or RGB) PNG bytes.
  std::string EncodePng() const { return EncodePng(PngOptions{}); }
  std::string EncodePng(const PngOptions& options) const;
  // Atomic: a temporary file beside `path`, then a rename. Throws IOException.
  void SavePng(const std::string& path) const { SavePng(path, PngOptions{}); }
  void SavePng(const std::string& path, const PngOptions& options) const;

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> pixels_;
};

}  // namespace engine::gles
