/*
 * Checks the callbacks that behaviours receive from 3D colliders: contacts and triggers found on
 * fixed steps, and mouse events from a pointer. A Probe on the object under test logs each
 * callback as a string, so one comparison covers which events came, how often and in what order.
 * The tests move objects or the pointer, step the World, then read the log.
 */
#include <gtest/gtest.h>

#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/physics/Physics.h"

namespace {
using namespace engine;

// Only the enter and exit contact events, and the trigger enter, record the other object's name.
// Clear events between phases of a test, as the log just grows.
class Probe : public Behaviour {
 public:
  std::vector<std::string> events;
  void OnCollisionEnter(Collision& c) override { events.push_back("enter " + c.gameObject->name()); }
  void OnCollisionStay(Collision&) override { events.push_back("stay"); }
  void OnCollisionExit(Collision& c) override { events.push_back("exit " + c.gameObject->name()); }
  void OnTriggerEnter(Collider& c) override { events.push_back("trigger enter " + c.sceneObject()->name()); }
  void OnTriggerExit(Collider&) override { events.push_back("trigger exit"); }
  void OnMouseEnter() override { events.push_back("mouse enter"); }
  void OnMouseOver() override { events.push_back("over"); }
  void OnMouseDown() override { events.push_back("down"); }
  void OnMouseDrag() override { events.push_back("drag"); }
  void OnMouseUp() override { events.push_back("up"); }
  void OnMouseUpAsButton() override { events.push_back("button"); }
  void OnMouseExit() override { events.push_back("mouse exit"); }
};

TEST(Physics, ContactsBeginLastAndEndAcrossFixedSteps) {
  World world;
  // Matches the 0.1 passed to Step, so that each Step is meant to run one fixed step and give one
  // round of contact events.
  Time::fixedDeltaTime = 0.1f;
  SceneObject* a = SceneObject::Create("a");
  a->AddComponent<BoxCollider>();
  auto* probe = a->AddComponent<Probe>();
  SceneObject* b = SceneObject::Create("b");
  b->AddComponent<BoxCollider>();
  b->transform()->setPosition({5, 0, 0});
  world.Step(0.1);
  EXPECT_TRUE(probe->events.empty());
  // Close enough to overlap. The two steps that follow give "enter b" and then "stay", and moving
  // b away gives "exit b".
  b->transform()->setPosition({0.5f, 0, 0});
  world.Step(0.1);
  world.Step(0.1);
  b->transform()->setPosition({5, 0, 0});
  world.Step(0.1);
  EXPECT_EQ(probe->events, (std::vector<std::string>{"enter b", "stay", "exit b"}));

  probe->events.clear();
  b->GetComponent<BoxCollider>()->isTrigger = true;
  b->transform()->setPosition({0, 0.9f, 0});
  world.Step(0.1);
  b->SetActive(false);
  world.Step(0.1);
  // A deactivated collider ends the contact: the side still active hears of it.
  EXPECT_EQ(probe->events, (std::vector<std::string>{"trigger enter b", "trigger exit"}));
}

TEST(Physics, PointerEventsFollowTheButtonAndTheTarget) {
  World world;
  SceneObject* button = SceneObject::Create("button");
  auto* collider = button->AddComponent<BoxCollider>();
  auto* probe = button->AddComponent<Probe>();
  auto& pointer = world.GetOrAddSystem<PointerInput>();
  bool overButton = false;
  // Replaces real picking with a flag. The lambda captures overButton by reference, so changing
  // the flag moves the pointer on or off the button from the next step.
  pointer.SetPicker([&](const Vector2&) -> Collider* { return overButton ? collider : nullptr; });
  world.Step(0.1);
  overButton = true;
  world.Step(0.1);
  pointer.SetPointer({0, 0}, true);
  world.Step(0.1);
  world.Step(0.1);
  pointer.SetPointer({0, 0}, false);
  world.Step(0.1);
  // Pressed here, released elsewhere: up, but no button.
  pointer.SetPointer({0, 0}, true);
  world.Step(0.1);
  overButton = false;
  pointer.SetPointer({0, 0}, false);
  world.Step(0.1);
  // Step by step: nothing; enter, over; over, down; over, drag; over, up, button; over, down;
  // exit, up. Over comes before the button event within a frame, and in the last step the exit
  // comes before the up, which still goes to the pressed object.
  std::vector<std::string> expected = {"mouse enter", "over", "over", "down", "over", "drag", "over", "up", "button",
                                       "over", "down", "mouse exit", "up"};
  EXPECT_EQ(probe->events, expected);
}

}  // namespace
