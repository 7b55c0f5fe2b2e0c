// Destroying or changing anything from inside a hook, routine step or phase
// handler: every (hook, action) pair runs under AddressSanitizer, does what the
// engine documents, and leaves the rest of the scene undisturbed.
#include <gtest/gtest.h>

#include <map>

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "support/LifetimeCases.h"

namespace {
using namespace engine;
using lifetime_test::Action;

enum class Hook {
  Awake,
  OnEnable,
  Start,
  FixedUpdate,
  Update,
  LateUpdate,
  OnDisable,
  OnDestroy,
  Pause,
  Routine,
  Phase
};

const char* HookName(Hook h) {
  static const char* names[] = {"Awake",     "OnEnable",  "Start", "FixedUpdate", "Update", "LateUpdate",
                                "OnDisable", "OnDestroy", "Pause", "Routine",     "Phase"};
  return names[static_cast<int>(h)];
}

// How often each named behaviour saw its OnDestroy, across the test.
std::map<std::string, int> g_destroyed;

class Counter : public Behaviour {
 public:
  int updates = 0;
  void Update() override { ++updates; }
  void OnDestroy() override { ++g_destroyed[name()]; }
};

struct Scenario;

// Raises the action from the hook it is set to, once.
class Probe : public Behaviour {
 public:
  Scenario* scenario = nullptr;
  Hook hook = Hook::Update;
  bool fired = false;

  void Awake() override;  // the scenario is set before AddComponent returns, see Scenario::attach
  void OnEnable() override { maybe(Hook::OnEnable); }
  void Start() override {
    maybe(Hook::Start);
    if (hook == Hook::Routine && !destroying()) routine = World::current()->StartRoutine(this, Run());
  }
  void FixedUpdate() override { maybe(Hook::FixedUpdate); }
  void Update() override { maybe(Hook::Update); }
  void LateUpdate() override { maybe(Hook::LateUpdate); }
  void OnDisable() override { maybe(Hook::OnDisable); }
  void OnDestroy() override {
    ++g_destroyed[name()];
    maybe(Hook::OnDestroy);
  }
  void OnApplicationPause(bool) override { maybe(Hook::Pause); }
  Routine Run() {
    co_await NextFrame{};
    maybe(Hook::Routine);
    co_await NextFrame{};
    ++stepsAfterAction;
  }
  RoutineHandle routine;
  int stepsAfterAction = 0;
  void maybe(Hook h);
};

Hook g_pendingHook = Hook::Update;
Scenario* g_pendingScenario = nullptr;

struct Scenario {
  World& world;
  Hook hook;
  Action action;
  // The sender is the probe itself, a component of self.
  lifetime_test::Cast cast;
  SceneObject *parent = nullptr, *self = nullptr, *sibling = nullptr;
  Counter* siblingCounter = nullptr;
  Ref<Probe> probe;
  // What the action saw right after it ran.
  bool ran = false;
  bool selfAliveAfter = false;
  bool probeAliveAfter = false;
  bool selfActiveAfter = false;
  std::string nestedError;
  Ref<Counter> added;

  Scenario(World& w, Hook h, Action a) : world(w), hook(h), action(a) {
    cast.MakeBystander(world);
    cast.MakeFamily(lifetime_test::SenderAt::None);
    parent = cast.parent.get();
    self = cast.self.get();
    sibling = cast.sibling.get();
    siblingCounter = sibling->AddComponent<Counter>();
  }

  void attach() {
    g_pendingHook = hook;
    g_pendingScenario = this;
    probe = self->AddComponent<Probe>();
    g_pendingScenario = nullptr;
  }

  void perform(Probe& p) {
    ran = true;
    lifetime_test::AreaHooks hooks;
    hooks.destroySender = [&p] { Object::DestroyImmediate(&p); };
    hooks.addHandler = [this] {
      if (!self->destroying()) added = self->AddComponent<Counter>();
    };
    // A routine removes itself by stopping its own handle from inside its step.
    hooks.removeHandler = [this, &p] {
      if (hook == Hook::Routine)
        world.StopRoutine(p.routine);
      else
        p.setEnabled(false);
    };
    hooks.raiseAgain = [this] { raiseAgain(); };
    cast.Perform(action, hooks);
    selfAliveAfter = static_cast<bool>(cast.self);
    probeAliveAfter = static_cast<bool>(probe);
    selfActiveAfter = cast.self && self->activeInHierarchy();
  }

