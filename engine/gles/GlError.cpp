/*
 * Turns EGL and GL error codes into names and exceptions. CheckGl reads the GL error state after a
 * call and throws if something is flagged. Since GL keeps an error until it is read, callers that
 * want to blame one particular call run ClearGlErrors before it and CheckGl after it.
 */
#include "engine/gles/GlError.h"

#include <EGL/egl.h>
#include <GLES3/gl3.h>

namespace engine::gles {

// The base class is initialised first, so the message is built from the three strings before they
// are moved into the members. A stage of "vertex" gives "vertex shader failed to compile", whereas
// "link" gives "program failed to link"; the log follows on a new line.
ShaderException::ShaderException(std::string name, std::string stage, std::string log)
    : GraphicsException(
          "Shader '" + name +
          "': " + (stage == "link" ? std::string("program failed to link") : stage + " shader failed to compile") +
          ":\n" + log),
      name_(std::move(name)),
      stage_(std::move(stage)),
      log_(std::move(log)) {}

// Returns string literals, never null, so callers can append the result directly and need not free
// it.
const char* EglErrorName(int code) {
  switch (code) {
    case EGL_SUCCESS:
      return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED:
      return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS:
      return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC:
      return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE:
      return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG:
      return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT:
      return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE:
      return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY:
      return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH:
      return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_PIXMAP:
      return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW:
      return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER:
      return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE:
      return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST:
      return "EGL_CONTEXT_LOST";
    default:
      return "unknown EGL error";
  }
}

const char* GlErrorName(unsigned code) {
  switch (code) {
    case GL_NO_ERROR:
      return "GL_NO_ERROR";
    case GL_INVALID_ENUM:
      return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
      return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
      return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
      return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY:
      return "GL_OUT_OF_MEMORY";
    default:
      return "unknown GL error";
  }
}

void CheckGl(std::string_view what) {
  GLenum error = glGetError();
  if (error == GL_NO_ERROR) return;
  // The first error is already saved; the rest are dropped so that a later check does not report
  // them as its own.
  ClearGlErrors();
  throw GraphicsException(std::string(what) + " failed: " + GlErrorName(error), static_cast<int>(error));
}

// The reads happen in the loop condition, each one clearing an error. With two queued, the third
// read returns GL_NO_ERROR and ends the loop.
void ClearGlErrors() {
  // GL may queue one error per kind; the loop is bounded in case a lost
  // context keeps reporting.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

}  // namespace engine::gles
