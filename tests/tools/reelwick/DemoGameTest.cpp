// The demo game played for its whole length, as scripts/demo plays it but small and unoptimised.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>

#include "engine/audio/AudioClip.h"
#include "engine/core/FileSystem.h"
#include "engine/gles/Image.h"
#include "support/RunProgram.h"

namespace {

using engine::fs::JoinPath;

const std::string kGoldens = REELWICK_SOURCE_DIR "/tests/tools/reelwick/demo";

// Where a sound starts near `seconds` in a stereo mix: the first 1 ms block within 50 ms
// either side whose peak rises to three times the loudest block of the 30 ms before
// that window (and above a floor, so noise does not count); a negative when none does.
double OnsetNear(const engine::AudioClip& mix, double seconds) {
  const int rate = mix.frequency(), block = rate / 1000;
  const auto& data = mix.data();
  auto peak = [&](double from, double to) {
    float p = 0;
    const size_t a = static_cast<size_t>(std::max(0.0, from) * rate), b = static_cast<size_t>(std::max(0.0, to) * rate);
    for (size_t i = a; i < b && 2 * i + 1 < data.size(); ++i)
      p = std::max({p, std::fabs(data[2 * i]), std::fabs(data[2 * i + 1])});
    return p;
  };
  const float before = peak(seconds - 0.08, seconds - 0.05);
  for (double t = seconds - 0.05; t < seconds + 0.05; t += double(block) / rate)
    if (const float p = peak(t, t + double(block) / rate); p > 0.05f && p > 3 * before) return t;
  return -1;
}

class DemoGameTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = engine::fs::MakeTempDirectory("demo_game_test_"); }
  void TearDown() override { engine::fs::Remove(dir_); }
  std::string Path(const std::string& name) const { return JoinPath(dir_, name); }
  std::string dir_;
};

// Refresh the goldens after a deliberate change of the demo's look:
//   build/reelwick run build/examples/demo.pkg --frames 1080 --every 60 --size 480x270 --out /tmp/f --data /tmp/d
//   build/reelwick script tests/tools/reelwick/demo/golden.lua /tmp/f tests/tools/reelwick/demo refresh
TEST_F(DemoGameTest, PlaysItsWholeLengthWithoutErrorsAndDrawsItsGoldenFrames) {
  Result r = Reelwick({"run", REELWICK_BINARY_DIR "/examples/demo.pkg", "--frames", "1080", "--every", "60", "--size",
                       "480x270", "--out", Path("frames"), "--contact-sheet", Path("sheet.png"), "--strict", "--data",
                       Path("data"), "--audio-out", Path("mix.wav")});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("[error]"), std::string::npos) << r.output;
  for (const char* line : {"demo: showing lobby", "demo: showing flat", "demo: line 4: 3 x cherry wins 20",
                           "demo: coins landed", "demo: showing drum", "\"theme\": \"flat\"",
                           "demo: reward button pressed, video loaded: true", "demo: reward video closed"})
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
  // The package's data stays in the folder given.
  EXPECT_TRUE(engine::fs::Exists(Path("data")));

  // 18 frames shrunk to 320 pixels across, in rows of 6 with their captions.
  engine::gles::Image sheet = engine::gles::Image::LoadPng(Path("sheet.png"));
  EXPECT_EQ(sheet.width(), 6 + 6 * (320 + 6));
  EXPECT_GT(sheet.height(), 3 * 180);

  Result golden = Reelwick({"script", kGoldens + "/golden.lua", Path("frames"), kGoldens});
  EXPECT_EQ(golden.exitCode, 0) << golden.output;

  // Every spin, reel stop and win the script logged is heard in the mix within 50 ms of it.
  auto mix = engine::AudioClip::Load(Path("mix.wav"));
  EXPECT_NEAR(mix->length(), 18.0, 0.01);
  const std::regex event(R"(demo: sound (spin|stop|win) at ([0-9.]+))");
  int events = 0, wins = 0;
  for (std::sregex_iterator it(r.output.begin(), r.output.end(), event), end; it != end; ++it) {
    const double at = std::stod((*it)[2]);
    ++events;
    wins += (*it)[1] == "win";
    EXPECT_GE(OnsetNear(*mix, at), 0) << (*it)[0] << ": no sound starts within 50 ms";
  }
  EXPECT_GE(events, 3 * 6);  // three spins of the flat machine, each with its five stops
  EXPECT_GE(wins, 1);
  // And nothing clips: the limiter holds the loudest moment (the win's sounds over the last stop) under full scale.
  float loudest = 0;
  for (const float v : mix->data()) loudest = std::max(loudest, std::fabs(v));
  EXPECT_GT(loudest, 0.3f);
  EXPECT_LT(loudest, 0.9f);
}

