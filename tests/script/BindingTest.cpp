// The binding from C++: values in and out, identity, script values, routines, the API listing.
#include <gtest/gtest.h>

#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "fixtures/ScriptFixtures.h"
#include "script/ApiListing.h"
#include "script/Binding.h"
#include "script/Environment.h"
#include "script/LuaRoutine.h"

namespace {

using engine::reflect::Value;
using engine::script::Binding;
using engine::script::Environment;

// Members are built in declaration order and destroyed in reverse: L and b point into env and must
// follow it, and env goes before world. SetUp runs only after all of them exist, so
// EnsureRegistered is called with the environment already built.
class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override { scripttest::EnsureRegistered(); }
  engine::World world;
  Environment env;
  lua_State* L = env.state();
  Binding& b = *env.binding();
};

// ReadAny gets no target type, so the kind must be recovered from the Lua value alone: -5 has to
// come back as an integer and 2.5 as a floating-point number.
TEST_F(BindingTest, ValuesRoundTrip) {
  auto gadget = std::make_shared<scripttest::Gadget>();
  const Value values[] = {
      Value(),
      Value(true),
      Value(int64_t{-5}),
      Value(INT64_MIN),
      Value(2.5),
      Value(std::string("héllo")),
      Value(engine::Vector3(1, 2, 3)),
      Value(engine::Color(0.5f, 0.25f, 1, 1)),
      Value(engine::Rect(1, 2, 3, 4)),
      engine::reflect::Convert<std::shared_ptr<scripttest::Gadget>>::to(gadget),
      Value(engine::reflect::ClassRefValue{engine::reflect::classOf<engine::Transform>()}),
  };
  for (const Value& v : values) {
    b.Push(L, v);
    EXPECT_EQ(b.ReadAny(L, -1), v) << v.kindName();
    lua_pop(L, 1);
  }
  // Unsigned 64-bit values travel as their bit pattern; UTF-16 as UTF-8.
  b.Push(L, Value(UINT64_MAX));
  // UINT64_MAX has all 64 bits set, which reads as -1 in Lua's signed integer.
  EXPECT_EQ(lua_tointeger(L, -1), -1);
  lua_pop(L, 1);
  b.Push(L, Value(std::u16string(u"a\u00e9\U0001F600")));
  // The accented letter becomes two bytes, and the surrogate pair of the last character must be
  // joined into one four-byte sequence rather than encoded as two halves.
  EXPECT_STREQ(lua_tostring(L, -1), "a\xC3\xA9\xF0\x9F\x98\x80");
  lua_pop(L, 1);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(BindingTest, TheSameObjectIsTheSameLuaValue) {
  auto* go = engine::SceneObject::Create("same");
  b.Push(L, Value(engine::reflect::ObjectValue{go}));
  b.Push(L, Value(engine::reflect::ObjectValue{go}));
  // The raw comparison ignores any __eq metamethod, so two separate wrappers for one object would
  // fail here.
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_setglobal(L, "fromCpp");
  lua_pop(L, 1);
  env.DoString("found = Engine.SceneObject.Destroy ~= nil and fromCpp.transform.gameObject == fromCpp");
  EXPECT_EQ(env.Get<bool>("found"), true);
  // Reading a destroyed object back gives null to C++.
  engine::Object::DestroyImmediate(go);
  // The global still holds the Lua value after the object is gone. The result must be a null
  // object, which is not the same as the empty Value.
  lua_getglobal(L, "fromCpp");
  EXPECT_EQ(b.ReadAny(L, -1), Value(engine::reflect::ObjectValue{nullptr}));
  lua_pop(L, 1);
}

TEST_F(BindingTest, ScriptValuesComeBackAsTheSameTable) {
  env.DoString("T = { tag = 'mine' }");
  lua_getglobal(L, "T");
  engine::reflect::TypeRef scriptType;
  scriptType.kind = engine::reflect::TypeKind::Script;
  // Reading as Script keeps a reference to the table instead of converting its contents, so two
  // reads compare equal and a push gives back the very same table.
  Value held = b.Read(L, -1, scriptType);
  Value again = b.Read(L, -1, scriptType);
  lua_pop(L, 1);
  EXPECT_EQ(held, again);
  b.Push(L, held);
  lua_getglobal(L, "T");
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_pop(L, 2);
  // Another environment cannot see this one's tables.
  Environment other;
  // Each environment has its own Lua state, so the reference means nothing in the other one and
  // must arrive as nil.
  other.binding()->Push(other.state(), held);
  EXPECT_TRUE(lua_isnil(other.state(), -1));
  lua_pop(other.state(), 1);
}

TEST_F(BindingTest, ACoroutineWaitingHalfASecondResumesAfterThirtyFrames) {
  auto* go = engine::SceneObject::Create("routine");
  auto* w = go->AddComponent<scripttest::Widget>();
  env.DoString(R"(
    resumed = false
    function Wait() coroutine.yield(Engine.WaitForSeconds(0.5)) resumed = true end
  )");
  lua_getglobal(L, "Wait");
  engine::script::StartLuaRoutine(world, w, L, -1, 0);
  // The function leaves the stack while the routine is still waiting, so the routine has to hold
  // on to it by itself.
  lua_pop(L, 1);
  // Half a second is 30 steps of 1/60. After 29 steps, about 0.483 seconds, it must still be
  // waiting.
  for (int i = 0; i < 29; ++i) world.Step(1.0 / 60);
  EXPECT_EQ(env.Get<bool>("resumed"), false);
  world.Step(1.0 / 60);
  EXPECT_EQ(env.Get<bool>("resumed"), true);
  EXPECT_EQ(world.routineCount(), 0u);
}

TEST(BindingLifetime, RoutinesEndQuietlyWhenTheEnvironmentGoes) {
  scripttest::EnsureRegistered();
  engine::World world;
  auto* go = engine::SceneObject::Create("r");
  auto* w = go->AddComponent<scripttest::Widget>();
  {
    // The environment lives in an inner block, so its Lua state closes while the world still has
    // the routine. The loop never ends by itself, so only that closing can account for the count
    // falling to zero.
    Environment env;
    env.DoString("function Loop() while true do coroutine.yield() end end");
    lua_getglobal(env.state(), "Loop");
    engine::script::StartLuaRoutine(world, w, env.state(), -1, 0);
    lua_pop(env.state(), 1);
    world.Step(1.0 / 60);
    EXPECT_EQ(world.routineCount(), 1u);
  }
  world.Step(1.0 / 60);
  EXPECT_EQ(world.routineCount(), 0u);
}

TEST(ApiListing, ListsTheRegistryAsLoadableAnnotations) {
  scripttest::EnsureRegistered();
  std::string api = engine::script::ApiListing();
  for (const char* expected : {
           "---@class Engine.SceneObject: Engine.Object\n",
           "---@field transform Engine.Transform The object's transform (read-only)\n",
           // Registered names, or names made from the types.
           "function Engine.SceneObject:SetActive(active) end\n",
           "function Engine.Object.Destroy(object) end\n",
           "---@class Test.Gadget\n",
           "---@field written integer write-only (write-only)\n",
           "---@field numbers List<integer> list of int\n",
           "---@field scores Dictionary<string, integer> dictionary\n",
           "---@overload fun(self: Test.Gadget, value: number): string\n",
           "---@overload fun(count: integer): Test.Gadget A gadget with a count\n",
           "---@enum Test.Suit\n",
           "  Wild = 6,\n",
           "---@field StartCoroutine fun(self: Engine.Behaviour",
           "function rapidjson.decode(text) end\n",
       })
    EXPECT_NE(api.find(expected), std::string::npos) << expected;
  // The listing is valid Lua that runs without the binding.
  lua_State* L = luaL_newstate();
  // This state has only the standard libraries, so the listing must create each table it assigns
  // into.
  luaL_openlibs(L);
  // The call runs only if loading succeeded. Either failure leaves its message on top of the stack
  // for the check below, and the result collapses to 0 or 1, where 0 equals LUA_OK.
  int status = luaL_loadbuffer(L, api.data(), api.size(), "=api") || lua_pcall(L, 0, 0, 0);
  EXPECT_EQ(status, LUA_OK) << lua_tostring(L, -1);
  lua_close(L);
}

}  // namespace
