/*
 * Mirrors the GL state in member fields so that a repeated setting costs a compare instead of a GL
 * call. A setter compares its argument with the cached value, issues the GL call when they differ,
 * then stores the value and counts the call. The cache is right only while it agrees with the
 * context, so Reset must run before the setters are relied on, and again after foreign GL calls.
 * Depth is the exception to one field per GL setting: the requested test and write flags are
 * combined in ApplyDepth into what GL is given.
 */
#include "engine/gles/RenderState.h"

#include <GLES3/gl3.h>

#include <string>

#include "engine/core/Errors.h"

namespace engine::gles {
namespace {

// The return after the switch serves a value outside the enumerators, which then passes the test
// unconditionally.
GLenum CompareToGl(CompareFunction f) {
  switch (f) {
    case CompareFunction::Never:
      return GL_NEVER;
    case CompareFunction::Less:
      return GL_LESS;
    case CompareFunction::Equal:
      return GL_EQUAL;
    case CompareFunction::LessEqual:
      return GL_LEQUAL;
    case CompareFunction::Greater:
      return GL_GREATER;
    case CompareFunction::NotEqual:
      return GL_NOTEQUAL;
    case CompareFunction::GreaterEqual:
      return GL_GEQUAL;
    case CompareFunction::Always:
      return GL_ALWAYS;
  }
  return GL_ALWAYS;
}

GLenum StencilOpToGl(StencilOp op) {
  switch (op) {
    case StencilOp::Keep:
      return GL_KEEP;
    case StencilOp::Zero:
      return GL_ZERO;
    case StencilOp::Replace:
      return GL_REPLACE;
    case StencilOp::IncrementSaturate:
      return GL_INCR;
    case StencilOp::DecrementSaturate:
      return GL_DECR;
    case StencilOp::Invert:
      return GL_INVERT;
    case StencilOp::IncrementWrap:
      return GL_INCR_WRAP;
    case StencilOp::DecrementWrap:
      return GL_DECR_WRAP;
  }
  return GL_KEEP;
}

void Enable(GLenum cap, bool on) { on ? glEnable(cap) : glDisable(cap); }

}  // namespace

// Engine numbers are not GL enums, so a raw material value must pass through here before it
// reaches glBlendFunc; 5, for instance, becomes GL_SRC_ALPHA.
unsigned BlendFactorToGl(int factor) {
  switch (factor) {
    case blend::Zero:
      return GL_ZERO;
    case blend::One:
      return GL_ONE;
    case blend::DstColor:
      return GL_DST_COLOR;
    case blend::SrcColor:
      return GL_SRC_COLOR;
    case blend::OneMinusDstColor:
      return GL_ONE_MINUS_DST_COLOR;
    case blend::SrcAlpha:
      return GL_SRC_ALPHA;
    case blend::OneMinusSrcColor:
      return GL_ONE_MINUS_SRC_COLOR;
    case blend::DstAlpha:
      return GL_DST_ALPHA;
    case blend::OneMinusDstAlpha:
      return GL_ONE_MINUS_DST_ALPHA;
    case blend::SrcAlphaSaturate:
      return GL_SRC_ALPHA_SATURATE;
    case blend::OneMinusSrcAlpha:
      return GL_ONE_MINUS_SRC_ALPHA;
  }
  throw ArgumentException("Unknown blend factor " + std::to_string(factor) + " (expected 0..10)");
}

// Sends everything unconditionally, since the cached values can't be trusted at this point. Each
// field must be set to exactly what its GL call sets; a mismatch would make a later setter skip a
// call that is needed.
void RenderState::Reset() {
  blend_ = false;
  source_ = blend::One;
  destination_ = blend::Zero;
  glDisable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_ONE, GL_ZERO);

  cull_ = CullMode::Off;
  glDisable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(GL_CCW);

  depthTest_ = false;
  depthFunction_ = CompareFunction::LessEqual;
  depthWrite_ = true;
  glDepthMask(GL_TRUE);
  // Test off with writes on: GL keeps its test on, passing everything.
  glDepthEnabled_ = true;
  glDepthFunction_ = GL_ALWAYS;
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);

  colorMask_ = 0xF;
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

  stencil_ = StencilState{};
  glDisable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, 0, 0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  glStencilMask(0xFF);

  scissor_ = false;
  glDisable(GL_SCISSOR_TEST);
  // The scissor box and viewport are read from GL rather than set. Each query writes four ints
  // starting at x, so PixelRect must keep its fields in the order x, y, width, height.
  glGetIntegerv(GL_SCISSOR_BOX, &scissorRect_.x);
  glGetIntegerv(GL_VIEWPORT, &viewport_.x);

  program_ = 0;
  glUseProgram(0);
  vertexArray_ = 0;
  glBindVertexArray(0);
  framebuffer_ = 0;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Counts down so that unit 0 is the last one made active, which is what activeUnit_ records
  // below.
  for (int unit = kTextureUnits - 1; unit >= 0; --unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, 0);
    textures_[unit] = 0;
  }
  activeUnit_ = 0;
  // A layout without colours draws white, not GL's default black.
  glVertexAttrib4f(2, 1.0f, 1.0f, 1.0f, 1.0f);
  // Alignment 1 means rows are tightly packed. With GL's default of 4, a 3-pixel RGB row of 9
  // bytes would be taken as 12.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  calls_ += 32 + 2 * kTextureUnits;
}