// Skeleton files load by path like art; one that does not is named in the log and the member stays empty.
TEST_F(DemoGameTest, SceneSkeletonsLoadByPathAndBrokenOnesAreReported) {
  engine::gles::Image(4, 4, engine::Color32(255, 255, 255, 255)).SavePng(Path("game/assets/Art/dot.png"));
  engine::fs::WriteFileAtomic(Path("game/assets/Art/dot.skel.json"), R"({
    "atlases": [ { "pages": [ { "texture": "dot.png", "regions": [ { "name": "dot", "rect": [0, 0, 4, 4] } ] } ] } ],
    "bones": [ { "name": "root" } ], "slots": [ { "name": "dot", "bone": "root", "attachment": "dot" } ],
    "attachments": { "dot": { "dot": { "width": 4, "height": 4 } } } })");
  engine::fs::WriteFileAtomic(Path("game/assets/Art/broken.skel.json"),
                              R"({"bones": [ {"name": "a", "parent": "nope"} ]})");
  engine::fs::WriteFileAtomic(Path("game/assets/Main.scene.json"), R"({"objects": [
    {"name": "Main Camera", "tag": "MainCamera", "position": [0, 0, -10], "components": [{"type": "Engine.Camera"}]},
    {"name": "Good", "scale": [100, 100, 1], "components": [{"type": "Engine.MeshFilter"}, {"type": "Engine.MeshRenderer"},
      {"type": "Engine.SkeletonAnimation", "values": {"skeletonDataAsset": {"asset": "Art/dot.skel.json"}}}]},
    {"name": "Bad", "components": [{"type": "Engine.MeshFilter"}, {"type": "Engine.MeshRenderer"},
      {"type": "Engine.SkeletonAnimation", "values": {"skeletonDataAsset": {"asset": "Art/broken.skel.json"}}}]}]})");
  Result r = Reelwick({"run", Path("game"), "--frames", "2", "--every", "2", "--size", "192x108", "--out",
                       Path("frames"), "--data", Path("data")});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The good one draws: its white square, 400 units across, covers the frame's centre.
  engine::gles::Image frame = engine::gles::Image::LoadPng(Path("frames/frame-00002.png"));
  EXPECT_GT(frame.GetPixel(96, 54).r, 240);
  EXPECT_GT(frame.GetPixel(96, 54).b, 240);
  EXPECT_LT(frame.GetPixel(5, 5).r, 100);
  EXPECT_NE(r.output.find("assets/Art/broken.skel.json: bones[0].parent: no earlier bone named \"nope\""),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("dot.skel.json"), std::string::npos) << r.output;
}

TEST_F(DemoGameTest, CompareScreenshotWritesTheDifferenceBeyondTheTolerance) {
  engine::gles::Image golden(8, 4, engine::Color32(10, 20, 30, 255));
  golden.SavePng(Path("golden.png"));
  engine::gles::Image frame = golden;
  frame.SetPixel(2, 1, engine::Color32(10, 20, 60, 255));  // 30 levels off in blue
  frame.SavePng(Path("frame.png"));
  engine::fs::WriteFileAtomic(Path("compare.lua"), R"(
    local dir = arg[1]
    local within = Player.compareScreenshot(dir .. "/frame.png", dir .. "/golden.png", 30)
    local same, why = Player.compareScreenshot(dir .. "/frame.png", dir .. "/golden.png", 29)
    local sized, sizeWhy = Player.compareScreenshot(dir .. "/frame.png", dir .. "/frame.diff.png", 255)
    local missing, missingWhy = Player.compareScreenshot(dir .. "/frame.png", dir .. "/none.png", 0)
    print(tostring(within), tostring(same), why)
    print(tostring(sized), sizeWhy)
    print(tostring(missing), missingWhy)
    local ok = pcall(Player.compareScreenshot, dir .. "/frame.png", dir .. "/golden.png", 300)
    print("bad tolerance raised: " .. tostring(not ok))
    -- One pixel may differ beyond the tolerance; then it is reported, and none more may.
    local allowed, allowedWhy = Player.compareScreenshot(dir .. "/frame.png", dir .. "/golden.png", 29, 1)
    local none = Player.compareScreenshot(dir .. "/frame.png", dir .. "/golden.png", 29, 0)
    print("allowed: " .. tostring(allowed) .. " " .. tostring(none) .. " " .. allowedWhy)
    print("bad allowance raised: " .. tostring(not pcall(Player.compareScreenshot, dir .. "/frame.png",
                                                         dir .. "/golden.png", 29, -1)))
  )");
  Result r = Reelwick({"script", Path("compare.lua"), dir_});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("true\tfalse\t"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("in 1 pixels (largest difference 30, tolerance 29, 0 allowed)"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("allowed: true false "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("in 1 pixels (largest difference 30, tolerance 29, 1 allowed)"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("bad allowance raised: true"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("bad tolerance raised: true"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("false\t"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("none.png"), std::string::npos) << r.output;

  // The difference image marks the one pixel red and dims the rest of the golden.
  engine::gles::Image diff = engine::gles::Image::LoadPng(Path("frame.diff.png"));
  ASSERT_EQ(diff.width(), 8);
  EXPECT_EQ(diff.GetPixel(2, 1), engine::Color32(255, 0, 0, 255));
  EXPECT_EQ(diff.GetPixel(0, 0), engine::Color32(3, 6, 10, 255));
}

}  // namespace
