#pragma once
// The lifetime table every callback kind is played against: from inside its
// callback a handler destroys or changes what stands around it. The cast it
// does it to: `self` (the object whose callback runs) and a sibling under a
// parent, the sender (at the root, under the parent or inside self), and a
// bystander at the root that must keep running undisturbed. Under ASan any
// read of freed memory fails the case.
//
// Areas whose callbacks are a plain handler list describe a Kind and let Play
// run the whole case; the others drive their own events and use Cast to
// perform the action and check the outcome common to all.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"

namespace lifetime_test {

enum class Action {
  DestroySelfNow,
  DestroySelfLater,
  DestroySender,
  DestroyParent,
  DestroySibling,
  DeactivateSelf,
  AddHandler,
  RemoveHandler,
  RaiseAgain,
};

inline constexpr Action kActions[] = {Action::DestroySelfNow, Action::DestroySelfLater, Action::DestroySender,
                                      Action::DestroyParent,  Action::DestroySibling,   Action::DeactivateSelf,
                                      Action::AddHandler,     Action::RemoveHandler,    Action::RaiseAgain};

inline const char* ActionName(Action a) {
  switch (a) {
    case Action::DestroySelfNow:
      return "DestroySelfNow";
    case Action::DestroySelfLater:
      return "DestroySelfLater";
    case Action::DestroySender:
      return "DestroySender";
    case Action::DestroyParent:
      return "DestroyParent";
    case Action::DestroySibling:
      return "DestroySibling";
    case Action::DeactivateSelf:
      return "DeactivateSelf";
    case Action::AddHandler:
      return "AddHandler";
    case Action::RemoveHandler:
      return "RemoveHandler";
    case Action::RaiseAgain:
      return "RaiseAgain";
  }
  return "?";
}

// Counts its frames; its state must survive whatever the callback does.
class Bystander : public engine::Behaviour {
 public:
  int updates = 0;
  int destroyed = 0;
  void Update() override { ++updates; }
  void OnDestroy() override { ++destroyed; }
};

// What a test handler of a hook kind keeps: the kind it listens for, whether
// the test listens now (settling frames raise the hook too), how often it was
// heard, and the action for its first call.
template <class KindT>
struct Listener {
  KindT kind{};
  bool armed = false;
  int calls = 0;
  std::function<void()> act;

  // Counts a call of kind `k` while armed; false when it does not count.
  bool Hear(KindT k) {
    if (k != kind || !armed) return false;
    ++calls;
    return true;
  }
  // Runs the action once; moved out first, as it may destroy this handler.
  void ActOnce() {
    if (!act) return;
    auto f = std::move(act);
    act = nullptr;
    f();
  }
};

// Arms or disarms the handlers still alive.
template <class H>
void Arm(bool on, std::initializer_list<engine::Ref<H>> handlers) {
  for (const auto& h : handlers)
    if (h) h->armed = on;
}

// What a callback kind means by adding, removing and raising again; and, where
// the sender is no object of its own (a hook's own component), destroying it.
struct AreaHooks {
  std::function<void()> addHandler, removeHandler, raiseAgain, destroySender;
};

// Where the sender stands, and so what goes with it.
// None: no object of its own (a hook's own component); AreaHooks::destroySender says what goes.
enum class SenderAt { Root, InParent, InSelf, None };

struct Cast {
  engine::Ref<engine::SceneObject> parent, self, sibling, sender, bystanderObject;
  engine::Ref<Bystander> bystander;
  // Self by plain pointer, for a hook that runs while self is being destroyed
  // (its own OnDestroy: the Ref reads null by then). The destruction's dispatch
  // scope keeps it readable, and acting on it then is part of what is checked.
  engine::SceneObject* selfObject = nullptr;
  uint64_t bystanderFrom = 0;
  engine::Vector3 bystanderAt;
  SenderAt senderAt = SenderAt::Root;
  bool performed = false;
  // Whether self and the sender read as destroyed right after the action, inside the callback.
  bool selfNullAfterAction = false;
  bool senderNullAfterAction = false;

  void MakeBystander(engine::World& world) {
    bystanderObject = engine::SceneObject::Create("bystander");
    bystander = bystanderObject->AddComponent<Bystander>();
    bystanderFrom = world.frameIndex();
    bystanderAt = bystanderObject->transform()->position();
  }

