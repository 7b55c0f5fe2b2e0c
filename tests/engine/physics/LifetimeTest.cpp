// Contact and pointer hooks that destroy or change things from inside the hook:
// every hook kind against every action, under the sanitizers.
#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/physics/Physics.h"
#include "support/LifetimeCases.h"

namespace {
using namespace engine;
using lifetime_test::Action;

enum class Kind {
  TriggerEnter,
  TriggerStay,
  TriggerExit,
  CollisionEnter,
  CollisionStay,
  CollisionExit,
  MouseEnter,
  MouseOver,
  MouseExit,
  MouseDown,
  MouseDrag,
  MouseUp,
  MouseUpAsButton,
};

const char* KindName(Kind k) {
  static const char* names[] = {"TriggerEnter",  "TriggerStay", "TriggerExit",    "CollisionEnter", "CollisionStay",
                                "CollisionExit", "MouseEnter",  "MouseOver",      "MouseExit",      "MouseDown",
                                "MouseDrag",     "MouseUp",     "MouseUpAsButton"};
  return names[static_cast<int>(k)];
}

bool IsContact(Kind k) { return k <= Kind::CollisionExit; }
bool IsTrigger(Kind k) { return k <= Kind::TriggerExit; }

const char* HookName(Kind k) {
  static const char* names[] = {"OnTriggerEnter",   "OnTriggerStay",   "OnTriggerExit", "OnCollisionEnter",
                                "OnCollisionStay",  "OnCollisionExit", "OnMouseEnter",  "OnMouseOver",
                                "OnMouseExit",      "OnMouseDown",     "OnMouseDrag",   "OnMouseUp",
                                "OnMouseUpAsButton"};
  return names[static_cast<int>(k)];
}

// Counts one hook kind while armed and runs `act` on its first call.
class Handler : public Behaviour, public lifetime_test::Listener<Kind> {
 public:
  bool otherAliveInHook = true;

  void Hit(Kind k, Collider* other = nullptr) {
    if (!Hear(k)) return;
    if (other) otherAliveInHook = otherAliveInHook && other->handle()->object != nullptr;
    ActOnce();
  }
  void OnTriggerEnter(Collider& c) override { Hit(Kind::TriggerEnter, &c); }
  void OnTriggerStay(Collider& c) override { Hit(Kind::TriggerStay, &c); }
  void OnTriggerExit(Collider& c) override { Hit(Kind::TriggerExit, &c); }
  void OnCollisionEnter(Collision& c) override { Hit(Kind::CollisionEnter, c.collider.get()); }
  void OnCollisionStay(Collision& c) override { Hit(Kind::CollisionStay, c.collider.get()); }
  void OnCollisionExit(Collision& c) override { Hit(Kind::CollisionExit, c.collider.get()); }
  void OnMouseEnter() override { Hit(Kind::MouseEnter); }
  void OnMouseOver() override { Hit(Kind::MouseOver); }
  void OnMouseExit() override { Hit(Kind::MouseExit); }
  void OnMouseDown() override { Hit(Kind::MouseDown); }
  void OnMouseDrag() override { Hit(Kind::MouseDrag); }
  void OnMouseUp() override { Hit(Kind::MouseUp); }
  void OnMouseUpAsButton() override { Hit(Kind::MouseUpAsButton); }
};

// The state before and after the event: for contacts whether the sender
// overlaps self, for the pointer whether it is over self and pressed.
struct Transition {
  bool beforeOn, beforePressed, afterOn, afterPressed;
};

Transition TransitionOf(Kind k) {
  switch (k) {
    case Kind::TriggerEnter:
    case Kind::CollisionEnter:
    case Kind::MouseEnter:
      return {false, false, true, false};
    case Kind::TriggerStay:
    case Kind::CollisionStay:
    case Kind::MouseOver:
      return {true, false, true, false};
    case Kind::TriggerExit:
    case Kind::CollisionExit:
    case Kind::MouseExit:
      return {true, false, false, false};
    case Kind::MouseDown:
      return {true, false, true, true};
    case Kind::MouseDrag:
      return {true, true, true, true};
    case Kind::MouseUp:
    case Kind::MouseUpAsButton:
      return {true, true, true, false};
  }
  return {};
}

class PhysicsLifetime : public ::testing::TestWithParam<std::tuple<Kind, Action>> {
 protected:
  void SetUp() override {
    savedFixed_ = Time::fixedDeltaTime;
    Time::fixedDeltaTime = 0.1f;
  }
  void TearDown() override { Time::fixedDeltaTime = savedFixed_; }

  void Set(bool on, bool pressed) {
    if (IsContact(kind)) {
      if (SceneObject* s = cast.sender.get()) s->transform()->setPosition(on ? Vector3(0.5f, 0, 0) : Vector3(9, 0, 0));
    } else {
      over = on;
      world.GetOrAddSystem<PointerInput>().SetPointer({0, 0}, pressed);
    }
  }
  // One raise of the event: settle in the state before it, arm, step into the state after it.
  void Raise() {
    Transition t = TransitionOf(kind);
    Set(t.beforeOn, t.beforePressed);
    world.Step(0.1);
    world.Step(0.1);
    lifetime_test::Arm(true, {first, second, added});
    Set(t.afterOn, t.afterPressed);
    world.Step(0.1);
    lifetime_test::Arm(false, {first, second, added});
  }