void RenderState::SetBlend(bool enabled, int source, int destination) {
  if (destination == blend::SrcAlphaSaturate) {
    throw ArgumentException("Blend factor 9 (source alpha saturate) cannot be a destination factor");
  }
  // Both factors are translated before any state changes, so a bad one throws with GL and the
  // cache untouched, even when blending is being turned off.
  GLenum src = BlendFactorToGl(source);
  GLenum dst = BlendFactorToGl(destination);
  if (enabled != blend_) {
    Enable(GL_BLEND, enabled);
    blend_ = enabled;
    ++calls_;
  }
  // Factors are kept while blending is off, so a later enable needs no call.
  if (enabled && (source != source_ || destination != destination_)) {
    glBlendFunc(src, dst);
    source_ = source;
    destination_ = destination;
    ++calls_;
  }
}

void RenderState::SetCullMode(CullMode mode) {
  if (mode == cull_) return;
  if (mode == CullMode::Off) {
    glDisable(GL_CULL_FACE);
    ++calls_;
  } else {
    if (cull_ == CullMode::Off) {
      glEnable(GL_CULL_FACE);
      ++calls_;
    }
    // Sent on every change to Front or Back, because the cache doesn't remember the face while
    // culling is off. Off to Back costs two calls, Back to Front one.
    glCullFace(mode == CullMode::Front ? GL_FRONT : GL_BACK);
    ++calls_;
  }
  cull_ = mode;
}

// Derives GL's depth state from the requested one. With the test off and writes on, GL's test is
// enabled with GL_ALWAYS; with both off it is disabled and the function is left alone, so
// glDepthFunction_ still holds what GL has.
void RenderState::ApplyDepth() {
  bool glEnabled = depthTest_ || depthWrite_;
  GLenum glFunction = depthTest_ ? CompareToGl(depthFunction_) : GL_ALWAYS;
  if (glEnabled != glDepthEnabled_) {
    Enable(GL_DEPTH_TEST, glEnabled);
    glDepthEnabled_ = glEnabled;
    ++calls_;
  }
  if (glEnabled && glFunction != glDepthFunction_) {
    glDepthFunc(glFunction);
    glDepthFunction_ = glFunction;
    ++calls_;
  }
}

void RenderState::SetDepthTest(bool enabled, CompareFunction function) {
  depthTest_ = enabled;
  // A disabling call ignores its function argument, so depthFunction() keeps reporting the last
  // one used with the test on.
  if (enabled) depthFunction_ = function;
  ApplyDepth();
}

void RenderState::SetDepthWrite(bool enabled) {
  if (enabled != depthWrite_) {
    glDepthMask(enabled ? GL_TRUE : GL_FALSE);
    depthWrite_ = enabled;
    ++calls_;
  }
  // Must follow the update of depthWrite_, which ApplyDepth reads: with the test off, toggling
  // writes also toggles GL's test.
  ApplyDepth();
}

void RenderState::SetColorWrite(bool red, bool green, bool blue, bool alpha) {
  // Packs the channels into bits for a single compare; red and blue alone give 1 | 4 = 5.
  uint8_t mask = (red ? 1 : 0) | (green ? 2 : 0) | (blue ? 4 : 0) | (alpha ? 8 : 0);
  if (mask == colorMask_) return;
  glColorMask(red, green, blue, alpha);
  colorMask_ = mask;
  ++calls_;
}

