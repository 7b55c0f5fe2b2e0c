// Skeleton callbacks against the lifetime table: the animation state's and a
// track entry's start, end and complete handlers and the component's
// UpdateComplete, each with every action of the table. Plus the callback
// list's own rule, without a scene.
#include <gtest/gtest.h>

#include "SkeletonTestSupport.h"
#include "engine/anim/AnimationState.h"
#include "engine/anim/SkeletonAnimation.h"
#include "engine/core/World.h"
#include "support/LifetimeCases.h"

namespace {
using namespace engine;
using lifetime_test::Kind;
using lifetime_test::Stage;

SkeletonAnimation* Skeleton(Stage& s) { return static_cast<SkeletonAnimation*>(s.senderComponent); }

void PutSkeleton(Stage& s) {
  auto* sa = s.sender->AddComponent<SkeletonAnimation>();
  sa->loop = true;
  sa->setAnimationName("spin");  // one loop a second
  sa->setSkeletonDataAsset(skeleton_test::LoadPair());
  s.senderComponent = sa;
}

using EntryHandler = std::function<void(std::shared_ptr<TrackEntry>)>;

// A state-wide list, raised by what `raise` does to the state.
Kind StateKind(std::string name, TrackEntryEvent AnimationState::*list, std::function<void(Stage&)> raise,
               std::function<void(Stage&)> raiseInside) {
  return Kind{name,
              PutSkeleton,
              [list](Stage& s, std::function<void()> h) {
                return ((*Skeleton(s)->state()).*list).Add([h](std::shared_ptr<TrackEntry>) { h(); });
              },
              [list](Stage& s, int id) { ((*Skeleton(s)->state()).*list).Remove(id); },
              raise,
              raiseInside};
}

// Plays "spin" on track 0 again: the current entry ends, a new one starts.
void Replay(Stage& s) { Skeleton(s)->state()->SetAnimation(0, "spin", true); }
// One second of frames: the looping entry completes once.
void OneLoop(Stage&) { lifetime_test::Step(60); }

std::vector<Kind> Kinds() {
  std::vector<Kind> kinds;
  kinds.push_back(StateKind("state Start", &AnimationState::Start, Replay, Replay));
  kinds.push_back(StateKind("state End", &AnimationState::End, Replay, Replay));
  kinds.push_back(StateKind("state Complete", &AnimationState::Complete, OneLoop,
                            [](Stage& s) { Skeleton(s)->state()->Update(1.0f); }));
  // The entry's own Complete; the entry stays current throughout.
  kinds.push_back(Kind{"entry Complete", PutSkeleton,
                       [](Stage& s, std::function<void()> h) {
                         return Skeleton(s)->state()->GetCurrent(0)->Complete.Add(
                             [h](std::shared_ptr<TrackEntry>) { h(); });
                       },
                       [](Stage& s, int id) { Skeleton(s)->state()->GetCurrent(0)->Complete.Remove(id); }, OneLoop,
                       [](Stage& s) { Skeleton(s)->state()->Update(1.0f); }});
  kinds.push_back(Kind{"UpdateComplete", PutSkeleton,
                       [](Stage& s, std::function<void()> h) {
                         return Skeleton(s)->UpdateComplete.Add([h](SkeletonStateComponent*) { h(); });
                       },
                       [](Stage& s, int id) { Skeleton(s)->UpdateComplete.Remove(id); },
                       [](Stage&) { lifetime_test::Step(); }, [](Stage& s) { Skeleton(s)->UpdateAnimation(0); }});
  return kinds;
}

class SkeletonCallbackLifetime : public lifetime_test::Table {};
TEST_P(SkeletonCallbackLifetime, KindTakesAction) {
  World world;
  Play(Kinds());
}
LIFETIME_CASES(SkeletonCallbackLifetime, Kinds);

// The list alone: additions during a raise neither run in it nor move the
// running handler (the vector would reallocate under it); removals keep the
// running callable alive; destroying the list from a handler stops the raise.
TEST(CallbackListLifetime, ChangesDuringARaiseTakeEffectFromTheNext) {
  CallbackList<int> list;
  std::vector<std::string> ran;
  auto owned = std::make_shared<std::string>("owned");
  int self = 0;
  self = list.Add([&, owned](int n) {
    ran.push_back("self " + std::to_string(n) + " " + *owned);
    for (int i = 0; i < 64; ++i) list.Add([&](int) { ran.push_back("added"); });
    list.Remove(self);
    ran.push_back("still " + *owned);
  });
  list.Add([&](int n) { ran.push_back("second " + std::to_string(n)); });
  list.Invoke(1);
  EXPECT_EQ(ran, (std::vector<std::string>{"self 1 owned", "still owned", "second 1"}));
  EXPECT_EQ(list.count(), 65u);
  ran.clear();
  list.Invoke(2);
  EXPECT_EQ(ran.size(), 65u);
  EXPECT_EQ(ran.front(), "second 2");

  auto doomed = std::make_unique<CallbackList<>>();
  int after = 0;
  doomed->Add([&] { doomed.reset(); });
  doomed->Add([&] { ++after; });
  doomed->Invoke();
  EXPECT_EQ(doomed, nullptr);
  EXPECT_EQ(after, 0) << "a destroyed list raises nothing more";
}

// A handler that destroys the skeleton's object in the middle of a drain: the
// events still queued for it are dropped, the others of the frame go on.
TEST(SkeletonCallbackDrain, DestroyingTheSkeletonDropsItsPendingEvents) {
  World world;
  Stage s;
  PutSkeleton(s);
  lifetime_test::Step();
  auto* sa = Skeleton(s);
  std::vector<std::string> events;
  sa->state()->End.Add([&](std::shared_ptr<TrackEntry>) {
    events.push_back("end");
    Object::DestroyImmediate(s.sender.get());
  });
  sa->state()->Start.Add([&](std::shared_ptr<TrackEntry>) { events.push_back("start"); });
  sa->state()->SetAnimation(0, "rise", true);  // queues End of spin, then Start of rise
  EXPECT_EQ(events, (std::vector<std::string>{"end"}));
  lifetime_test::Step(3);
  EXPECT_EQ(events, (std::vector<std::string>{"end"}));
}

}  // namespace