  // parent { self, sibling } and the sender at the root or under the parent;
  // areas with a scene of their own set the refs themselves.
  void MakeFamily(SenderAt at = SenderAt::Root) {
    parent = engine::SceneObject::Create("parent");
    self = engine::SceneObject::Create("self", parent->transform());
    sibling = engine::SceneObject::Create("sibling", parent->transform());
    selfObject = self.get();
    if (at == SenderAt::Root || at == SenderAt::InParent)
      sender = engine::SceneObject::Create("sender", at == SenderAt::InParent ? parent->transform() : nullptr);
    senderAt = at;
  }

  void Perform(Action a, const AreaHooks& hooks) {
    if (performed) return;
    performed = true;
    using engine::Object;
    engine::SceneObject* target = self ? self.get() : selfObject;
    switch (a) {
      case Action::DestroySelfNow:
        Object::DestroyImmediate(target);
        break;
      case Action::DestroySelfLater:
        Object::Destroy(target);
        break;
      case Action::DestroySender:
        if (hooks.destroySender) {
          hooks.destroySender();
        } else {
          Object::DestroyImmediate(sender.get());
        }
        break;
      case Action::DestroyParent:
        Object::DestroyImmediate(parent.get());
        break;
      case Action::DestroySibling:
        Object::DestroyImmediate(sibling.get());
        break;
      case Action::DeactivateSelf:
        target->SetActive(false);
        break;
      case Action::AddHandler:
        hooks.addHandler();
        break;
      case Action::RemoveHandler:
        hooks.removeHandler();
        break;
      case Action::RaiseAgain:
        hooks.raiseAgain();
        break;
    }
    selfNullAfterAction = !self;
    senderNullAfterAction = !sender;
  }

  static bool SelfGoes(Action a) {
    return a == Action::DestroySelfNow || a == Action::DestroySelfLater || a == Action::DestroyParent;
  }
  // Whether the action takes the sender along, at once or by the end of the frame.
  bool SenderGoes(Action a, bool atOnce) const {
    if (a == Action::DestroySender) return true;
    if (a == Action::DestroyParent) return senderAt == SenderAt::InParent || senderAt == SenderAt::InSelf;
    if (senderAt != SenderAt::InSelf) return false;
    return a == Action::DestroySelfNow || (!atOnce && a == Action::DestroySelfLater);
  }

  // The outcome once the frames have run, the same for every area.
  void ExpectOutcome(Action a, engine::World& world) const {
    ASSERT_TRUE(performed) << "the callback never ran";
    EXPECT_EQ(!self, SelfGoes(a));
    EXPECT_EQ(!parent, a == Action::DestroyParent);
    EXPECT_EQ(!sibling, a == Action::DestroySibling || a == Action::DestroyParent);
    EXPECT_EQ(!sender, SenderGoes(a, false));
    // At once reads as destroyed inside the callback already; deferred is alive until the frame ends.
    if (a == Action::DestroySelfNow || a == Action::DestroyParent) {
      EXPECT_TRUE(selfNullAfterAction) << "destroyed at once";
    }
    if (a == Action::DestroySelfLater) {
      EXPECT_FALSE(selfNullAfterAction) << "alive until the end of the frame";
    }
    if (SenderGoes(a, true)) {
      EXPECT_TRUE(senderNullAfterAction) << "the sender went at once";
    }
    if (a == Action::DeactivateSelf) {
      EXPECT_FALSE(self->activeSelf());
      EXPECT_FALSE(self->activeInHierarchy());
    }
    ExpectBystanderUndisturbed(world);
  }

  // The bystander lives, ran every frame since it was made and kept its state.
  void ExpectBystanderUndisturbed(engine::World& world) const {
    ASSERT_TRUE(bystander);
    EXPECT_TRUE(bystanderObject->activeInHierarchy());
    EXPECT_EQ(bystander->destroyed, 0);
    EXPECT_EQ(static_cast<uint64_t>(bystander->updates), world.frameIndex() - bystanderFrom);
    EXPECT_EQ(bystanderObject->transform()->position(), bystanderAt);
  }
};

// A test name from a kind's name and an action: letters and digits kept.
inline std::string CaseName(const std::string& kind, Action action) {
  std::string out;
  for (char c : kind)
    if (std::isalnum(static_cast<unsigned char>(c))) out += c;
  return out + "_" + ActionName(action);
}

// Names the cases of a Combine(kinds, actions) suite with the area's `KindName`.
template <auto KindName>
struct NameCase {
  template <class Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    return CaseName(KindName(std::get<0>(info.param)), std::get<1>(info.param));
  }
};

// ---- Handler lists: the kind says how to add, remove and raise; Play does the rest.

