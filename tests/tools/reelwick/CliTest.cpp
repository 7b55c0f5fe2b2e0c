// The command line as a new user meets it: help, limits, output streams, strict runs, frames.
#include <gtest/gtest.h>

#include "engine/core/FileSystem.h"
#include "engine/gles/Image.h"
#include "support/RunProgram.h"

namespace {

using engine::fs::JoinPath;

// An empty fragment is found in any text, so a case proves something only when its fragment has
// words in it.
bool Has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

// Each test gets a fixture object of its own, and with it a fresh temporary folder that TearDown
// removes. That is why several tests can write game/assets/Start.scene.json with different
// contents and not disturb one another.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = engine::fs::MakeTempDirectory("cli_test_"); }
  void TearDown() override { engine::fs::Remove(dir_); }
  std::string Path(const std::string& name) const { return JoinPath(dir_, name); }
  // Returns the full path, so a test can hand the new file straight to the command line.
  std::string Write(const std::string& name, const std::string& text) {
    engine::fs::WriteFileAtomic(Path(name), text);
    return Path(name);
  }
  std::string dir_;
};

TEST_F(CliTest, HelpAndVersionPrintToStandardOutputAndSucceed) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> fragments;
  } cases[] = {
      {{"--help"},
       {"usage: reelwick COMMAND", "reelwick run GAME", "reelwick script", "reelwick bundle pack", "reelwick api"}},
      {{"-h"}, {"usage: reelwick COMMAND", "--strict[=warnings]"}},
      {{"run", "--help"}, {"usage: reelwick run GAME", "0 to 1000000", "each side 1 to 8192", "--alpha"}},
      {{"run", "game.pkg", "-h"}, {"usage: reelwick run GAME"}},
      {{"script", "--help"}, {"usage: reelwick script", "--strict[=warnings]"}},
      {{"bundle", "--help"}, {"reelwick bundle pack DIR OUT"}},
      {{"api", "--help"}, {"usage: reelwick api"}},
      {{"--version"}, {"reelwick 0."}},
  };
  for (const Case& c : cases) {
    // Names the command and its second word, if it has one. front() needs at least one argument,
    // which every case here gives.
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    SplitResult r = ReelwickSplit(c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Help that was asked for is a result, not a complaint, so standard error must stay empty.
    EXPECT_EQ(r.err, "");
    for (const std::string& f : c.fragments) EXPECT_TRUE(Has(r.out, f)) << f << "\n" << r.out;
  }
}

