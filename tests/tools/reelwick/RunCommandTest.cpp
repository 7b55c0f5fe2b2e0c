// `reelwick run` end to end: a package folder with a start scene, stepped headless.
#include <gtest/gtest.h>

#include <regex>

#include "engine/assets/BundleCache.h"
#include "engine/assets/Ed25519.h"
#include "engine/assets/ZipArchive.h"
#include "engine/core/FileSystem.h"
#include "engine/gles/Image.h"
#include "host/Rc4Helper.h"
#include "support/RunProgram.h"

namespace {

using engine::fs::JoinPath;

// Each test works in its own temporary directory, removed afterwards, so a preferences file or
// cached bundle put under its --data folder by one test cannot be found by another.
class RunCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = engine::fs::MakeTempDirectory("run_command_test_"); }
  void TearDown() override { engine::fs::Remove(dir_); }
  // The name may hold several folders, as in game/assets/game.json. The tests don't create those
  // folders first, so they rely on WriteFileAtomic to do it.
  std::string Path(const std::string& name) const { return JoinPath(dir_, name); }
  std::string dir_;
};

TEST_F(RunCommandTest, StepsTheStartSceneAndReportsSkippedNames) {
  engine::fs::WriteFileAtomic(Path("game/assets/game.json"), R"({"startScene": "Scenes/Start.scene.json"})");
  engine::fs::WriteFileAtomic(Path("game/assets/Scenes/Start.scene.json"),
                              R"({"objects": [{"name": "Root", "components": [{"type": "Nope"}]}]})");
  // The frame count ends the run. Exit code 0 together with the message below shows that an
  // unknown component costs only itself, not the scene.
  Result r = Reelwick({"run", Path("game"), "--frames", "5", "--data", Path("data")});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("loading scene 'Scenes/Start.scene.json'"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("unknown component 'Nope' on 'Root' skipped"), std::string::npos) << r.output;
}

TEST_F(RunCommandTest, HelloPackageBootsIntoItsMainScript) {
  // The package comes from the build tree rather than dir_, so it has to be built before this test
  // runs.
  Result r = Reelwick({"run", REELWICK_BINARY_DIR "/examples/hello.pkg", "--frames", "60", "--strict", "--data",
                       Path("data")});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("[info] 开始加载场景"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("[info] hello: Main.init"), std::string::npos) << r.output;
  // An error line fails the test even when the exit code is still 0.
  EXPECT_EQ(r.output.find("[error]"), std::string::npos) << r.output;
}

// Far enough into the demo to have played its flat machine's win and shown the drum.
TEST_F(RunCommandTest, ProfileSplitsTheFrameBySystemStageAndClass) {
  // The frame count appears again in the pattern below, so the two have to change together.
  Result r = Reelwick({"run", REELWICK_BINARY_DIR "/examples/demo.pkg", "--frames", "780", "--size", "240x135",
                       "--profile", "--data", Path("data")});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.output, m, std::regex(R"(profile: 780 frames, ([0-9.]+) ms of CPU a frame)")))
      << r.output;
  // Taken out as a number at once, because the loop below reuses m for its own matches.
  const double total = std::stod(m[1]);
  // Every system is named, each did some work in the demo, and together they are the frame.
  double sum = 0;
  for (const char* system : {"scripts", "updates", "animation", "texts", "masks", "rendering submission", "engine"}) {
    // The newline and four spaces tie the name to the start of a row, so a word like "engine" in
    // the middle of another line doesn't match.
    ASSERT_TRUE(std::regex_search(r.output, m, std::regex("\n    " + std::string(system) + R"( +([0-9.]+) ms)")))
        << system << "\n" << r.output;
    EXPECT_GT(std::stod(m[1]), 0) << system;
    sum += std::stod(m[1]);
  }
  // The figures are parsed from printed decimals, so 0.001 ms is allowed for each of the seven
  // systems: a total of 2.000 accepts sums from about 1.993 to 2.007. Adding a system to the list
  // means raising the 7.
  EXPECT_NEAR(sum, total, 0.001 * 7 + 1e-9) << r.output;
  // The stage split stays beside it.
  for (const char* stage : {"Update", "LateUpdate", "render", "routines"})
    EXPECT_TRUE(std::regex_search(r.output, std::regex("\n    " + std::string(stage) + R"( +[0-9.]+ ms)"))) << stage;
  // Classes go by their folder, or by the system they declare (the drum's mask lives with the slots).
  const struct {
    const char* cls;
    const char* system;
  } classes[] = {{"CurveAlphaMask", "masks"},
                 {"CustomerSpriteMasked", "masks"},
                 {"TextBeat.SdfTextBeat", "texts"},
                 {"Engine.SdfText", "texts"},
                 {"GameLua.BaseUpdateLuaBehaviour", "scripts"},
                 {"Engine.SkeletonAnimation", "animation"},
                 {"Engine.SpriteRenderer", "rendering submission"},
                 {"ElementController", "updates"}};
  for (const auto& c : classes) {
    // Class, system and time must follow each other on one row, so a class listed under a
    // different system fails even if both names occur elsewhere.
    const std::regex row("\n    " + std::string(c.cls) + " +" + c.system + R"( +[0-9.]+ ms)");
    EXPECT_TRUE(std::regex_search(r.output, row)) << c.cls << "\n" << r.output;
  }
}

