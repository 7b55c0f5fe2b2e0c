// Coin flights on the virtual clock: staggered launches from the idle pool,
// the done callback, Clear, the spin frames, bad input and per-frame allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "effects/CoinFly.h"
#include "engine/anim/Tween.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/render/RenderTestSupport.h"
#include "engine/ui/Canvas.h"
#include "support/CountingAllocator.h"

namespace {
using namespace engine;

class CoinFlyFixture : public ::testing::Test {
 protected:
  void Build(int coins, int sprites = 4, float frameTime = 0.05f) {
    Random::InitState(11);
    SceneObject* canvas = SceneObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    SceneObject* go = SceneObject::Create("CoinFly", canvas->transform());
    go->SetActive(false);  // settings are in place before the pool is made, as in a scene file
    fly = go->AddComponent<CoinFly>();
    fly->m_coinCount = coins;
    fly->m_frameTime = frameTime;
    for (int i = 0; i < sprites; ++i)
      fly->coinFlipSprites.emplace_back(
          Sprite::Create(render_test::SolidTexture(2, 2, Color32()), Rect(0, 0, 2, 2), {0.5f, 0.5f}));
    go->SetActive(true);
    world.Step(dt);  // the coins hide before their first frame
  }
  int Shown() const {
    int n = 0;
    for (auto& c : fly->m_coinFlipList) n += c->sceneObject()->activeSelf();
    return n;
  }
  SceneObject* Coin(size_t i) const { return fly->m_coinFlipList[i]->sceneObject(); }
  void StepFor(double seconds) {
    for (int i = 0, n = static_cast<int>(std::lround(seconds / dt)); i < n; ++i) world.Step(dt);
  }

