// The frame loop: hook order, deferred destruction, routines and the error guard.
#include <gtest/gtest.h>

#include <functional>

#include "engine/core/Log.h"
#include "engine/core/Reflect.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "support/CountingAllocator.h"

namespace {
using namespace engine;

// Where the hooks below write their lines. It is null outside a TraceScope, so behaviours used
// without one record nothing.
std::vector<std::string>* g_trace = nullptr;

void trace(const std::string& s) {
  if (g_trace) g_trace->push_back(s);
}

// Records every hook it overrides. Start also launches a routine without an end, which shows where
// routines run within a frame and keeps one routine counted for as long as the component lives.
class Recorder : public Behaviour {
 public:
  void Awake() override { trace("Awake"); }
  void OnEnable() override { trace("OnEnable"); }
  void Start() override {
    trace("Start");
    World::current()->StartRoutine(this, Run());
  }
  void FixedUpdate() override { trace("FixedUpdate"); }
  void Update() override { trace("Update"); }
  void LateUpdate() override { trace("LateUpdate"); }
  void OnDisable() override { trace("OnDisable"); }
  void OnDestroy() override { trace("OnDestroy"); }

  // The part before the first co_await runs inside StartRoutine, so "routine begin" comes straight
  // after "Start" and ahead of the first FixedUpdate. The loop has no exit; the routine ends when
  // its component is destroyed.
  Routine Run() {
    trace("routine begin");
    for (;;) {
      co_await NextFrame{};
      trace("routine");
    }
  }
};

// Tests declare it before the World, so it is destroyed after it, and a hook raised while the
// World goes down still finds the vector alive. Scopes do not nest, since the destructor sets the
// pointer to null and not to its former value.
struct TraceScope {
  std::vector<std::string> lines;
  TraceScope() { g_trace = &lines; }
  ~TraceScope() { g_trace = nullptr; }
};

TEST(World, HooksRunInFrameOrderOverTwoFrames) {
  TraceScope t;
  World world;
  // Equal to the step length used below, so each Step holds exactly one FixedUpdate.
  Time::fixedDeltaTime = 0.02f;
  SceneObject* go = SceneObject::Create("rec");
  go->AddComponent<Recorder>();
  trace("-- frame 1");
  world.Step(0.02);
  trace("-- frame 2");
  // Requested before frame 2, yet the object still gets that whole frame before OnDisable and
  // OnDestroy.
  Object::Destroy(go);
  world.Step(0.02);
  // Awake and OnEnable come from AddComponent, before any frame, while Start waits for the first
  // Step. In frame 2 the routine resumes between Update and LateUpdate.
  std::vector<std::string> expected = {"Awake",       "OnEnable", "-- frame 1", "Start",      "routine begin",
                                       "FixedUpdate", "Update",   "LateUpdate", "-- frame 2", "FixedUpdate",
                                       "Update",      "routine",  "LateUpdate", "OnDisable",  "OnDestroy"};
  EXPECT_EQ(t.lines, expected);
}

TEST(World, DestroyTakesEffectAtTheEndOfTheFrame) {
  World world;
  SceneObject* go = SceneObject::Create("doomed");
  auto* rec = go->AddComponent<Recorder>();
  // A Ref turns false once its target is destroyed, so it can still be asked when the raw pointers
  // no longer may be used.
  Ref<SceneObject> ref(go);
  Ref<Recorder> compRef(rec);
  world.Step(1.0 / 60);
  Object::Destroy(go);
  EXPECT_TRUE(ref);  // still there until the frame ends
  world.Step(1.0 / 60);
  EXPECT_FALSE(ref);
  EXPECT_FALSE(compRef);
  EXPECT_EQ(world.activeScene().Find("doomed"), nullptr);

  SceneObject* now = SceneObject::Create("now");
  Ref<SceneObject> nowRef(now);
  Object::DestroyImmediate(now);
  EXPECT_FALSE(nowRef);
}

class Waiter : public Behaviour {
 public:
  // Stays -1 if the wait never ends, which no real frame number can be mistaken for.
  int resumedFrame = -1;
  double resumedTime = 0;
  void Start() override { World::current()->StartRoutine(this, Wait()); }
  Routine Wait() {
    co_await WaitForSeconds(0.5f);
    resumedFrame = static_cast<int>(Time::frameCount);
    resumedTime = Time::time;
  }
};

TEST(World, WaitForSecondsResumesOnTheFirstFrameAtOrPastIt) {
  World world;
  auto* w = SceneObject::Create("w")->AddComponent<Waiter>();
  // Forty steps go past the expected frame 31, so a resume a few frames late shows its real frame
  // number instead of -1.
  for (int i = 0; i < 40; ++i) world.Step(1.0 / 60);
  // Started on frame 1 at t = 1/60; 0.5 s later is frame 31.
  EXPECT_EQ(w->resumedFrame, 31);
  EXPECT_NEAR(w->resumedTime, 31.0 / 60, 1e-6);
}

class AsyncWaiter : public Behaviour {
 public:
  // Shared, so the test can complete the operation from outside while the routine is waiting on
  // it.
  std::shared_ptr<AsyncOperation> op = std::make_shared<AsyncOperation>();
  bool resumed = false;
  bool endOfFrameSeen = false;
  void Start() override { World::current()->StartRoutine(this, Wait()); }
  Routine Wait() {
    co_await op;
    resumed = true;
    co_await EndOfFrame{};
    endOfFrameSeen = true;
  }
};

TEST(World, RoutinesWaitForAsyncOperationsAndEndWithTheirComponent) {
  World world;
  SceneObject* go = SceneObject::Create("a");
  auto* a = go->AddComponent<AsyncWaiter>();
  world.Step(0.1);
  world.Step(0.1);
  EXPECT_FALSE(a->resumed);
  // One Step after completion is enough for both flags: the routine resumes during that frame and
  // then passes its EndOfFrame wait in the same one.
  a->op->Complete();
  world.Step(0.1);
  EXPECT_TRUE(a->resumed);
  EXPECT_TRUE(a->endOfFrameSeen);

  auto* b = go->AddComponent<Recorder>();
  world.Step(0.1);
  // The waiter's routine has already run to its end, so the one counted is the Recorder's endless
  // loop.
  EXPECT_EQ(world.routineCount(), 1u);
  // Destroys the component alone. Its object lives on, so the routine must be tied to the
  // behaviour that started it.
  Object::Destroy(b);
  world.Step(0.1);
  EXPECT_EQ(world.routineCount(), 0u);
}

class Thrower : public Behaviour {
 public:
  void Update() override { throw IndexOutOfRangeException("index 5 is out of range"); }
};

class Ticker : public Behaviour {
 public:
  int ticks = 0;
  void Update() override { ++ticks; }
};

// Registered so that the error line can name the class: the test expects "Test.Thrower" in it.
REELWICK_REFLECT(WorldTestTypes) { reflect::Class<Thrower>("Test.Thrower", "throws in Update").base<Behaviour>(); }

TEST(World, AnExceptionInOneUpdateIsLoggedAndTheNextStillUpdates) {
  ScopedLogCapture log;
  World world;
  // Created before the ticker so that the exception comes up earlier in the same walk. Two steps
  // give two errors, so a behaviour that throws stays enabled and is called again.
  SceneObject::Create("bad")->AddComponent<Thrower>();
  auto* ticker = SceneObject::Create("good")->AddComponent<Ticker>();
  world.Step(0.1);
  world.Step(0.1);
  EXPECT_EQ(ticker->ticks, 2);
  EXPECT_EQ(log->count(LogLevel::Error), 2u);
  EXPECT_TRUE(log->contains("'bad' (Test.Thrower) Update: index 5 is out of range", LogLevel::Error));
}

TEST(World, ActivationDrivesEnableAndDisable) {
  TraceScope t;
  World world;
  SceneObject* parent = SceneObject::Create("parent");
  SceneObject* child = SceneObject::Create("child", parent->transform());
  parent->SetActive(false);
  child->AddComponent<Recorder>();
  EXPECT_TRUE(t.lines.empty());  // no Awake while inactive
  // The child was never switched off itself; it was inactive through its parent, so activating the
  // parent is what brings the delayed Awake and then OnEnable.
  parent->SetActive(true);
  EXPECT_EQ(t.lines, (std::vector<std::string>{"Awake", "OnEnable"}));
  // OnDisable is raised inside the call, without waiting for a Step.
  child->GetComponent<Recorder>()->setEnabled(false);
  EXPECT_EQ(t.lines.back(), "OnDisable");
  EXPECT_FALSE(child->GetComponent<Recorder>()->isActiveAndEnabled());
  world.Step(0.1);
  EXPECT_EQ(std::count(t.lines.begin(), t.lines.end(), "Update"), 0);
}

TEST(World, SteadyStepsWithManyBehavioursAllocateNothing) {
  World world;
  std::vector<Ticker*> tickers;
  for (int i = 0; i < 10000; ++i) tickers.push_back(SceneObject::Create("t")->AddComponent<Ticker>());
  // Two steps before counting let Start run and let storage that grows once reach its size, so the
  // ten counted steps show the steady state. Ticks come to 2 + 10 = 12.
  world.Step(1.0 / 60);
  world.Step(1.0 / 60);
  testing_support::AllocationScope scope;
  for (int i = 0; i < 10; ++i) world.Step(1.0 / 60);
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_EQ(tickers.front()->ticks, 12);  // Start and the first Update share frame 1
}

// Behaviours by the frame hooks their classes have: the World walks each hook
// over those alone, and leaving a list mid-walk (disabled, destroyed, or
// disabled and enabled again) is safe and takes effect at once.
class Hookless : public Behaviour {
 public:
  // OnEnable is not one of the frame hooks, so this class still has an empty hook mask.
  void OnEnable() override { trace(name() + " OnEnable"); }
};
class LateOnly : public Behaviour {
 public:
  // Runs in the middle of the LateUpdate walk and may destroy its own component, and this function
  // object with it. That relies on the engine keeping destroyed memory until the outermost
  // dispatch returns. The trace line comes first, so it is recorded in any case.
  std::function<void(LateOnly&)> onLate;
  void LateUpdate() override {
    trace(name() + " LateUpdate");
    if (onLate) onLate(*this);
  }
};
// Overrides nothing itself, so the hook has to be found through its base class.
class InheritsLate : public LateOnly {};
// Update is protected here, so finding the hook must not depend on public access.
class HiddenUpdate : public Behaviour {
 protected:
  void Update() override { trace(name() + " Update"); }
};
class FixedAndUpdate : public Behaviour {
 public:
  void FixedUpdate() override { trace(name() + " FixedUpdate"); }
  void Update() override { trace(name() + " Update"); }
};

REELWICK_REFLECT(WorldFrameHookTypes) {
  reflect::Class<Hookless>("Test.Hookless", "no frame hook").base<Behaviour>();
  reflect::Class<LateOnly>("Test.LateOnly", "LateUpdate only").base<Behaviour>();
}

TEST(World, FrameHooksAreTakenFromTheClass) {
  struct Case {
    const char* what;
    uint8_t hooks;
  };
  const Case cases[] = {
      {"Hookless", FrameHooksOf<Hookless>()},
      {"LateOnly", FrameHooksOf<LateOnly>()},
      {"InheritsLate", FrameHooksOf<InheritsLate>()},
      {"HiddenUpdate", FrameHooksOf<HiddenUpdate>()},
      {"FixedAndUpdate", FrameHooksOf<FixedAndUpdate>()},
      {"Recorder", FrameHooksOf<Recorder>()},
  };
  // Matched to the cases by position, so a new case needs its mask at the same index.
  const uint8_t expected[] = {
      0, kLateUpdateHook, kLateUpdateHook, kUpdateHook, kFixedUpdateHook | kUpdateHook, kAllFrameHooks};
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].hooks, expected[i]) << cases[i].what;

  // Added by class, by registered class, or made by hand (every hook then).
  World world;
  SceneObject* go = SceneObject::Create("go");
  EXPECT_EQ(go->AddComponent<InheritsLate>()->frameHooks(), kLateUpdateHook);
  const reflect::ClassInfo* hookless = reflect::Registry::instance().findClass("Test.Hookless");
  ASSERT_NE(hookless, nullptr);
  // Created from registered class information, with no C++ type at the call, and the mask must
  // still be the exact one. The next line hands over a finished object instead and gets every
  // hook, though its class has none.
  EXPECT_EQ(static_cast<Behaviour*>(go->AddComponent(*hookless))->frameHooks(), 0);
  EXPECT_EQ(static_cast<Behaviour*>(go->AttachComponent(std::make_unique<Hookless>()))->frameHooks(), kAllFrameHooks);
}

