/*
 * Creates, resizes, clears and reads back an offscreen framebuffer whose colour ends up in a
 * texture. The constructor allocates storage, attaches it and checks completeness, then adds a
 * second, multisampled framebuffer when more than one sample is granted. Bind picks the
 * multisampled one if it exists, and Resolve copies its colour into the texture's framebuffer, the
 * one ReadPixels reads. Drawing binds go through the context's RenderState, so the direct GL calls
 * in Resolve have to put back what that cache holds.
 */
#include "engine/gles/RenderTarget.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "engine/core/Errors.h"
#include "engine/gles/Context.h"
#include "engine/gles/GlError.h"

namespace engine::gles {
namespace {

// One size serves both the colour texture and the renderbuffers, so the smaller limit counts: with
// limits of 8192 and 4096, a side may be at most 4096.
void CheckTargetSize(int width, int height) {
  Context& context = Context::Shared();
  int max = std::min(context.maxTextureSize(), context.maxRenderbufferSize());
  if (width < 1 || height < 1 || width > max || height > max) {
    throw ArgumentException("Render target size " + std::to_string(width) + "x" + std::to_string(height) +
                            " is outside 1.." + std::to_string(max));
  }
}

// Lets the initialiser list check the size before color_ is built from it; a check in the
// constructor's body would run after the texture had been allocated.
int CheckedWidth(int width, int height) {
  CheckTargetSize(width, height);
  return width;
}

}  // namespace

RenderTarget::RenderTarget(int width, int height, int samples)
    : color_(CheckedWidth(width, height), height), width_(width), height_(height) {
  color_.SetFilter(TextureFilter::Point);
  RenderState& state = Context::Shared().state();
  ClearGlErrors();
  glGenFramebuffers(1, &framebuffer_);
  glGenRenderbuffers(1, &depthStencil_);
  try {
    // msFramebuffer_ is still 0 here, so this call allocates the single-sample depth buffer alone.
    AllocateDepth();
    state.BindFramebuffer(framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_.id(), 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil_);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
      throw GraphicsException(
          "Render target framebuffer is incomplete (status 0x" +
              [&] {
                // A status of 36054 comes out as 8CD6, the hexadecimal form GL headers use.
                char hex[16];
                std::snprintf(hex, sizeof hex, "%04X", status);
                return std::string(hex);
              }() +
              ")",
          static_cast<int>(status));
    }
    CheckGl("Creating a render target");
    if (samples > 1) {
      int maxSamples = 1;
      glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
      // Asking for 8 samples where the driver allows 4 gives 4. The inner max keeps the upper
      // bound from falling below 1, which std::clamp does not permit.
      samples_ = std::clamp(samples, 1, std::max(1, maxSamples));
    }
    if (samples_ > 1) {
      glGenFramebuffers(1, &msFramebuffer_);
      glGenRenderbuffers(1, &msColor_);
      glGenRenderbuffers(1, &msDepthStencil_);
      // Has to follow the setting of samples_ and msFramebuffer_, since it reads both to size the
      // multisampled buffers.
      AllocateDepth();
      state.BindFramebuffer(msFramebuffer_);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msColor_);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, msDepthStencil_);
      GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
      if (status != GL_FRAMEBUFFER_COMPLETE)
        throw GraphicsException("Multisampled render target framebuffer is incomplete", static_cast<int>(status));
      CheckGl("Creating a multisampled render target");
    }
  } catch (...) {
    // A constructor that throws gets no destructor call, so the names made so far are deleted
    // here; color_ is already complete and is destroyed on its own.
    Release();
    throw;
  }
}

// Takes its sizes from width_, height_ and samples_, so callers set those first. Binding also
// turns a name from glGenRenderbuffers into a real object, which must happen before it is
// attached. Both multisampled buffers get the same sample count, as a complete framebuffer
// requires.
void RenderTarget::AllocateDepth() {
  glBindRenderbuffer(GL_RENDERBUFFER, depthStencil_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width_, height_);
  if (msFramebuffer_ != 0) {
    glBindRenderbuffer(GL_RENDERBUFFER, msColor_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_RGBA8, width_, height_);
    glBindRenderbuffer(GL_RENDERBUFFER, msDepthStencil_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_DEPTH24_STENCIL8, width_, height_);
  }
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
}

RenderTarget::~RenderTarget() { Release(); }

