// EventTriggerListener fed by the UI event system and by the engine's pointer hooks, as scripts use it.
#include <gtest/gtest.h>

#include "engine/core/World.h"
#include "engine/physics/Physics.h"
#include "engine/render/Camera.h"
#include "engine/render/Screen.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "host/EventTriggerListener.h"
#include "script/Environment.h"
#include "support/UiScreen.h"

namespace {
using namespace engine;

class EventTriggerListenerTest : public ::testing::Test {
 protected:
  EventTriggerListenerTest() {
    events = SceneObject::Create("EventSystem")->AddComponent<EventSystem>();
    // A UI button that also has a collider, so both pointer paths see it.
    button = SceneObject::Create("button", screen.canvas->transform());
    Image* image = button->AddComponent<Image>();
    image->rectTransform()->setSizeDelta(Vector2(80, 60));
    button->AddComponent<BoxCollider>();
    // A world object with a collider and no graphic.
    plain = SceneObject::Create("plain");
    plain->AddComponent<BoxCollider>();
    // The pointer's collider picker stands in for a physics raycaster.
    pointer().SetPicker(
        [this](const Vector2&) -> Collider* { return picked ? picked->GetComponent<BoxCollider>() : nullptr; });
    env.Set("button", button);
    env.Set("plain", plain);
    env.DoString(R"(
      log = ""
      local function listen(go)
        local l = EventTriggerListener.Get(go)
        local function note(what) return function(obj) log = log .. what .. ":" .. obj.name .. "," end end
        l.onClick = note("click")
        l.onDown = note("down")
        l.onEnter = note("enter")
        l.onExit = note("exit")
        l.onUp = note("up")
        l.onSelect = note("select")
        l.onUpdateSelect = note("update")
      end
      listen(button)
      listen(plain)
    )",
                 "test");
    world.Step(1.0 / 60);  // lays the canvas out
  }

  PointerInput& pointer() { return world.GetOrAddSystem<PointerInput>(); }
  void Pointer(Vector2 p, bool down, SceneObject* over) {
    picked = over;
    pointer().SetPointer(p, down);
    world.Step(1.0 / 60);
  }
  std::string TakeLog() {
    std::string s = env.Get<std::string>("log").value_or("<none>");
    env.Set("log", std::string());
    return s;
  }

  World world;
  ui_test::UiScreen screen;
  script::Environment env;
  EventSystem* events = nullptr;
  SceneObject* button = nullptr;
  SceneObject* plain = nullptr;
  SceneObject* picked = nullptr;
};

TEST_F(EventTriggerListenerTest, EventSystemCallsEveryDelegateOnceWithTheListenersObject) {
  // Screen (100, 50) is the button's centre; its collider is under the pointer as well.
  Pointer(Vector2(100, 50), true, button);
  EXPECT_EQ(TakeLog(), "select:button,down:button,enter:button,update:button,");
  Pointer(Vector2(100, 50), false, button);
  EXPECT_EQ(TakeLog(), "up:button,click:button,update:button,");
  Pointer(Vector2(5, 5), false, nullptr);
  EXPECT_EQ(TakeLog(), "exit:button,update:button,");
  // Pressing empty space clears the selection: no more update-selected.
  Pointer(Vector2(5, 5), true, nullptr);
  Pointer(Vector2(5, 5), false, nullptr);
  EXPECT_EQ(TakeLog(), "");
}

TEST_F(EventTriggerListenerTest, ObjectsWithoutAUiPathStillHearThePointerHooks) {
  // A collider and no graphic: the engine's hooks are the only source.
  Pointer(Vector2(5, 5), true, plain);
  Pointer(Vector2(5, 5), false, plain);
  EXPECT_EQ(TakeLog(), "enter:plain,down:plain,up:plain,click:plain,");
  Pointer(Vector2(5, 5), false, nullptr);
  EXPECT_EQ(TakeLog(), "exit:plain,");
  // Without an event system the button's collider path takes over.
  events->setEnabled(false);
  Pointer(Vector2(100, 50), true, button);
  Pointer(Vector2(100, 50), false, button);
  EXPECT_EQ(TakeLog(), "enter:button,down:button,up:button,click:button,");
}

}  // namespace
