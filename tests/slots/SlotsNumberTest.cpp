// The counter: timed and stepped changes frame by frame, bounds, ends, and the
// texts written each frame without allocating.
#include <gtest/gtest.h>

#include <memory>

#include "SlotsTestSupport.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "slots/SlotsNumber.h"
#include "support/CountingAllocator.h"

namespace {
using namespace Reelwick;
using slots_test::TextOf;
using slots_test::SlotsWorld;

// Runs frames of dt seconds and returns the value after each.
std::vector<double> Frames(SlotsNumber& n, float dt, int count) {
  // The time step is global and stays set after this call, so bare Update() calls later in a test
  // keep running at the last dt.
  engine::Time::deltaTime = dt;
  std::vector<double> values;
  for (int i = 0; i < count; ++i) {
    n.Update();
    values.push_back(n.Current());
  }
  return values;
}

// The arguments are format, lower bound, upper bound, value and step speed. Bounds of 50 and 60
// would exclude 100, yet the value stays 100 and Min and Max keep 0 and 1e13.
TEST(SlotsNumber, ConstructionAndInitIgnoreTheBounds) {
  SlotsNumber n("F2", 50, 60, 100, 0.5f);
  EXPECT_EQ(n.strFormat, "F2");
  EXPECT_EQ(n.Current(), 100);
  EXPECT_EQ(n.Target(), 100);
  EXPECT_EQ(n.Min(), 0);
  EXPECT_EQ(n.Max(), 1e13);
  EXPECT_FLOAT_EQ(n.m_fIncSpeed, 0.5f);
  EXPECT_FALSE(n.InChange());
  SlotsNumber d;
  EXPECT_EQ(d.strFormat, "N0");
  EXPECT_FLOAT_EQ(d.m_fIncSpeed, 0.1f);
  EXPECT_FLOAT_EQ(d.fInc, 1);
  n.m_fIncSpeed = 2;
  n.Init("N0", 1, 2, 7);
  EXPECT_EQ(n.Current(), 7);
  EXPECT_EQ(n.m_fIncSpeed, 2);  // Init leaves the rest alone
}

// A timed change runs linearly from the last end value, not from the value shown. After End(100),
// going to 200 in 1 s gains 100 * 0.25 = 25 a frame; without End the counter showing 100 restarts
// at 0 and gains 50.
TEST(SlotsNumber, TimedChangesFrameByFrame) {
  struct Case {
    const char* name;
    bool endFirst;
    double target;
    float duration;
    std::vector<double> values;
    bool idleAfter;
  } cases[] = {
      {"from the last end value", true, 200, 1, {125, 150, 175, 200}, true},
      {"a new counter starts from 0", false, 200, 1, {50, 100, 150, 200}, true},
      {"downwards", true, 20, 0.5f, {60, 20}, true},
      {"unfinished after two frames", true, 300, 1, {150, 200}, false},
  };
  for (const Case& c : cases) {
    SlotsNumber n("N0", 0, 0, 100);
    if (c.endFirst) n.End(100);
    n.ChangeTo(c.target, c.duration);
    EXPECT_TRUE(n.InChange()) << c.name;
    // Quarter seconds are exact in binary, so these values compare without a tolerance.
    EXPECT_EQ(Frames(n, 0.25f, static_cast<int>(c.values.size())), c.values) << c.name;
    EXPECT_EQ(n.InChange(), !c.idleAfter) << c.name;
  }
}

TEST(SlotsNumber, SteppedChangeAccelerates) {
  SlotsNumber n("F2", 0, 0, 0);
  // A duration of 0 selects the stepped change. Its steps here are 0.02, 0.04 and 0.07, which add
  // up to 0.02, 0.06 and 0.13; fInc holds the last step taken.
  n.ChangeTo(1, 0);
  std::vector<double> values = Frames(n, 0.1f, 3);
  std::vector<double> steps{0.02, 0.06, 0.13};
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(values[i], steps[i], 1e-6) << i;
  EXPECT_NEAR(n.fInc, 0.07, 1e-6);
  // Reaching the target finishes exactly on it.
  for (int i = 0; i < 100 && n.InChange(); ++i) n.Update();
  EXPECT_FALSE(n.InChange());
  EXPECT_EQ(n.Current(), 1);
  EXPECT_EQ(n.m_fStartValue, 1);
  // And downwards.
  n.ChangeTo(0.5, 0);
  // The first step down is 0.02 again, so a change begun at rest does not inherit the step size
  // the previous one had reached.
  Frames(n, 0.1f, 1);
  EXPECT_NEAR(n.Current(), 0.98, 1e-6);
}

TEST(SlotsNumber, EndFlagStopsASteppedChangeInTheFirstFrameAfterTwoAndAHalfSeconds) {
  SlotsNumber n("N0", 0, 0, 0);
  n.SetTimeEndFlag(true);
  n.ChangeTo(1e12, 0);
  int frames = 0;
  engine::Time::deltaTime = 0.1f;
  // The cap of 100 frames ends the loop even if the flag fails to stop the change.
  while (n.InChange() && frames < 100) {
    n.Update();
    ++frames;
  }
  EXPECT_EQ(n.Current(), 1e12);
  EXPECT_GT(n.fAge, 2.5f);
  // Taking the last frame off again must give an age not past the limit, with 1e-4 allowed for
  // float sums. 25 frames make 2.5 s, which is not yet over it, so frame 26 ends the change on its
  // target.
  EXPECT_LT(n.fAge - 0.1f, 2.5f + 1e-4f);
  EXPECT_EQ(frames, 26);
}

TEST(SlotsNumber, TargetsNearTheCurrentOneAndBoundsAreHandledAsDocumented) {
  SlotsWorld w;
  SlotsNumber n("N0", 0, 0, 100);
  // A target only 0.0005 away from the current one counts as the same, and the call returns
  // without starting a change.
  n.ChangeTo(100.0005, 1);
  EXPECT_FALSE(n.InChange());
  EXPECT_EQ(n.m_fEndTime, 0);  // not even the duration changes
  EXPECT_EQ(n.Target(), 100);

  // A target below Min is logged and clamped to it, here from -5 to 0.
  n.ChangeTo(-5, 0);
  EXPECT_TRUE(w.log->contains("-error!!----ChangeTo--target < fMin----"));
  EXPECT_EQ(n.Target(), 0);

  SlotsNumber m("N0", 0, 0, 0);
  m.ChangeTo(80, 1);
  // Lowering the maximum does not touch a change already running, which still ends on 80. The
  // bound applies at the next ChangeTo, where 90 becomes 50.
  m.MaxSet(50);
  EXPECT_EQ(m.Target(), 80);
  Frames(m, 0.5f, 2);
  EXPECT_EQ(m.Current(), 80);
  m.ChangeTo(90, 1);
  EXPECT_EQ(m.Target(), 50);
}

TEST(SlotsNumber, RedirectKeepsStepAndAgeButRestartsTheClock) {
  SlotsNumber n("N0", 0, 0, 0);
  n.ChangeTo(1000, 0);
  Frames(n, 0.1f, 2);
  float age = n.fAge, inc = n.fInc;
  n.ChangeTo(2000, 0);
  EXPECT_EQ(n.fAge, age);
  EXPECT_EQ(n.fInc, inc);
  EXPECT_EQ(n.m_fChangeTimePassed, 0);
  // The delta is added to the pending target, 2000 + 500, and not to the value reached so far.
  n.ChangeDelta(500, 0);
  EXPECT_EQ(n.Target(), 2500);
}

TEST(SlotsNumber, TextsFollowUpdatesAndEnds) {
  SlotsWorld w;
  auto* go = engine::SceneObject::Create("Texts");
  auto* ui = go->AddComponent<UITextTarget>();
  auto* uiSdf = go->AddComponent<UISdfTextTarget>();
  auto* world = go->AddComponent<WorldSdfTextTarget>();
  SlotsNumber n("N0", 0, 0, 1234567.5);
  n.AddUIText(ui);
  // Adding a text writes the current value into it at once, without waiting for an Update.
  EXPECT_EQ(TextOf(ui), "1,234,568");
  n.AddUIText(uiSdf);
  n.AddUIText(world);
  n.End(0);
  EXPECT_EQ(TextOf(world), "0");
  n.ChangeTo(2000, 1);
  Frames(n, 0.25f, 1);
  EXPECT_EQ(TextOf(ui), "500");
  EXPECT_EQ(TextOf(uiSdf), "500");
  EXPECT_EQ(TextOf(world), "500");
  // End() stops without touching the texts; idle updates write nothing.
  ui->setText(u"untouched");
  n.End();
  EXPECT_EQ(n.Current(), 2000);
  Frames(n, 0.25f, 3);
  EXPECT_EQ(TextOf(ui), "untouched");
  n.End(3000);
  EXPECT_EQ(TextOf(ui), "3,000");
  // A destroyed or cleared target is skipped.
  n.AddUIText(static_cast<UISdfTextTarget*>(nullptr));
  engine::Object::DestroyImmediate(world);
  n.ChangeTo(4000, 0.25f);
  Frames(n, 0.25f, 1);
  EXPECT_EQ(TextOf(ui), "4,000");
  // The null took the place of the earlier UISdfTextTarget, so that text keeps what End(3000)
  // wrote.
  EXPECT_EQ(TextOf(uiSdf), "3,000");
}

TEST(SlotsNumber, AThousandRunningCountersAllocateNothingPerFrame) {
  SlotsWorld w;
  auto* go = engine::SceneObject::Create("Texts");
  std::vector<std::unique_ptr<SlotsNumber>> counters;
  for (int i = 0; i < 1000; ++i) {
    auto n = std::make_unique<SlotsNumber>(i % 2 ? "N0" : "F2", 0, 0, i);
    n->AddUIText(go->AddComponent<UITextTarget>());
    n->AddUIText(go->AddComponent<WorldSdfTextTarget>());
    // Texts longer than the short-string buffer, so a stray temporary string would show.
    n->ChangeTo(1e12 + i, i % 3 ? 100.0f : 0.0f);
    counters.push_back(std::move(n));
  }
  engine::Time::deltaTime = 1.0f / 60;
  for (auto& n : counters) n->Update();  // warm: text buffers reach their size
  // Counting starts after the warm-up frame, so buffer growth on the first write is left out.
  testing_support::AllocationScope scope;
  for (int frame = 0; frame < 60; ++frame)
    for (auto& n : counters) n->Update();
  EXPECT_EQ(scope.count(), 0u);
  // Counter 1 runs for 100 s and about one has passed, so the counted frames really were changing
  // values and texts.
  EXPECT_TRUE(counters[1]->InChange());
}

}  // namespace
