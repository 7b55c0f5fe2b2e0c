// The tween library: timing of delays, loops and ping-pong, easing, paths,
// cancelling, destroyed targets, re-entrant callbacks and the pooled steady state.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/anim/Tween.h"
#include "engine/core/Log.h"
#include "engine/core/Reflect.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "support/CountingAllocator.h"

namespace {
using namespace engine;

constexpr double kFrame = 1.0 / 60;

// Stands in for a sprite renderer or UI graphic.
class FakeGraphic : public Behaviour, public AlphaTarget {
 public:
  float GetAlpha() const override { return alpha; }
  void SetAlpha(float a) override {
    alpha = a;
    ++writes;
  }
  float alpha = 1;
  int writes = 0;
};

// Time::timeScale is global, so it is reset on both sides of a test; a test that fails while time
// is slowed or stopped must not affect the next one.
class TweenTest : public ::testing::Test {
 protected:
  void SetUp() override { Time::timeScale = 1; }
  void TearDown() override { Time::timeScale = 1; }

  // Steps until the clock reaches `seconds` (counted from the start of the test).
  void RunTo(double seconds, double dt = kFrame) {
    // The half-step margin keeps rounding in the running sum from adding or losing a frame. From
    // 0.4 with dt 0.2, RunTo(0.6) takes one step, then stops because 0.7 is past the target. The
    // clock adds the unscaled dt, so under a time scale of 0.5 tweens see half of what it counts.
    while (now + dt * 0.5 < seconds) {
      world.Step(dt);
      now += dt;
    }
  }

