// Tween update and complete callbacks that destroy or change things from inside
// the callback: every callback kind against every action, under the sanitizers.
#include <gtest/gtest.h>

#include <array>

#include "engine/anim/Tween.h"
#include "engine/core/Errors.h"
#include "engine/core/Time.h"
#include "support/LifetimeCases.h"

namespace {
using namespace engine;
using lifetime_test::Action;

constexpr double kFrame = 1.0 / 60;

enum class Kind { ValueUpdate, MoveUpdate, ValueComplete, DelayedCallComplete };

const char* KindName(Kind k) {
  static const char* names[] = {"ValueUpdate", "MoveUpdate", "ValueComplete", "DelayedCallComplete"};
  return names[static_cast<int>(k)];
}

// A tween bound to `owner` whose update or complete callback calls `f`: updates
// run every frame for a long while, completes at the end of the first frame.
TweenDescr StartTween(Kind k, SceneObject* owner, std::function<void()> f) {
  switch (k) {
    case Kind::ValueUpdate:
      return Tween::Value(owner, 0.0f, 1.0f, 100.0f).SetOnUpdate([f](float) { f(); });
    case Kind::MoveUpdate:
      return Tween::Move(owner, Vector3(100, 0, 0), 100.0f).SetOnUpdateVector3([f](Vector3) { f(); });
    case Kind::ValueComplete:
      return Tween::Value(owner, 0.0f, 1.0f, 0.001f).SetOnComplete(f);
    case Kind::DelayedCallComplete:
      return Tween::DelayedCall(owner, 0.0f, f);
  }
  return {};
}

class TweenLifetime : public ::testing::TestWithParam<std::tuple<Kind, Action>> {
 protected:
  void SetUp() override { Time::timeScale = 1; }
};

TEST_P(TweenLifetime, ActionInsideTheCallback) {
  const Kind kind = std::get<0>(GetParam());
  const Action action = std::get<1>(GetParam());
  World world;
  lifetime_test::Cast cast;
  cast.MakeBystander(world);
  // The sender started the tweens; the callbacks capture it.
  cast.MakeFamily();
  SceneObject* self = cast.self.get();
  world.Step(kFrame);

  bool armed = false;
  int firstCalls = 0, secondCalls = 0, addedCalls = 0, nestedRefused = 0;
  TweenDescr second;
  lifetime_test::AreaHooks hooks;
  hooks.addHandler = [&] { StartTween(kind, self, [&] { addedCalls += armed; }); };
  hooks.removeHandler = [&] { second.Cancel(); };
  hooks.raiseAgain = [&] {
    try {
      Tween::system().Update(0.1f, 0.1f);
    } catch (const InvalidOperationException&) {
      ++nestedRefused;
    }
  };
  StartTween(kind, self, [&] {
    if (!armed) return;
    ++firstCalls;
    cast.Perform(action, hooks);
  });
  second = StartTween(kind, self, [&] { secondCalls += armed; });

  armed = true;
  world.Step(kFrame);
  armed = false;
  cast.ExpectOutcome(action, world);
  EXPECT_EQ(firstCalls, 1);
  // A tween bound to a destroyed object ends without callbacks; a cancelled one
  // stops; the others run, on an inactive object too.
  const bool secondStops =
      action == Action::DestroySelfNow || action == Action::DestroyParent || action == Action::RemoveHandler;
  EXPECT_EQ(secondCalls, secondStops ? 0 : 1);
  if (action == Action::RaiseAgain) {
    EXPECT_EQ(nestedRefused, 1);
  }
  if (action == Action::AddHandler) {
    // Started during the walk: runs from the next frame.
    EXPECT_EQ(addedCalls, 0);
    armed = true;
    world.Step(kFrame);
    armed = false;
    EXPECT_EQ(addedCalls, 1);
  }
  for (int i = 0; i < 3; ++i) world.Step(kFrame);
  cast.ExpectOutcome(action, world);
  // Whatever was destroyed took its tweens along.
  if (!cast.self) {
    EXPECT_FALSE(Tween::IsTweening(self));
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCallbackAndAction, TweenLifetime,
                         ::testing::Combine(::testing::Values(Kind::ValueUpdate, Kind::MoveUpdate, Kind::ValueComplete,
                                                              Kind::DelayedCallComplete),
                                            ::testing::ValuesIn(lifetime_test::kActions)),
                         lifetime_test::NameCase<KindName>());

// A callback that replaces itself on its own tween: the running one is not
// freed under itself, and the new one runs from the next frame.
TEST(TweenLifetimeCallbacks, ACallbackReplacingItselfRunsOnUntilItReturns) {
  World world;
  SceneObject* go = SceneObject::Create("go");
  int oldCalls = 0, newCalls = 0;
  TweenDescr tween = Tween::Value(go, 0.0f, 1.0f, 10.0f);
  // Captures enough to live outside std::function's inline buffer.
  std::array<int*, 8> big{};
  big[0] = &oldCalls;
  tween.SetOnUpdate([&tween, &newCalls, big](float) {
    ++*big[0];
    tween.SetOnUpdate([&newCalls](float) { ++newCalls; });
    ++*big[0];  // reads its captures after the replacement
  });
  world.Step(kFrame);
  EXPECT_EQ(oldCalls, 2);
  EXPECT_EQ(newCalls, 0);
  world.Step(kFrame);
  EXPECT_EQ(oldCalls, 2);
  EXPECT_EQ(newCalls, 1);
}

}  // namespace
