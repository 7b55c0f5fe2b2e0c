// Highlight blinking and stopping, alternating light groups and the loading
// mark, on the virtual clock.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/HighLightEffect.h"
#include "engine/anim/Tween.h"
#include "engine/core/Errors.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "support/CountingAllocator.h"

namespace {
using namespace engine;

class Highlight : public ::testing::Test {
 protected:
  Highlight() {
    SceneObject* go = SceneObject::Create("Machine");
    go->SetActive(false);
    effect = go->AddComponent<HighLightEffect>();
    for (int i = 0; i < 3; ++i) {
      sprites[i] = SceneObject::Create("Glow", go->transform())->AddComponent<SpriteRenderer>();
      sprites[i]->setColor(Color(1, 0.5f, 0.25f, 1));
    }
    effect->m_HighlightSpriteRender1 = sprites[0];
    effect->m_HighlightSpriteRender2 = sprites[1];
    effect->m_HighlightSpriteRender3 = sprites[2];
    go->SetActive(true);
    world.Step(dt);
  }
  void StepFor(double seconds) {
    for (int i = 0, n = static_cast<int>(std::lround(seconds / dt)); i < n; ++i) world.Step(dt);
  }
  static constexpr double dt = 0.01;
  World world;
  HighLightEffect* effect = nullptr;
  SpriteRenderer* sprites[3] = {};
};

// The blink's wait and each index's first routine are made at start: blinking
// and stopping, again and again, allocates nothing.
TEST_F(Highlight, BlinksAfterStartAllocateNothing) {
  Tween::system().Reserve(128);  // a game's tween pool has grown with its first tweens
  testing_support::AllocationScope scope;
  for (int win = 0; win < 3; ++win) {
    effect->PlayHighLightAnimation(win);
    effect->PlayHighLightAnimation((win + 1) % 3);
    StepFor(0.5);
    EXPECT_GT(sprites[win]->color().a, 0.5f);
    effect->StopActiveAnimation();
    StepFor(1.5);
  }
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_EQ(world.routineCount(), 0u);
}

TEST_F(Highlight, StartsHiddenAndOneIndexStartsOneRoutine) {
  for (SpriteRenderer* s : sprites) EXPECT_EQ(s->color(), Color(1, 0.5f, 0.25f, 0));
  effect->PlayHighLightAnimation(1);
  effect->PlayHighLightAnimation(1);
  EXPECT_EQ(world.routineCount(), 1u);
  EXPECT_TRUE(effect->m_bIsPlayingFlag);
  // Fades in over 1/3 s, stays full, fades out in the last third of the second.
  StepFor(0.2);
  EXPECT_NEAR(sprites[1]->color().a, 0.6f, 0.02f);
  StepFor(0.3);
  EXPECT_FLOAT_EQ(sprites[1]->color().a, 1);
  StepFor(0.5);
  EXPECT_NEAR(sprites[1]->color().a, 0, 1e-4);
  EXPECT_EQ(sprites[0]->color().a, 0);  // other indexes stay dark
  EXPECT_THROW(effect->PlayHighLightAnimation(3), IndexOutOfRangeException);
}

TEST_F(Highlight, StopActiveAnimationWaitsForTheRunningWait) {
  effect->PlayHighLightAnimation(0);
  StepFor(0.5);
  effect->StopActiveAnimation();
  StepFor(0.8);  // t = 1.3, the wait of 1.3335 s is not over
  EXPECT_TRUE(effect->m_bActiveAnimations[0]);
  EXPECT_EQ(world.routineCount(), 1u);
  StepFor(0.05);
  EXPECT_FALSE(effect->m_bActiveAnimations[0]);
  EXPECT_FALSE(effect->m_bIsPlayingFlag);
  StepFor(0.1);
  EXPECT_EQ(world.routineCount(), 0u);
  StepFor(2.0);  // no further blink
  EXPECT_EQ(sprites[0]->color().a, 0);
}

TEST_F(Highlight, StopAniFuncLeavesEverySpriteDarkEvenMidBlink) {
  effect->PlayHighLightAnimation(0);
  effect->PlayHighLightAnimation(2);
  StepFor(0.5);
  ASSERT_FLOAT_EQ(sprites[2]->color().a, 1);
  effect->StopAniFunc();
  for (SpriteRenderer* s : sprites) EXPECT_EQ(s->color().a, 0);
  // The running blink tweens finish their cycle, which ends at zero.
  StepFor(0.6);
  for (SpriteRenderer* s : sprites) EXPECT_NEAR(s->color().a, 0, 1e-4);
  StepFor(1.0);
  EXPECT_EQ(world.routineCount(), 0u);
  effect->PlayHighLightAnimation(2);  // playable again
  EXPECT_EQ(world.routineCount(), 1u);
}

TEST(HighlightWithoutFirstSprite, NothingBlinksForAnyIndex) {
  World world;
  auto* effect = SceneObject::Create("Machine")->AddComponent<HighLightEffect>();
  auto* second = SceneObject::Create("Glow")->AddComponent<SpriteRenderer>();
  effect->m_HighlightSpriteRender2 = second;
  world.Step(0.1);
  effect->PlayHighLightAnimation(1);
  EXPECT_EQ(world.routineCount(), 0u);
  EXPECT_TRUE(effect->m_bActiveAnimations[1]);
}

TEST(LightEffect, EvenAndOddImagesBlinkHalfASecondApart) {
  World world;
  SceneObject* canvas = SceneObject::Create("Canvas");
  canvas->AddComponent<Canvas>();
  SceneObject* chain = SceneObject::Create("Chain", canvas->transform());
  chain->SetActive(false);
  Image* images[5];
  for (auto*& image : images) image = SceneObject::Create("Bulb", chain->transform())->AddComponent<Image>();
  SceneObject::Create("Off", chain->transform())->SetActive(false);
  auto* off = chain->transform()->GetChild(5)->sceneObject()->AddComponent<Image>();
  auto* effect = chain->AddComponent<LightEffect>();
  chain->SetActive(true);
  ASSERT_EQ(effect->m_lightList.size(), 5u);  // the inactive image is not a light
  world.Step(0.25);
  EXPECT_NEAR(images[0]->color().a, 0.5f, 1e-4);
  EXPECT_NEAR(images[2]->color().a, 0.5f, 1e-4);
  EXPECT_NEAR(images[4]->color().a, 0.5f, 1e-4);
  EXPECT_EQ(images[1]->color().a, 1);  // the odd group waits its half cycle
  world.Step(0.5);                     // t = 0.75
  EXPECT_NEAR(images[0]->color().a, 0.5f, 1e-4);
  EXPECT_NEAR(images[1]->color().a, 0.5f, 1e-4);
  world.Step(0.25);  // t = 1: evens back at 0, odds at the top
  EXPECT_NEAR(images[0]->color().a, 0, 1e-4);
  EXPECT_NEAR(images[3]->color().a, 1, 1e-4);
  EXPECT_EQ(off->color().a, 1);
  chain->SetActive(false);
  EXPECT_FALSE(Tween::IsTweening(chain));
}

TEST(LoadingRotate, TurnsAFullCirclePerSecond) {
  World world;
  auto* rotate = SceneObject::Create("Spinner")->AddComponent<LoadingRotate>();
  world.Step(0);  // Start, and an update of no time
  for (int i = 0; i < 25; ++i) world.Step(0.01);
  EXPECT_NEAR(rotate->transform()->localEulerAngles().z, 90, 0.01);
  for (int i = 0; i < 75; ++i) world.Step(0.01);
  const float z = rotate->transform()->localEulerAngles().z;
  EXPECT_TRUE(std::fabs(z) < 0.05f || std::fabs(z - 360) < 0.05f) << z;
}

}  // namespace