TEST_F(CliTest, BadUsageIsRefusedOnStandardErrorWithTheLimit) {
  // Two folders fail to be a package in different ways: one has no assets/ at all, the other has
  // assets/ but no scene in it. The third, game, has a scene, so the cases that use it are refused
  // for their options alone.
  engine::fs::CreateDirectories(Path("empty"));
  Write("noscene/assets/readme.txt", "art comes later");
  Write("game/assets/Start.scene.json", R"({"objects": []})");
  struct Case {
    std::vector<std::string> args;
    // 2 marks a command line that is wrong in itself, 1 a well-formed run whose folder turns out
    // not to be a package.
    int exitCode;
    const char* fragment;
  } cases[] = {
      {{}, 2, "usage: reelwick COMMAND"},
      {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
      {{"run", Path("game"), "--size", "8193x100"}, 2, "each side 1 to 8192"},
      {{"run", Path("game"), "--size", "0x100"}, 2, "each side 1 to 8192"},
      {{"run", Path("game"), "--frames", "1000001"}, 2, "from 0 to 1000000"},
      {{"run", Path("game"), "--frames", "-1"}, 2, "from 0 to 1000000"},
      {{"run", Path("game"), "--dt", "11"}, 2, "at most 10"},
      {{"run", Path("game"), "--out", Path("f"), "--every", "0"}, 2, "from 1 to 1000000"},
      {{"run", Path("game"), "--every", "5"}, 2, "--every needs --out"},
      {{"run", Path("game"), "--alpha"}, 2, "--alpha needs --out"},
      {{"run", Path("game"), "--strict=sometimes"}, 2, "unknown option --strict=sometimes"},
      {{"run", Path("empty"), "--data", Path("d")}, 1, "is not a game package: it has no assets/ folder"},
      {{"run", Path("noscene"), "--data", Path("d")},
       1,
       "is not a game package: it has no assets/game.json and no *.scene.json at the top of assets/"},
      {{"script", dir_}, 2, "is a folder, not a Lua file"},
  };
  for (const Case& c : cases) {
    // Traces the expected fragment, not the arguments, because the first case has no arguments to
    // name.
    SCOPED_TRACE(c.fragment);
    SplitResult r = ReelwickSplit(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_TRUE(Has(r.err, c.fragment)) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(CliTest, FramePathsAndSummaryGoToStandardOutputTheLogToStandardError) {
  // Four frames with every second one written give frames 2 and 4: numbering starts at 1 and is
  // padded to five digits.
  SplitResult r = ReelwickSplit({"run", REELWICK_BINARY_DIR "/examples/hello.pkg", "--frames", "4", "--every", "2",
                                 "--out", Path("frames"), "--size", "96x54", "--data", Path("data")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string first = Path("frames/frame-00002.png"), second = Path("frames/frame-00004.png");
  // Compares the whole of standard output, so a single log line that strayed into it would fail
  // here.
  EXPECT_EQ(r.out, first + "\n" + second + "\nstepped 4 frames; wrote 2 frames to " + Path("frames") + "\n");
  EXPECT_TRUE(engine::fs::Exists(first));
  EXPECT_TRUE(engine::fs::Exists(second));
  EXPECT_TRUE(Has(r.err, "[info] hello: Main.init")) << r.err;
  // The example draws its yellow greeting on an opaque dark backdrop.
  engine::gles::Image frame = engine::gles::Image::LoadPng(second);
  int greeting = 0;
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x) {
      engine::Color32 c = frame.GetPixel(x, y);
      // The condition counts as 0 or 1, so this adds up the yellow pixels. The bounds are loose to
      // let softened letter edges through.
      greeting += c.r > 180 && c.g > 150 && c.b < 120;
      EXPECT_EQ(c.a, 255);
    }
  EXPECT_GT(greeting, 20);
}

// The default camera clears to a colour whose alpha is 0: a viewer shows such a PNG blank.
TEST_F(CliTest, FramesAreOpaqueUnlessAlphaIsAsked) {
  Write("game/assets/Start.scene.json", R"({"objects": [
    {"name": "Main Camera", "position": [0, 0, -10],
     "components": [{"type": "Engine.Camera", "values": {"backgroundColor": [0, 0, 1, 0]}}]}]})");
  // Runs the scene once into its own folder and returns the alpha of a pixel in the 8x8 frame.
  auto alphaOfFrame = [&](bool keepAlpha, const std::string& out) {
    std::vector<std::string> args = {"run",     Path("game"), "--frames", "1",      "--out",
                                     Path(out), "--size",     "8x8",      "--data", Path("data")};
    if (keepAlpha) args.push_back("--alpha");
    SplitResult r = ReelwickSplit(args);
    // EXPECT and not ASSERT: a failed ASSERT returns without a value, which does not compile in a
    // lambda that returns one.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    engine::gles::Image frame = engine::gles::Image::LoadPng(Path(out + "/frame-00001.png"));
    // The blue must come through either way, which shows that the alpha was read from a frame the
    // camera really cleared.
    EXPECT_EQ(frame.GetPixel(4, 4).b, 255);
    return frame.GetPixel(4, 4).a;
  };
  EXPECT_EQ(alphaOfFrame(false, "opaque"), 255);
  EXPECT_EQ(alphaOfFrame(true, "kept"), 0);

  // The same camera built from a script, as screenshots must follow the same rule as the frames of
  // a run.
  const std::string script = Write("shot.lua", R"(
    local cam = Engine.SceneObject("Main Camera"):AddComponent(Engine.Camera)
    cam.transform.position = Engine.Vector3(0, 0, -10)
    cam.backgroundColor = Engine.Color(0, 0, 1, 0)
    Player.step(1)
    Player.screenshot(arg[1])
  )");
  for (bool keepAlpha : {false, true}) {
    const std::string shot = Path(keepAlpha ? "kept.png" : "opaque.png");
    std::vector<std::string> args = {"script"};
    if (keepAlpha) args.push_back("--alpha");
    // The flag, if any, already stands before the script's path; the shot's path comes after it
    // and reaches the script as arg[1].
    args.insert(args.end(), {script, shot});
    SplitResult r = ReelwickSplit(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(engine::gles::Image::LoadPng(shot).GetPixel(960, 540).a, keepAlpha ? 0 : 255);
  }
}

TEST_F(CliTest, StrictRunsFailOnErrorsAndOnWarningsWhenAsked) {
  // The error is raised inside a callback while Player.step runs, not in the script's own body, so
  // the script still reaches its end and a plain run exits with 0.
  const std::string callbackError = Write("callback.lua", R"(
    local t = {}
    function t:update() error("boom in update") end
    GameLua.BaseUpdateLuaBehaviour.Bind(Engine.SceneObject("Spinner"), t)
    Player.step(2)
  )");
  // The load gives nil, which the assert accepts, so the missing asset leaves only a warning
  // behind.
  const std::string warning = Write("warning.lua", R"(assert(Engine.Resources.Load("No/Such/Thing") == nil))");
  // A component type that does not exist counts as a warning too, so the run passes under --strict
  // and fails under --strict=warnings.
  Write("game/assets/Start.scene.json", R"({"objects": [{"name": "Root", "components": [{"type": "Nope"}]}]})");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {{"script", callbackError}, 0},
      {{"script", "--strict", callbackError}, 1},
      {{"script", warning}, 0},
      {{"script", "--strict", warning}, 0},
      {{"script", "--strict=warnings", warning}, 1},
      {{"run", Path("game"), "--frames", "1", "--data", Path("d"), "--strict"}, 0},
      {{"run", Path("game"), "--frames", "1", "--data", Path("d"), "--strict=warnings"}, 1},
  };
  for (const Case& c : cases) {
    std::string words;
    for (const std::string& a : c.args) words += a + " ";
    SCOPED_TRACE(words);
    SplitResult r = ReelwickSplit(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  }
  // The callback's error names the object and the component's script class.
  SplitResult r = ReelwickSplit({"script", callbackError});
  // The log calls the callback Update although the Lua table names it update.
  EXPECT_TRUE(Has(r.err, "[error] 'Spinner' (GameLua.BaseUpdateLuaBehaviour) Update: Lua error in a script callback: "))
      << r.err;
  EXPECT_TRUE(Has(r.err, "boom in update")) << r.err;
}

TEST_F(CliTest, WithoutDataOrHomeTheRunSaysWhereItWrites) {
  // The working folder and the temporary folder are kept apart, so the checks below can tell which
  // of them the run wrote to.
  engine::fs::CreateDirectories(Path("cwd"));
  engine::fs::CreateDirectories(Path("tmp"));
  SplitResult r = ReelwickSplit({"run", REELWICK_BINARY_DIR "/examples/hello.pkg", "--frames", "1"},
                                {"-HOME", "-XDG_DATA_HOME", "TMPDIR=" + Path("tmp")}, Path("cwd"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The fallback folder is built from TMPDIR, then reelwick-data, then the package's name without
  // its extension.
  EXPECT_TRUE(Has(r.err, "no usable HOME: persistent data goes to '" + Path("tmp/reelwick-data/hello") + "'")) << r.err;
  EXPECT_TRUE(engine::fs::IsDirectory(Path("tmp/reelwick-data/hello")));
  EXPECT_FALSE(engine::fs::Exists(Path("cwd/reelwick-data")));
}

}  // namespace

namespace {

// Every function a script finds in the Player table is declared for editors.
TEST_F(CliTest, TheApiListingDeclaresEveryPlayerFunction) {
  // The names are sorted because pairs visits a table in no fixed order, and the PLAYER mark lets
  // the line be found among other output.
  const std::string script = Write("keys.lua", R"(
    local names = {}
    for k, v in pairs(Player) do
      if type(v) == "function" then names[#names + 1] = k end
    end
    table.sort(names)
    print("PLAYER " .. table.concat(names, " "))
  )");
  Result keys = Reelwick({"script", script});
  ASSERT_EQ(keys.exitCode, 0) << keys.output;
  const size_t at = keys.output.find("PLAYER ");
  // Must stop the test here: the arithmetic below would wrap round if the mark were not found.
  ASSERT_NE(at, std::string::npos) << keys.output;
  // 7 is the length of the mark. With the mark at 10 and the line's end at 30, the names are the
  // 13 characters from 17 on. Without a line end the count is huge, and substr cuts it at the end
  // of the text.
  std::string line = keys.output.substr(at + 7, keys.output.find('\n', at) - at - 7);
  Result api = Reelwick({"api", "--player"});
  ASSERT_EQ(api.exitCode, 0);
  size_t count = 0;
  // Splits at single spaces. For "a bc" the first name is 0 to 1, the next starts at 2 and ends at
  // the size, 4; start then becomes 5 and the loop ends.
  for (size_t start = 0; start < line.size();) {
    size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    const std::string name = line.substr(start, end - start);
    // The opening bracket keeps a name from being satisfied by a longer one that begins with it.
    EXPECT_TRUE(Has(api.output, "function Player." + name + "(")) << name;
    ++count;
    start = end + 1;
  }
  // An empty list would pass the loop without checking anything, so a least number of names is
  // required.
  EXPECT_GE(count, 16u) << line;
}

}  // namespace
