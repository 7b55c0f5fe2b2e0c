#pragma once
// A 2D RGBA8 texture. Texture space is GL's: (0, 0) is the bottom-left texel
// and raw bytes go bottom row first. Images are top-down, so uploads from an
// Image flip them: the picture's top edge lands at v = 1.
#include <cstdint>

namespace engine::gles {

class Image;

enum class TextureFilter : uint8_t { Point, Bilinear, Trilinear };
enum class TextureWrap : uint8_t { Clamp, Repeat };

class Texture {
 public:
  // `rgba` may be null (contents undefined) or width * height * 4 bytes,
  // bottom row first. Sizes outside 1..max texture size throw ArgumentException.
  Texture(int width, int height, const uint8_t* rgba = nullptr);
  explicit Texture(const Image& image);
  ~Texture();
  Texture(Texture&& other) noexcept;
  Texture& operator=(Texture&& other) noexcept;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  // Replaces the whole texture, reallocating only when the size changes.
  void Upload(int width, int height, const uint8_t* rgba);
  void Upload(const Image& image);
  // Level 0 from the image and every smaller level filtered from the one
  // above with a 4-tap [1 3 3 1] kernel, which keeps patterns at the level's
  // limit from surviving as a false full-contrast copy (as a 2x2 box lets them).
  void UploadWithMipmaps(const Image& image);
  // A sub-rectangle in texture space (x, y of its bottom-left texel); the rect
  // must lie inside the texture or ArgumentException is thrown.
  void Update(int x, int y, int width, int height, const uint8_t* rgba);
  // Writes `image` with its top-left pixel at image-space (x, y), y from the top.
  void Update(int x, int y, const Image& image);

  // With mipmaps, minification reads the mip chain (Trilinear blends two
  // levels); the chain is made now and after every upload.
  void SetFilter(TextureFilter filter, bool mipmaps = false);
  bool mipmapped() const { return mipmaps_; }
  void SetWrap(TextureWrap wrap);
  TextureFilter filter() const { return filter_; }
  TextureWrap wrap() const { return wrap_; }

  // Binds to a texture unit through the context's state cache.
  void Bind(int unit) const;

  int width() const { return width_; }
  int height() const { return height_; }
  unsigned id() const { return id_; }

 private:
  void Release();
  void CheckRect(int x, int y, int width, int height) const;
  void RefreshMipmaps();

  unsigned id_ = 0;
  int width_ = 0, height_ = 0;
  TextureFilter filter_ = TextureFilter::Bilinear;
  TextureWrap wrap_ = TextureWrap::Clamp;
  bool mipmaps_ = false;
  bool ownLevels_ = false;  // the levels came from UploadWithMipmaps
};

}  // namespace engine::gles
