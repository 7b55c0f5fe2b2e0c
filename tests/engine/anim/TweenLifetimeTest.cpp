// Tween update and complete callbacks that destroy or change things from inside
// the callback: every callback kind against every action, under the sanitizers.
#include <gtest/gtest.h>

#include <array>

#include "engine/anim/Tween.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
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

// A callback that replaces itself on its own tween runs on with its own
// captures until it returns, and the new one runs from the next frame: with
// captures held inline in std::function (two pointers, overwritten in place by
// a careless replacement) and on the heap (freed by one). It may also throw
// after the replacement, clear itself, or end its tween after replacing itself
// (then neither runs again).
TEST(TweenLifetimeCallbacks, ACallbackReplacingItselfRunsOnUntilItReturns) {
  enum class Then { Return, Throw, Clear, Cancel, CancelAndRestart };
  struct Case {
    const char* name;
    bool bigCaptures;
    Then then;
  };
  const Case cases[] = {
      {"inline captures", false, Then::Return},
      {"heap captures", true, Then::Return},
      {"then throws", false, Then::Throw},
      {"cleared", false, Then::Clear},
      {"then cancels", false, Then::Cancel},
      {"then cancels, heap", true, Then::Cancel},
      {"then restarts", false, Then::CancelAndRestart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLogCapture log;
    World world;
    SceneObject* go = SceneObject::Create("go");
    int oldCalls = 0, newCalls = 0, restartedCalls = 0;
    TweenDescr tween = Tween::Value(go, 0.0f, 1.0f, 10.0f);
    TweenDescr restarted;
    auto after = [&, then = c.then] {
      if (then == Then::Clear) {
        tween.SetOnUpdate(nullptr);
      } else {
        tween.SetOnUpdate([&newCalls](float) { ++newCalls; });
      }
      if (then == Then::Cancel || then == Then::CancelAndRestart) tween.Cancel();
      if (then == Then::CancelAndRestart)
        restarted = Tween::Value(go, 0.0f, 1.0f, 10.0f).SetOnUpdate([&restartedCalls](float) { ++restartedCalls; });
      if (then == Then::Throw) throw InvalidOperationException("after the replacement");
    };
    // Its first capture is where the new callback keeps its own: counting
    // through it after the replacement counts in the wrong place if the
    // replacement was written over the running callable.
    struct Small {
      int* calls;
      std::function<void()>* after;
      void operator()(float) const {
        ++*calls;
        (*after)();
        ++*calls;
      }
    };
    struct Big : Small {
      std::array<int*, 6> padding{};
    };
    std::function<void()> afterFn = after;
    if (c.bigCaptures) {
      tween.SetOnUpdate(Big{{&oldCalls, &afterFn}});
    } else {
      tween.SetOnUpdate(Small{&oldCalls, &afterFn});
    }
    world.Step(kFrame);
    const int oldCount = c.then == Then::Throw ? 1 : 2;  // a throw skips the second count
    EXPECT_EQ(oldCalls, oldCount);
    EXPECT_EQ(newCalls, 0);
    EXPECT_EQ(restartedCalls, 0);  // started inside the frame: from the next one
    for (int i = 0; i < 2; ++i) world.Step(kFrame);
    EXPECT_EQ(oldCalls, oldCount);
    const bool runsOn = c.then == Then::Return || c.then == Then::Throw;
    EXPECT_EQ(newCalls, runsOn ? 2 : 0);
    EXPECT_EQ(tween.IsRunning(), c.then != Then::Cancel && c.then != Then::CancelAndRestart);
    if (c.then == Then::CancelAndRestart) {
      EXPECT_EQ(restartedCalls, 2);
      EXPECT_TRUE(restarted.IsRunning());
      EXPECT_NE(restarted.id(), tween.id());
    }
  }
}

// Tweens started from an on-complete callback take fresh slots, never the one
// whose callback is running, and a restart of the finished tween's work runs
// from the next frame, as often as it is restarted.
TEST(TweenLifetimeCallbacks, ACompletionRestartingItsTweenGetsAFreshSlotEachTime) {
  World world;
  SceneObject* go = SceneObject::Create("go");
  int completions = 0;
  std::vector<int> ids;
  std::function<void()> again = [&] {
    ++completions;
    if (completions < 4) ids.push_back(Tween::DelayedCall(go, 0.0f, again).id());
  };
  ids.push_back(Tween::DelayedCall(go, 0.0f, again).id());
  for (int frame = 1; frame <= 6; ++frame) {
    world.Step(kFrame);
    EXPECT_EQ(completions, std::min(frame, 4)) << "frame " << frame;
  }
  ASSERT_EQ(ids.size(), 4u);
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_NE(ids[i], ids[i - 1]);
  EXPECT_EQ(Tween::system().runningCount(), 0u);
}

}  // namespace