TEST_F(RunCommandTest, ScriptScreenshotWritesWhatTheCameraSees) {
  engine::fs::WriteFileAtomic(Path("shot.lua"), R"(
    local cam = Engine.SceneObject("Main Camera")
    cam.tag = "MainCamera"
    cam.transform.position = Engine.Vector3(0, 0, -10)
    cam:AddComponent(Engine.Camera)
    local box = Engine.SceneObject("box")
    local sr = box:AddComponent(Engine.SpriteRenderer)
    sr.sprite = Engine.Sprite.Create(Engine.Texture2D.whiteTexture, Engine.Rect(0, 0, 1, 1), Engine.Vector2(0.5, 0.5), 1)
    sr.color = Engine.Color(1, 0, 0, 1)
    box.transform.localScale = Engine.Vector3(400, 400, 1)   -- 400 of the 1080 units of height
    Player.step(1)
    Player.screenshot(arg[1])
  )");
  // The image path reaches the script as arg[1].
  Result r = Reelwick({"script", Path("shot.lua"), Path("shot.png")});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  engine::gles::Image shot = engine::gles::Image::LoadPng(Path("shot.png"));
  ASSERT_EQ(shot.width(), 1920);
  // Four bytes a pixel, row after row, red first: (960, 540) is at byte (540 * 1920 + 960) * 4 =
  // 4151040.
  auto red = [&](int x, int y) { return shot.data()[(static_cast<size_t>(y) * shot.width() + x) * 4]; };
  // The box is 400 units high around the centre. At one row a unit it covers rows 340 to 740, so
  // row 540 is inside and row 100 outside.
  EXPECT_GT(red(960, 540), 250);  // the centre is the red box
  EXPECT_LT(red(960, 100), 100);  // above it, the camera's background colour
}

// A newer boot bundle in the signed cache runs only with the publisher's key given on the command line.
TEST_F(RunCommandTest, BundleKeyLetsTheCachedBootBundleRun) {
  using engine::BundleCache;
  // The script prints which copy it came from, so the output tells which bundle ran. It is
  // RC4-encoded before it goes into the archive.
  auto boot = [](const std::string& what) {
    return engine::ZipArchive::Write({{"Assets/Boot/Boot.lua.txt", Rc4Helper::EncodeRC4("print('boot: " + what + "')")}});
  };
  // The packaged bundle counts as version 1, so the cached version 2 is the newer one.
  engine::fs::WriteFileAtomic(Path("game/assets/Boot.scene.json"), R"({"objects": [{"name": "Boot", "components": [
      {"type": "BootBehaviour", "values": {"m_editorTest": false, "m_bootVersionInStreamingAsset": 1}}]}]})");
  engine::fs::WriteFileAtomic(Path("game/assets/android/boot"), boot("packaged"));
  // The manifest, the cache entry and the preferences must all carry this same string for the
  // cached bundle to be found.
  const std::string url = "https://cdn.example/boot";
  const auto keys = engine::Ed25519::Generate();
  // The trailing newline checks that a key file written as a normal text line is accepted.
  engine::fs::WriteFileAtomic(Path("publisher.pub"), keys.publicKey + "\n");
  const std::string cached = boot("cached");
  // The cache root is derived from the folder later passed as --data; with another folder the runs
  // would not see this entry.
  BundleCache cache({BundleCache::RootFor(Path("data")), keys.publicKey});
  // The signature covers the address, the version and the bundle's contents, so all three must
  // match what is stored. A failed Put stops the test here, before the runs that depend on it.
  ASSERT_TRUE(cache.Put(url, 2, cached, BundleCache::SignManifest(keys.privateKey, BundleCache::ManifestOf(url, 2, cached))));
  engine::fs::WriteFileAtomic(Path("data/preferences.json"), R"({"bootUrl": ")" + url + R"(", "bootVersion": 2})");

  // Here the option names a key file; the next run gives the key text itself, so both forms are
  // covered.
  Result keyed = Reelwick({"run", Path("game"), "--frames", "3", "--data", Path("data"), "--bundle-key", Path("publisher.pub")});
  EXPECT_EQ(keyed.exitCode, 0) << keyed.output;
  EXPECT_NE(keyed.output.find("boot: cached"), std::string::npos) << keyed.output;

  // A well-formed key from a different pair: the signature check fails, and the boot falls back to
  // the packaged bundle.
  Result other = Reelwick({"run", Path("game"), "--frames", "3", "--data", Path("data"), "--bundle-key",
                           engine::Ed25519::Generate().publicKey});
  EXPECT_NE(other.output.find("boot: packaged"), std::string::npos) << other.output;
  EXPECT_NE(other.output.find("signature does not verify"), std::string::npos) << other.output;

  // Neither a key file nor a key, so it is rejected as a command-line error with exit code 2.
  Result bad = Reelwick({"run", Path("game"), "--bundle-key", "not-a-key"});
  EXPECT_EQ(bad.exitCode, 2) << bad.output;
  EXPECT_NE(bad.output.find("--bundle-key"), std::string::npos) << bad.output;
}

// Exit code 2 stands for a bad command line, 1 for a package or scene that can't be loaded. The
// "game" folder is never created here, so the --frames case also shows that options are checked
// before the package is opened.
TEST_F(RunCommandTest, BadInputExitCodes) {
  // The value after "name" is missing, so parsing stops at the closing brace. It has 23 characters
  // before it: offset 23 counted from zero, column 24 counted from one.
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
