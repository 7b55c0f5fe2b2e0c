#include <GLES3/gl3.h>

#include "GlesTestSupport.h"
#include "support/CountingAllocator.h"

namespace gles_test {
namespace {

constexpr Color32 kRed(255, 0, 0, 255);
constexpr Color32 kGreen(0, 255, 0, 255);
constexpr Color32 kBlue(0, 0, 255, 255);
constexpr Color32 kBlack(0, 0, 0, 255);
constexpr Color32 kWhite(255, 255, 255, 255);

using DrawTest = GlFixture;

TEST_F(DrawTest, TriangleFillsInsideOnlyAndImageRowsAreTopDown) {
  target.Clear(Color::black());
  std::vector<Vertex> triangle = {{-0.5f, -0.5f, 0, 0, 0, 255, 0, 0, 255},
                                  {0.5f, -0.5f, 0, 0, 0, 255, 0, 0, 255},
                                  {0.0f, 0.5f, 0, 0, 0, 255, 0, 0, 255}};
  vertices.SetData(triangle.data(), triangle.size() * sizeof(Vertex));
  target.Bind();
  program.SetTexture(program.UniformLocation("u_tex"), 0, Context::Shared().WhiteTexture());
  mesh.Draw(Primitive::Triangles, 0, 3);
  Image frame = target.ReadPixels();
  ASSERT_EQ(frame.width(), kSize);
  EXPECT_TRUE(PixelNear(frame, 32, 40, kRed));    // near the centroid
  EXPECT_TRUE(PixelNear(frame, 18, 46, kRed));    // wide base, low in the image
  EXPECT_TRUE(PixelNear(frame, 32, 20, kRed));    // narrow apex, high in the image
  EXPECT_TRUE(PixelNear(frame, 20, 20, kBlack));  // beside the apex
  EXPECT_TRUE(PixelNear(frame, 32, 52, kBlack));  // below the base
  EXPECT_TRUE(PixelNear(frame, 1, 1, kBlack));

  // A quad on the top half of clip space lands on the first image rows.
  target.Clear(Color::black());
  Draw(Quad(-1, 0, 1, 1, kGreen));
  frame = target.ReadPixels();
  EXPECT_TRUE(PixelNear(frame, 10, 5, kGreen));
  EXPECT_TRUE(PixelNear(frame, 10, 58, kBlack));
}

TEST_F(DrawTest, TexturedQuadSamplesTheImageUpright) {
  // Top row red, green; bottom row blue, white.
  Image picture(2, 2);
  picture.SetPixel(0, 0, kRed);
  picture.SetPixel(1, 0, kGreen);
  picture.SetPixel(0, 1, kBlue);
  picture.SetPixel(1, 1, kWhite);
  Texture texture(picture);
  texture.SetFilter(TextureFilter::Point);
  EXPECT_EQ(texture.width(), 2);
  EXPECT_EQ(texture.height(), 2);

  target.Clear(Color::black());
  Draw(Quad(-1, -1, 1, 1, kWhite), &texture);
  Image frame = target.ReadPixels();
  EXPECT_TRUE(PixelNear(frame, 16, 16, kRed));
  EXPECT_TRUE(PixelNear(frame, 48, 16, kGreen));
  EXPECT_TRUE(PixelNear(frame, 16, 48, kBlue));
  EXPECT_TRUE(PixelNear(frame, 48, 48, kWhite));

  // The vertex colour tints the sample.
  Draw(Quad(-1, -1, 1, 1, Color32(255, 0, 0, 255)), &texture);
  EXPECT_TRUE(PixelNear(target.ReadPixels(), 48, 48, kRed));

  // A sub-image placed at image-space (1, 0) replaces the top-right texel only.
  texture.Update(1, 0, Image(1, 1, Color32(255, 255, 0, 255)));
  Draw(Quad(-1, -1, 1, 1, kWhite), &texture);
  frame = target.ReadPixels();
  EXPECT_TRUE(PixelNear(frame, 48, 16, Color32(255, 255, 0, 255)));
  EXPECT_TRUE(PixelNear(frame, 16, 16, kRed));
  EXPECT_TRUE(PixelNear(frame, 48, 48, kWhite));
  EXPECT_THROW(texture.Update(1, 1, Image(2, 1)), ArgumentException);

  // Bilinear filtering blends the four texels at the centre.
  texture.Update(1, 0, Image(1, 1, kGreen));
  texture.SetFilter(TextureFilter::Bilinear);
  Draw(Quad(-1, -1, 1, 1, kWhite), &texture);
  EXPECT_TRUE(PixelNear(target.ReadPixels(), 32, 32, Color32(128, 128, 128, 255), 8));
}

TEST_F(DrawTest, WrapModeDecidesTexelsBeyondTheEdge) {
  Image picture(2, 1);
  picture.SetPixel(0, 0, kRed);
  picture.SetPixel(1, 0, kGreen);
  Texture texture(picture);
  texture.SetFilter(TextureFilter::Point);
  struct Case {
    TextureWrap wrap;
    Color32 beyondEdge;
  };
  for (Case c : {Case{TextureWrap::Clamp, kGreen}, Case{TextureWrap::Repeat, kRed}}) {
    texture.SetWrap(c.wrap);
    target.Clear(Color::black());
    Draw(Quad(-1, -1, 1, 1, kWhite, 0, 2), &texture);  // u runs 0..2, a texel per 16 pixels
    Image frame = target.ReadPixels();
    EXPECT_TRUE(PixelNear(frame, 8, 8, kRed));
    EXPECT_TRUE(PixelNear(frame, 40, 8, c.beyondEdge)) << "wrap " << int(c.wrap);
  }
}

// Source factor in the engine's numbering, destination Zero: the result is the
// source times the factor. Source (0.8, 0.4, 0.2, 0.6) over destination
// (0.2, 0.6, 1.0, 0.25).
TEST_F(DrawTest, EveryEngineBlendFactorMeansWhatItsNumberSays) {
  struct Case {
    int factor;
    Color expected;
  };
  const Case cases[] = {
      {0, {0, 0, 0, 0}},
      {1, {0.8f, 0.4f, 0.2f, 0.6f}},
      {2, {0.16f, 0.24f, 0.2f, 0.15f}},    // dst colour
      {3, {0.64f, 0.16f, 0.04f, 0.36f}},   // src colour
      {4, {0.64f, 0.16f, 0.0f, 0.45f}},    // one minus dst colour
      {5, {0.48f, 0.24f, 0.12f, 0.36f}},   // src alpha
      {6, {0.16f, 0.24f, 0.16f, 0.24f}},   // one minus src colour
      {7, {0.2f, 0.1f, 0.05f, 0.15f}},     // dst alpha
      {8, {0.6f, 0.3f, 0.15f, 0.45f}},     // one minus dst alpha
      {9, {0.48f, 0.24f, 0.12f, 0.6f}},    // min(src alpha, 1 - dst alpha); alpha times one
      {10, {0.32f, 0.16f, 0.08f, 0.24f}},  // one minus src alpha
  };
  const Color32 source = Color32::FromColor({0.8f, 0.4f, 0.2f, 0.6f});
  for (const Case& c : cases) {
    target.Clear({0.2f, 0.6f, 1.0f, 0.25f});
    state().SetBlend(true, c.factor, blend::Zero);
    Draw(Quad(-1, -1, 1, 1, source));
    EXPECT_TRUE(PixelNear(target.ReadPixels(), 32, 32, Color32::FromColor(c.expected), 3)) << "factor " << c.factor;
  }
}

TEST_F(DrawTest, AlphaBlendMixesSourceOverDestination) {
  target.Clear({0, 0, 1, 1});
  state().SetBlend(true, blend::SrcAlpha, blend::OneMinusSrcAlpha);
  Draw(Quad(-1, -1, 0, 1, Color32(255, 0, 0, 64)));  // left half only
  Image frame = target.ReadPixels();
  // 64/255 of red over blue: r 64, b 191; alpha 64*0.25 + 255*0.75.
  EXPECT_TRUE(PixelNear(frame, 16, 32, Color32(64, 0, 191, 207), 2));
  EXPECT_TRUE(PixelNear(frame, 48, 32, kBlue));

  // Additive (1, 1) and blending off.
  target.Clear({0, 0, 1, 1});
  state().SetBlend(true, blend::One, blend::One);
  Draw(Quad(-1, -1, 1, 1, Color32(100, 0, 0, 255)));
  EXPECT_TRUE(PixelNear(target.ReadPixels(), 32, 32, Color32(100, 0, 255, 255)));
  state().SetBlend(false);
  Draw(Quad(-1, -1, 1, 1, Color32(100, 0, 0, 128)));
  EXPECT_TRUE(PixelNear(target.ReadPixels(), 32, 32, Color32(100, 0, 0, 128)));
}

TEST_F(DrawTest, DepthWritesEvenWithTheTestOffAndTheTestRejectsFartherPixels) {
  target.Clear(Color::black());
  // Test off, writes on: the near quad must still leave its depth.
  state().SetDepthTest(false);
  state().SetDepthWrite(true);
  Draw(Quad(-0.5f, -0.5f, 0.5f, 0.5f, kRed, -0.5f));
  state().SetDepthTest(true, CompareFunction::Less);
  Draw(Quad(-1, -1, 1, 1, kGreen, 0.5f));
  Image frame = target.ReadPixels();
  EXPECT_TRUE(PixelNear(frame, 32, 32, kRed));
  EXPECT_TRUE(PixelNear(frame, 4, 4, kGreen));

  // With writes off the nearer quad leaves no depth behind.
  target.Clear(Color::black());
  state().SetDepthWrite(false);
  Draw(Quad(-0.5f, -0.5f, 0.5f, 0.5f, kRed, -0.5f));
  Draw(Quad(-1, -1, 1, 1, kGreen, 0.5f));
  EXPECT_TRUE(PixelNear(target.ReadPixels(), 32, 32, kGreen));
}

TEST_F(DrawTest, StencilMasksLaterDraws) {
  target.Clear(Color::black());
  // Write 1 into the stencil of the left half without touching colour.
  state().SetColorWrite(false, false, false, false);
  state().SetStencil({.enabled = true, .ref = 1, .compare = CompareFunction::Always, .pass = StencilOp::Replace});
  Draw(Quad(-1, -1, 0, 1, kRed));
  EXPECT_TRUE(PixelNear(target.ReadPixels(), 16, 32, kBlack));

  state().SetColorWrite(true, true, true, true);
  state().SetStencil({.enabled = true, .ref = 1, .compare = CompareFunction::Equal, .pass = StencilOp::Keep});
  Draw(Quad(-1, -1, 1, 1, kGreen));
  Image frame = target.ReadPixels();
  EXPECT_TRUE(PixelNear(frame, 16, 32, kGreen));
  EXPECT_TRUE(PixelNear(frame, 48, 32, kBlack));

  // A clear resets the stencil even after the write mask was closed.
  state().SetStencil({.enabled = true, .ref = 1, .compare = CompareFunction::Equal, .writeMask = 0});
  target.Clear(Color::black());
  Draw(Quad(-1, -1, 1, 1, kGreen));
  EXPECT_TRUE(PixelNear(target.ReadPixels(), 16, 32, kBlack));
}

TEST_F(DrawTest, ScissorLimitsClearsAndDraws) {
  target.Clear(Color::black());
  state().SetScissor({0, 0, 32, 16});  // bottom-left in GL terms
  target.Clear({1, 0, 0, 1});
  Draw(Quad(-1, -1, 1, 1, kGreen, 0));
  state().DisableScissor();
  Image frame = target.ReadPixels();
  EXPECT_TRUE(PixelNear(frame, 8, 60, kGreen));  // bottom rows of the image
  EXPECT_TRUE(PixelNear(frame, 40, 60, kBlack));
  EXPECT_TRUE(PixelNear(frame, 8, 8, kBlack));
}

TEST_F(DrawTest, CullModeDropsTheFacesItNames) {
  auto clockwise = Quad(-1, -1, 1, 1, kGreen);
  std::swap(clockwise[1], clockwise[2]);
  struct Case {
    CullMode mode;
    bool counterClockwiseDrawn, clockwiseDrawn;
  };
  for (Case c :
       {Case{CullMode::Off, true, true}, Case{CullMode::Back, true, false}, Case{CullMode::Front, false, true}}) {
    state().SetCullMode(c.mode);
    target.Clear(Color::black());
    Draw(Quad(-1, -1, 1, 1, kGreen));
    EXPECT_TRUE(PixelNear(target.ReadPixels(), 32, 32, c.counterClockwiseDrawn ? kGreen : kBlack)) << int(c.mode);
    target.Clear(Color::black());
    Draw(clockwise);
    EXPECT_TRUE(PixelNear(target.ReadPixels(), 32, 32, c.clockwiseDrawn ? kGreen : kBlack)) << int(c.mode);
  }
}

TEST_F(DrawTest, ARenderTargetIsSampledInALaterPass) {
  RenderTarget first(8, 8);
  first.Clear({1, 0, 0, 1});
  target.Clear(Color::black());
  Draw(Quad(-1, -1, 1, 1, kWhite), &first.colorTexture());
  EXPECT_TRUE(PixelNear(target.ReadPixels(), 32, 32, kRed));
}

TEST_F(DrawTest, IndexedDrawUsesItsOwnIndicesAfterAnotherIndexBufferIsFilled) {
  auto quad = Quad(-1, -1, 0, 1, kGreen);  // left half
  Buffer quadVertices(BufferKind::Vertex, quad.data(), quad.size() * sizeof(Vertex));
  const uint16_t indices[] = {0, 1, 2, 2, 1, 3};
  Buffer quadIndices(BufferKind::Index, indices, sizeof indices);
  VertexArray indexed(quadVertices, VertexLayout::Standard(), &quadIndices, IndexType::UInt16);

  target.Clear(Color::black());
  target.Bind();
  program.SetTexture(program.UniformLocation("u_tex"), 0, Context::Shared().WhiteTexture());
  indexed.DrawIndexed(Primitive::Triangles, 0, 6);
  // Filling another index buffer while `indexed` is bound must not rebind its indices.
  const uint16_t degenerate[] = {0, 0, 0, 0, 0, 0};
  Buffer other(BufferKind::Index, degenerate, sizeof degenerate);
  target.Clear(Color::black());
  indexed.DrawIndexed(Primitive::Triangles, 0, 6);
  Image frame = target.ReadPixels();
  EXPECT_TRUE(PixelNear(frame, 16, 32, kGreen));
  EXPECT_TRUE(PixelNear(frame, 48, 32, kBlack));

  // The second triangle alone, from index 3.
  target.Clear(Color::black());
  indexed.DrawIndexed(Primitive::Triangles, 3, 3);
  frame = target.ReadPixels();
  EXPECT_TRUE(PixelNear(frame, 28, 4, kGreen));  // top-right corner of the quad
  EXPECT_TRUE(PixelNear(frame, 4, 60, kBlack));  // bottom-left belongs to the first
  EXPECT_THROW(mesh.DrawIndexed(Primitive::Triangles, 0, 3), InvalidOperationException);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DrawTest, DynamicVertexUpdatesReuseTheAllocation) {
  Buffer buffer(BufferKind::Vertex, BufferUsage::Dynamic);
  VertexArray quadMesh(buffer, VertexLayout::Standard());
  auto big = Quad(-1, -1, 1, 1, kRed);
  big.insert(big.end(), big.begin(), big.end());  // 8 vertices
  buffer.SetData(big.data(), big.size() * sizeof(Vertex));
  EXPECT_EQ(buffer.capacity(), 8 * sizeof(Vertex));

  auto small = Quad(-1, -1, 1, 1, kGreen);
  buffer.SetData(small.data(), small.size() * sizeof(Vertex));
  EXPECT_EQ(buffer.size(), 4 * sizeof(Vertex));
  EXPECT_EQ(buffer.capacity(), 8 * sizeof(Vertex));
  glBindBuffer(GL_ARRAY_BUFFER, buffer.id());
  GLint glSize = 0;
  glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &glSize);
  EXPECT_EQ(glSize, static_cast<GLint>(8 * sizeof(Vertex)));