  void raiseAgain() {
    if (hook == Hook::OnEnable) {
      self->SetActive(false), self->SetActive(true);
      return;
    }
    if (hook == Hook::OnDisable) self->SetActive(true);
    // Every other hook runs inside a frame, which cannot be stepped again from there.
    if (!trigger()) {
      try {
        world.Step(1.0 / 60);
      } catch (const std::exception& e) {
        nestedError = e.what();
      }
    }
  }

  // Raises the hooks that need a push from outside the frame; false for the others.
  bool trigger() {
    switch (hook) {
      case Hook::OnDisable:
        self->SetActive(false);
        return true;
      case Hook::OnDestroy:
        Object::DestroyImmediate(self);
        return true;
      case Hook::Pause:
        world.SetApplicationPause(true);
        return true;
      default:
        return false;
    }
  }
};

void Probe::Awake() {
  scenario = g_pendingScenario;
  hook = g_pendingHook;
  maybe(Hook::Awake);
}

void Probe::maybe(Hook h) {
  if (h != hook || fired || !scenario) return;
  fired = true;
  scenario->perform(*this);
}

bool FrameHook(Hook h) {
  return h == Hook::Start || h == Hook::FixedUpdate || h == Hook::Update || h == Hook::LateUpdate ||
         h == Hook::Routine || h == Hook::Phase;
}

class Lifetime : public ::testing::TestWithParam<std::tuple<Hook, Action>> {};

TEST_P(Lifetime, ActionFromHookIsSafeAndDoesWhatItSays) {
  auto [hook, action] = GetParam();
  g_destroyed.clear();
  ScopedLogCapture log;
  World world;
  Time::fixedDeltaTime = 1.0f / 60;
  Scenario s(world, hook, action);
  world.Step(1.0 / 60);
  World::PhaseId phase = 0;
  int phaseCalls = 0;
  if (hook == Hook::Phase) {
    // A handler owned by no object: the action's subject is the object it tends.
    phase = world.AddPhaseHandler(
        engine::Phase::Tweens,
        [&s, &world, &phase, &phaseCalls] {
          ++phaseCalls;
          if (s.ran || !s.probe) return;
          s.probe->fired = true;
          if (s.action == Action::RemoveHandler) {
            world.RemovePhaseHandler(phase);
            s.ran = true;
            s.selfAliveAfter = s.probeAliveAfter = s.selfActiveAfter = true;
            return;
          }
          s.perform(*s.probe);
        },
        "probe");
  }
  s.attach();
  s.trigger();
  const int bystanderBefore = s.cast.bystander->updates;
  for (int i = 0; i < 3; ++i) world.Step(1.0 / 60);

  ASSERT_TRUE(s.ran) << "the hook never raised the action";
  // Nothing else disturbed: the bystander lives and runs its Update every frame.
  s.cast.ExpectBystanderUndisturbed(world);
  EXPECT_EQ(s.cast.bystander->updates, bystanderBefore + 3);
  for (auto& [name, count] : g_destroyed) EXPECT_EQ(count, 1) << name << " saw OnDestroy " << count << " times";

  const bool selfGoesAnyway = hook == Hook::OnDestroy;
  switch (action) {
    case Action::DestroySelfNow:
      // From its own OnDestroy the call does nothing: the destruction already runs.
      if (!selfGoesAnyway) {
        EXPECT_FALSE(s.selfAliveAfter);
      }
      EXPECT_FALSE(s.cast.self);
      EXPECT_TRUE(s.cast.sibling);
      break;
    case Action::DestroySelfLater:
      if (!selfGoesAnyway) {
        EXPECT_TRUE(s.selfAliveAfter);  // until the frame ends
      }
      EXPECT_FALSE(s.cast.self);
      break;
    case Action::DestroySender:
      if (!selfGoesAnyway) {
        EXPECT_FALSE(s.probeAliveAfter);
      }
      if (!selfGoesAnyway) {
        EXPECT_TRUE(s.cast.self);
      }
      break;
    case Action::DestroyParent:
      EXPECT_FALSE(s.cast.parent);
      EXPECT_FALSE(s.cast.self);
      EXPECT_FALSE(s.cast.sibling);
      EXPECT_EQ(g_destroyed["sibling"], 1);
      break;
    case Action::DestroySibling:
      EXPECT_FALSE(s.cast.sibling);
      EXPECT_EQ(g_destroyed["sibling"], 1);
      EXPECT_TRUE(s.cast.parent);
      break;
    case Action::DeactivateSelf:
      EXPECT_FALSE(s.selfActiveAfter);
      EXPECT_TRUE(s.cast.sibling && s.sibling->activeInHierarchy());
      break;
    case Action::AddHandler:
      if (!selfGoesAnyway && hook != Hook::OnDisable) {
        ASSERT_TRUE(s.added);
        EXPECT_GT(s.added->updates, 0);  // it joined the frame loop
      }
      break;
    case Action::RemoveHandler:
      if (hook == Hook::Phase) {
        EXPECT_EQ(phaseCalls, 1);  // removed from inside its own call: never raised again
      } else if (hook == Hook::Routine) {
        EXPECT_EQ(s.probe->stepsAfterAction, 0);
      } else if (s.probe) {
        EXPECT_FALSE(s.probe->enabled());
      }
      break;
    case Action::RaiseAgain:
      if (FrameHook(hook)) {
        EXPECT_NE(s.nestedError.find("inside a frame"), std::string::npos) << s.nestedError;
      }
      break;
  }
  // Siblings keep running unless the action took them.
  if (s.cast.sibling && s.sibling->activeInHierarchy()) {
    EXPECT_GT(s.siblingCounter->updates, 0);
  }
  for (const auto& line : log->lines()) EXPECT_NE(line.level, LogLevel::Error) << line.text;
}

INSTANTIATE_TEST_SUITE_P(EveryHook, Lifetime,
                         ::testing::Combine(::testing::Values(Hook::Awake, Hook::OnEnable, Hook::Start,
                                                              Hook::FixedUpdate, Hook::Update, Hook::LateUpdate,
                                                              Hook::OnDisable, Hook::OnDestroy, Hook::Pause,
                                                              Hook::Routine, Hook::Phase),
                                            ::testing::ValuesIn(lifetime_test::kActions)),
                         lifetime_test::NameCase<HookName>());

// The memory of what a hook destroyed outlives the walk that raised the hook,
// and goes when the outermost dispatch returns.
TEST(LifetimeScope, MemoryIsReclaimedWhenTheOutermostDispatchReturns) {
  World world;
  SceneObject* a = SceneObject::Create("a");
  {
    DispatchScope outer;
    Object::DestroyImmediate(a);
    EXPECT_TRUE(a->destroying());  // still readable inside the scope
    EXPECT_GT(DispatchScope::retiredCount(), 0u);
  }
  EXPECT_EQ(DispatchScope::retiredCount(), 0u);
  SceneObject* b = SceneObject::Create("b");
  Object::DestroyImmediate(b);  // nothing dispatching: freed at once
  EXPECT_EQ(DispatchScope::retiredCount(), 0u);
}

TEST(LifetimeScope, ATreeBeingDestroyedHoldsStill) {
  ScopedLogCapture log;
  World world;
  SceneObject* root = SceneObject::Create("root");
  SceneObject* child = SceneObject::Create("child", root->transform());
  SceneObject* outside = SceneObject::Create("outside");
  struct Mover : Behaviour {
    SceneObject* child = nullptr;
    SceneObject* outside = nullptr;
    void OnDestroy() override {
      // Moving a child out, or making a new one under the dying tree, would leave it dangling.
      EXPECT_THROW(child->transform()->SetParent(outside->transform()), InvalidOperationException);
      EXPECT_THROW(SceneObject::Create("late", child->transform()), InvalidOperationException);
      EXPECT_THROW(outside->transform()->SetParent(child->transform()), InvalidOperationException);
    }
  };
  auto* m = root->AddComponent<Mover>();
  m->child = child;
  m->outside = outside;
  Object::DestroyImmediate(root);
  EXPECT_EQ(outside->transform()->childCount(), 0);
  EXPECT_EQ(world.activeScene().objectCount(), 1u);
}

}  // namespace