TEST(World, EachFrameHookWalksOnlyTheBehavioursThatHaveIt) {
  TraceScope t;
  World world;
  // The fixed step is a process-wide setting, so the destructor puts the old value back for later
  // tests. At 0.1 it matches the steps below, one FixedUpdate each.
  struct FixedStep {
    float was = Time::fixedDeltaTime;
    FixedStep() { Time::fixedDeltaTime = 0.1f; }
    ~FixedStep() { Time::fixedDeltaTime = was; }
  } fixedStep;
  for (int i = 0; i < 100; ++i) SceneObject::Create("idle")->AddComponent<Hookless>();
  SceneObject::Create("fu")->AddComponent<FixedAndUpdate>();
  SceneObject::Create("hidden")->AddComponent<HiddenUpdate>();
  auto* a = SceneObject::Create("a")->AddComponent<LateOnly>();
  auto* b = SceneObject::Create("b")->AddComponent<LateOnly>();
  auto* c = SceneObject::Create("c")->AddComponent<LateOnly>();
  SceneObject::Create("d")->AddComponent<InheritsLate>();
  // 100 idle, "fu", "hidden" and the four late ones make 106. The counts per hook are far smaller:
  // the idle ones appear in none, while "fu" appears in two.
  EXPECT_EQ(world.enabledBehaviourCount(), 106u);
  EXPECT_EQ(world.frameHookCount(kFixedUpdateHook), 1u);
  EXPECT_EQ(world.frameHookCount(kUpdateHook), 2u);
  EXPECT_EQ(world.frameHookCount(kLateUpdateHook), 4u);

  // a destroys b at once, disables and re-enables c (which then joins the
  // next frame's walk), and destroys itself; d still runs this frame.
  a->onLate = [&](LateOnly& self) {
    // b stands after a in the walk and has not run yet, so its line must be missing from this very
    // frame.
    Object::DestroyImmediate(b->sceneObject());
    c->setEnabled(false);
    c->setEnabled(true);
    Object::DestroyImmediate(&self);
  };
  // Drops the OnEnable lines of the idle behaviours, leaving just what the Step traces.
  t.lines.clear();
  world.Step(0.1);
  EXPECT_EQ(t.lines,
            (std::vector<std::string>{"fu FixedUpdate", "fu Update", "hidden Update", "a LateUpdate", "d LateUpdate"}));
  // Of the four, a and b are destroyed, which leaves d and c. Enabling c again put it at the end,
  // so the next frame runs d before c.
  EXPECT_EQ(world.frameHookCount(kLateUpdateHook), 2u);
  t.lines.clear();
  world.Step(0.1);
  EXPECT_EQ(t.lines,
            (std::vector<std::string>{"fu FixedUpdate", "fu Update", "hidden Update", "d LateUpdate", "c LateUpdate"}));
}

