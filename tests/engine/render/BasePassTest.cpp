// A shader with a base pass draws the base shader first, then itself, with one material.
#include "RenderTestSupport.h"

namespace {
using namespace render_test;

constexpr const char* kRed = R"(@property _MainTex texture white
@include Include/TexturedVertex
@fragment
precision mediump float;
out vec4 fragColor;
void main() { fragColor = vec4(1.0, 0.0, 0.0, 1.0); }
)";

// Its own geometry moved 16 units right, in blue: a stand-in for a projected shadow.
constexpr const char* kShifted = R"(@basepass Test/BaseRed
@property _MainTex texture white
@vertex
uniform mat4 u_MatrixVP;
in vec3 a_position;
void main() { gl_Position = u_MatrixVP * vec4(a_position + vec3(16.0, 0.0, 0.0), 1.0); }
@fragment
precision mediump float;
out vec4 fragColor;
void main() { fragColor = vec4(0.0, 0.0, 1.0, 1.0); }
)";

class BasePass : public RenderFixture {};

TEST_F(BasePass, BothPassesDraw) {
  Shader::RegisterSource("Test/BaseRed", kRed);
  Shader::RegisterSource("Test/Shifted", kShifted);
  SpriteRenderer* r = AddSprite("symbol", WhiteSquare(8), Vector3(-8, 0, 0));
  r->setSharedMaterial(Material::Create(Shader::Find("Test/Shifted")));
  gles::Image frame = Frame();
  EXPECT_TRUE(Near(At(frame, -8, 0), Color32(255, 0, 0, 255)));  // the base pass, in place
  EXPECT_TRUE(Near(At(frame, 8, 0), Color32(0, 0, 255, 255)));   // the pass itself, moved
  EXPECT_TRUE(Near(At(frame, 0, 20), Color32(0, 0, 0, 255)));
}

}  // namespace