  target.Clear(Color::black());
  target.Bind();
  program.SetTexture(program.UniformLocation("u_tex"), 0, Context::Shared().WhiteTexture());
  quadMesh.Draw(Primitive::TriangleStrip, 0, 4);
  EXPECT_TRUE(PixelNear(target.ReadPixels(), 32, 32, kGreen));

  // A partial update rewrites one vertex colour in place.
  Vertex blueCorner = small[3];
  blueCorner.r = 0, blueCorner.g = 0, blueCorner.b = 255;
  buffer.Update(3 * sizeof(Vertex), &blueCorner, sizeof blueCorner);
  quadMesh.Draw(Primitive::TriangleStrip, 0, 4);
  EXPECT_TRUE(PixelNear(target.ReadPixels(), 63, 0, kBlue, 12));
  EXPECT_THROW(buffer.Update(4 * sizeof(Vertex), &blueCorner, 1), ArgumentException);

  // Growing past the allocation reallocates to the new size.
  big.insert(big.end(), big.begin(), big.end());
  buffer.SetData(big.data(), big.size() * sizeof(Vertex));
  EXPECT_EQ(buffer.capacity(), 16 * sizeof(Vertex));
}

TEST_F(DrawTest, UniformsAreFoundByNameWithoutAllocating) {
  Program tinted("Test/Tint", kVertexSource, R"(#version 300 es
precision mediump float;
uniform vec4 u_tint;
uniform float u_gain;
uniform vec4 u_palette[3];
uniform mat4 u_matrix;
in vec4 v_color;
out vec4 fragColor;
void main() { fragColor = (u_matrix * u_tint) * u_gain * v_color + u_palette[2]; }
)");
  EXPECT_GE(tinted.UniformLocation("u_tint"), 0);
  EXPECT_GE(tinted.UniformLocation("u_gain"), 0);
  EXPECT_GE(tinted.UniformLocation("u_palette"), 0);
  EXPECT_EQ(tinted.UniformLocation("u_palette"), tinted.UniformLocation("u_palette[0]"));
  EXPECT_EQ(tinted.UniformLocation("u_missing"), -1);
  EXPECT_EQ(tinted.AttributeLocation("a_position"), kAttributePosition);
  EXPECT_EQ(tinted.AttributeLocation("a_color"), kAttributeColor);
  {
    testing_support::AllocationScope scope;
    int sum = tinted.UniformLocation("u_tint") + tinted.UniformLocation("u_nothing");
    EXPECT_NE(sum, 0);
    EXPECT_EQ(scope.count(), 0u);
  }
  tinted.Set("u_tint", Vector4(1, 0.5f, 0, 1));
  tinted.Set("u_gain", 0.5f);
  // Scales x by 0.5 so red comes out a quarter.
  Matrix4x4 matrix = Matrix4x4::Scale({0.5f, 1, 1});
  tinted.SetMatrix(tinted.UniformLocation("u_matrix"), matrix);
  target.Clear(Color::black());
  vertices.SetData(Quad(-1, -1, 1, 1, kWhite).data(), 4 * sizeof(Vertex));
  target.Bind();
  mesh.Draw(Primitive::TriangleStrip, 0, 4);
  EXPECT_TRUE(PixelNear(target.ReadPixels(), 32, 32, Color32(64, 64, 0, 128), 2));
}

}  // namespace
}  // namespace gles_test
