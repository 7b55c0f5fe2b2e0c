// The coin flight's done callback destroying or changing things from inside
// the callback: every action, under the sanitizers.
#include <gtest/gtest.h>

#include "effects/CoinFly.h"
#include "engine/core/Random.h"
#include "engine/render/RenderTestSupport.h"
#include "engine/ui/Canvas.h"
#include "support/LifetimeCases.h"

namespace {
using namespace engine;
using lifetime_test::Action;

constexpr double kDt = 0.01;

class CoinFlyLifetime : public ::testing::TestWithParam<Action> {};

TEST_P(CoinFlyLifetime, ActionInsideTheDoneCallback) {
  const Action action = GetParam();
  World world;
  Random::InitState(5);
  lifetime_test::Cast cast;
  cast.MakeBystander(world);
  SceneObject* canvas = SceneObject::Create("Canvas");
  canvas->AddComponent<Canvas>();
  SceneObject* go = SceneObject::Create("CoinFly", canvas->transform());
  go->SetActive(false);
  Ref<CoinFly> fly = go->AddComponent<CoinFly>();
  fly->m_coinCount = 8;
  fly->coinFlipSprites.emplace_back(
      Sprite::Create(render_test::SolidTexture(2, 2, Color32()), Rect(0, 0, 2, 2), {0.5f, 0.5f}));
  go->SetActive(true);
  cast.parent = canvas;
  cast.self = go;
  cast.sibling = SceneObject::Create("sibling", canvas->transform());
  world.Step(kDt);
  // The sender: a coin still in flight when the callback comes (the later ones land after it).
  cast.sender = fly->m_coinFlipList[5]->sceneObject();
  cast.senderAt = lifetime_test::SenderAt::InSelf;

  int firstCalls = 0, secondCalls = 0, addedCalls = 0;
  CoinFly *instanceAfter = nullptr, *flyAfter = nullptr;
  const Vector3 from(-300, 0, 0), to(300, 0, 0);
  lifetime_test::AreaHooks hooks;
  hooks.addHandler = [&] { fly->Fly(from, to, 1, [&] { ++addedCalls; }); };
  hooks.removeHandler = [&] { fly->Clear(); };
  hooks.raiseAgain = [&] { fly->Fly(from, to, 2, [&] { ++firstCalls; }); };
  fly->Fly(from, to, 6, [&] {
    ++firstCalls;
    cast.Perform(action, hooks);
    instanceAfter = CoinFly::instance;
    flyAfter = fly.get();
  });
  fly->Fly(from, to, 1, [&] { ++secondCalls; });
  ASSERT_TRUE(cast.sender->activeSelf());

  for (int i = 0; i < 155 && !cast.performed; ++i) world.Step(kDt);
  ASSERT_TRUE(cast.performed);
  // The other done callback of that moment comes whatever happened to the coins.
  world.Step(kDt);
  EXPECT_EQ(firstCalls, 1);
  EXPECT_EQ(secondCalls, 1);
  cast.ExpectOutcome(action, world);
  // A destroyed flier is no longer the instance the coins' spin reads, from the moment it goes.
  EXPECT_EQ(instanceAfter, flyAfter);
  // Coins of a destroyed or hidden flier stop; the others land and hide.
  for (int i = 0; i < 200; ++i) world.Step(kDt);
  if (action == Action::AddHandler) {
    EXPECT_EQ(addedCalls, 1);
  }
  if (action == Action::RaiseAgain) {
    EXPECT_EQ(firstCalls, 2);
  }
  if (CoinFly* f = fly.get()) {
    for (auto& c : f->m_coinFlipList)
      if (c) {
        EXPECT_FALSE(c->sceneObject()->activeSelf()) << "a coin is still shown after its flight";
      }
  }
  cast.ExpectOutcome(action, world);
}

INSTANTIATE_TEST_SUITE_P(EveryAction, CoinFlyLifetime, ::testing::ValuesIn(lifetime_test::kActions),
                         [](const ::testing::TestParamInfo<Action>& info) {
                           return std::string(lifetime_test::ActionName(info.param));
                         });

}  // namespace
