#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "GlesTestSupport.h"

namespace gles_test {
namespace {

// Only the blend source varies between calls, so two calls with different sources differ in
// exactly one piece of state.
void SetEverything(RenderState& s, int source) {
  s.SetBlend(true, source, blend::OneMinusSrcAlpha);
  s.SetCullMode(CullMode::Back);
  s.SetDepthTest(true, CompareFunction::Less);
  s.SetDepthWrite(false);
  s.SetColorWrite(true, true, true, false);
  s.SetStencil({.enabled = true, .ref = 2, .compare = CompareFunction::Equal, .pass = StencilOp::Keep});
  s.SetScissor({1, 2, 3, 4});
  s.SetViewport({0, 0, 16, 16});
}

TEST(RenderStateTest, OnlyChangesReachGl) {
  RenderState& s = Context::Shared().state();
  s.Reset();
  // GL clamps the stencil reference it reports to the bound stencil's bits.
  RenderTarget target(4, 4);
  target.Bind();
  SetEverything(s, blend::SrcAlpha);
  // Counted after the first pass, because that pass may issue any number of calls depending on
  // what Reset left.
  uint64_t before = s.callCount();
  SetEverything(s, blend::SrcAlpha);
  EXPECT_EQ(s.callCount(), before);
  SetEverything(s, blend::One);  // one blend function call, nothing else
  EXPECT_EQ(s.callCount(), before + 1);

  // And GL holds what the cache says.
  GLint value = 0;
  glGetIntegerv(GL_BLEND_SRC_RGB, &value);
  EXPECT_EQ(value, GL_ONE);
  glGetIntegerv(GL_BLEND_DST_ALPHA, &value);
  EXPECT_EQ(value, GL_ONE_MINUS_SRC_ALPHA);
  glGetIntegerv(GL_DEPTH_FUNC, &value);
  EXPECT_EQ(value, GL_LESS);
  glGetIntegerv(GL_STENCIL_REF, &value);
  EXPECT_EQ(value, 2);
  GLboolean mask[4] = {};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  EXPECT_EQ(mask[3], GL_FALSE);
  EXPECT_EQ(mask[0], GL_TRUE);
  GLint box[4] = {};
  glGetIntegerv(GL_SCISSOR_BOX, box);
  // The box is x, y, width, height, so index 2 is the width 3 set above.
  EXPECT_EQ(box[2], 3);
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  s.Reset();
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}

TEST(RenderStateTest, RefusesFactorsOutsideTheNumbering) {
  RenderState& s = Context::Shared().state();
  s.Reset();
  // Valid factors run from 0 to 10, so -1 and 11 are the nearest values outside.
  for (int bad : {-1, 11, 100}) {
    EXPECT_THROW(s.SetBlend(true, bad, blend::Zero), ArgumentException) << bad;
    EXPECT_THROW(s.SetBlend(true, blend::One, bad), ArgumentException) << bad;
  }
  // Saturate is accepted as a source factor only.
  EXPECT_THROW(s.SetBlend(true, blend::One, blend::SrcAlphaSaturate), ArgumentException);
  EXPECT_FALSE(s.blendEnabled());  // a refused call changes nothing
  // Units count from 0, so kTextureUnits itself is the first invalid one.
  EXPECT_THROW(s.BindTexture(RenderState::kTextureUnits, 0), ArgumentException);
}

// GL unbinds a deleted object and may hand its name out again, so a cache
// still holding the name would skip the next bind of a new object.
TEST(RenderStateTest, ForgetsObjectsThatAreDeleted) {
  RenderState& s = Context::Shared().state();
  s.Reset();
  {
    RenderTarget target(4, 4);
    target.Bind();
    Texture texture(1, 1);
    texture.Bind(3);
    Program program("Test/Forget", kVertexSource, kFragmentSource);
    program.Use();
    Buffer vertices(BufferKind::Vertex);
    VertexArray mesh(vertices, VertexLayout::Standard());
    mesh.Bind();
    ASSERT_NE(s.framebuffer(), 0u);
    ASSERT_NE(s.texture(3), 0u);
    ASSERT_NE(s.program(), 0u);
    ASSERT_NE(s.vertexArray(), 0u);
  }
  // Leaving the block destroyed the objects while they were bound; the cache must now agree with
  // GL's own bindings.
  GLint bound = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(s.framebuffer(), static_cast<unsigned>(bound));
  glGetIntegerv(GL_CURRENT_PROGRAM, &bound);
  EXPECT_EQ(s.program(), static_cast<unsigned>(bound));
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
  EXPECT_EQ(s.vertexArray(), static_cast<unsigned>(bound));
  // The query reads the active unit, so unit 3 is selected with raw GL calls and the old unit put
  // back, because the cache does not see these calls.
  GLint active = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  glActiveTexture(GL_TEXTURE3);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glActiveTexture(static_cast<GLenum>(active));
  EXPECT_EQ(s.texture(3), static_cast<unsigned>(bound));
  // Agreement alone is not enough: both bindings must have returned to 0.
  EXPECT_EQ(s.framebuffer(), 0u);
  EXPECT_EQ(s.texture(3), 0u);
}

// A texture made or filled while a draw binds its textures (its first use, in
// the middle of binding the others) leaves the units bound so far as they were.
TEST(RenderStateTest, UploadsLeaveTheDrawUnitsBound) {
  RenderState& s = Context::Shared().state();
  s.Reset();
  Texture first(1, 1);
  first.Bind(0);
  Texture second(2, 2);  // made and filled after the bind, as a lazily made texture is
  second.Upload(2, 2, std::vector<uint8_t>(16, 255).data());
  second.Bind(1);
  for (const auto& [unit, texture] : {std::pair{0, &first}, std::pair{1, &second}}) {
    glActiveTexture(GL_TEXTURE0 + unit);
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<unsigned>(bound), texture->id()) << "unit " << unit;
    EXPECT_EQ(s.texture(unit), texture->id()) << "unit " << unit;
  }
  s.Reset();
}

}  // namespace
}  // namespace gles_test
