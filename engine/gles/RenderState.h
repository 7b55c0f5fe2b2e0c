#pragma once
// The GL state cache. Every state change of the backend goes through here, so a
// setter whose value is already in effect costs a compare and no GL call, and
// the render layer can set the whole state of each draw without tracking it.
#include <cstdint>

namespace engine::gles {

// A rectangle in framebuffer pixels, origin at the bottom left as GL has it.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  constexpr bool operator==(const PixelRect&) const = default;
};

enum class CullMode : uint8_t { Off, Front, Back };

enum class CompareFunction : uint8_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };

enum class StencilOp : uint8_t {
  Keep,
  Zero,
  Replace,
  IncrementSaturate,
  DecrementSaturate,
  Invert,
  IncrementWrap,
  DecrementWrap
};

// Blend factors in the engine's numbering, as materials store them.
namespace blend {
constexpr int Zero = 0;
constexpr int One = 1;
constexpr int DstColor = 2;
constexpr int SrcColor = 3;
constexpr int OneMinusDstColor = 4;
constexpr int SrcAlpha = 5;
constexpr int OneMinusSrcColor = 6;
constexpr int DstAlpha = 7;
constexpr int OneMinusDstAlpha = 8;
constexpr int SrcAlphaSaturate = 9;
constexpr int OneMinusSrcAlpha = 10;
}  // namespace blend

// The GL enum of an engine blend factor; throws ArgumentException for a number
// outside 0..10.
unsigned BlendFactorToGl(int factor);

// Both faces use the same test. The test compares (ref & readMask) with
// (stored & readMask); writes touch only the bits of writeMask.
struct StencilState {
  bool enabled = false;
  int ref = 0;
  CompareFunction compare = CompareFunction::Always;
  StencilOp pass = StencilOp::Keep;
  StencilOp fail = StencilOp::Keep;
  StencilOp depthFail = StencilOp::Keep;
  uint8_t readMask = 0xFF;
  uint8_t writeMask = 0xFF;
  constexpr bool operator==(const StencilState&) const = default;
};

class RenderState {
 public:
  static constexpr int kTextureUnits = 16;  // the least GLES 3.0 guarantees to fragment shaders

  // Puts GL into the backend's defaults and makes the cache match them. Call it
  // after code outside the backend has touched GL state.
  void Reset();

  // Factors are in the engine's numbering and apply to colour and alpha alike;
  // an unknown factor, or source alpha saturate as the destination (GLES 3.0
  // refuses it), throws ArgumentException.
  void SetBlend(bool enabled, int source = blend::One, int destination = blend::Zero);
  void SetCullMode(CullMode mode);
  // A disabled test with writes on still writes depth (GL would write nothing
  // with its test off, so the test stays on with "always").
  void SetDepthTest(bool enabled, CompareFunction function = CompareFunction::LessEqual);
  void SetDepthWrite(bool enabled);
  void SetColorWrite(bool red, bool green, bool blue, bool alpha);
  void SetStencil(const StencilState& stencil);
  void SetScissor(const PixelRect& rect);  // enables the scissor test
  void DisableScissor();
  void SetViewport(const PixelRect& rect);
  // Clears honour the write masks; this opens colour, depth and stencil writes
  // fully (scissor stays), so a clear reaches every channel.
  void PrepareClear();

  void UseProgram(unsigned program);
  // unit is 0..kTextureUnits-1; others throw ArgumentException.
  void BindTexture(int unit, unsigned texture);
  // For uploads, which care for no unit: binds on a unit of their own (the
  // last), so a texture made or filled while a draw binds its textures (a
  // texture's first use, a sampler change) never displaces one bound already.
  void BindTextureForUpdate(unsigned texture);
  void BindVertexArray(unsigned vertexArray);
  void BindFramebuffer(unsigned framebuffer);

  // GL drops a deleted name from its bindings and may hand the same name out
  // again, so the cache must forget it too or it would skip the next bind.
  void ForgetTexture(unsigned texture);
  void ForgetProgram(unsigned program);
  void ForgetVertexArray(unsigned vertexArray);
  void ForgetFramebuffer(unsigned framebuffer);

  bool blendEnabled() const { return blend_; }
  int blendSource() const { return source_; }
  int blendDestination() const { return destination_; }
  CullMode cullMode() const { return cull_; }
  bool depthTest() const { return depthTest_; }
  CompareFunction depthFunction() const { return depthFunction_; }
  bool depthWrite() const { return depthWrite_; }
  // Bits 0..3 are red, green, blue, alpha.
  uint8_t colorMask() const { return colorMask_; }
  const StencilState& stencil() const { return stencil_; }
  bool scissorEnabled() const { return scissor_; }
  const PixelRect& scissorRect() const { return scissorRect_; }
  const PixelRect& viewport() const { return viewport_; }
  unsigned program() const { return program_; }
  unsigned vertexArray() const { return vertexArray_; }
  unsigned framebuffer() const { return framebuffer_; }
  unsigned texture(int unit) const { return unit >= 0 && unit < kTextureUnits ? textures_[unit] : 0; }

  // GL state calls issued since creation; redundant setters add nothing.
  uint64_t callCount() const { return calls_; }

 private:
  void ActivateUnit(int unit);
  void ApplyDepth();

  bool blend_ = false;
  int source_ = blend::One, destination_ = blend::Zero;
  CullMode cull_ = CullMode::Off;
  bool depthTest_ = false;
  CompareFunction depthFunction_ = CompareFunction::LessEqual;
  bool depthWrite_ = true;
  // What GL has for depth, derived from the three above.
  bool glDepthEnabled_ = false;
  unsigned glDepthFunction_ = 0;
  uint8_t colorMask_ = 0xF;
  StencilState stencil_;
  bool scissor_ = false;
  PixelRect scissorRect_;
  PixelRect viewport_;
  unsigned program_ = 0;
  unsigned vertexArray_ = 0;
  unsigned framebuffer_ = 0;
  int activeUnit_ = 0;
  unsigned textures_[kTextureUnits] = {};
  uint64_t calls_ = 0;
};

}  // namespace engine::gles
