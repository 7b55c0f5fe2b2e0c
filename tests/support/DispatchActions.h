#pragma once
// What the lifetime tests do from inside a callback, and the cast they do it
// to: `self` (the object whose callback runs) and a sibling under a parent, the
// sender elsewhere, and a bystander that must keep running undisturbed.
#include <gtest/gtest.h>

#include <functional>

#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"

namespace dispatch_test {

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

// What a callback kind means by adding, removing and raising again.
struct AreaHooks {
  std::function<void()> addHandler, removeHandler, raiseAgain;
};

struct Cast {
  engine::Ref<engine::SceneObject> parent, self, sibling, sender, bystanderObject;
  engine::Ref<Bystander> bystander;
  uint64_t bystanderFrom = 0;
  // Whether self read as destroyed right after the action, inside the callback.
  bool performed = false;
  // The sender sits below self (a coin of a flier) and goes with it.
  bool senderInsideSelf = false;
  bool selfNullAfterAction = false;

  // The bystander and the sender at the root; the area puts self, its parent
  // and sibling (and their components) where its callbacks need them.
  void MakeBystander(engine::World& world) {
    bystanderObject = engine::SceneObject::Create("bystander");
    bystander = bystanderObject->AddComponent<Bystander>();
    bystanderFrom = world.frameIndex();
  }

  void Perform(Action a, const AreaHooks& hooks) {
    if (performed) return;
    performed = true;
    using engine::Object;
    switch (a) {
      case Action::DestroySelfNow:
        Object::DestroyImmediate(self.get());
        break;
      case Action::DestroySelfLater:
        Object::Destroy(self.get());
        break;
      case Action::DestroySender:
        Object::DestroyImmediate(sender.get());
        break;
      case Action::DestroyParent:
        Object::DestroyImmediate(parent.get());
        break;
      case Action::DestroySibling:
        Object::DestroyImmediate(sibling.get());
        break;
      case Action::DeactivateSelf:
        self->SetActive(false);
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
  }

  // The outcome once the frames have run, the same for every area.
  void ExpectOutcome(Action a, engine::World& world) const {
    ASSERT_TRUE(performed) << "the callback never ran";
    const bool selfGone = a == Action::DestroySelfNow || a == Action::DestroySelfLater || a == Action::DestroyParent;
    EXPECT_EQ(!self, selfGone);
    EXPECT_EQ(!parent, a == Action::DestroyParent);
    EXPECT_EQ(!sibling, a == Action::DestroySibling || a == Action::DestroyParent);
    EXPECT_EQ(!sender, a == Action::DestroySender || (senderInsideSelf && selfGone));
    // At once reads as destroyed inside the callback already; deferred is alive until the frame ends.
    if (a == Action::DestroySelfNow || a == Action::DestroyParent) {
      EXPECT_TRUE(selfNullAfterAction);
    }
    if (a == Action::DestroySelfLater) {
      EXPECT_FALSE(selfNullAfterAction);
    }
    if (a == Action::DeactivateSelf) {
      EXPECT_FALSE(self->activeInHierarchy());
    }
    ASSERT_TRUE(bystander);
    EXPECT_TRUE(bystanderObject->activeInHierarchy());
    EXPECT_EQ(bystander->destroyed, 0);
    EXPECT_EQ(static_cast<uint64_t>(bystander->updates), world.frameIndex() - bystanderFrom);
  }
};

}  // namespace dispatch_test
