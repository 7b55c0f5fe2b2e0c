#include "engine/render/Texture2D.h"

#include "engine/core/Errors.h"
#include "engine/core/Reflect.h"
#include "engine/gles/Context.h"
#include "engine/gles/Texture.h"

namespace engine {

Texture::~Texture() = default;

void Texture::setFilterMode(FilterMode mode) {
  filterMode_ = mode;
  samplerDirty_ = true;
}

void Texture::setWrapMode(TextureWrapMode mode) {
  wrapMode_ = mode;
  samplerDirty_ = true;
}

void Texture::ApplySampler(gles::Texture& texture) const {
  texture.SetFilter(filterMode_ == FilterMode::Point ? gles::TextureFilter::Point : gles::TextureFilter::Bilinear);
  texture.SetWrap(wrapMode_ == TextureWrapMode::Repeat ? gles::TextureWrap::Repeat : gles::TextureWrap::Clamp);
}

Texture2D::Texture2D(int width, int height) : image_(width, height) {
  if (width <= 0 || height <= 0)
    throw ArgumentException("a texture needs a positive size, got " + std::to_string(width) + "x" +
                            std::to_string(height));
}

Texture2D::Texture2D(gles::Image image, std::string name) : Texture(std::move(name)), image_(std::move(image)) {
  if (image_.empty()) throw ArgumentException("a texture needs a non-empty image");
}

Texture2D::~Texture2D() {
  // GL names die with the context; a texture outliving it just forgets its copy.
  if (!gles::Context::Current()) (void)gpu_.release();
}

Texture2D* Texture2D::LoadPng(std::string_view bytes, std::string name) {
  gles::Image image = gles::Image::DecodePng(bytes, name);
  return Asset::New<Texture2D>(std::move(image), std::move(name));
}

Texture2D* Texture2D::LoadFile(const std::string& path) {
  gles::Image image = gles::Image::LoadPng(path);
  std::string name = path;
  if (auto slash = name.find_last_of('/'); slash != std::string::npos) name = name.substr(slash + 1);
  if (auto dot = name.rfind(".png"); dot != std::string::npos && dot + 4 == name.size()) name.resize(dot);
  return Asset::New<Texture2D>(std::move(image), std::move(name));
}

Texture2D* Texture2D::whiteTexture() {
  static Ref<Texture2D> white;
  if (!white) white = Asset::New<Texture2D>(gles::Image(1, 1, Color32(255, 255, 255, 255)), "UnityWhite");
  return white.get();
}

Texture2D* Texture2D::blackTexture() {
  static Ref<Texture2D> black;
  if (!black) black = Asset::New<Texture2D>(gles::Image(1, 1, Color32(0, 0, 0, 255)), "UnityBlack");
  return black.get();
}

Color Texture2D::GetPixel(int x, int y) const { return image_.GetPixel(x, image_.height() - 1 - y).ToColor(); }

void Texture2D::SetPixel(int x, int y, const Color& color) {
  image_.SetPixel(x, image_.height() - 1 - y, Color32::FromColor(color));
}

bool Texture2D::LoadImage(std::string_view bytes) {
  try {
    image_ = gles::Image::DecodePng(bytes, name().empty() ? "<texture>" : name());
  } catch (const FormatException&) {
    return false;
  }
  pixelsDirty_ = true;
  return true;
}

const gles::Texture& Texture2D::gpuTexture() {
  if (!gpu_) {
    gpu_ = std::make_unique<gles::Texture>(image_);
    pixelsDirty_ = false;
    samplerDirty_ = true;
  } else if (pixelsDirty_) {
    gpu_->Upload(image_);
    pixelsDirty_ = false;
  }
  if (samplerDirty_) {
    ApplySampler(*gpu_);
    samplerDirty_ = false;
  }
  return *gpu_;
}

using namespace reflect;

REELWICK_REFLECT(Texture2D) {
  Enum<FilterMode>("Engine.FilterMode", "How texels are sampled")
      .value("Point", FilterMode::Point)
      .value("Bilinear", FilterMode::Bilinear)
      .value("Trilinear", FilterMode::Trilinear);
  Enum<TextureWrapMode>("Engine.TextureWrapMode", "What lies beyond a texture's edge")
      .value("Repeat", TextureWrapMode::Repeat)
      .value("Clamp", TextureWrapMode::Clamp);
  Class<Texture>("Engine.Texture", "Base of the textures")
      .base<Object>()
      .readonly("width", &Texture::width, "Width in pixels")
      .readonly("height", &Texture::height, "Height in pixels")
      .property("filterMode", &Texture::filterMode, &Texture::setFilterMode, "Sampling filter")
      .property("wrapMode", &Texture::wrapMode, &Texture::setWrapMode, "Addressing beyond the edges")
      .readonly("texelSize", &Texture::texelSize, "Size of one texel in texture coordinates");
  Class<Texture2D>("Engine.Texture2D", "A 2D texture of RGBA pixels")
      .base<Texture>()
      .constructor([](int w, int h) { return Asset::New<Texture2D>(w, h); }, "A transparent texture of the size")
      .staticProperty("whiteTexture", &Texture2D::whiteTexture, nullptr, "The plain opaque white texture")
      .staticProperty("blackTexture", &Texture2D::blackTexture, nullptr, "The plain opaque black texture")
      .method("GetPixel", &Texture2D::GetPixel, "The colour at x from the left, y from the bottom")
      .method("SetPixel", &Texture2D::SetPixel, "Sets the colour at x, y; call Apply to upload")
      .method("Apply", &Texture2D::Apply, "Uploads changed pixels before the next draw")
      .method(
          "LoadImage", [](Texture2D& t, const std::string& bytes) { return t.LoadImage(bytes); },
          "Replaces the pixels with decoded PNG bytes; false when they do not decode");
}

}  // namespace engine
