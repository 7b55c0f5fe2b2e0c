/*
 * Checks how Program reports shaders that fail to compile or link, and what survives a move.
 * Failures surface as ShaderException from the constructor, carrying the stage, the program name
 * and the driver's log.
 */
#include <gtest/gtest.h>

#include "GlesTestSupport.h"

namespace gles_test {
namespace {

// The dangling plus sign is a syntax error, so this fails at compile time, before any linking.
constexpr const char* kBrokenFragment = R"(#version 300 es
precision mediump float;
out vec4 fragColor;
void main() { fragColor = vec4(1.0) +; }
)";

constexpr const char* kBrokenVertex = R"(#version 300 es
void main() { gl_Position = undeclared_thing; }
)";

TEST(ProgramTest, CompileFailureNamesTheStageTheProgramAndTheLog) {
  struct Case {
    const char* vertex;
    const char* fragment;
    const char* stage;
  };
  // Each case pairs one broken stage with a working one, so the reported stage can only be the
  // broken one.
  for (Case c : {Case{kVertexSource, kBrokenFragment, "fragment"}, Case{kBrokenVertex, kFragmentSource, "vertex"}}) {
    try {
      Program program("Customer/Broken", c.vertex, c.fragment);
      ADD_FAILURE() << "compiled a broken " << c.stage << " shader";
    } catch (const ShaderException& e) {
      std::string message = e.what();
      EXPECT_EQ(e.stage(), c.stage);
      EXPECT_EQ(e.name(), "Customer/Broken");
      EXPECT_NE(e.log().find("error"), std::string::npos) << e.log();
      EXPECT_NE(message.find("Customer/Broken"), std::string::npos) << message;
      EXPECT_NE(message.find(std::string(c.stage) + " shader"), std::string::npos) << message;
      EXPECT_NE(message.find(e.log()), std::string::npos) << message;
    }
  }
}

TEST(ProgramTest, LinkFailureIsReportedAsTheLinkStage) {
  // Each stage compiles on its own; only linking sees that v_value is a vec4 on one side and a
  // vec3 on the other.
  constexpr const char* vertex = R"(#version 300 es
out vec4 v_value;
void main() { v_value = vec4(1.0); gl_Position = vec4(0.0); }
)";
  constexpr const char* fragment = R"(#version 300 es
precision mediump float;
in vec3 v_value;
out vec4 fragColor;
void main() { fragColor = vec4(v_value, 1.0); }
)";
  try {
    Program program("Test/Mismatch", vertex, fragment);
    ADD_FAILURE() << "linked stages whose varyings disagree";
  } catch (const ShaderException& e) {
    EXPECT_EQ(e.stage(), "link");
    EXPECT_NE(std::string(e.what()).find("Test/Mismatch"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("v_value"), std::string::npos) << e.what();
  }
}

TEST(ProgramTest, MovedProgramKeepsItsLocations) {
  Program a("Test/Move", kVertexSource, kFragmentSource);
  int texture = a.UniformLocation("u_tex");
  ASSERT_GE(texture, 0);
  Program b = std::move(a);
  EXPECT_EQ(b.UniformLocation("u_tex"), texture);
  EXPECT_EQ(b.name(), "Test/Move");
  EXPECT_NE(b.id(), 0u);
  // The source gives up its id; GL ignores deletion of program 0, so the moved program is not
  // deleted twice.
  EXPECT_EQ(a.id(), 0u);
}

}  // namespace
}  // namespace gles_test
