#pragma once
// Shared pieces of the GL tests: a shader that draws vertex colour times a
// texture, a quad builder and pixel comparisons.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/gles/Buffer.h"
#include "engine/gles/Context.h"
#include "engine/gles/GlError.h"
#include "engine/gles/Image.h"
#include "engine/gles/Program.h"
#include "engine/gles/RenderTarget.h"
#include "engine/gles/Texture.h"
#include "engine/gles/VertexArray.h"

namespace gles_test {

using namespace engine;
using namespace engine::gles;

inline constexpr const char* kVertexSource = R"(#version 300 es
in vec3 a_position;
in vec2 a_uv;
in vec4 a_color;
out vec2 v_uv;
out vec4 v_color;
void main() {
  v_uv = a_uv;
  v_color = a_color;
  gl_Position = vec4(a_position, 1.0);
}
)";

inline constexpr const char* kFragmentSource = R"(#version 300 es
precision mediump float;
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D u_tex;
out vec4 fragColor;
void main() { fragColor = texture(u_tex, v_uv) * v_color; }
)";

struct Vertex {
  float x, y, z;
  float u, v;
  uint8_t r, g, b, a;
};
static_assert(sizeof(Vertex) == 24);

// Corners in clip space; uv runs 0..uvMax from the bottom-left. Vertex order
// bottom-left, bottom-right, top-left, top-right (counter-clockwise as a strip).
inline std::vector<Vertex> Quad(float x0, float y0, float x1, float y1, Color32 c, float z = 0, float uvMax = 1) {
  return {{x0, y0, z, 0, 0, c.r, c.g, c.b, c.a},
          {x1, y0, z, uvMax, 0, c.r, c.g, c.b, c.a},
          {x0, y1, z, 0, uvMax, c.r, c.g, c.b, c.a},
          {x1, y1, z, uvMax, uvMax, c.r, c.g, c.b, c.a}};
}

inline ::testing::AssertionResult PixelNear(const Image& image, int x, int y, Color32 expected, int tolerance = 1) {
  Color32 got = image.GetPixel(x, y);
  int d = std::max({std::abs(got.r - expected.r), std::abs(got.g - expected.g), std::abs(got.b - expected.b),
                    std::abs(got.a - expected.a)});
  if (d <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << int(got.r) << ", " << int(got.g)
                                       << ", " << int(got.b) << ", " << int(got.a) << "), expected (" << int(expected.r)
                                       << ", " << int(expected.g) << ", " << int(expected.b) << ", " << int(expected.a)
                                       << ") within " << tolerance;
}

// A target, the colour-times-texture program and one dynamic quad.
class GlFixture : public ::testing::Test {
 protected:
  static constexpr int kSize = 64;

  GlFixture()
      : target(kSize, kSize),
        program("Test/VertexColor", kVertexSource, kFragmentSource),
        vertices(BufferKind::Vertex, BufferUsage::Dynamic),
        mesh(vertices, VertexLayout::Standard()) {
    Context::Shared().state().Reset();
  }

  // Draws `quad` as a strip with `texture` (white when null) into the target.
  void Draw(const std::vector<Vertex>& quad, const Texture* texture = nullptr) {
    vertices.SetData(quad.data(), quad.size() * sizeof(Vertex));
    target.Bind();
    program.SetTexture(program.UniformLocation("u_tex"), 0,
                       texture != nullptr ? *texture : Context::Shared().WhiteTexture());
    mesh.Draw(Primitive::TriangleStrip, 0, static_cast<int>(quad.size()));
  }

  RenderState& state() { return Context::Shared().state(); }

  RenderTarget target;
  Program program;
  Buffer vertices;
  VertexArray mesh;
};

}  // namespace gles_test
