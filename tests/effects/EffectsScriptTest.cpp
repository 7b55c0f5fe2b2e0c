// The effects and mask components as the game's scripts reach them by name.
#include <gtest/gtest.h>

#include "effects/CoinFly.h"
#include "effects/HighLightEffect.h"
#include "effects/ParticleAttractor.h"
#include "engine/core/World.h"
#include "masking/SpriteGroupAlpha.h"
#include "masking/SpriteRendererMultuileAdditive.h"
#include "script/Environment.h"

namespace {

// One Lua script builds scene objects, drives the effect and mask components by name and leaves
// its results in globals, which the C++ side then reads back and checks. The world is never
// stepped, so each result has to come from the calls themselves.
TEST(EffectsFromScripts, MembersAreReachableByName) {
  // Declared before the environment, so it is destroyed after it.
  engine::World world;
  engine::script::Environment env;
  // The root is inactive while CoinFly is added, so m_coinCount is set before activation builds
  // the coin list. Names without "local" become the globals read below.
  env.DoString(R"(
    local root = Engine.SceneObject("Root")
    root:SetActive(false)
    local fly = root:AddComponent(CoinFly)
    fly.m_coinCount = 3
    root:SetActive(true)
    coins = fly.m_coinFlipList.Count
    isInstance = CoinFly.instance == fly
    many = CoinFlyCount.many
    fly:Clear()

    local group = root:AddComponent(SpriteGroupAlpha)
    group.m_fAlpha = 0.25
    groupAlpha = group.m_fAlpha

    local glow = Engine.SceneObject("Glow")
    glow:AddComponent(Engine.SpriteRenderer)
    local additive = glow:AddComponent(SpriteRendererMultuileAdditive)
    additive.m_Strength = 3
    additive:Update()
    strength = additive.m_Material:GetFloat("_Strength")

    local fx = Engine.SceneObject("Fx")
    fx:AddComponent(Engine.ParticleSystem)
    local attractor = fx:AddComponent(ParticleAttractor)
    attractor.m_speed = 7
    attractor:Play(Engine.Vector3(1, 2, 3), Engine.Vector3(0, -2000, 0))
    fxX = fx.transform.position.x
    mid = attractor:Bezier(Engine.Vector3(0, 0, 0), Engine.Vector3(10, 20, 0), Engine.Vector3(20, 0, 0), 0.5)
    quarter = attractor:Bezier(Engine.Vector3(0, 0, 0), Engine.Vector3(10, 20, 0), Engine.Vector3(20, 0, 0), 0.25)

    local hl = Engine.SceneObject("Hl"):AddComponent(HighLightEffect)
    hl:PlayHighLightAnimation(2)
    playing = hl.m_bIsPlayingFlag
    hl:StopActiveAnimation()
    stopAsked = hl.m_bNeedStopAniFlag
    hl:Reset()
    rotateSpeed = Engine.SceneObject("Spin"):AddComponent(LoadingRotate).speed
  )");
  // Each numeric fallback differs from the expected value, so a missing global fails the check.
  EXPECT_EQ(env.Get<int>("coins").value_or(-1), 3);
  EXPECT_TRUE(env.Get<bool>("isInstance").value_or(false));
  EXPECT_EQ(env.Get<int>("many").value_or(-1), 14);
  EXPECT_FLOAT_EQ(env.Get<float>("groupAlpha").value_or(-1), 0.25f);
  // The script calls Update itself to carry m_Strength into the material.
  EXPECT_FLOAT_EQ(env.Get<float>("strength").value_or(-1), 3);
  // Play moves the attractor's transform to its first argument.
  EXPECT_FLOAT_EQ(env.Get<float>("fxX").value_or(-1), 1);
  EXPECT_FLOAT_EQ(env.Get<float>("mid.y").value_or(-1), 10);
  EXPECT_FLOAT_EQ(env.Get<float>("quarter.x").value_or(-1), 5);
  // 2 * 0.75 * 0.25 * 20 = 7.5; both end points have y = 0.
  EXPECT_FLOAT_EQ(env.Get<float>("quarter.y").value_or(-1), 7.5f);
  // Set even though no sprite is assigned.
  EXPECT_TRUE(env.Get<bool>("playing").value_or(false));
  // Read before Reset is called.
  EXPECT_TRUE(env.Get<bool>("stopAsked").value_or(false));
  EXPECT_FLOAT_EQ(env.Get<float>("rotateSpeed").value_or(-1), 360);
}

}  // namespace
