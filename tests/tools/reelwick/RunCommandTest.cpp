// `reelwick run` end to end: a package folder with a start scene, stepped headless.
#include <gtest/gtest.h>

#include "engine/core/FileSystem.h"
#include "tools/reelwick/RunProgram.h"

namespace {

using engine::fs::JoinPath;

class RunCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = engine::fs::MakeTempDirectory("run_command_test_"); }
  void TearDown() override { engine::fs::Remove(dir_); }
  std::string Path(const std::string& name) const { return JoinPath(dir_, name); }
  std::string dir_;
};

TEST_F(RunCommandTest, StepsTheStartSceneAndReportsSkippedNames) {
  engine::fs::WriteFileAtomic(Path("game/assets/game.json"), R"({"startScene": "Scenes/Start.scene.json"})");
  engine::fs::WriteFileAtomic(Path("game/assets/Scenes/Start.scene.json"),
                              R"({"objects": [{"name": "Root", "components": [{"type": "Nope"}]}]})");
  Result r = Reelwick({"run", Path("game"), "--frames", "5", "--data", Path("data")});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("loading scene 'Scenes/Start.scene.json'"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("unknown component 'Nope' on 'Root' skipped"), std::string::npos) << r.output;
}

TEST_F(RunCommandTest, HelloPackageBootsIntoItsMainScript) {
  Result r = Reelwick({"run", REELWICK_BINARY_DIR "/examples/hello.pkg", "--frames", "60", "--strict", "--data",
                       Path("data")});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("[info] 开始加载场景"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("[info] hello: Main.init"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("[error]"), std::string::npos) << r.output;
}

TEST_F(RunCommandTest, BadInputExitCodes) {
  engine::fs::WriteFileAtomic(Path("broken/assets/Main.scene.json"), "{\"objects\": [ {\"name\": } ]}");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* fragment;
  } cases[] = {
      {{"run"}, 2, "no game package given"},
      {{"run", Path("game"), "--frames", "x"}, 2, "--frames needs a count"},
      {{"run", Path("nothing-here"), "--data", Path("d")}, 1, "cannot open package"},
      {{"run", Path("broken"), "--data", Path("d")}, 1, "scene 'assets/Main.scene.json': line 1, column 24 (offset 23): Invalid value"},
  };
  for (const auto& c : cases) {
    Result r = Reelwick(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_NE(r.output.find(c.fragment), std::string::npos) << r.output;
  }
}

}  // namespace