void RenderState::SetStencil(const StencilState& s) {
  if (s.enabled != stencil_.enabled) {
    Enable(GL_STENCIL_TEST, s.enabled);
    stencil_.enabled = s.enabled;
    ++calls_;
  }
  // Returning before the final assignment keeps the other cached fields equal to what GL holds, so
  // the next enabling call sends only real differences.
  if (!s.enabled) return;  // the rest is applied when the test is next on
  if (s.compare != stencil_.compare || s.ref != stencil_.ref || s.readMask != stencil_.readMask) {
    glStencilFunc(CompareToGl(s.compare), s.ref, s.readMask);
    ++calls_;
  }
  if (s.fail != stencil_.fail || s.depthFail != stencil_.depthFail || s.pass != stencil_.pass) {
    glStencilOp(StencilOpToGl(s.fail), StencilOpToGl(s.depthFail), StencilOpToGl(s.pass));
    ++calls_;
  }
  if (s.writeMask != stencil_.writeMask) {
    glStencilMask(s.writeMask);
    ++calls_;
  }
  stencil_ = s;
}

void RenderState::SetScissor(const PixelRect& rect) {
  if (!scissor_) {
    glEnable(GL_SCISSOR_TEST);
    scissor_ = true;
    ++calls_;
  }
  // The rectangle stays cached while the test is off, so enabling it again with the same one costs
  // only the glEnable.
  if (rect != scissorRect_) {
    glScissor(rect.x, rect.y, rect.width, rect.height);
    scissorRect_ = rect;
    ++calls_;
  }
}

void RenderState::DisableScissor() {
  if (!scissor_) return;
  glDisable(GL_SCISSOR_TEST);
  scissor_ = false;
  ++calls_;
}

void RenderState::SetViewport(const PixelRect& rect) {
  if (rect == viewport_) return;
  glViewport(rect.x, rect.y, rect.width, rect.height);
  viewport_ = rect;
  ++calls_;
}

// The opened masks stay in effect and in the cache afterwards, so a draw that needs narrower ones
// must set them again.
void RenderState::PrepareClear() {
  SetColorWrite(true, true, true, true);
  SetDepthWrite(true);
  if (stencil_.writeMask != 0xFF) {
    glStencilMask(0xFF);
    stencil_.writeMask = 0xFF;
    ++calls_;
  }
}

void RenderState::UseProgram(unsigned program) {
  if (program == program_) return;
  glUseProgram(program);
  program_ = program;
  ++calls_;
}

void RenderState::ActivateUnit(int unit) {
  if (unit == activeUnit_) return;
  glActiveTexture(GL_TEXTURE0 + unit);
  activeUnit_ = unit;
  ++calls_;
}

void RenderState::BindTexture(int unit, unsigned texture) {
  if (unit < 0 || unit >= kTextureUnits) {
    throw ArgumentException("Texture unit " + std::to_string(unit) + " is outside 0.." +
                            std::to_string(kTextureUnits - 1));
  }
  // A hit returns without activating the unit, so callers can't assume that `unit` is active
  // afterwards.
  if (textures_[unit] == texture) return;
  ActivateUnit(unit);
  glBindTexture(GL_TEXTURE_2D, texture);
  textures_[unit] = texture;
  ++calls_;
}

void RenderState::BindTextureForUpdate(unsigned texture) {
  constexpr int kUploadUnit = kTextureUnits - 1;
  // Activates before the cache check, unlike BindTexture: uploads act on the active unit's
  // binding, so the unit must be current even when the texture is already bound there.
  ActivateUnit(kUploadUnit);
  if (textures_[kUploadUnit] == texture) return;
  glBindTexture(GL_TEXTURE_2D, texture);
  textures_[kUploadUnit] = texture;
  ++calls_;
}

void RenderState::BindVertexArray(unsigned vertexArray) {
  if (vertexArray == vertexArray_) return;
  glBindVertexArray(vertexArray);
  vertexArray_ = vertexArray;
  ++calls_;
}

// GL_FRAMEBUFFER sets the draw and read bindings together, and one field stands for both. Code
// that binds them separately leaves the cache out of step.
void RenderState::BindFramebuffer(unsigned framebuffer) {
  if (framebuffer == framebuffer_) return;
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  framebuffer_ = framebuffer;
  ++calls_;
}

// Scans every unit because one texture may be bound to several. Only the cache changes here; GL's
// own bindings fall to 0 through the deletion.
void RenderState::ForgetTexture(unsigned texture) {
  for (unsigned& bound : textures_) {
    if (bound == texture) bound = 0;
  }
}

void RenderState::ForgetProgram(unsigned program) {
  // A deleted program stays in use until another is used; drop it now so its
  // name can be reused without the cache skipping the bind.
  if (program_ == program) {
    glUseProgram(0);
    program_ = 0;
  }
}

void RenderState::ForgetVertexArray(unsigned vertexArray) {
  if (vertexArray_ == vertexArray) vertexArray_ = 0;
}

void RenderState::ForgetFramebuffer(unsigned framebuffer) {
  if (framebuffer_ == framebuffer) framebuffer_ = 0;
}

}  // namespace engine::gles
