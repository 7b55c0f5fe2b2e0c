#pragma once
// An offscreen framebuffer: an RGBA8 colour texture and a depth24/stencil8
// renderbuffer of one size. Frames are drawn here and read back as Images.
// With more than one sample per pixel, drawing goes to multisampled
// renderbuffers instead, resolved into the texture when it is read.
#include "engine/gles/Image.h"
#include "engine/gles/Texture.h"
#include "engine/math/Vector.h"

namespace engine::gles {

class RenderTarget {
 public:
  // Sizes outside 1..the driver's limit throw ArgumentException.
  // `samples` above 1 asks for multisampling; the driver's limit caps it.
  RenderTarget(int width, int height, int samples = 1);
  ~RenderTarget();
  RenderTarget(RenderTarget&& other) noexcept;
  RenderTarget& operator=(RenderTarget&& other) noexcept;
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;

  // Makes this the draw framebuffer and sets the viewport to all of it.
  void Bind();
  // Binds, then clears colour, depth and stencil. The write masks are opened
  // for the clear; an enabled scissor still limits it.
  void Clear(const Color& color, float depth = 1.0f, int stencil = 0);
  // Reallocates colour and depth when the size changes; contents are then undefined.
  void Resize(int width, int height);
  // The whole frame, rows top-down (GL's bottom row is the image's last).
  Image ReadPixels();
  // Averages the samples of what was drawn into the colour texture; nothing
  // without multisampling. ReadPixels does this itself.
  void Resolve();
  // Samples per pixel in use (1 without multisampling).
  int samples() const { return samples_; }

  int width() const { return width_; }
  int height() const { return height_; }
  // The colour attachment, to sample this frame in a later pass.
  const Texture& colorTexture() const { return color_; }
  unsigned framebuffer() const { return framebuffer_; }

 private:
  void AllocateDepth();
  void Release();

  Texture color_;
  unsigned framebuffer_ = 0;
  unsigned depthStencil_ = 0;
  int width_ = 0, height_ = 0;
  int samples_ = 1;
  // The multisampled framebuffer, its colour and depth/stencil renderbuffers.
  unsigned msFramebuffer_ = 0, msColor_ = 0, msDepthStencil_ = 0;
};

}  // namespace engine::gles
