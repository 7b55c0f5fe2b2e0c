// A coin flight drawn by `reelwick script` on a canvas, checked from the
// pixels of a few frames: coins near the start early, near the end late,
// none once the last has landed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/core/FileSystem.h"
#include "engine/gles/Image.h"
#include "support/RunProgram.h"

namespace {

const char* kFlight = R"(
  local cam = Engine.SceneObject("Main Camera")
  cam.tag = "MainCamera"
  cam.transform.position = Engine.Vector3(0, 0, -10)
  cam:AddComponent(Engine.Camera)
  local canvas = Engine.SceneObject("Canvas")
  canvas:AddComponent(Engine.Canvas)
  local holder = Engine.SceneObject("Coins")
  holder.transform:SetParent(canvas.transform, false)
  holder:SetActive(false)
  local fly = holder:AddComponent(CoinFly)
  fly.m_coinCount = 6
  fly.m_frameTime = 0.05
  local white = Engine.Texture2D.whiteTexture
  fly.coinFlipSprites = { Engine.Sprite.Create(white, Engine.Rect(0, 0, 1, 1), Engine.Vector2(0.5, 0.5), 1),
                          Engine.Sprite.Create(white, Engine.Rect(0, 0, 1, 1), Engine.Vector2(0.5, 0.5), 1) }
  holder:SetActive(true)
  Player.step(1, 0.02)
  -- On the screen's canvas, world units are screen pixels.
  fly:Fly(Engine.Vector3(360, 240, 0), Engine.Vector3(1560, 840, 0), CoinFlyCount.Few,
          function() print("coins: done at " .. string.format("%.2f", Player.time())) end)
  local started = Player.time()
  local function until_(t) while Player.time() - started < t - 1e-6 do Player.step(1, 0.02) end end
  until_(0.4)  Player.screenshot(arg[1] .. "/early.png")
  until_(2.0)  Player.screenshot(arg[1] .. "/late.png")
  until_(2.4)  Player.screenshot(arg[1] .. "/after.png")
)";

// Bright pixels (the white coins) within `radius` of screen point (x, y), y measured up.
int CoinPixelsNear(const engine::gles::Image& image, int x, int y, int radius) {
  int n = 0;
  for (int py = y - radius; py <= y + radius; ++py)
    for (int px = x - radius; px <= x + radius; ++px) {
      if (px < 0 || py < 0 || px >= image.width() || py >= image.height()) continue;
      engine::Color32 c = image.GetPixel(px, image.height() - 1 - py);
      n += c.r > 200 && c.g > 200 && c.b > 200;
    }
  return n;
}

TEST(CoinFlightImages, CoinsLeaveTheStartArriveAtTheEndAndAreGone) {
  const std::string dir = (std::filesystem::temp_directory_path() / "reelwick-coin-flight").string();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  engine::fs::WriteFileAtomic(dir + "/flight.lua", kFlight);
  Result r = Reelwick({"script", dir + "/flight.lua", dir});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("coins: done at 1.5"), std::string::npos) << r.output;

  // From screen pixel (360, 240) to (1560, 840).
  const int sx = 360, sy = 240, ex = 1560, ey = 840, radius = 200;
  engine::gles::Image early = engine::gles::Image::LoadPng(dir + "/early.png");
  engine::gles::Image late = engine::gles::Image::LoadPng(dir + "/late.png");
  engine::gles::Image after = engine::gles::Image::LoadPng(dir + "/after.png");
  ASSERT_EQ(early.width(), 1920);
  EXPECT_GT(CoinPixelsNear(early, sx, sy, radius), 1000);
  EXPECT_EQ(CoinPixelsNear(early, ex, ey, radius), 0);
  EXPECT_EQ(CoinPixelsNear(late, sx, sy, radius), 0);
  EXPECT_GT(CoinPixelsNear(late, ex, ey, radius), 1000);
  EXPECT_EQ(CoinPixelsNear(after, 960, 540, 960), 0) << "a coin is left on screen";
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// The demo's sparks draw with the bound shader: warm (golden, soft-edged)
// pixels inside their rectangle (world x 600..900, y 250..500), none just
// outside it, where the backdrop is blue-violet.
TEST(DemoSparks, StayInsideTheirRectangle) {
  const std::string dir = (std::filesystem::temp_directory_path() / "reelwick-demo-sparks").string();
  std::filesystem::remove_all(dir);
  Result r = Reelwick({"run", REELWICK_BINARY_DIR "/examples/demo.pkg", "--frames", "60", "--every", "60", "--out", dir,
                       "--size", "960x540", "--strict", "--data", dir + "/data"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  engine::gles::Image frame = engine::gles::Image::LoadPng(dir + "/frame-00060.png");
  ASSERT_EQ(frame.width(), 960);
  // Half a pixel per world unit, y measured down: the rectangle is x 780..930, rows 20..145.
  auto golden = [&](int x0, int x1, int y0, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        engine::Color32 c = frame.GetPixel(x, y);
        n += c.r > 150 && c.g > 110 && c.b < 150;
      }
    return n;
  };
  EXPECT_GT(golden(782, 928, 22, 143), 200);
  EXPECT_EQ(golden(934, 959, 0, 160), 0);  // right of it
  EXPECT_EQ(golden(760, 959, 0, 17), 0);   // above it
  EXPECT_EQ(golden(760, 776, 0, 125), 0);  // left of it, clear of the reels' golden star
  std::filesystem::remove_all(dir);
}

}  // namespace