  static constexpr double dt = 0.01;
  World world;
  CoinFly* fly = nullptr;
};

TEST_F(CoinFlyFixture, ManyOnTenIdleCoinsLaunchesTenStaggered) {
  Build(10);
  EXPECT_EQ(CoinFly::instance, fly);
  ASSERT_EQ(fly->m_coinFlipList.size(), 10u);
  EXPECT_EQ(Shown(), 0);
  int done = 0;
  const Vector3 from(-400, -200, 0), to(500, 300, 0);
  fly->Fly(from, to, static_cast<int32_t>(CoinFlyCount::many), [&] { ++done; });
  EXPECT_EQ(Shown(), 10);
  // Coin i starts after (i + 1) x 0.12 s: still at scale zero just before, growing just after.
  StepFor(0.11);
  EXPECT_EQ(Coin(0)->transform()->localScale(), Vector3::zero());
  StepFor(0.02);
  EXPECT_GT(Coin(0)->transform()->localScale().x, 0);
  EXPECT_EQ(Coin(9)->transform()->localScale(), Vector3::zero());
  StepFor(0.74);  // t = 0.87: coin 0 is at the top of its growth, 1.8 .. 2
  EXPECT_GE(Coin(0)->transform()->localScale().x, 1.79f);
  EXPECT_LE(Coin(0)->transform()->localScale().x, 2.0f);
  StepFor(0.31);  // t = 1.18: the last coin's delay of 1.2 s is not over
  EXPECT_EQ(Coin(9)->transform()->localScale(), Vector3::zero());
  StepFor(0.03);
  EXPECT_GT(Coin(9)->transform()->localScale().x, 0);
  // The callback comes at 1.5 s, while every coin is still in the air.
  StepFor(0.27);  // t = 1.48
  EXPECT_EQ(done, 0);
  StepFor(0.03);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(Shown(), 10);
  // The first lands at 0.12 + 1.5 s on the end point, at half size, and hides.
  StepFor(0.12);  // t = 1.63
  EXPECT_FALSE(Coin(0)->activeSelf());
  EXPECT_TRUE(Coin(1)->activeSelf());
  EXPECT_LT(Vector3::Distance(Coin(0)->transform()->position(), to), 0.01f);
  EXPECT_NEAR(Coin(0)->transform()->localScale().x, 0.5f, 1e-4f);
  StepFor(1.1);  // t = 2.73 > 1.2 + 1.5
  EXPECT_EQ(Shown(), 0);
  EXPECT_EQ(done, 1);
}

TEST_F(CoinFlyFixture, ASecondFlyUsesOnlyIdleCoinsAndClearHidesAll) {
  Build(10);
  fly->Fly({0, 0, 0}, {100, 0, 0}, static_cast<int32_t>(CoinFlyCount::Few), nullptr);
  StepFor(0.5);
  int done = 0;
  fly->Fly({0, 0, 0}, {100, 0, 0}, static_cast<int32_t>(CoinFlyCount::Few), [&] { ++done; });
  EXPECT_EQ(Shown(), 10);  // six flying, four more of the six asked
  for (size_t i = 6; i < 10; ++i) EXPECT_EQ(Coin(i)->transform()->localScale(), Vector3::zero());
  fly->Clear();
  EXPECT_EQ(Shown(), 0);
  const size_t routinesAfterClear = world.routineCount();
  StepFor(3.0);
  EXPECT_EQ(Shown(), 0);  // the scheduled tweens and hides touched hidden coins only
  EXPECT_EQ(done, 1);
  EXPECT_EQ(routinesAfterClear, 0u);  // the spin routines end with the hide
}

TEST_F(CoinFlyFixture, CoinsSpinThroughTheFramesFromRandomStarts) {
  Build(8, 6, 0.1f);
  fly->Fly({0, 0, 0}, {100, 0, 0}, 8, nullptr);
  std::set<int32_t> starts;
  for (auto& c : fly->m_coinFlipList) starts.insert(c->m_index % 6);
  EXPECT_GT(starts.size(), 1u) << "all coins start on the same frame";
  CoinFlip* flip = fly->m_coinFlipList[0].get();
  const int32_t first = flip->m_index;
  EXPECT_EQ(flip->m_coinImage->sprite(), fly->coinFlipSprites[static_cast<size_t>(first % 6)].get());
  StepFor(0.3);  // three frames of 0.1 s
  EXPECT_EQ(flip->m_index, first + 3);
  EXPECT_EQ(flip->m_coinImage->sprite(), fly->coinFlipSprites[static_cast<size_t>((first + 3) % 6)].get());
}

TEST_F(CoinFlyFixture, EmptyPoolNoSpritesAndNullCallback) {
  {
    Build(0);
    int done = 0;
    fly->Fly({0, 0, 0}, {1, 1, 0}, 6, [&] { ++done; });
    fly->Fly({0, 0, 0}, {1, 1, 0}, 6, nullptr);
    StepFor(1.6);
    EXPECT_EQ(done, 1);
  }
  ScopedLogCapture log;
  Build(4, 0);
  int done = 0;
  fly->Fly({0, 0, 0}, {1, 1, 0}, 4, [&] { ++done; });
  EXPECT_EQ(Shown(), 0);
  EXPECT_TRUE(log->contains("CoinFly: 'Canvas/CoinFly' has no coinFlipSprites", LogLevel::Warning));
  StepFor(1.6);
  EXPECT_EQ(done, 1);
}

TEST_F(CoinFlyFixture, AFlightOfFourteenAllocatesNothingPerFrame) {
  Build(14);
  fly->Fly({-300, 0, 0}, {300, 200, 0}, static_cast<int32_t>(CoinFlyCount::many), [] {});
  world.Step(dt);
  testing_support::AllocationScope scope;
  StepFor(3.3);  // the last of 14 lands at 14 x 0.12 + 1.5 s
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_EQ(Shown(), 0);
}

// Coins, their spin routines and the canvas's room for them are pooled: a
// second flight allocates nothing. (The first shows each coin's image for the
// first time, which builds its mesh.)
TEST_F(CoinFlyFixture, ASecondFlightAllocatesNothing) {
  Build(14);
  int done = 0;
  auto flight = [&] {
    fly->Fly({-300, 0, 0}, {300, 200, 0}, static_cast<int32_t>(CoinFlyCount::many), [&done] { ++done; });
    StepFor(0.5);
    EXPECT_GT(Shown(), 0);
    StepFor(2.8);
  };
  flight();
  testing_support::AllocationScope scope;
  flight();
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(Shown(), 0);
}

}  // namespace