// Routines that blink a few frames, started again and again as on each win.
class Blinker : public Behaviour {
 public:
  int steps = 0;
  // Adds frames + 1 to steps: one per loop turn and one after the final wait. Blink(3) adds 4, so
  // a routine that stops early shows up in the total.
  Routine Blink(int frames) {
    for (int i = 0; i < frames; ++i) {
      ++steps;
      co_await NextFrame{};
    }
    co_await WaitForSeconds(0.05f);
    ++steps;
  }
};

// A finished routine gives its frame back to the pool and the runner keeps the
// routine itself, so starting the same routines again allocates nothing.
TEST(World, RestartedRoutinesAllocateNothing) {
  World world;
  auto* b = SceneObject::Create("b")->AddComponent<Blinker>();
  world.Step(1.0 / 60);
  auto round = [&] {
    // Lengths run from 3 to 10 frames, so the routines finish at different times. The longest
    // needs about 10 frames plus 0.05 s, well within the 30 steps below.
    for (int k = 0; k < 8; ++k) world.StartRoutine(b, b->Blink(3 + k));
    for (int i = 0; i < 30; ++i) world.Step(1.0 / 60);
  };
  round();  // fills the pool with eight frames
  EXPECT_EQ(world.routineCount(), 0u);
  // One round gives 52 loop turns and 8 final steps, 60 in all, so the total after two more rounds
  // must be 180.
  const int once = b->steps;
  testing_support::AllocationScope scope;
  round();
  round();
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_EQ(b->steps, 3 * once);  // every routine ran to its end each round
  EXPECT_EQ(world.routineCount(), 0u);
}

}  // namespace

