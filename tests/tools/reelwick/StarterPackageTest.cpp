// The starter package of `reelwick new` and what the program says when a package
// built from it goes wrong: each message names the file, the component or the
// argument at fault.
#include <gtest/gtest.h>

#include "engine/core/FileSystem.h"
#include "support/RunProgram.h"

namespace {

using engine::fs::JoinPath;

// Each test gets a package of its own, written by the program under test into a fresh temporary
// folder, so a test may overwrite or delete files in it without affecting the others.
class StarterPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = engine::fs::MakeTempDirectory("starter_test_");
    game_ = JoinPath(dir_, "mygame");
    Result made = Reelwick({"new", game_});
    // A fatal failure here makes gtest skip the test body, so no test runs against a package that
    // was not written; TearDown still removes the folder.
    ASSERT_EQ(made.exitCode, 0) << made.output;
  }
  void TearDown() override { engine::fs::Remove(dir_); }
  // Plays the package for three frames, so the run ends by itself, with its data path inside dir_
  // where TearDown removes it. Extra arguments go after the fixed ones.
  Result Run(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"run", game_, "--frames", "3", "--data", JoinPath(dir_, "data")};
    args.insert(args.end(), more.begin(), more.end());
    return Reelwick(args);
  }
  std::string Main() const { return JoinPath(game_, "luacode/Assets/LuaCode/Lua/Main.lua"); }
  std::string dir_, game_;
};

TEST_F(StarterPackageTest, BootsDrawsAndItsOwnTestClicksTheButton) {
  for (const char* file : {".luarc.json", ".luals/game/reelwick.lua", ".luals/player/player.lua", "tests/.luarc.json",
                           "assets/Art/star.png", "assets/Sound/click.wav"})
    EXPECT_TRUE(engine::fs::Exists(JoinPath(game_, file))) << file;
  Result run = Run({"--strict=warnings"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("[info] Main.init done"), std::string::npos) << run.output;
  // Which scripts ran is said first.
  EXPECT_NE(run.output.find("scripts: from the source folders boot/, luacode/ of"), std::string::npos) << run.output;
  // The test script that came with the package must pass as it stands, with strict on.
  Result test = Reelwick({"script", "--strict", "--game", game_, JoinPath(game_, "tests/click.lua")});
  EXPECT_EQ(test.exitCode, 0) << test.output;
  EXPECT_NE(test.output.find("click test passed"), std::string::npos) << test.output;
  // A folder that holds something already is left alone.
  Result again = Reelwick({"new", game_});
  // Exit code 1 means the command was understood but refused; BadUsageSaysWhatWasWrong expects 2
  // for arguments that make no sense.
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.output.find("is not an empty folder"), std::string::npos) << again.output;
}

// A start scene that never starts the scripts fails a strict run, saying why.
TEST_F(StarterPackageTest, StrictRunFailsWhenTheScriptsNeverStart) {
  struct Case {
    const char* name;
    const char* scene;
    const char* says;
  } cases[] = {
      {"editor test left on",
       R"({"objects": [{"name": "Boot", "components": [{"type": "BootBehaviour", "values": {"m_editorTest": true}}]}]})",
       "m_editorTest is true on the boot component of 'Boot'"},
      {"misspelt boot component",
       R"({"objects": [{"name": "Boot", "components": [{"type": "BootBehavior", "values": {"m_editorTest": false}}]}]})",
       "has no BootBehaviour component"},
  };
  // The cases share one package: each writes the whole boot scene anew, so nothing of the previous
  // case's scene remains.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::fs::WriteFileAtomic(JoinPath(game_, "assets/Boot.scene.json"), c.scene);
    // The same scene is run twice: with --strict the message is an error and the exit code 1,
    // without it a warning and 0.
    Result strict = Run({"--strict"});
    EXPECT_EQ(strict.exitCode, 1) << strict.output;
    EXPECT_NE(strict.output.find("[error] the scripts never started: "), std::string::npos) << strict.output;
    EXPECT_NE(strict.output.find(c.says), std::string::npos) << strict.output;
    Result plain = Run();
    EXPECT_EQ(plain.exitCode, 0) << plain.output;
    EXPECT_NE(plain.output.find("[warning] the scripts never started: "), std::string::npos) << plain.output;
  }
}

TEST_F(StarterPackageTest, ARuntimeErrorNamesTheSourceFile) {
  std::optional<std::string> main = engine::fs::ReadFile(Main());
  ASSERT_TRUE(main);
  // The fault sits in the chunk body, not inside a function, so it is raised while the module
  // loads and needs no event to reach it.
  engine::fs::WriteFileAtomic(Main(), *main +
                                          "\nfunction Main:onApplicationPause(paused)\nend\n"
                                          "local broken = nil\nbroken.field = 1\n");
  // The exit code is left open here; the test is about the wording.
  Result r = Run();
  // The chunk keeps its module name; the line names the file beside it.
  EXPECT_NE(r.output.find("[string \"Lua.Main\"]:"), std::string::npos) << r.output;
  // The match stops at the colon before the line number, so a longer or shorter starter Main.lua
  // does not break it.
  EXPECT_NE(r.output.find("(" + game_ + "/luacode/Assets/LuaCode/Lua/Main.lua:"), std::string::npos) << r.output;
}

TEST_F(StarterPackageTest, PlainSourceNamedLuaTxtRunsAndPackedBundlesAreNamedUnused) {
  std::optional<std::string> main = engine::fs::ReadFile(Main());
  ASSERT_TRUE(main);
  // Main.lua has to go, or it could be loaded in place of the .txt copy and the test would prove
  // nothing.
  engine::fs::Remove(Main());
  engine::fs::WriteFileAtomic(Main() + ".txt", *main);
  ASSERT_EQ(
      Reelwick({"bundle", "pack", JoinPath(game_, "luacode"), JoinPath(game_, "assets/android/luacode")}).exitCode, 0);
  Result r = Run({"--strict"});
  // Strict still expects 0, so naming the unused bundles must not count as a failure.
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("[info] Main.init done"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("the packed files assets/android/luacode in the folder are not used"), std::string::npos)
      << r.output;
}

TEST(CommandMessages, PlayingAZipWithWatchSaysItIsNotWatched) {
  // Said before the window opens, so it shows without a display too (where play then stops).
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY " + Quote(REELWICK_BINARY_DIR "/reelwick") + " play " +
                              Quote(REELWICK_BINARY_DIR "/examples/hello.pkg") + " --watch 2>&1";
  std::string output;
  // If popen fails, status keeps -1, which the check below does not take for exit code 2.
  int status = -1;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) output.append(buf, n);
    // pclose waits for the shell to end and returns a wait status, hence WIFEXITED and WEXITSTATUS
    // below.
    status = pclose(p);
  }
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2) << output;
  EXPECT_NE(output.find("is not a folder, so it plays without restarting on changes"), std::string::npos) << output;
}

TEST(CommandMessages, BadUsageSaysWhatWasWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"bundle", "pack", "somewhere"},
       "pack takes 2 arguments (the folder DIR and the bundle file OUT to write), got 1"},
      {{"bundle", "frobnicate"}, "unknown subcommand 'frobnicate'"},
      {{"api", "--bogus"}, "unknown argument '--bogus'"},
      {{"new"}, "give the folder to write the game into"},
  };
  for (const Case& c : cases) {
    Result r = Reelwick(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.says;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("usage:"), std::string::npos) << r.output;
  }
}

}  // namespace
