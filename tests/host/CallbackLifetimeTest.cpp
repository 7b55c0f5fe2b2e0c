// Script callbacks whose handler destroys what raised it: an event-trigger
// listener destroyed (or its function dropped) by its own handler, and an
// update that destroys its own object and then raises a Lua error. Nothing may
// read the freed listener, the freed callable or the freed behaviour after
// the call; ASan checks.
#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "host/EventTriggerListener.h"
#include "host/LuaBehaviour.h"
#include "script/Environment.h"
#include "support/LifetimeCases.h"

namespace {
using namespace engine;

std::string Lines(const CaptureSink& sink) {
  std::string out;
  for (const LogLine& l : sink.lines()) out += l.text + "\n";
  return out;
}

struct ListenerCase {
  const char* name;
  const char* handler;  // the body of onUp(go); `l` is the listener
  bool listenerGone;
};

class ListenerLifetime : public ::testing::TestWithParam<ListenerCase> {};

TEST_P(ListenerLifetime, TheHandlerMayEndItsListener) {
  World world;
  ScopedLogCapture log;
  script::Environment env;
  SceneObject* go = SceneObject::Create("button");
  // Runs its Update and has a listener of its own.
  lifetime_test::Cast cast;
  cast.MakeBystander(world);
  SceneObject* bystander = cast.bystanderObject.get();
  env.Set("go", go);
  env.Set("bystander", bystander);
  env.DoString(std::string(R"(
    ran = 0
    l = EventTriggerListener.Get(go)
    other = EventTriggerListener.Get(bystander)
    otherRan = 0
    other.onUp = function() otherRan = otherRan + 1 end
    l.onUp = function(obj)
      ran = ran + 1
      )") + GetParam().handler +
                   R"(
      collectgarbage()
      return ran
    end
    -- Only the listener holds the function from here on.
  )",
               "test");
  Ref<EventTriggerListener> listener(go->GetComponent<EventTriggerListener>());
  Ref<EventTriggerListener> other(bystander->GetComponent<EventTriggerListener>());
  // Raised with no World frame around it: the listener's own dispatch is all there is.
  listener->OnPointerUp();
  EXPECT_EQ(env.Get<int>("ran"), 1);
  EXPECT_EQ(!listener, GetParam().listenerGone);
  if (listener) listener->OnPointerUp();
  other->OnPointerUp();
  EXPECT_EQ(env.Get<int>("otherRan"), 1) << "the bystander's listener still works";
  world.Step(1.0 / 60);
  EXPECT_EQ(log->count(LogLevel::Error), 0u) << Lines(*log);
  cast.ExpectBystanderUndisturbed(world);
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, ListenerLifetime,
    ::testing::Values(ListenerCase{"DestroysItsObject", "Engine.Object.DestroyImmediate(obj)", true},
                      ListenerCase{"DestroysTheListener", "Engine.Object.DestroyImmediate(l)", true},
                      ListenerCase{"DropsItsOwnFunction", "l.onUp = nil", false},
                      ListenerCase{"ReplacesItsOwnFunction", "l.onUp = function() end", false},
                      ListenerCase{"DestroysTheListenerAndDropsTheFunction",
                                   "l.onUp = nil; Engine.Object.DestroyImmediate(obj)", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScriptErrorLifetime, AnUpdateThatDestroysItsObjectAndFailsIsReportedByName) {
  World world;
  ScopedLogCapture log;
  script::Environment env;
  env.DoString(R"(
    t = { update = function(self, dt)
      Engine.Object.DestroyImmediate(go)
      collectgarbage()
      error("after the destroy")
    end }
    go = Engine.SceneObject("doomed")
    GameLua.BaseUpdateLuaBehaviour.Bind(go, t)
    ticks = 0
    GameLua.BaseUpdateLuaBehaviour.Bind(Engine.SceneObject("bystander"), { update = function() ticks = ticks + 1 end })
  )",
               "test");
  world.Step(1.0 / 60);
  world.Step(1.0 / 60);
  world.Step(1.0 / 60);
  ASSERT_EQ(log->count(LogLevel::Error), 1u) << Lines(*log);
  EXPECT_TRUE(log->contains("'doomed' (GameLua.BaseUpdateLuaBehaviour) Update", LogLevel::Error)) << Lines(*log);
  EXPECT_TRUE(log->contains("after the destroy", LogLevel::Error));
  env.DoString("assert(Engine.Object.IsNull(go))", "check");
  EXPECT_GE(env.Get<int>("ticks").value_or(0), 2);
}

}  // namespace
