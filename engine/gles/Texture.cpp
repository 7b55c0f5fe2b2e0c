/*
 * Creates, fills and configures RGBA8 textures, keeping the fields in step with the GL object.
 * Images pass through FlippedRows and then take the same path as raw bytes, which are already
 * bottom row first. Upload and Update end in RefreshMipmaps, which has GL rebuild the smaller
 * levels if mipmaps are on, while UploadWithMipmaps filters them on the CPU and marks them with
 * ownLevels_ so that SetFilter does not replace them. Binds go through the context's RenderState,
 * so its cache knows which texture is bound.
 */
#include "engine/gles/Texture.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/gles/Context.h"
#include "engine/gles/GlError.h"
#include "engine/gles/Image.h"

namespace engine::gles {
namespace {

void CheckSize(int width, int height, int max) {
  if (width < 1 || height < 1 || width > max || height > max) {
    throw ArgumentException("Texture size " + std::to_string(width) + "x" + std::to_string(height) + " is outside 1.." +
                            std::to_string(max));
  }
}

// Image rows are top-down, GL rows bottom-up.
std::vector<uint8_t> FlippedRows(const Image& image) {
  std::vector<uint8_t> out(image.pixels().size());
  size_t row = image.stride();
  // With 3 rows, row 0 is copied to row 2, row 1 stays and row 2 goes to row 0.
  for (int y = 0; y < image.height(); ++y) {
    std::copy_n(image.data() + y * row, row, out.data() + (image.height() - 1 - y) * row);
  }
  return out;
}

// One level down: each output texel from the 4 x 4 input texels around its
// centre, weights (1 3 3 1) / 8 a side, clamped at the edges.
std::vector<uint8_t> HalfLevel(const std::vector<uint8_t>& in, int w, int h, int& ow, int& oh) {
  // Odd sizes round down, so 5 becomes 2, and a side of 1 stays 1 while the other keeps shrinking.
  ow = std::max(1, w / 2);
  oh = std::max(1, h / 2);
  static constexpr int kWeight[4] = {1, 3, 3, 1};
  // The filter runs in two passes. This buffer holds the first, already narrowed to ow but still h
  // rows tall, and starts at zero because the loop adds into it.
  std::vector<uint32_t> rows(static_cast<size_t>(ow) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < ow; ++x)
      for (int t = 0; t < 4; ++t) {
        // For w = 4, output texel 0 wants columns -1, 0, 1, 2 and gets 0, 0, 1, 2; texel 1 wants
        // 1, 2, 3, 4 and gets 1, 2, 3, 3.
        const int sx = std::clamp(2 * x - 1 + t, 0, w - 1);
        const uint8_t* p = &in[(static_cast<size_t>(y) * w + sx) * 4];
        uint32_t* o = &rows[(static_cast<size_t>(y) * ow + x) * 4];
        for (int c = 0; c < 4; ++c) o[c] += p[c] * kWeight[t];
      }
  std::vector<uint8_t> out(static_cast<size_t>(ow) * oh * 4);
  for (int y = 0; y < oh; ++y)
    for (int x = 0; x < ow; ++x) {
      uint32_t acc[4] = {0, 0, 0, 0};
      for (int t = 0; t < 4; ++t) {
        const int sy = std::clamp(2 * y - 1 + t, 0, h - 1);
        const uint32_t* p = &rows[(static_cast<size_t>(sy) * ow + x) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += p[c] * kWeight[t];
      }
      // Each pass multiplies by a weight sum of 8, so the total is 64 times the average and 32
      // rounds it. Full white gives 255 * 64 = 16320, and (16320 + 32) / 64 is 255, so the cast
      // cannot overflow.
      for (int c = 0; c < 4; ++c) out[(static_cast<size_t>(y) * ow + x) * 4 + c] = static_cast<uint8_t>((acc[c] + 32) / 64);
    }
  return out;
}

}  // namespace

Texture::Texture(int width, int height, const uint8_t* rgba) {
  Context& context = Context::Shared();
  CheckSize(width, height, context.maxTextureSize());
  ClearGlErrors();
  glGenTextures(1, &id_);
  context.state().BindTextureForUpdate(id_);
  // These match the initial filter_ and wrap_, which SetFilter and SetWrap rely on when they skip
  // a value already held. GL's own default minification filter reads mipmaps, and a texture with
  // level 0 alone would then be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  width_ = width;
  height_ = height;
  try {
    CheckGl("Creating a texture");
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the name is deleted here.
    Release();
    throw;
  }
}

// The flipped copy is a temporary that lives until the delegated constructor returns; GL has
// copied the bytes by then.
Texture::Texture(const Image& image) : Texture(image.width(), image.height(), FlippedRows(image).data()) {}

Texture::~Texture() { Release(); }

Texture::Texture(Texture&& other) noexcept
    : id_(std::exchange(other.id_, 0)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      filter_(other.filter_),
      wrap_(other.wrap_),
      mipmaps_(other.mipmaps_) {}

Texture& Texture::operator=(Texture&& other) noexcept {
  if (this != &other) {
    // Frees the texture held so far; on self-assignment this would destroy the one being kept,
    // hence the check.
    Release();
    id_ = std::exchange(other.id_, 0);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    filter_ = other.filter_;
    wrap_ = other.wrap_;
    mipmaps_ = other.mipmaps_;
  }
  return *this;
}

// The cache forgets the name before GL can hand it out again. With no current context the name is
// only dropped.
void Texture::Release() {
  if (id_ == 0) return;
  if (Context* context = Context::Current()) {
    context->state().ForgetTexture(id_);
    glDeleteTextures(1, &id_);
  }
  id_ = 0;
}

void Texture::Upload(int width, int height, const uint8_t* rgba) {
  Context& context = Context::Shared();
  CheckSize(width, height, context.maxTextureSize());
  context.state().BindTextureForUpdate(id_);
  if (width == width_ && height == height_) {
    // Null means "keep the contents" here, but glTexSubImage2D would try to read from it, so the
    // call is skipped.
    if (rgba != nullptr) glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    RefreshMipmaps();
    return;
  }
  ClearGlErrors();
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  CheckGl("Resizing a texture");
  // Set only after the error check, so a failed reallocation leaves the old size recorded.
  width_ = width;
  height_ = height;
  RefreshMipmaps();
}

void Texture::UploadWithMipmaps(const Image& image) {
  std::vector<uint8_t> level = FlippedRows(image);
  const bool mipmaps = std::exchange(mipmaps_, false);  // level 0 alone: the chain follows
  Upload(image.width(), image.height(), level.data());
  mipmaps_ = mipmaps;
  Context& context = Context::Shared();
  context.state().BindTextureForUpdate(id_);
  int w = image.width(), h = image.height(), n = 0;
  ClearGlErrors();
  // An 8x2 image gives 4x1, 2x1 and 1x1, ending with n = 3. Each level is filtered from the
  // previous one, so level and w, h must advance together.
  while (w > 1 || h > 1) {
    int ow = 0, oh = 0;
    level = HalfLevel(level, w, h, ow, oh);
    w = ow, h = oh;
    glTexImage2D(GL_TEXTURE_2D, ++n, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
  }
  // Tells GL where the chain ends; a 1x1 image has n = 0 and only its base level.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, n);
  CheckGl("Uploading a mip chain");
  // Comes last because the Upload above clears the flag through RefreshMipmaps.
  ownLevels_ = true;
}

// New level 0 contents make hand-filtered levels stale, so the flag is cleared even when mipmaps
// are off; turning them on later then generates a fresh chain.
void Texture::RefreshMipmaps() {
  ownLevels_ = false;
  if (!mipmaps_) return;
  Context::Shared().state().BindTextureForUpdate(id_);
  glGenerateMipmap(GL_TEXTURE_2D);
}

void Texture::Upload(const Image& image) { Upload(image.width(), image.height(), FlippedRows(image).data()); }

void Texture::CheckRect(int x, int y, int width, int height) const {
  // Subtracting avoids the overflow that x + width could hit, and is sound because negative sizes
  // are rejected first. In a 256 wide texture a 64 wide region may start at 192 at most.
  if (x < 0 || y < 0 || width < 0 || height < 0 || x > width_ - width || y > height_ - height) {
    throw ArgumentException("Texture region (" + std::to_string(x) + ", " + std::to_string(y) + ", " +
                            std::to_string(width) + "x" + std::to_string(height) + ") is outside the " +
                            std::to_string(width_) + "x" + std::to_string(height_) + " texture");
  }
}

void Texture::Update(int x, int y, int width, int height, const uint8_t* rgba) {
  CheckRect(x, y, width, height);
  // An empty region is accepted, but only after the check, so one placed outside still throws.
  if (width == 0 || height == 0) return;
  Context::Shared().state().BindTextureForUpdate(id_);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  // Rebuilds the whole chain however small the region, which adds up over many small updates with
  // mipmaps on.
  RefreshMipmaps();
}

void Texture::Update(int x, int y, const Image& image) {
  // Image-space top-left (x, y) is texture-space row height - y - image height.
  int bottom = height_ - y - image.height();
  // In a 256 tall texture, a 32 tall image at y = 10 gets bottom = 214 and fills rows 214 to 245.
  // Checking here rejects a bad position before the rows are copied.
  CheckRect(x, bottom, image.width(), image.height());
  if (image.empty()) return;
  Update(x, bottom, image.width(), image.height(), FlippedRows(image).data());
}

void Texture::SetFilter(TextureFilter filter, bool mipmaps) {
  if (filter == filter_ && mipmaps == mipmaps_) return;
  Context::Shared().state().BindTextureForUpdate(id_);
  const bool point = filter == TextureFilter::Point;
  GLint min = point ? GL_NEAREST : GL_LINEAR;
  if (mipmaps) {
    // Without mipmaps Trilinear acts like Bilinear. Magnification has no mipmap modes, so it
    // depends on point alone.
    min = point ? GL_NEAREST_MIPMAP_NEAREST
                : filter == TextureFilter::Trilinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, point ? GL_NEAREST : GL_LINEAR);
  // Worked out before mipmaps_ is overwritten, as it needs the old value; RefreshMipmaps runs
  // after, as it needs the new one. Levels from UploadWithMipmaps are kept.
  const bool made = mipmaps && !mipmaps_ && !ownLevels_;
  filter_ = filter;
  mipmaps_ = mipmaps;
  if (made) RefreshMipmaps();
}

void Texture::SetWrap(TextureWrap wrap) {
  if (wrap == wrap_) return;
  Context::Shared().state().BindTextureForUpdate(id_);
  GLint mode = wrap == TextureWrap::Clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, mode);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, mode);
  wrap_ = wrap;
}

// Drawing needs a particular unit, unlike the edits above, which bind on whichever is active.
void Texture::Bind(int unit) const { Context::Shared().state().BindTexture(unit, id_); }

}  // namespace engine::gles
