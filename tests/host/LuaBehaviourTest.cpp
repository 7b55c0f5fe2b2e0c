// The GameLua components: script tables as behaviours, driven from Lua as the game does.
#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/physics/Physics.h"
#include "engine/render/Screen.h"
#include "host/AnimationEventHub.h"
#include "host/BootBehaviour.h"
#include "host/Config.h"
#include "host/EventTriggerListener.h"
#include "host/LuaBehaviour.h"

namespace {
using namespace engine;

// Binds Lua tables to scene objects and checks which table functions the engine calls, in what
// order and with which arguments. Most tests run a script that sets up objects and a log string,
// step the World or feed its pointer, and then read the log back through Text. Events from
// stepping, physics contacts and pointer input all end as calls on the bound table. Other tests
// reach host classes by their script names, or relay through the static script environment, which
// must be set before use.
class LuaBehaviourTest : public ::testing::Test {
 protected:
  World world;
  // Declared after world, so it is destroyed first, while the scene objects its scripts refer to
  // still exist.
  script::Environment env;
  void Run(const char* code) { env.DoString(code, "test"); }
  std::string Text(const char* path) { return env.Get<std::string>(path).value_or("<none>"); }
};

TEST_F(LuaBehaviourTest, LifecycleIsForwardedWithTheTableFirst) {
  Run(R"(
    log = ""
    t = {}
    function t:start() log = log .. "start(" .. tostring(self == t) .. ")," end
    function t:onEnable() log = log .. "enable," end
    function t:onDisable() log = log .. "disable," end
    function t:onDestroy() log = log .. "destroy," end
    go = Engine.SceneObject("holder")
    comp = GameLua.BaseLuaBehaviour.Bind(go, t)
  )");
  EXPECT_EQ(Text("log"), "");  // the enable during Bind comes before the lookup
  // Two steps, but start may appear in the log only once.
  world.Step(0.1);
  world.Step(0.1);
  EXPECT_EQ(Text("log"), "start(true),");
  Run("comp.enabled = false; comp.enabled = true");
  // No step lies between the toggle and this check: both calls are forwarded at once.
  EXPECT_EQ(Text("log"), "start(true),disable,enable,");
  Run("Engine.Object.Destroy(go)");
  world.Step(0.1);
  // Destroying an enabled component forwards onDisable before onDestroy.
  EXPECT_EQ(Text("log"), "start(true),disable,enable,disable,destroy,");
}

// The table has no other functions, so missing lifecycle entries must be tolerated. The step
// length arrives unchanged as dt, and the two decimals keep the text comparison exact.
TEST_F(LuaBehaviourTest, UpdateOnlyTableGetsTheFrameTime) {
  Run(R"(
    times = ""
    t = { update = function(self, dt) times = times .. string.format("%.2f,", dt) end }
    GameLua.BaseUpdateLuaBehaviour.Bind(Engine.SceneObject("u"), t)
  )");
  world.Step(0.25);
  world.Step(0.5);
  EXPECT_EQ(Text("times"), "0.25,0.50,");
}

// Two mouse behaviours on one object must both go in a single call, while the BaseLuaBehaviour
// stays, so removal goes by that component type. Passing nil is accepted.
TEST_F(LuaBehaviourTest, RemoveTakesEveryMouseBehaviourAndLeavesTheRest) {
  Run(R"(
    go = Engine.SceneObject("m")
    GameLua.MouseBehaviour.Bind(go, {})
    GameLua.MouseBehaviour.Bind(go, {})
    GameLua.BaseLuaBehaviour.Bind(go, {})
    GameLua.MouseBehaviour.Remove(go)
    GameLua.MouseBehaviour.Remove(nil)
  )");
  // The components are counted only after a step, when the removal has taken effect.
  world.Step(0.1);
  SceneObject* go = world.activeScene().Find("m");
  ASSERT_NE(go, nullptr);
  EXPECT_EQ(go->GetComponents<GameLua::MouseBehaviour>().size(), 0u);
  EXPECT_EQ(go->GetComponents<GameLua::BaseLuaBehaviour>().size(), 1u);
}

TEST_F(LuaBehaviourTest, AScriptErrorIsLoggedAndTheNextEventStillForwarded) {
  ScopedLogCapture log;
  Run(R"(
    calls = 0
    t = { update = function(self, dt) calls = calls + 1; error("boom " .. calls) end }
    GameLua.BaseUpdateLuaBehaviour.Bind(Engine.SceneObject("e"), t)
  )");
  world.Step(0.1);
  world.Step(0.1);
  // The count reaches 2 because an error in one update does not unbind the table or stop later
  // updates.
  EXPECT_EQ(env.Get<int>("calls"), 2);
  EXPECT_TRUE(log->contains("boom 1", LogLevel::Error));
  EXPECT_TRUE(log->contains("boom 2", LogLevel::Error));
}

// The boxes start 5 units apart, so the first step makes no contact. Moving b to x 0.5 makes them
// overlap, and the contact is reported in the same step as the press.
TEST_F(LuaBehaviourTest, ContactsAndPointerEventsReachTheTable) {
  Run(R"(
    log = ""
    a = Engine.SceneObject("a")
    a:AddComponent(Engine.BoxCollider)
    GameLua.CollisionBehaviour.Bind(a, { onCollisionEnter = function(self, c) log = log .. "hit " .. c.gameObject.name .. "," end })
    GameLua.MouseBehaviour.Bind(a, { onMouseDown = function(self) log = log .. "down," end,
                                     onMouseUpAsButton = function(self) log = log .. "click," end })
    b = Engine.SceneObject("b")
    b:AddComponent(Engine.BoxCollider)
    b.transform.position = Engine.Vector3(5, 0, 0)
  )");
  auto& pointer = world.GetOrAddSystem<PointerInput>();
  Collider* collider = world.activeScene().Find("a")->GetComponent<Collider>();
  // The picker returns the same collider for any screen point, so the pointer positions below do
  // not matter.
  pointer.SetPicker([&](const Vector2&) { return collider; });
  world.Step(0.1);
  Run("b.transform.position = Engine.Vector3(0.5, 0, 0)");
  pointer.SetPointer({0, 0}, true);
  world.Step(0.1);
  pointer.SetPointer({0, 0}, false);
  world.Step(0.1);
  // The contact and the press share one frame, so this also fixes their order: contacts first,
  // then pointer events.
  EXPECT_EQ(Text("log"), "hit b,down,click,");
}

// Real input: no picker is installed, the main camera's ray finds the collider.
TEST_F(LuaBehaviourTest, MouseHooksFireFromThePointerThroughTheMainCamera) {
  // With an orthographic size of 50 on a 100 pixel high screen, one pixel is one unit. The box is
  // 40 wide around x -50, which puts it at screen x 30 to 70 and y 30 to 70.
  Screen::SetSize(200, 100);
  Run(R"(
    log = ""
    cam = Engine.SceneObject("Main Camera")
    cam.tag = "MainCamera"
    cam.transform.position = Engine.Vector3(0, 0, -10)
    cam:AddComponent(Engine.Camera).orthographicSize = 50
    a = Engine.SceneObject("a")
    a:AddComponent(Engine.BoxCollider).size = Engine.Vector3(40, 40, 1)
    a.transform.position = Engine.Vector3(-50, 0, 0)
    GameLua.MouseBehaviour.Bind(a, { onMouseEnter = function(self) log = log .. "enter," end,
                                     onMouseDown = function(self) log = log .. "down," end,
                                     onMouseUpAsButton = function(self) log = log .. "click," end,
                                     onMouseExit = function(self) log = log .. "exit," end })
  )");
  auto& pointer = world.GetOrAddSystem<PointerInput>();
  pointer.SetPointer({150, 50}, false);  // right of centre: nothing there
  world.Step(0.1);
  EXPECT_EQ(Text("log"), "");
  pointer.SetPointer({50, 50}, true);  // over the box, left of centre
  world.Step(0.1);
  pointer.SetPointer({50, 50}, false);
  world.Step(0.1);
  // Moving off the box with the button up raises only the exit, as the click was already delivered
  // on release.
  pointer.SetPointer({150, 50}, false);
  world.Step(0.1);
  EXPECT_EQ(Text("log"), "enter,down,click,exit,");
}

TEST_F(LuaBehaviourTest, ListenerIsReusedAndCallsBackWithItsObject) {
  Run(R"(
    clicks = ""
    go = Engine.SceneObject("button")
    local l = EventTriggerListener.Get(go)
    l.onClick = function(obj) clicks = clicks .. obj.name .. "," end
    same = EventTriggerListener.Get(go) == l
    l:OnPointerClick(nil)
  )");
  // Get returns the listener already on the object, so callbacks set through one call are seen
  // through the next.
  EXPECT_EQ(env.Get<bool>("same"), true);
  // The click was raised with nil event data. That works because the callback receives the
  // listener's own object, not anything from the event.
  EXPECT_EQ(Text("clicks"), "button,");
  SceneObject* go = world.activeScene().Find("button");
  EXPECT_EQ(go->GetComponents<EventTriggerListener>().size(), 1u);
  go->GetComponent<EventTriggerListener>()->OnMouseUpAsButton();  // the engine's pointer click
  // The UI click and the engine's pointer click both end in the same onClick function.
  EXPECT_EQ(Text("clicks"), "button,button,");
}

TEST_F(LuaBehaviourTest, HostClassesAreReachableByTheirScriptNames) {
  Run(R"(
    roundTrip = Rc4Helper.DecodeRC4(Rc4Helper.EncodeRC4("开始加载场景"))
    hexBytes = #Rc4Helper.hexStringToBytes("0aff") == 2 and Rc4Helper.hexStringToBytes("") == nil
    go = Engine.SceneObject("boot")
    boot = go:AddComponent(BootBehaviour)
    boot.m_nThemeTestType = 3
    same = BootBehaviour.instance == boot and boot:GetAssetBundle("none") == nil
    config = Config.APP_NAME .. Config.NATIVE_VERSION .. tostring(Config.IS_TESTER)
    Config.IS_TESTER = true
    wait = Reelwick.YieldCache.Wait(0.5) == Reelwick.YieldCache.Wait(0.5)
  )");
  // Encoding and then decoding must give back multi-byte text unchanged.
  EXPECT_EQ(Text("roundTrip"), "开始加载场景");
  EXPECT_EQ(env.Get<bool>("hexBytes"), true);
  // The instance is set as soon as the component is added, with no step in between. The flag also
  // requires that an unknown bundle name gives nil.
  EXPECT_EQ(env.Get<bool>("same"), true);
  // The script wrote to the native object itself, not to a copy held by Lua.
  EXPECT_EQ(BootBehaviour::instance->m_nThemeTestType, 3);
  EXPECT_EQ(Text("config"), "Slots2false");
  EXPECT_TRUE(Config::IS_TESTER);
  // The script changed a static value that outlives this test, so it is put back.
  Config::IS_TESTER = false;
  // Two waits of the same length compare equal, so the cache hands out one shared object for them.
  EXPECT_EQ(env.Get<bool>("wait"), true);
}

TEST(AnimationEventHub, RelaysToTheScriptsGlobalTable) {
  World world;
  // The hub relays into this static environment, so it has to exist before the first event.
  BootBehaviour::scriptEnv = std::make_shared<script::Environment>();
  BootBehaviour::scriptEnv->DoString(R"(
    AnimationEventHub = { got = "" }
    function AnimationEventHub:AnimationEventFunc(s) self.got = self.got .. s .. "," end
  )");
  auto* hub = SceneObject::Create("anim")->AddComponent<AnimationEventHub>();
  hub->AnimationEventFunc("win");
  hub->AnimationEventFunc("coin");
  // Both strings collect in the table's own field, which shows that the table is passed as self on
  // each call. No step is needed: the relay is direct.
  EXPECT_EQ(BootBehaviour::scriptEnv->Get<std::string>("AnimationEventHub.got"), "win,coin,");
  // Static, so it is released here and later tests do not inherit this script state.
  BootBehaviour::scriptEnv.reset();
}

}  // namespace