// The source keeps zero names, so its destructor deletes nothing that now belongs to this object.
RenderTarget::RenderTarget(RenderTarget&& other) noexcept
    : color_(std::move(other.color_)),
      framebuffer_(std::exchange(other.framebuffer_, 0)),
      depthStencil_(std::exchange(other.depthStencil_, 0)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      samples_(std::exchange(other.samples_, 1)),
      msFramebuffer_(std::exchange(other.msFramebuffer_, 0)),
      msColor_(std::exchange(other.msColor_, 0)),
      msDepthStencil_(std::exchange(other.msDepthStencil_, 0)) {}

RenderTarget& RenderTarget::operator=(RenderTarget&& other) noexcept {
  if (this != &other) {
    // The old names go first, or the assignments below would overwrite and leak them. The self
    // check matters because this would otherwise delete the very objects being moved.
    Release();
    color_ = std::move(other.color_);
    framebuffer_ = std::exchange(other.framebuffer_, 0);
    depthStencil_ = std::exchange(other.depthStencil_, 0);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    samples_ = std::exchange(other.samples_, 1);
    msFramebuffer_ = std::exchange(other.msFramebuffer_, 0);
    msColor_ = std::exchange(other.msColor_, 0);
    msDepthStencil_ = std::exchange(other.msDepthStencil_, 0);
  }
  return *this;
}

// Without a current context no GL call is possible, so the names are just dropped. Zeroing them
// makes a second call harmless.
void RenderTarget::Release() {
  if (Context* context = Context::Current()) {
    if (framebuffer_ != 0) {
      context->state().ForgetFramebuffer(framebuffer_);
      glDeleteFramebuffers(1, &framebuffer_);
    }
    if (depthStencil_ != 0) glDeleteRenderbuffers(1, &depthStencil_);
    if (msFramebuffer_ != 0) {
      context->state().ForgetFramebuffer(msFramebuffer_);
      glDeleteFramebuffers(1, &msFramebuffer_);
    }
    if (msColor_ != 0) glDeleteRenderbuffers(1, &msColor_);
    if (msDepthStencil_ != 0) glDeleteRenderbuffers(1, &msDepthStencil_);
  }
  framebuffer_ = 0;
  depthStencil_ = 0;
  msFramebuffer_ = msColor_ = msDepthStencil_ = 0;
}

void RenderTarget::Bind() {
  RenderState& state = Context::Shared().state();
  state.BindFramebuffer(msFramebuffer_ != 0 ? msFramebuffer_ : framebuffer_);
  state.SetViewport({0, 0, width_, height_});
}

void RenderTarget::Clear(const Color& color, float depth, int stencil) {
  // glClear acts on the bound framebuffer, so binding comes first.
  Bind();
  RenderState& state = Context::Shared().state();
  state.PrepareClear();
  glClearColor(color.r, color.g, color.b, color.a);
  glClearDepthf(depth);
  glClearStencil(stencil);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void RenderTarget::Resize(int width, int height) {
  if (width == width_ && height == height_) return;
  // Throws before anything is changed, leaving the target at its old size.
  CheckTargetSize(width, height);
  ClearGlErrors();
  color_.Upload(width, height, nullptr);
  width_ = width;
  height_ = height;
  // Reads the new width_ and height_, hence after their assignment.
  AllocateDepth();
  CheckGl("Resizing a render target");
  // Attachments follow the storage of the same objects; the viewport does not.
  const unsigned bound = Context::Shared().state().framebuffer();
  if (bound == framebuffer_ || (msFramebuffer_ != 0 && bound == msFramebuffer_)) Bind();
}

void RenderTarget::Resolve() {
  if (msFramebuffer_ == 0) return;
  RenderState& state = Context::Shared().state();
  // A blit obeys the scissor test; the resolve must cover the whole frame.
  const bool scissor = state.scissorEnabled();
  // Switched directly, behind the cache, and restored below so that the cached flag stays true.
  if (scissor) glDisable(GL_SCISSOR_TEST);
  state.BindFramebuffer(framebuffer_);
  // Only the read side moves to the multisampled framebuffer; the draw side stays on the
  // texture's. Drawing after a resolve needs Bind again, because the single-sample framebuffer is
  // left bound.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, msFramebuffer_);
  // GLES allows a multisampled blit only between equal rectangles and matching formats, which both
  // RGBA8 buffers of one size meet. Depth and stencil are not resolved.
  glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // Back to one framebuffer for both, as the state cache believes.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  if (scissor) glEnable(GL_SCISSOR_TEST);
  CheckGl("Resolving a multisampled render target");
}

Image RenderTarget::ReadPixels() {
  Resolve();
  // Needed without multisampling, when Resolve returns before binding anything.
  Context::Shared().state().BindFramebuffer(framebuffer_);
  Image image(width_, height_);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
  image.FlipVertically();
  return image;
}

}  // namespace engine::gles
