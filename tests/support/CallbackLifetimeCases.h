#pragma once
// The table every callback kind is played against: a handler that, while its
// event is raised, destroys or changes what stands around it. Each kind says
// how to add and remove a handler and how to raise its event; Play checks the
// documented outcome of each action, that the list keeps working, and that a
// bystander object elsewhere in the scene is undisturbed. Under ASan any read
// of freed memory fails the case.
//
// The stage: parent { self (the handler's owner), sibling, sender (raises the
// event) } and a bystander at the root.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"

namespace lifetime_cases {

enum class Action {
  DestroySelfNow,
  DestroySelfDeferred,
  DestroySender,
  DestroyParent,
  DestroySibling,
  DeactivateSelf,
  AddHandler,
  RemoveHandler,
  RaiseAgain,
};

inline constexpr Action kActions[] = {Action::DestroySelfNow, Action::DestroySelfDeferred, Action::DestroySender,
                                      Action::DestroyParent,  Action::DestroySibling,      Action::DeactivateSelf,
                                      Action::AddHandler,     Action::RemoveHandler,       Action::RaiseAgain};

inline const char* Name(Action a) {
  switch (a) {
    case Action::DestroySelfNow:
      return "DestroySelfNow";
    case Action::DestroySelfDeferred:
      return "DestroySelfDeferred";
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

// Counts its frames: the bystander.
class Ticker : public engine::Behaviour {
 public:
  int updates = 0;
  void Update() override { ++updates; }
};

struct Stage {
  engine::SceneObject* parent = engine::SceneObject::Create("parent");
  engine::SceneObject* self = engine::SceneObject::Create("self", parent->transform());
  engine::SceneObject* sibling = engine::SceneObject::Create("sibling", parent->transform());
  engine::SceneObject* sender = engine::SceneObject::Create("sender", parent->transform());
  engine::SceneObject* bystander = engine::SceneObject::Create("bystander");
  Ticker* ticker = bystander->AddComponent<Ticker>();
  // What the kind put on the sender, and anything else it keeps.
  engine::Component* senderComponent = nullptr;
  std::shared_ptr<void> kept;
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
  SCOPED_TRACE(kind.name + " x " + Name(action));
  using engine::Object;
  using engine::Ref;
  using engine::SceneObject;
  Stage s;
  kind.setup(s);
  Step();  // everything awake and started
  Ref<SceneObject> self(s.self), sibling(s.sibling), sender(s.sender), parent(s.parent);
  const engine::Vector3 bystanderAt = s.bystander->transform()->position();
  int calls = 0, added = 0, later = 0;
  int mainId = 0, laterId = 0;
  // Stored on the heap by std::function, so a handler freed under itself is seen.
  auto payload = std::make_shared<std::string>("a handler that owns memory");
  mainId = kind.add(s, [&, payload] {
    ++calls;
    if (calls > 1) return;
    switch (action) {
      case Action::DestroySelfNow:
        Object::DestroyImmediate(s.self);
        EXPECT_FALSE(self) << "destroyed at once";
        break;
      case Action::DestroySelfDeferred:
        Object::Destroy(s.self);
        EXPECT_TRUE(self) << "alive until the end of the frame";
        break;
      case Action::DestroySender:
        Object::DestroyImmediate(s.sender);
        break;
      case Action::DestroyParent:
        Object::DestroyImmediate(s.parent);
        EXPECT_FALSE(self);
        EXPECT_FALSE(sender);
        break;
      case Action::DestroySibling:
        Object::DestroyImmediate(s.sibling);
        break;
      case Action::DeactivateSelf:
        s.self->SetActive(false);
        break;
      case Action::AddHandler:
        kind.add(s, [&] { ++added; });
        break;
      case Action::RemoveHandler:
        kind.remove(s, laterId);
        kind.remove(s, mainId);
        EXPECT_FALSE(payload->empty()) << "the running handler keeps what it holds";
        break;
      case Action::RaiseAgain:
        kind.raiseInside(s);
        break;
    }
    EXPECT_FALSE(payload->empty());
  });
  laterId = kind.add(s, [&] { ++later; });

  const int64_t frameBefore = engine::Time::frameCount;
  const int updatesBefore = s.ticker->updates;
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

  const bool selfGone =
      action == Action::DestroySelfNow || action == Action::DestroySelfDeferred || action == Action::DestroyParent;
  const bool senderGone = action == Action::DestroySender || action == Action::DestroyParent;
  EXPECT_EQ(!self, selfGone);
  EXPECT_EQ(!sender, senderGone);
  EXPECT_EQ(!sibling, action == Action::DestroySibling || action == Action::DestroyParent);
  EXPECT_EQ(!parent, action == Action::DestroyParent);
  if (action == Action::DeactivateSelf) {
    EXPECT_FALSE(s.self->activeSelf());
  }

  if (!senderGone) {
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
  // The bystander ran every frame and kept its state.
  EXPECT_EQ(s.ticker->updates - updatesBefore, engine::Time::frameCount - frameBefore);
  EXPECT_TRUE(s.bystander->activeInHierarchy());
  EXPECT_EQ(s.bystander->transform()->position(), bystanderAt);
  if (parent) Object::DestroyImmediate(s.parent);
  Object::DestroyImmediate(s.bystander);
}

// One test per (kind, action): a failure names its case, and a sanitizer stop
// ends only that one.
class Table : public ::testing::TestWithParam<std::tuple<size_t, Action>> {
 protected:
  void Play(const std::vector<Kind>& kinds) {
    lifetime_cases::Play(kinds.at(std::get<0>(GetParam())), std::get<1>(GetParam()));
  }
};

// A test name from a kind's name: letters and digits kept, the rest dropped.
inline std::string TestName(const std::string& kind, Action action) {
  std::string out;
  for (char c : kind)
    if (std::isalnum(static_cast<unsigned char>(c))) out += c;
  return out + "_" + Name(action);
}

}  // namespace lifetime_cases

// Instantiates `Suite` (a Table) for every kind that `kinds()` makes and every action.
#define LIFETIME_CASES(Suite, kinds)                                                                                  \
  INSTANTIATE_TEST_SUITE_P(                                                                                           \
      Cases, Suite,                                                                                                   \
      ::testing::Combine(::testing::Range<size_t>(0, kinds().size()), ::testing::ValuesIn(lifetime_cases::kActions)), \
      [](const auto& info) {                                                                                          \
        return lifetime_cases::TestName(kinds()[std::get<0>(info.param)].name, std::get<1>(info.param));              \
      })
