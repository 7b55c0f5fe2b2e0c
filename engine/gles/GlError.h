#pragma once
// Errors of the GL backend, and the checks that raise them.
#include <string>
#include <string_view>

#include "engine/core/Errors.h"

namespace engine::gles {

// The GL or EGL stack refused an operation. code() is the EGL or GL error
// code when there is one, else 0.
class GraphicsException : public EngineError {
 public:
  GraphicsException(const std::string& message, int code = 0) : EngineError(message), code_(code) {}
  const char* kind() const override { return "GraphicsException"; }
  int code() const { return code_; }

 private:
  int code_;
};

// A shader stage failed to compile or a program failed to link. what() holds
// the stage, the program's name and the driver's info log; each is also kept.
class ShaderException : public GraphicsException {
 public:
  ShaderException(std::string name, std::string stage, std::string log);
  const char* kind() const override { return "ShaderException"; }
  const std::string& name() const { return name_; }
  const std::string& stage() const { return stage_; }  // "vertex", "fragment" or "link"
  const std::string& log() const { return log_; }

 private:
  std::string name_, stage_, log_;
};

const char* EglErrorName(int code);
const char* GlErrorName(unsigned code);

// Throws GraphicsException naming `what` when GL has an error pending. Meant
// for creation and resize paths; a per-draw glGetError stalls real drivers.
void CheckGl(std::string_view what);
// Drops pending GL errors, so a later CheckGl reports only its own.
void ClearGlErrors();

}  // namespace engine::gles
