// Shader files share stages through "@include NAME".
#include <gtest/gtest.h>

#include "engine/core/FileSystem.h"
#include "engine/core/Log.h"
#include "engine/render/Shader.h"

namespace {
using namespace engine;

// Writes two shader files into a temporary directory, one whose only vertex stage comes from an
// include and one that includes a name with no file. The first must load with its own property
// intact, and the second must give null.
TEST(ShaderInclude, IncludedStagesJoinTheShaderAndAMissingOneIsReportedByName) {
  std::string dir = fs::MakeTempDirectory("shader_include_test_");
  Shader::AddSearchPath(dir);
  fs::WriteFileAtomic(fs::JoinPath(dir, "Test/WithInclude.glsl"), R"(@property _Color color 1 1 1 1
@include Include/TexturedVertex
@fragment
precision mediump float;
uniform vec4 _Color;
in vec4 v_color;
out vec4 fragColor;
void main() { fragColor = v_color * _Color; }
)");
  fs::WriteFileAtomic(fs::JoinPath(dir, "Test/BadInclude.glsl"), "@include Test/NotThere\n");
  Shader* good = Shader::Find("Test/WithInclude");
  ASSERT_NE(good, nullptr);
  EXPECT_NE(good->FindProperty(Shader::PropertyToID("_Color")), nullptr);

  // The capture has to be open before the lookup, since the error is logged while Find runs.
  ScopedLogCapture log;
  EXPECT_EQ(Shader::Find("Test/BadInclude"), nullptr);
  EXPECT_TRUE(log->contains("shader 'Test/BadInclude': include 'Test/NotThere' not found", LogLevel::Error));
  fs::Remove(dir);
}

}  // namespace