namespace {
using namespace engine;

// Keeps the World it was built with, so the test can tell which one made it; count marks an
// instance that has been used before.
struct CounterSystem : WorldSystem {
  explicit CounterSystem(World& w) : world(w) {}
  World& world;
  int count = 0;
};
struct OtherSystem : WorldSystem {
  explicit OtherSystem(World&) {}
};

// Each World has its own system of each type, made once, found again by both
// lookups; one made after another World went (perhaps at its address) starts afresh.
TEST(World, SystemsArePerWorldAndPerType) {
  auto first = std::make_unique<World>();
  // GetSystem only looks up: before the first GetOrAddSystem it returns null and creates nothing.
  EXPECT_EQ(first->GetSystem<CounterSystem>(), nullptr);
  CounterSystem& a = first->GetOrAddSystem<CounterSystem>();
  a.count = 7;
  EXPECT_EQ(&first->GetOrAddSystem<CounterSystem>(), &a);
  EXPECT_EQ(first->GetSystem<CounterSystem>(), &a);
  // Asking for another type must not return the system already stored for this World.
  EXPECT_EQ(first->GetSystem<OtherSystem>(), nullptr);
  OtherSystem& other = first->GetOrAddSystem<OtherSystem>();
  EXPECT_NE(static_cast<void*>(&other), static_cast<void*>(&a));
  EXPECT_EQ(first->GetSystem<OtherSystem>(), &other);
  {
    // Lives beside the first World, then goes at the end of the block; the 7 read afterwards shows
    // that neither its use nor its end touched the first one's system.
    World second;
    EXPECT_EQ(second.GetSystem<CounterSystem>(), nullptr);
    CounterSystem& b = second.GetOrAddSystem<CounterSystem>();
    EXPECT_NE(&b, &a);
    EXPECT_EQ(&b.world, &second);
    EXPECT_EQ(b.count, 0);
  }
  EXPECT_EQ(first->GetOrAddSystem<CounterSystem>().count, 7);
  // Reset comes first on purpose: assigning directly would build the new World while the old one
  // still held its memory, so the address could not be reused. A lookup remembered by address
  // alone would then find the old system.
  first.reset();
  first = std::make_unique<World>();
  EXPECT_EQ(first->GetSystem<CounterSystem>(), nullptr);
  EXPECT_EQ(first->GetOrAddSystem<CounterSystem>().count, 0);
}

}  // namespace
