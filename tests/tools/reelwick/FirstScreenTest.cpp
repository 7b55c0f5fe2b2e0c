// The newcomer's first screen, as docs/ui.md gives it, in the starter package of
// `reelwick new`: the script clicks its button, and the frames and the mixed sound
// show what the click did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "engine/core/FileSystem.h"
#include "engine/gles/Image.h"
#include "support/RunProgram.h"

namespace {

using engine::fs::JoinPath;

std::string FirstScreenSnippet() {
  std::optional<std::string> page = engine::fs::ReadFile(REELWICK_SOURCE_DIR "/docs/ui.md");
  EXPECT_TRUE(page);
  const std::string open = "```lua file=first-screen.lua\n";
  const size_t at = page->find(open);
  EXPECT_NE(at, std::string::npos);
  const size_t end = page->find("```\n", at + open.size());
  return page->substr(at + open.size(), end - at - open.size());
}

// The click, then a second for the tweens and the counter, a frame shot on each side.
const char* kDrive = R"(
Player.step(2)
Player.screenshot(arg[1] .. "/before.png")
local w, h = Player.screenSize()
local x, y = w / 2, h / 2 - 360 * h / 1080
Player.press(x, y)
Player.step()
Player.release(x, y)
Player.step(61)
Player.screenshot(arg[1] .. "/after.png")
)";

// The 16-bit samples of a PCM WAV file, interleaved.
std::vector<int16_t> Samples(const std::string& wav) {
  std::vector<int16_t> out;
  const size_t data = wav.find("data");
  if (data == std::string::npos || data + 8 > wav.size()) return out;
  for (size_t i = data + 8; i + 1 < wav.size(); i += 2)
    out.push_back(static_cast<int16_t>(static_cast<uint8_t>(wav[i]) | (static_cast<uint8_t>(wav[i + 1]) << 8)));
  return out;
}

int Loudest(const std::vector<int16_t>& s, double from, double to) {
  const size_t a = static_cast<size_t>(from * 48000) * 2, b = std::min(s.size(), static_cast<size_t>(to * 48000) * 2);
  int loudest = 0;
  for (size_t i = a; i < b; ++i) loudest = std::max(loudest, std::abs(static_cast<int>(s[i])));
  return loudest;
}

TEST(FirstScreen, TheDocsGameClicksFadesMovesRollsAndSounds) {
  const std::string dir = engine::fs::MakeTempDirectory("first_screen_");
  const std::string game = JoinPath(dir, "mygame"), script = JoinPath(dir, "first-screen.lua");
  ASSERT_EQ(Reelwick({"new", game}).exitCode, 0);
  engine::fs::WriteFileAtomic(script, FirstScreenSnippet() + kDrive);
  // The starter's own Main would draw over this screen: the game boots, its scripts do not.
  engine::fs::Remove(JoinPath(game, "luacode"));
  engine::fs::Remove(JoinPath(game, "boot"));
  engine::fs::Remove(JoinPath(game, "assets/Boot.scene.json"));
  engine::fs::WriteFileAtomic(JoinPath(game, "assets/First.scene.json"), R"({"name": "First", "objects": []})");
  const std::string wav = JoinPath(dir, "sound.wav");
  Result r = Reelwick({"script", "--strict", "--game", game, "--audio-out", wav, script, dir});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("[info] clicked: balance to 1250"), std::string::npos) << r.output;

  const engine::gles::Image before = engine::gles::Image::LoadPng(JoinPath(dir, "before.png"));
  const engine::gles::Image after = engine::gles::Image::LoadPng(JoinPath(dir, "after.png"));
  ASSERT_EQ(before.width(), 1920);
  auto gold = [](engine::Color32 c) { return c.r > 200 && c.g > 150 && c.b < 120; };
  auto count = [](const engine::gles::Image& image, int y0, int y1, auto&& is) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < image.width(); ++x) n += is(image.GetPixel(x, y));
    return n;
  };
  // The coin: gold at the centre, then gone from it, and at x = 460 a quarter as strong over the background.
  EXPECT_TRUE(gold(before.GetPixel(960, 540)));
  const engine::Color32 left = after.GetPixel(460, 540), centre = after.GetPixel(960, 540);
  EXPECT_FALSE(gold(centre));
  EXPECT_LT(centre.r, 40);
  EXPECT_GT(left.r, 60);
  EXPECT_LT(left.r, 110);
  EXPECT_GT(left.r, left.b);
  // The title's yellow in its band on both; the button's orange below the centre.
  EXPECT_GT(count(before, 60, 180, gold), 2000);
  EXPECT_GT(count(after, 60, 180, gold), 2000);
  const engine::Color32 button = after.GetPixel(1100, 900);
  EXPECT_GT(button.r, 180);
  EXPECT_LT(button.g, 120);
  // The balance went from 1,000 to 1,250: its band changed, the title's did not.
  int changed = 0, titleChanged = 0;
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1920; ++x) {
      const bool differs = !(before.GetPixel(x, y) == after.GetPixel(x, y));
      if (y >= 230 && y < 330) changed += differs;
      if (y >= 60 && y < 180) titleChanged += differs;
    }
  EXPECT_GT(changed, 200);
  EXPECT_EQ(titleChanged, 0);

  // The click sounds once, 0.12 s long, after the frames before the press were silent.
  std::optional<std::string> bytes = engine::fs::ReadFile(wav);
  ASSERT_TRUE(bytes);
  const std::vector<int16_t> samples = Samples(*bytes);
  ASSERT_GT(samples.size(), 2u * 48000u);
  EXPECT_EQ(Loudest(samples, 0, 0.05), 0);
  EXPECT_GT(Loudest(samples, 0.05, 0.3), 3000);
  EXPECT_EQ(Loudest(samples, 0.45, 1.0), 0);
  engine::fs::Remove(dir);
}

}  // namespace
