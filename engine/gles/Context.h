#pragma once
// The process's GL context: headless EGL on Mesa's surfaceless platform, an
// OpenGL ES 3.0 context current on the thread that created it, with no
// surface. Everything is drawn into RenderTargets.
#include <memory>
#include <string>
#include <thread>

#include "engine/gles/RenderState.h"

namespace engine::gles {

class Texture;

class Context {
 public:
  // Creates the context on first use and returns it afterwards. Throws
  // GraphicsException (with the EGL error code) when EGL or ES 3.0 is not
  // available, and InvalidOperationException when called from a thread other
  // than the one that created it. A failed creation is retried on the next call.
  static Context& Shared();
  // The live context, or null before the first Shared() and after shutdown.
  // GL objects use this in their destructors, which must not create one.
  static Context* Current();
  // Makes the shared context the app's own: the EGL context current on this
  // thread now, which it keeps owning (it is never destroyed here). Must come
  // before the first Shared(); throws GraphicsException when no ES 3 context is
  // current and InvalidOperationException when a context exists already.
  static Context& AdoptCurrent();
  // Whether the context is the app's (AdoptCurrent) rather than our own.
  bool adopted() const { return adopted_; }

  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  RenderState& state() { return state_; }
  // The 1x1 opaque white texture that stands in for a missing one.
  const Texture& WhiteTexture();

  const std::string& renderer() const { return renderer_; }
  const std::string& version() const { return version_; }
  int maxTextureSize() const { return maxTextureSize_; }
  int maxRenderbufferSize() const { return maxRenderbufferSize_; }

  // Waits until GL has executed every command issued so far.
  void Finish();

 private:
  explicit Context(bool adopt = false);
  void Describe();

  void* display_ = nullptr;  // EGLDisplay
  void* context_ = nullptr;  // EGLContext
  bool adopted_ = false;
  std::thread::id thread_;
  RenderState state_;
  std::unique_ptr<Texture> white_;
  std::string renderer_, version_;
  int maxTextureSize_ = 0, maxRenderbufferSize_ = 0;
};

}  // namespace engine::gles