  World world;
  double now = 0;
};

// Rounds each component to four decimals so that vectors can be compared with EXPECT_EQ despite
// float error: 1.99999 becomes 2.
Vector3 Near(const Vector3& v) {
  return Vector3(std::round(v.x * 1e4f) / 1e4f, std::round(v.y * 1e4f) / 1e4f, std::round(v.z * 1e4f) / 1e4f);
}

// ---- timing ----------------------------------------------------------------------

struct TimingCase {
  const char* name;
  // A factory rather than a ready tween, because a tween's time runs from its creation and each
  // case is started afresh for both frame rates.
  std::function<TweenDescr()> start;
  double expectedSeconds;
};

TEST_F(TweenTest, CompletesAfterDelayLegsAndCyclesAtBothFrameRates) {
  std::vector<TimingCase> cases = {
      {"once", [] { return Tween::Value(nullptr, 0.0f, 1.0f, 0.5f); }, 0.5},
      {"one ping-pong", [] { return Tween::Value(nullptr, 0.0f, 1.5f, 0.5f).SetLoopPingPong(1); }, 1.0},
      {"two ping-pongs", [] { return Tween::Value(nullptr, 0.0f, 1.0f, 0.5f).SetLoopPingPong(2); }, 2.0},
      {"loop count 3", [] { return Tween::Value(nullptr, 0.0f, 1.0f, 0.5f).SetLoopCount(3); }, 1.5},
      {"delay", [] { return Tween::Value(nullptr, 0.0f, 1.0f, 1.0f).SetDelay(0.5f); }, 1.5},
      {"delay and ping-pong", [] { return Tween::Value(nullptr, 0.0f, 1.0f, 0.5f).SetDelay(0.5f).SetLoopPingPong(1); },
       1.5},
      {"delayed call", [] { return Tween::DelayedCall(0.3f, nullptr); }, 0.3},
      {"zero length", [] { return Tween::Value(nullptr, 0.0f, 1.0f, 0.0f); }, 0.0},
  };
  for (double dt : {kFrame, 0.1}) {
    for (const TimingCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at dt " + std::to_string(dt));
      int frames = 0, completions = 0;
      TweenDescr d = c.start();
      // The delayed call was made with a null callback, so this gives it the same completion
      // counter as the value tweens.
      d.SetOnComplete([&completions] { ++completions; });
      // The cap turns a tween that does not complete into a failed expectation instead of a hang.
      while (completions == 0 && frames < 1000) {
        world.Step(dt);
        ++frames;
      }
      EXPECT_EQ(completions, 1);
      // A tween starts in the frame it was made in, so it ends in frame ceil(total / dt) (at least the first).
      int expected = std::max(1, static_cast<int>(std::lround(c.expectedSeconds / dt)));
      // Each total is a whole number of frames at both steps, so rounding to nearest absorbs
      // division error: 0.3 / 0.1 comes out just under 3 and still means 3 frames. The zero-length
      // tween gives 0, raised to 1 because completion is reported from a step.
      EXPECT_EQ(frames, expected);
      EXPECT_FALSE(d.IsRunning());
      // One more step shows that a finished tween does not complete a second time.
      world.Step(dt);
      EXPECT_EQ(completions, 1);
    }
  }
  EXPECT_EQ(Tween::system().runningCount(), 0u);
}

TEST_F(TweenTest, PingPongRetracesItsPathAndEndsOnTheStartValue) {
  float value = -1;
  std::vector<float> seen;
  Tween::Value(nullptr, 0.0f, 1.5f, 0.5f).SetLoopPingPong(1).SetOnUpdate([&value](float v) { value = v; });
  struct Sample {
    double at;
    float value;
  };
  // The forward leg fills the first 0.5 s and the return leg the second. At 0.9 the tween is 0.4 s
  // into its return, 80% of the way back, so the value is 1.5 * 0.2 = 0.3.
  for (Sample s : {Sample{0.25, 0.75f}, {0.5, 1.5f}, {0.75, 0.75f}, {0.9, 0.3f}, {1.0, 0.0f}}) {
    RunTo(s.at, 0.05);
    EXPECT_NEAR(value, s.value, 1e-4) << "at " << s.at;
  }
  EXPECT_EQ(Tween::system().runningCount(), 0u);
}

TEST_F(TweenTest, DelayHoldsTheTweenBackAndCarriesItsOverflowIntoTheFirstStep) {
  int updates = 0;
  // Starts outside the tween's range, so a callback that did not run cannot pass for a real value.
  float value = -1;
  Tween::Value(nullptr, 0.0f, 10.0f, 1.0f).SetDelay(0.5f).SetOnUpdate([&](float v) {
    value = v;
    ++updates;
  });
  RunTo(0.4, 0.2);
  EXPECT_EQ(updates, 0);
  RunTo(0.6, 0.2);  // 0.1 s of this frame went past the delay
  EXPECT_NEAR(value, 1.0f, 1e-4);
  // The clock is 0.7 s past the delay, hence 7. Had the 0.1 s overflow been dropped, the value
  // would be 6.
  RunTo(1.2, 0.2);
  EXPECT_NEAR(value, 7.0f, 1e-4);
  // This step brings the tween to 1.1 s of its 1 s length; the value must stop at 10 and not run
  // on to 11.
  RunTo(1.6, 0.2);
  EXPECT_FLOAT_EQ(value, 10.0f);
}

TEST_F(TweenTest, EndlessPingPongKeepsTurningAndTimeScaleSlowsIt) {
  float value = -1;
  SceneObject* lights = SceneObject::Create("lights");
  Tween::Value(lights, 0.0f, 1.0f, 0.5f).SetLoopPingPong().SetOnUpdate([&value](float v) { value = v; });
  // A leg lasts 0.5 s, so 10.25 s is 20 legs and then half of a forward one.
  RunTo(10.25, 0.05);
  EXPECT_NEAR(value, 0.5f, 1e-3);  // 20 whole cycles, then half of a forward leg
  EXPECT_TRUE(Tween::IsTweening(lights));

  Time::timeScale = 0.5f;
  // The value arrives at the turning point. The tolerance matters here, since rounding may put the
  // tween slightly before or after the turn, and both sides are close to 1.
  RunTo(10.75, 0.05);  // a quarter of a second of tween time
  EXPECT_NEAR(value, 1.0f, 1e-3);
  Time::timeScale = 1;
  // Cancelling by object returns the number of tweens stopped. An endless tween has no end of its
  // own, so this is what removes it.
  EXPECT_EQ(Tween::Cancel(lights), 1);
  EXPECT_FALSE(Tween::IsTweening(lights));
}

TEST_F(TweenTest, IgnoringTimeScaleRunsOnRealTime) {
  Time::timeScale = 0;
  int scaled = 0, unscaled = 0;
  Tween::DelayedCall(0.5f, [&scaled] { ++scaled; });
  Tween::DelayedCall(0.5f, [&unscaled] { ++unscaled; }).SetIgnoreTimeScale(true);
  // RunTo counts the unscaled step, so it still reaches 0.5 s with the time scale at zero, while
  // the scaled call sees no time pass.
  RunTo(0.5);
  EXPECT_EQ(unscaled, 1);
  EXPECT_EQ(scaled, 0);
}

// ---- easing ----------------------------------------------------------------------

TEST(Ease, EveryCurveStartsAtZeroAndEndsAtOne) {
  // Looping up to Count brings a newly added curve under this check without a change to the test.
  for (int i = 0; i < static_cast<int>(EaseType::Count); ++i) {
    SCOPED_TRACE("ease " + std::to_string(i));
    EXPECT_NEAR(Ease(static_cast<EaseType>(i), 0.0f), 0.0f, 1e-3);
    EXPECT_NEAR(Ease(static_cast<EaseType>(i), 1.0f), 1.0f, 1e-5);
  }
}

TEST(Ease, QuadraticCurvesBetweenTheEnds) {
  struct Case {
    EaseType type;
    float t, expected;
  };
  // The in-out quadratic is two half-size parabolas: 2 * 0.25^2 = 0.125 on the way in, and 1 - 2 *
  // 0.25^2 = 0.875 on the way out.
  for (Case c : {Case{EaseType::Linear, 0.3f, 0.3f},
                 {EaseType::EaseInQuad, 0.5f, 0.25f},
                 {EaseType::EaseOutQuad, 0.5f, 0.75f},
                 {EaseType::EaseInOutQuad, 0.25f, 0.125f},
                 {EaseType::EaseInOutQuad, 0.5f, 0.5f},
                 {EaseType::EaseInOutQuad, 0.75f, 0.875f},
                 {EaseType::EaseInCubic, 0.5f, 0.125f},
                 {EaseType::EaseOutCubic, 0.5f, 0.875f},
                 {EaseType::EaseInOutSine, 0.5f, 0.5f}}) {
    EXPECT_NEAR(Ease(c.type, c.t), c.expected, 1e-6) << static_cast<int>(c.type) << " at " << c.t;
  }
  // Eased progress can leave the range 0 to 1, so code that applies it must not assume that values
  // stay between start and end.
  EXPECT_GT(Ease(EaseType::EaseOutBack, 0.7f), 1.0f);  // overshoots
}

TEST_F(TweenTest, TweensEaseLinearlyUnlessTold) {
  float linear = -1, eased = -1;
  Tween::Value(nullptr, 0.0f, 1.0f, 1.0f).SetOnUpdate([&linear](float v) { linear = v; });
  Tween::Value(nullptr, 0.0f, 1.0f, 1.0f).SetEase(EaseType::EaseInQuad).SetOnUpdate([&eased](float v) { eased = v; });
  RunTo(0.5, 0.25);
  EXPECT_NEAR(linear, 0.5f, 1e-5);
  EXPECT_NEAR(eased, 0.25f, 1e-5);
}

// ---- transforms and paths -----------------------------------------------------------

TEST_F(TweenTest, BezierPathMidpointAndEnd) {
  Vector3 start(-300, -200, 0), control(40, -30, 0), end(500, 400, 0);
  BezierPath path(start, control, control, end);
  EXPECT_EQ(path.Point(0), start);
  EXPECT_EQ(Near(path.Point(1)), end);
  // At t = 0.5 the cubic weights are 1/8, 3/8, 3/8 and 1/8. Both control points are the same here,
  // so their weights add up to 0.75 and the midpoint is (55, 2.5, 0).
  Vector3 mid = start * 0.125f + control * 0.75f + end * 0.125f;
  EXPECT_EQ(Near(path.Point(0.5f)), Near(mid));

  SceneObject* coin = SceneObject::Create("coin");
  // The in-out curve maps 0.5 to 0.5, so the halfway sample can be checked against the plain
  // midpoint although the tween is eased.
  Tween::MoveBezier(coin, path, 1.5f).SetEase(EaseType::EaseInOutQuad);
  RunTo(0.75, 0.25);  // half the time: eased progress 0.5
  EXPECT_EQ(Near(coin->transform()->position()), Near(mid));
  RunTo(1.5, 0.25);
  EXPECT_EQ(Near(coin->transform()->position()), end);
}

TEST_F(TweenTest, MovesInWorldAndLocalSpace) {
  SceneObject* parent = SceneObject::Create("parent");
  // The offset parent is what tells the two spaces apart; with the parent at the origin both moves
  // would look alike.
  parent->transform()->setPosition(Vector3(10, 0, 0));
  SceneObject* a = SceneObject::Create("a", parent->transform());
  SceneObject* b = SceneObject::Create("b", parent->transform());
  a->transform()->setLocalPosition(Vector3(0, 0, 0));
  b->transform()->setLocalPosition(Vector3(0, 0, 0));
  Tween::Move(a, Vector3(0, 4, 0), 1.0f);
  Tween::MoveLocal(b, Vector3(0, 4, 0), 1.0f);
  RunTo(0.5, 0.25);
  // In world space a goes from (10, 0, 0) to (0, 4, 0), so halfway is (5, 2, 0). b moves in local
  // space from zero to (0, 4, 0) and keeps the parent's 10 on x.
  EXPECT_EQ(Near(a->transform()->position()), Vector3(5, 2, 0));
  EXPECT_EQ(Near(b->transform()->position()), Vector3(10, 2, 0));
  RunTo(1.0, 0.25);
  // World (0, 4, 0) under a parent at x = 10 is local (-10, 4, 0).
  EXPECT_EQ(Near(a->transform()->localPosition()), Vector3(-10, 4, 0));
  EXPECT_EQ(Near(b->transform()->localPosition()), Vector3(0, 4, 0));
}

TEST_F(TweenTest, DelayedScaleStartsFromTheScaleItFindsWhenItBegins) {
  // A coin grows to 2 over 0.75 s and then shrinks to 0.5 by a second tween delayed past the first.
  SceneObject* coin = SceneObject::Create("coin");
  coin->transform()->setLocalScale(Vector3(0, 0, 0));
  Tween::Scale(coin, Vector3(2, 2, 2), 0.75f).SetDelay(0.25f);
  // Created while the scale is still 0, but it must start from the 2 that the first tween leaves
  // behind. Halfway, at 1.375 s, that gives 1.25; a start value taken at creation would give 0.25.
  Tween::Scale(coin, Vector3(0.5f, 0.5f, 0.5f), 0.75f).SetDelay(1.0f);
  // Steps of 0.125 are exact in binary, so the delay runs out precisely on this frame with no time
  // left over, and the scale has not moved yet.
  RunTo(0.25, 0.125);
  EXPECT_EQ(coin->transform()->localScale(), Vector3(0, 0, 0));
  RunTo(1.0, 0.125);
  EXPECT_EQ(Near(coin->transform()->localScale()), Vector3(2, 2, 2));
  RunTo(1.375, 0.125);
  EXPECT_EQ(Near(coin->transform()->localScale()), Vector3(1.25f, 1.25f, 1.25f));
  RunTo(1.75, 0.125);
  EXPECT_EQ(Near(coin->transform()->localScale()), Vector3(0.5f, 0.5f, 0.5f));
}

TEST_F(TweenTest, AlphaDrivesTheGraphicFoundOnTheObjectOrGiven) {
  SceneObject* go = SceneObject::Create("highlight");
  auto* g = go->AddComponent<FakeGraphic>();
  // Given an object, Alpha looks for a component that implements AlphaTarget. The later call
  // passes the component itself.
  Tween::Alpha(go, 0.0f, 1.0f);
  RunTo(0.5, 0.25);
  EXPECT_NEAR(g->alpha, 0.5f, 1e-5);
  RunTo(1.0, 0.25);
  EXPECT_EQ(g->alpha, 0.0f);
  Tween::Alpha(g, 1.0f, 0.3f);
  RunTo(1.3, 0.1);
  EXPECT_FLOAT_EQ(g->alpha, 1.0f);

  SceneObject* plain = SceneObject::Create("plain");
  // Unusable targets are refused by the call that starts the tween, not by a later frame.
  EXPECT_THROW(Tween::Alpha(plain, 0.0f, 1.0f), ArgumentException);
  EXPECT_THROW(Tween::Move(nullptr, Vector3(), 1.0f), NullReferenceException);
}

// ---- cancelling and destroyed targets -------------------------------------------------

TEST_F(TweenTest, CancelMidwayStopsEveryTweenOfTheObjectWhereItIs) {
  SceneObject* go = SceneObject::Create("go");
  SceneObject* other = SceneObject::Create("other");
  int completions = 0;
  float unboundValue = -1;
  Tween::Move(go, Vector3(10, 0, 0), 1.0f).SetOnComplete([&completions] { ++completions; });
  Tween::Value(go, 0.0f, 1.0f, 1.0f).SetOnComplete([&completions] { ++completions; });
  TweenDescr otherMove = Tween::Move(other, Vector3(0, 10, 0), 1.0f);
  Tween::Value(nullptr, 0.0f, 1.0f, 1.0f).SetOnUpdate([&unboundValue](float v) { unboundValue = v; });
  RunTo(0.5, 0.25);
  // Two of the four tweens belong to go. The one on other and the one without a target have to run
  // to their ends.
  EXPECT_EQ(Tween::Cancel(go), 2);
  RunTo(1.5, 0.25);
  EXPECT_EQ(completions, 0);
  // Cancelling leaves the object halfway, neither put back at the start nor moved to the target.
  EXPECT_EQ(Near(go->transform()->position()), Vector3(5, 0, 0));
  EXPECT_EQ(Near(other->transform()->position()), Vector3(0, 10, 0));
  EXPECT_FLOAT_EQ(unboundValue, 1.0f);
  EXPECT_FALSE(otherMove.IsRunning());

  // By id, with the on-complete callback asked for.
  TweenDescr d = Tween::Value(go, 0.0f, 1.0f, 1.0f).SetOnComplete([&completions] { ++completions; });
  int id = d.id();
  EXPECT_TRUE(Tween::IsTweening(id));
  // The flag makes Cancel run the on-complete callback before it returns, so the count is already
  // 1 with no step between. The id is then spent, and cancelling it again returns false.
  EXPECT_TRUE(Tween::Cancel(id, true));
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(Tween::Cancel(id));

  // A stale handle no longer reaches the slot's next tween.
  float fresh = -1;
  TweenDescr next = Tween::Value(nullptr, 0.0f, 1.0f, 1.0f).SetOnUpdate([&fresh](float v) { fresh = v; });
  // If these setters reached the new tween, its delay of 100 s would keep fresh at -1. On an ended
  // tween they do nothing and can still be chained.
  d.SetDelay(100.0f).SetTime(100.0f);
  EXPECT_FALSE(Tween::IsTweening(id));
  RunTo(2.0, 0.25);
  EXPECT_FLOAT_EQ(fresh, 0.5f);
  EXPECT_TRUE(next.IsRunning());
}

TEST_F(TweenTest, DestroyedTargetEndsItsTweensQuietly) {
  ScopedLogCapture log;
  SceneObject* go = SceneObject::Create("doomed");
  auto* graphic = go->AddComponent<FakeGraphic>();
  SceneObject* keeper = SceneObject::Create("keeper");
  auto* kept = keeper->AddComponent<FakeGraphic>();
  int updates = 0, completions = 0;
  // The four tweens cover the ways to lose a target: a value tied to the object, a move of its
  // transform, an alpha on its component, and below an alpha whose component dies while its object
  // lives on.
  Tween::Value(go, 0.0f, 1.0f, 1.0f).SetOnUpdate([&updates](float) { ++updates; }).SetOnComplete([&completions] {
    ++completions;
  });
  Tween::Move(go, Vector3(5, 5, 5), 1.0f).SetOnComplete([&completions] { ++completions; });
  Tween::Alpha(graphic, 0.0f, 1.0f).SetOnComplete([&completions] { ++completions; });
  Tween::Alpha(kept, 0.0f, 1.0f).SetOnComplete([&completions] { ++completions; });
  RunTo(0.25, 0.25);
  Object::Destroy(go);  // gone at the end of the next frame
  RunTo(0.5, 0.25);
  // Taken after the frame in which the object dies, because that frame may still deliver an
  // update.
  int updatesBefore = updates;
  Object::Destroy(kept);  // the component only; its object stays
  RunTo(2.0, 0.25);
  EXPECT_EQ(updates, updatesBefore);
  EXPECT_EQ(completions, 0);
  EXPECT_EQ(Tween::system().runningCount(), 0u);
  // Losing a target is a normal end for a tween, so it must not log an error.
  EXPECT_EQ(log->count(LogLevel::Error), 0u);
}

// ---- callbacks ---------------------------------------------------------------------

TEST_F(TweenTest, CallbacksMayStartAndCancelTweensWhileTheyRun) {
  SceneObject* go = SceneObject::Create("go");
  std::vector<std::string> trace;
  // Ten seconds is far beyond the run, so this tween can end here only by being cancelled.
  TweenDescr victim = Tween::Value(go, 0.0f, 1.0f, 10.0f);
  Tween::DelayedCall(0.5f, [&] {
    trace.push_back("first");
    victim.Cancel();
    Tween::DelayedCall(0.5f, [&] { trace.push_back("second"); });
  });
  TweenDescr self = Tween::Value(nullptr, 0.0f, 1.0f, 1.0f);
  // The lambda holds its own copy of the handle, which refers to the same tween. It is mutable
  // because it cancels through that copy.
  self.SetOnUpdate([&trace, self](float v) mutable {
    if (v >= 0.5f) {
      trace.push_back("self cancelled");
      // Cancels the tween from inside its own update and runs on-complete at once. The trace shows
      // the order: "self complete" follows directly, and no further update comes.
      self.Cancel(true);
    }
  });
  self.SetOnComplete([&trace] { trace.push_back("self complete"); });
  RunTo(1.5, 0.25);
  // At 0.5 s both the delayed call and self act, in the order they were started. The call added
  // during that frame comes last, after its own 0.5 s.
  EXPECT_EQ(trace, (std::vector<std::string>{"first", "self cancelled", "self complete", "second"}));
  EXPECT_FALSE(victim.IsRunning());
  EXPECT_EQ(Tween::system().runningCount(), 0u);
}

TEST_F(TweenTest, AFailingCallbackIsLoggedAndTheOthersGoOn) {
  ScopedLogCapture log;
  int completions = 0;
  Tween::Value(nullptr, 0.0f, 1.0f, 0.5f).SetOnUpdate([](float) { throw InvalidOperationException("broken"); });
  Tween::Value(nullptr, 0.0f, 1.0f, 0.5f).SetOnComplete([&completions] { ++completions; });
  RunTo(0.5, 0.25);
  EXPECT_EQ(completions, 1);
  // Steps of 0.25 over 0.5 s give two updates, each throwing once. The exception does not stop its
  // tween, which goes on to its normal end.
  EXPECT_EQ(log->count(LogLevel::Error), 2u);
  EXPECT_EQ(Tween::system().runningCount(), 0u);
}

TEST_F(TweenTest, SequenceRunsItsItemsOneAfterAnother) {
  std::vector<std::string> trace;
  TweenDescr a = Tween::Value(nullptr, 0.0f, 1.0f, 0.5f).SetOnComplete([&trace] { trace.push_back("a"); });
  TweenDescr b =
      Tween::Value(nullptr, 0.0f, 1.0f, 0.5f).SetLoopPingPong(1).SetOnComplete([&trace] { trace.push_back("b"); });
  TweenSequence seq;
  // The sequence places its items by setting their delays: a fills 0 to 0.5, the gap ends at 0.75,
  // and b takes 1 s there and back, ending at 1.75. Delays count from a tween's creation, so items
  // are appended before the world steps.
  seq.Append(a).Append(0.25f).Append(b).Append([&trace] { trace.push_back("call"); });
  EXPECT_FLOAT_EQ(seq.duration(), 1.75f);
  EXPECT_FLOAT_EQ(b.delay(), 0.75f);
  RunTo(0.5, 0.25);
  EXPECT_EQ(trace, std::vector<std::string>{"a"});
  // b has reached its far end at 1.25 and is on its way back, so it has not completed yet.
  RunTo(1.5, 0.25);
  EXPECT_EQ(trace, std::vector<std::string>{"a"});
  RunTo(1.75, 0.25);
  EXPECT_EQ(trace, (std::vector<std::string>{"a", "b", "call"}));
}

// ---- pooling ---------------------------------------------------------------------

TEST_F(TweenTest, SteadyStateAllocatesNothing) {
  std::vector<SceneObject*> objects;
  std::vector<FakeGraphic*> graphics;
  for (int i = 0; i < 50; ++i) {
    objects.push_back(SceneObject::Create("o" + std::to_string(i)));
    graphics.push_back(objects.back()->AddComponent<FakeGraphic>());
  }
  float sink = 0;
  int calls = 0;
  // Starts tweens of every kind, as a game does each spin, and runs them out.
  auto round = [&] {
    // Seven tweens per object, 350 in a round, covering floats, colours, transforms, paths, alpha
    // and plain calls.
    for (size_t i = 0; i < objects.size(); ++i) {
      SceneObject* o = objects[i];
      Tween::Value(o, 0.0f, 1.0f, 0.3f).SetLoopPingPong(1).SetOnUpdate([&sink](float v) { sink += v; });
      Tween::Value(nullptr, Color(0, 0, 0, 0), Color(1, 1, 1, 1), 0.2f).SetOnUpdateColor([&sink](Color c) {
        sink += c.a;
      });
      Tween::Move(o, Vector3(1, 2, 3), 0.25f).SetEase(EaseType::EaseOutQuad);
      Tween::MoveBezier(o, BezierPath(Vector3(), Vector3(1, 1, 0), Vector3(1, 1, 0), Vector3(2, 0, 0)), 0.5f)
          .SetDelay(0.1f)
          .SetEase(EaseType::EaseInOutQuad);
      Tween::Scale(o, Vector3(2, 2, 2), 0.4f).SetOnComplete([&calls] { ++calls; });
      Tween::Alpha(graphics[i], 0.0f, 0.3f);
      Tween::DelayedCall(0.2f, [&calls, o] { calls += o != nullptr; });
    }
    // Ends some tweens early, so that slots freed by cancelling are reused as well as those freed
    // by completion.
    Tween::Cancel(objects[0]);
    // 40 frames are about 0.67 s. The longest tweens, the ping-pong and the delayed path, take 0.6
    // s, so the pool is idle again before the next round.
    for (int f = 0; f < 40; ++f) world.Step(kFrame);
  };
  round();  // grows the pool
  size_t pool = Tween::system().poolSize();
  // Allocations are counted from here on, so the warm-up round has to come first.
  testing_support::AllocationScope scope;
  for (int r = 0; r < 3; ++r) round();
  EXPECT_EQ(scope.count(), 0u);
  // An unchanged pool size shows that later rounds reuse slots instead of adding them.
  EXPECT_EQ(Tween::system().poolSize(), pool);
  EXPECT_EQ(Tween::system().runningCount(), 0u);
  // Guards against passing with no allocations merely because no callback ran.
  EXPECT_GT(calls, 0);
}

// A tween told to end with a component stops updating, without its on-complete,
// once the component is destroyed, so its callback may hold a plain pointer.
TEST_F(TweenTest, EndWithEndsQuietlyWithTheComponent) {
  SceneObject* o = SceneObject::Create("o");
  auto* g = o->AddComponent<FakeGraphic>();
  int updates = 0, completes = 0;
  // The tween has no target, so EndWith is its one tie to the component.
  Tween::Value(nullptr, 0.0f, 1.0f, 0.5f)
      .EndWith(g)
      .SetOnUpdate([g, &updates](float v) {
        g->alpha = v;
        ++updates;
      })
      .SetOnComplete([&completes] { ++completes; });
  world.Step(kFrame);
  world.Step(kFrame);
  EXPECT_EQ(updates, 2);
  Object::Destroy(g);  // gone at the end of the next frame
  world.Step(kFrame);
  const int whileAlive = updates;
  // Whether the tween updates once more in the frame that destroys the component is left open, so
  // either 2 or 3 updates are accepted.
  EXPECT_LE(whileAlive, 3);
  // A full second, well beyond the tween's 0.5 s, so a late update or completion would show up.
  for (int f = 0; f < 60; ++f) world.Step(kFrame);
  EXPECT_EQ(updates, whileAlive);
  EXPECT_EQ(completes, 0);
  EXPECT_EQ(Tween::system().runningCount(), 0u);
}

// Scripts get one shared record per slot: handed out again when no script
// holds it, so starting tweens from scripts allocates nothing; a record a
// script still holds stays with its own, ended tween.
TEST_F(TweenTest, ScriptRecordsAreReusedUnlessStillHeld) {
  SceneObject* o = SceneObject::Create("o");
  TweenSystem& sys = Tween::system();
  // Holding this pointer past the tween's end is what keeps the record from being handed out
  // again.
  std::shared_ptr<TweenDescr> held = sys.ScriptHandle(Tween::Scale(o, Vector3(2, 2, 2), 0.1f));
  EXPECT_EQ(sys.ScriptHandle(*held), held);  // chained setters get the same record
  // 0.1 s is 6 frames, so 10 are enough to finish the tween and free its slot.
  for (int f = 0; f < 10; ++f) world.Step(kFrame);
  EXPECT_FALSE(held->IsRunning());
  // The freed slot serves the next tween; the held record must not start showing it.
  std::shared_ptr<TweenDescr> next = sys.ScriptHandle(Tween::Scale(o, Vector3(1, 1, 1), 0.1f));
  EXPECT_NE(next, held);
  EXPECT_FALSE(held->IsRunning());
  EXPECT_TRUE(next->IsRunning());
  // Both records are released and the second tween runs out before counting starts, so the loop
  // below finds a record it can reuse.
  next.reset();
  held.reset();
  for (int f = 0; f < 10; ++f) world.Step(kFrame);
  testing_support::AllocationScope scope;
  for (int round = 0; round < 5; ++round) {
    std::shared_ptr<TweenDescr> d = sys.ScriptHandle(Tween::Scale(o, Vector3(2, 2, 2), 0.1f));
    d->SetLoopPingPong(1);
    EXPECT_TRUE(d->IsRunning());
    // Dropping the record early does not stop the tween: it plays its 0.2 s, 12 frames, within the
    // 15 below and then frees the slot.
    d.reset();
    for (int f = 0; f < 15; ++f) world.Step(kFrame);
  }
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_EQ(Tween::system().runningCount(), 0u);
}

TEST_F(TweenTest, AThousandRunningTweensUpdateWithoutAllocating) {
  float sink = 0;
  for (int i = 0; i < 1000; ++i)
    Tween::Value(nullptr, 0.0f, 1.0f, 0.5f).SetLoopPingPong().SetOnUpdate([&sink](float v) { sink += v; });
  // The first step runs before counting, so one-time work at the start of a tween is not charged
  // to the steady state.
  world.Step(kFrame);
  testing_support::AllocationScope scope;
  // 120 frames are 2 s, two full round trips, so the turning points are covered too.
  for (int f = 0; f < 120; ++f) world.Step(kFrame);
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_EQ(Tween::system().runningCount(), 1000u);
}

// ---- script surface ------------------------------------------------------------------

TEST_F(TweenTest, ScriptsChainSettersOnTheSameDescriptor) {
  using namespace engine::reflect;
  const ClassInfo* tween = Registry::instance().findClass("Engine.Tween");
  const ClassInfo* descr = Registry::instance().findClass("Engine.TweenDescr");
  ASSERT_TRUE(tween && descr);
  // Tries the overloads in order and takes an ArgumentException to mean that the arguments do not
  // fit, so one thrown by the called method itself also moves on to the next overload. Other
  // exceptions pass through.
  auto invoke = [](const ClassInfo* cls, const char* name, void* self, std::vector<Value> args) {
    const Member* m = cls->findMember(name);
    for (const Overload& o : m->overloads) {
      try {
        return o.invoke(self, args);
      } catch (const ArgumentException&) {
      }
    }
    throw ArgumentException(std::string("no overload of ") + name);
  };
  float value = -1;
  int completions = 0;
  // A static method gets a null self. The empty ObjectValue stands for a null target, so this is
  // the untargeted float tween of the other tests.
  Value made = invoke(tween, "Value", nullptr, {Value(ObjectValue{}), Value(0.0), Value(1.0), Value(0.5)});
  auto record = Convert<std::shared_ptr<TweenDescr>>::from(made);
  ASSERT_TRUE(record);
  Value chained = invoke(descr, "SetLoopPingPong", record.get(), {Value(int64_t{1})});
  // Compares pointers: a chained setter must return the very record it was called on, not a new
  // one for the same tween.
  EXPECT_EQ(Convert<std::shared_ptr<TweenDescr>>::from(chained), record);
  invoke(descr, "SetOnUpdate", record.get(),
         {Convert<std::function<void(float)>>::to([&value](float v) { value = v; })});
  invoke(descr, "SetOnComplete", record.get(), {Convert<std::function<void()>>::to([&completions] { ++completions; })});
  // The forward leg ends at 0.5 s with the value at 1; the return leg ends at 1.0 s, back at 0,
  // and then on-complete runs.
  RunTo(0.5, 0.25);
  EXPECT_FLOAT_EQ(value, 1.0f);
  RunTo(1.0, 0.25);
  EXPECT_EQ(completions, 1);
  EXPECT_FLOAT_EQ(value, 0.0f);
}

}  // namespace
