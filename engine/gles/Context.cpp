#include "engine/gles/Context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/SystemInfo.h"
#include "engine/gles/GlError.h"
#include "engine/gles/Texture.h"

namespace engine::gles {
namespace {

// A function-local static, so the context is destroyed during process exit, when static objects
// are torn down.
std::unique_ptr<Context>& Instance() {
  static std::unique_ptr<Context> instance;
  return instance;
}

[[noreturn]] void Unavailable(const std::string& reason, EGLint code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(code));
  throw GraphicsException("EGL unavailable: " + reason + " (" + EglErrorName(code) + ", " + hex + ")", code);
}

// Must directly follow the failing EGL call, because eglGetError reports only on the most recent
// one.
[[noreturn]] void ThrowEgl(const char* what) { Unavailable(std::string(what) + " failed", eglGetError()); }

// Matches whole names in a space-separated list. Looking for "EGL_a" in "EGL_ab EGL_a", the first
// hit is followed by 'b' and is rejected; the second ends the string and counts. A null list,
// which a failed query returns, holds nothing.
bool HasExtension(const char* list, const char* name) {
  if (list == nullptr) return false;
  size_t length = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
    bool starts = p == list || p[-1] == ' ';
    bool ends = p[length] == ' ' || p[length] == '\0';
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace

Context& Context::Shared() {
  auto& instance = Instance();
  if (!instance) {
    // If the constructor throws, the instance stays empty, which is what lets the next call try
    // again.
    instance.reset(new Context());
  } else if (instance->thread_ != std::this_thread::get_id()) {
    throw InvalidOperationException("The GL context belongs to another thread");
  }
  return *instance;
}

Context* Context::Current() { return Instance().get(); }

Context& Context::AdoptCurrent() {
  auto& instance = Instance();
  if (instance) throw InvalidOperationException("a GL context is in use already; adopt the app's before drawing");
  instance.reset(new Context(true));
  return *instance;
}

Context::Context(bool adopt) {
  if (adopt) {
    display_ = eglGetCurrentDisplay();
    context_ = eglGetCurrentContext();
    if (display_ == EGL_NO_DISPLAY || context_ == EGL_NO_CONTEXT)
      Unavailable("no EGL context is current on this thread to draw with", EGL_BAD_CONTEXT);
    adopted_ = true;
    Describe();
    return;
  }
#ifdef __EMSCRIPTEN__
  // A page draws only with the context of its canvas, which the host makes.
  Unavailable("in a browser the context is the canvas's: the host makes it and the runtime adopts it",
              EGL_BAD_DISPLAY);
#else
  // Software rendering keeps read-backs identical from machine to machine; a
  // caller who wants a hardware driver sets these before the first context.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("GALLIUM_DRIVER", "llvmpipe", 0);
  setenv("EGL_PLATFORM", "surfaceless", 0);

  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
    EGLint code = eglGetError();
    Unavailable("the EGL_MESA_platform_surfaceless extension is missing", code != EGL_SUCCESS ? code : EGL_BAD_DISPLAY);
  }
  // EGL 1.5 names the entry point without the suffix; older loaders have only the EXT one.
  using GetPlatformDisplay = EGLDisplay (*)(EGLenum, void*, const EGLAttrib*);
  using GetPlatformDisplayExt = EGLDisplay (*)(EGLenum, void*, const EGLint*);
  EGLDisplay display = EGL_NO_DISPLAY;
  if (auto get = reinterpret_cast<GetPlatformDisplay>(eglGetProcAddress("eglGetPlatformDisplay"))) {
    display = get(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  } else if (auto getExt = reinterpret_cast<GetPlatformDisplayExt>(eglGetProcAddress("eglGetPlatformDisplayEXT"))) {
    display = getExt(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  } else {
    Unavailable("no eglGetPlatformDisplay entry point", EGL_BAD_DISPLAY);
  }
  if (display == EGL_NO_DISPLAY) ThrowEgl("eglGetPlatformDisplay(surfaceless)");

  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) ThrowEgl("eglInitialize");
  display_ = display;
  // Until the constructor completes, the destructor does not run; undo by hand.
  struct Undo {
    Context* self;
    ~Undo() {
      if (self == nullptr) return;
      EGLDisplay d = self->display_;
      eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      if (self->context_ != nullptr) eglDestroyContext(d, self->context_);
      eglTerminate(d);
      eglReleaseThread();
    }
  } undo{this};

  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  if (!HasExtension(extensions, "EGL_KHR_surfaceless_context")) {
    Unavailable("the display lacks EGL_KHR_surfaceless_context", EGL_BAD_MATCH);
  }
  if (!eglBindAPI(EGL_OPENGL_ES_API)) ThrowEgl("eglBindAPI(EGL_OPENGL_ES_API)");

  const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configCount = 0;
  if (!eglChooseConfig(display, configAttributes, &config, 1, &configCount)) ThrowEgl("eglChooseConfig");
  if (configCount == 0) {
    // Mesa lets a context go without a config; the framebuffers are our own anyway.
    if (!HasExtension(extensions, "EGL_KHR_no_config_context") &&
        !HasExtension(extensions, "EGL_MESA_configless_context")) {
      Unavailable("no ES 3.0 config on the surfaceless display", EGL_BAD_CONFIG);
    }
    config = nullptr;  // EGL_NO_CONFIG_KHR
  }
  const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
  if (context == EGL_NO_CONTEXT) ThrowEgl("eglCreateContext(ES 3.0)");
  context_ = context;
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) ThrowEgl("eglMakeCurrent(no surface)");
  Describe();
  undo.self = nullptr;
#endif
}

// What the context is, checked to be ES 3; state starts from GL's defaults.
void Context::Describe() {
  auto text = [](GLenum name) {
    const GLubyte* s = glGetString(name);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
  };
  renderer_ = text(GL_RENDERER);
  SystemInfo::SetGraphicsDeviceName(renderer_);
  version_ = text(GL_VERSION);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbufferSize_);
  GLint glMajor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &glMajor);
  if (glMajor < 3) {
    Unavailable("the context is not OpenGL ES 3 (" + version_ + ")", EGL_BAD_MATCH);
  }
  thread_ = std::this_thread::get_id();
  state_.Reset();
  Log::Info("GL context: " + renderer_ + ", " + version_);
}

Context::~Context() {
  // GL objects the context owns go while it is still current.
  white_.reset();
  if (adopted_) return;  // the app's context stays the app's
  EGLDisplay display = display_;
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display, context_);
  // The display is left initialised: eglTerminate unloads the driver, whose
  // process-wide allocations then show as leaks from an unknown module that no
  // suppression can name. The process is ending anyway.
  eglReleaseThread();
}

const Texture& Context::WhiteTexture() {
  // Built on first request and then kept, so the returned reference stays valid as long as the
  // context does.
  if (!white_) {
    const uint8_t white[4] = {255, 255, 255, 255};
    white_ = std::make_unique<Texture>(1, 1, white);
  }
  return *white_;
}

void Context::Finish() { glFinish(); }

}  // namespace engine::gles
