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

void CheckTargetSize(int width, int height) {
  Context& context = Context::Shared();
  int max = std::min(context.maxTextureSize(), context.maxRenderbufferSize());
  if (width < 1 || height < 1 || width > max || height > max) {
    throw ArgumentException("Render target size " + std::to_string(width) + "x" + std::to_string(height) +
                            " is outside 1.." + std::to_string(max));
  }
}

int CheckedWidth(int width, int height) {
  CheckTargetSize(width, height);
  return width;
}

}  // namespace

RenderTarget::RenderTarget(int width, int height)
    : color_(CheckedWidth(width, height), height), width_(width), height_(height) {
  color_.SetFilter(TextureFilter::Point);
  RenderState& state = Context::Shared().state();
  ClearGlErrors();
  glGenFramebuffers(1, &framebuffer_);
  glGenRenderbuffers(1, &depthStencil_);
  try {
    AllocateDepth();
    state.BindFramebuffer(framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_.id(), 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil_);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
      throw GraphicsException(
          "Render target framebuffer is incomplete (status 0x" +
              [&] {
                char hex[16];
                std::snprintf(hex, sizeof hex, "%04X", status);
                return std::string(hex);
              }() +
              ")",
          static_cast<int>(status));
    }
    CheckGl("Creating a render target");
  } catch (...) {
    Release();
    throw;
  }
}

void RenderTarget::AllocateDepth() {
  glBindRenderbuffer(GL_RENDERBUFFER, depthStencil_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width_, height_);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
}

RenderTarget::~RenderTarget() { Release(); }

RenderTarget::RenderTarget(RenderTarget&& other) noexcept
    : color_(std::move(other.color_)),
      framebuffer_(std::exchange(other.framebuffer_, 0)),
      depthStencil_(std::exchange(other.depthStencil_, 0)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)) {}

RenderTarget& RenderTarget::operator=(RenderTarget&& other) noexcept {
  if (this != &other) {
    Release();
    color_ = std::move(other.color_);
    framebuffer_ = std::exchange(other.framebuffer_, 0);
    depthStencil_ = std::exchange(other.depthStencil_, 0);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
  }
  return *this;
}

void RenderTarget::Release() {
  if (Context* context = Context::Current()) {
    if (framebuffer_ != 0) {
      context->state().ForgetFramebuffer(framebuffer_);
      glDeleteFramebuffers(1, &framebuffer_);
    }
    if (depthStencil_ != 0) glDeleteRenderbuffers(1, &depthStencil_);
  }
  framebuffer_ = 0;
  depthStencil_ = 0;
}

void RenderTarget::Bind() {
  RenderState& state = Context::Shared().state();
  state.BindFramebuffer(framebuffer_);
  state.SetViewport({0, 0, width_, height_});
}

void RenderTarget::Clear(const Color& color, float depth, int stencil) {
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
  CheckTargetSize(width, height);
  ClearGlErrors();
  color_.Upload(width, height, nullptr);
  width_ = width;
  height_ = height;
  AllocateDepth();
  CheckGl("Resizing a render target");
  // Attachments follow the storage of the same objects; the viewport does not.
  if (Context::Shared().state().framebuffer() == framebuffer_) Bind();
}

Image RenderTarget::ReadPixels() {
  Context::Shared().state().BindFramebuffer(framebuffer_);
  Image image(width_, height_);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
  image.FlipVertically();
  return image;
}

}  // namespace engine::gles
