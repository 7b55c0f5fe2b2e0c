#pragma once
// Textures. The pixels stay in memory (rows top-down, as Images have them) and
// reach the GPU on the first draw that needs them, so loading and editing work
// without a GL context. Texture space is the engine's: (0, 0) is the
// bottom-left texel; sprite rectangles are given in it.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/gles/Image.h"
#include "engine/render/Asset.h"

namespace engine {

namespace gles {
class Texture;
}

enum class FilterMode { Point = 0, Bilinear = 1, Trilinear = 2 };
enum class TextureWrapMode { Repeat = 0, Clamp = 1 };

class Texture : public Asset {
 public:
  using Asset::Asset;
  ~Texture() override;

  virtual int width() const = 0;
  virtual int height() const = 0;
  FilterMode filterMode() const { return filterMode_; }
  void setFilterMode(FilterMode mode);
  TextureWrapMode wrapMode() const { return wrapMode_; }
  void setWrapMode(TextureWrapMode mode);
  Vector2 texelSize() const { return {1.0f / static_cast<float>(width()), 1.0f / static_cast<float>(height())}; }
  // Whether minification reads a mip chain made at upload. On for textures
  // loaded from PNG and made by scripts (sprites are drawn scaled), off for
  // textures the engine makes in code (atlases, masks).
  bool mipmaps() const { return mipmaps_; }
  void setMipmaps(bool on);

  // The GPU copy, made or refreshed on demand. Needs the GL context.
  virtual const gles::Texture& gpuTexture() = 0;

 protected:
  void ApplySampler(gles::Texture& texture) const;
  FilterMode filterMode_ = FilterMode::Bilinear;
  TextureWrapMode wrapMode_ = TextureWrapMode::Clamp;
  bool mipmaps_ = false;
  bool samplerDirty_ = true;
};

class Texture2D : public Texture {
 public:
  Texture2D(int width, int height);  // transparent black
  explicit Texture2D(gles::Image image, std::string name = {});
  ~Texture2D() override;

  // Decodes PNG bytes; FormatException naming `name` when they are not a PNG.
  static Texture2D* LoadPng(std::string_view bytes, std::string name);
  // Reads a PNG file; IOException or FormatException naming the file.
  static Texture2D* LoadFile(const std::string& path);
  // The engine's plain opaque white texture (1x1), shared by everyone.
  static Texture2D* whiteTexture();
  static Texture2D* blackTexture();

  int width() const override { return image_.width(); }
  int height() const override { return image_.height(); }
  // x from the left, y from the bottom (texture space).
  Color GetPixel(int x, int y) const;
  void SetPixel(int x, int y, const Color& color);
  // Replaces the pixels with a decoded PNG, keeping the object; false (and
  // the old pixels) when the bytes do not decode.
  bool LoadImage(std::string_view bytes);
  // Marks the pixels for upload before the next draw.
  void Apply() { pixelsDirty_ = true; }
  // Whether alpha is coverage: fully transparent texels then take the colour
  // of their nearest visible neighbours on upload, so filtering and mipmaps
  // never pull an edge toward the colour stored under alpha 0 (black, mostly).
  // On for textures loaded from PNG and made by scripts. The pixels read back stay as stored.
  bool alphaIsTransparency() const { return alphaIsTransparency_; }
  void setAlphaIsTransparency(bool on) {
    alphaIsTransparency_ = on;
    pixelsDirty_ = true;
  }
  const gles::Image& image() const {
    if (late_) Fill(false);
    return image_;
  }

  // Pixels written late: `fill` runs before the pixels are next read or
  // uploaded after MarkLatePixels, told whether only what is shown is needed
  // (an upload) or everything (a reader, who may look anywhere). A font atlas
  // lays its glyphs out at once and renders their fields as texts show them.
  void setFillSource(std::function<void(bool onlyShown)> fill) { fill_ = std::move(fill); }
  // Some pixels are still to be written; `shown`: the next upload needs some of them.
  void MarkLatePixels(bool shown) {
    late_ = true;
    if (shown) {
      lateShown_ = true;
      pixelsDirty_ = true;
    }
  }
  // The pixels as stored so far, with no late writes (the atlas copying itself).
  const gles::Image& storedImage() const { return image_; }

  const gles::Texture& gpuTexture() override;

 private:
  void Fill(bool onlyShown) const;
  std::function<void(bool)> fill_;
  mutable bool late_ = false, lateShown_ = false;
  gles::Image image_;
  std::unique_ptr<gles::Texture> gpu_;
  bool pixelsDirty_ = true;
  bool alphaIsTransparency_ = false;
  bool uploadedWithMipmaps_ = false;
};

}  // namespace engine