  Kind kind = Kind::TriggerEnter;
  float savedFixed_ = 0;
  World world;
  lifetime_test::Cast cast;
  Ref<Handler> first, second, added;
  bool over = false;
};

TEST_P(PhysicsLifetime, ActionInsideTheHook) {
  Action action;
  std::tie(kind, action) = GetParam();
  ScopedLogCapture log;
  cast.MakeBystander(world);
  cast.MakeFamily();
  SceneObject* self = cast.self.get();
  SceneObject* sender = cast.sender.get();
  auto* selfCollider = self->AddComponent<BoxCollider>();
  auto* senderCollider = sender->AddComponent<BoxCollider>();
  senderCollider->isTrigger = IsTrigger(kind);
  Ref<Collider> pickable = selfCollider;
  world.GetOrAddSystem<PointerInput>().SetPicker(
      [this, pickable](const Vector2&) -> Collider* { return over ? pickable.get() : nullptr; });
  first = self->AddComponent<Handler>();
  second = self->AddComponent<Handler>();
  first->kind = second->kind = kind;
  int nestedErrors = 0;
  lifetime_test::AreaHooks hooks;
  hooks.addHandler = [&] {
    added = self->AddComponent<Handler>();
    added->kind = kind;
    added->armed = true;
  };
  hooks.removeHandler = [&] { Object::DestroyImmediate(second.get()); };
  hooks.raiseAgain = [&] {
    if (IsContact(kind)) {
      // A contact pass never runs inside another.
      size_t before = Log::ErrorCount();
      try {
        world.GetOrAddSystem<PhysicsSystem>().Step();
      } catch (const InvalidOperationException&) {
        ++nestedErrors;
      }
      EXPECT_EQ(Log::ErrorCount(), before);
    } else {
      SendToBehaviours(self, HookName(kind), [&](Behaviour& b) {
        if (auto* h = dynamic_cast<Handler*>(&b)) h->Hit(kind);
      });
    }
  };
  first->act = [&] { cast.Perform(action, hooks); };

  Raise();
  ASSERT_EQ(first ? first->calls : 1, action == Action::RaiseAgain && !IsContact(kind) ? 2 : 1);
  cast.ExpectOutcome(action, world);
  // The other side stays readable throughout the hook.
  if (first) {
    EXPECT_TRUE(first->otherAliveInHook || action == Action::DestroySender);
  }
  // The second handler on the same object: skipped once removed, once its object
  // is gone or inactive; called otherwise.
  // A contact whose other side went is not delivered further either.
  const bool selfStops = action == Action::DestroySelfNow || action == Action::DestroyParent ||
                         action == Action::DeactivateSelf || action == Action::RemoveHandler ||
                         (action == Action::DestroySender && IsContact(kind));
  if (second) {
    EXPECT_EQ(second->calls, selfStops ? 0 : 1 + (action == Action::RaiseAgain && !IsContact(kind)));
  }
  if (action == Action::RemoveHandler) {
    EXPECT_FALSE(second);
  }
  if (action == Action::RaiseAgain && IsContact(kind)) {
    EXPECT_EQ(nestedErrors, 1);
  }
  // An added handler hears the event from its next raise on.
  if (action == Action::AddHandler) {
    EXPECT_EQ(added->calls, 0);
    Raise();
    EXPECT_EQ(added->calls, 1);
    EXPECT_EQ(first->calls, 2);
  } else if (action == Action::DestroySibling || action == Action::DestroySender) {
    // The contacts of a destroyed collider end without an exit; new ones start afresh.
    Raise();
  }
  for (int i = 0; i < 3; ++i) world.Step(0.1);
  cast.ExpectOutcome(action, world);
}

INSTANTIATE_TEST_SUITE_P(EveryHookAndAction, PhysicsLifetime,
                         ::testing::Combine(::testing::Values(Kind::TriggerEnter, Kind::TriggerStay, Kind::TriggerExit,
                                                              Kind::CollisionEnter, Kind::CollisionStay,
                                                              Kind::CollisionExit, Kind::MouseEnter, Kind::MouseOver,
                                                              Kind::MouseExit, Kind::MouseDown, Kind::MouseDrag,
                                                              Kind::MouseUp, Kind::MouseUpAsButton),
                                            ::testing::ValuesIn(lifetime_test::kActions)),
                         lifetime_test::NameCase<KindName>());

// A collider freed and another made in its place (often at the same address)
// is a new contact: it enters, and the freed one never exits.
TEST(PhysicsLifetimeContacts, AReplacedColliderEntersAfresh) {
  World world;
  float saved = Time::fixedDeltaTime;
  Time::fixedDeltaTime = 0.1f;
  SceneObject* zone = SceneObject::Create("zone");
  zone->AddComponent<BoxCollider>()->isTrigger = true;
  struct Counter : Behaviour {
    int enters = 0, exits = 0;
    void OnTriggerEnter(Collider&) override { ++enters; }
    void OnTriggerExit(Collider&) override { ++exits; }
  };
  auto* counter = zone->AddComponent<Counter>();
  for (int i = 0; i < 4; ++i) {
    SceneObject* coin = SceneObject::Create("coin");
    coin->AddComponent<BoxCollider>();
    world.Step(0.1);
    Object::DestroyImmediate(coin);
  }
  world.Step(0.1);
  EXPECT_EQ(counter->enters, 4);
  EXPECT_EQ(counter->exits, 0);
  Time::fixedDeltaTime = saved;
}

}  // namespace