// The cast with the sender (which raises the event) under the parent, and
// whatever the kind keeps.
struct Stage : Cast {
  // What the kind put on the sender, and anything else it keeps.
  engine::Component* senderComponent = nullptr;
  std::shared_ptr<void> kept;

  Stage() {
    MakeBystander(*engine::World::current());
    MakeFamily(SenderAt::InParent);
  }
};

struct Kind {
  std::string name;
  // Puts what raises the event on stage.sender.
  std::function<void(Stage&)> setup;
  // Adds a handler, returning what remove takes.
  std::function<int(Stage&, std::function<void()>)> add;
  std::function<void(Stage&, int)> remove;
  // Raises the event once from outside (stepping frames when the World raises it).
  std::function<void(Stage&)> raise;
  // Raises the same event again from inside its handler.
  std::function<void(Stage&)> raiseInside;
};

inline void Step(int frames = 1) {
  for (int i = 0; i < frames; ++i) engine::World::current()->Step(1.0 / 60);
}

inline void Play(const Kind& kind, Action action) {
  SCOPED_TRACE(kind.name + " x " + ActionName(action));
  using engine::Object;
  engine::World& world = *engine::World::current();
  Stage s;
  kind.setup(s);
  Step();  // everything awake and started
  int calls = 0, added = 0, later = 0;
  int mainId = 0, laterId = 0;
  // Stored on the heap by std::function, so a handler freed under itself is seen.
  auto payload = std::make_shared<std::string>("a handler that owns memory");
  AreaHooks hooks;
  hooks.addHandler = [&] { kind.add(s, [&] { ++added; }); };
  hooks.removeHandler = [&] {
    kind.remove(s, laterId);
    kind.remove(s, mainId);
    EXPECT_FALSE(payload->empty()) << "the running handler keeps what it holds";
  };
  hooks.raiseAgain = [&] { kind.raiseInside(s); };
  mainId = kind.add(s, [&, payload] {
    ++calls;
    s.Perform(action, hooks);
    EXPECT_FALSE(payload->empty());
  });
  laterId = kind.add(s, [&] { ++later; });

  kind.raise(s);
  if (action == Action::RaiseAgain) {
    EXPECT_EQ(calls, 2) << "the nested raise reached the handler";
  } else {
    EXPECT_EQ(calls, 1);
  }
  if (action == Action::AddHandler) {
    EXPECT_EQ(added, 0) << "an added handler waits for the next raise";
  }
  if (action == Action::RemoveHandler) {
    EXPECT_EQ(later, 0) << "a removed handler stops at once";
  }
  if (action == Action::DeactivateSelf || action == Action::DestroySibling || action == Action::AddHandler) {
    EXPECT_GE(later, 1) << "the other handlers still run";
  }
  Step(2);
  s.ExpectOutcome(action, world);

  if (s.sender) {
    // The list still works: raised again, the handlers run as they should now.
    const int callsBefore = calls, laterBefore = later;
    kind.raise(s);
    if (action == Action::RemoveHandler) {
      EXPECT_EQ(calls, callsBefore);
      EXPECT_EQ(later, 0);
    } else {
      EXPECT_GT(calls, callsBefore);
      EXPECT_GT(later, laterBefore);
    }
    if (action == Action::AddHandler) {
      EXPECT_GE(added, 1);
    }
  }
  s.ExpectBystanderUndisturbed(world);
  if (s.parent) Object::DestroyImmediate(s.parent.get());
  Object::DestroyImmediate(s.bystanderObject.get());
}

// One test per (kind, action): a failure names its case, and a sanitizer stop
// ends only that one.
class Table : public ::testing::TestWithParam<std::tuple<size_t, Action>> {
 protected:
  void Play(const std::vector<Kind>& kinds) {
    lifetime_test::Play(kinds.at(std::get<0>(GetParam())), std::get<1>(GetParam()));
  }
};

}  // namespace lifetime_test

// Instantiates `Suite` (a Table) for every kind that `kinds()` makes and every action.
#define LIFETIME_CASES(Suite, kinds)                                                                                 \
  INSTANTIATE_TEST_SUITE_P(                                                                                          \
      Cases, Suite,                                                                                                  \
      ::testing::Combine(::testing::Range<size_t>(0, kinds().size()), ::testing::ValuesIn(lifetime_test::kActions)), \
      [](const auto& info) {                                                                                         \
        return lifetime_test::CaseName(kinds()[std::get<0>(info.param)].name, std::get<1>(info.param));              \
      })
