// Delegates: typed calls into script functions, errors logged, no C++ allocation.
#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"
#include "fixtures/ScriptFixtures.h"
#include "engine/core/Reflect.h"
#include "script/Binding.h"
#include "script/Environment.h"
#include "script/ScriptConvert.h"
#include "support/CountingAllocator.h"

namespace {

using engine::script::Delegate;
using engine::script::Environment;
using engine::script::LuaFunction;
using engine::script::LuaRef;
using engine::script::LuaTable;

TEST(Delegate, CallsFunctionsAndMethodsWithTheTableFirst) {
  Environment env;
  env.DoString(R"(
    function Join(a, b, c, d) return a .. "|" .. tostring(b) .. "|" .. c .. "|" .. tostring(d) end
    ADHandler = { base = 10 }
    function ADHandler:offset(x) return self.base + x end
  )");
  Delegate<std::string(std::string, int, double, bool)> join(*env.Get<LuaFunction>("Join"));
  EXPECT_EQ(join("a", 2, 0.5, true), "a|2|0.5|true");
  auto offset = env.Get<LuaTable>("ADHandler")->GetMethod<int(int)>("offset");
  ASSERT_TRUE(offset);
  EXPECT_EQ(offset(5), 15);
  EXPECT_FALSE(env.Get<LuaTable>("ADHandler")->GetMethod<int(int)>("missing"));
  EXPECT_EQ(lua_gettop(env.state()), 0);
}

// A delegate called while another delegate's call is running (a script calling C++ that
// calls back), each failing on its own, leaves both stacks as they were and the next call working.
const Delegate<int(int)>* g_inner = nullptr;
int CallInner(lua_State* L) {
  lua_pushinteger(L, (*g_inner)(static_cast<int>(lua_tointeger(L, 1))));
  return 1;
}

TEST(Delegate, NestedCallsAndTheirFailuresLeaveTheStacksAsTheyWere) {
  engine::ScopedLogCapture log;
  Environment env;
  lua_State* L = env.state();
  lua_register(L, "callInner", &CallInner);
  env.DoString(R"(
    function Inner(x) if x < 0 then error("negative " .. x) end return x * 2 end
    function Outer(x) if x == 99 then error("outer refuses") end return callInner(x) + callInner(x + 1) end
  )");
  const Delegate<int(int)> inner(*env.Get<LuaFunction>("Inner"));
  const Delegate<int(int)> outer(*env.Get<LuaFunction>("Outer"));
  g_inner = &inner;
  lua_State* thread = outer.function().link()->callThread;
  ASSERT_NE(thread, nullptr);
  const int top = lua_gettop(L);
  const int threadTop = lua_gettop(thread);
  struct Case {
    int x;
    int expected;
    size_t errors;
  };
  const Case cases[] = {{3, 6 + 8, 0}, {-1, 0 + 0, 1}, {-5, 0, 2}, {99, 0, 1}, {1, 2 + 4, 0}};
  for (const Case& c : cases) {
    const size_t before = log->count(engine::LogLevel::Error);
    EXPECT_EQ(outer(c.x), c.expected) << c.x;
    EXPECT_EQ(log->count(engine::LogLevel::Error) - before, c.errors) << c.x;
    EXPECT_EQ(lua_gettop(L), top) << c.x;
    EXPECT_EQ(lua_gettop(thread), threadTop) << c.x;
  }
  for (const auto& line : log->lines())  // nested or not, each failure has its traceback
    EXPECT_NE(line.text.find("stack traceback"), std::string::npos) << line.text;
  EXPECT_EQ(inner(21), 42);  // straight from C++ again
  g_inner = nullptr;
}

TEST(Delegate, AScriptErrorIsLoggedAndTheNextCallWorks) {
  engine::ScopedLogCapture log;
  Environment env;
  env.DoString(R"(
    calls = 0
    function Flaky(x)
      calls = calls + 1
      if calls == 1 then error("flaky failure") end
      return x * 3
    end
    function Wrong() return "not a number" end
  )");
  Delegate<int(int)> flaky(*env.Get<LuaFunction>("Flaky"));
  EXPECT_EQ(flaky(2), 0);  // the default result
  ASSERT_EQ(log->count(engine::LogLevel::Error), 1u);
  auto lines = log->lines();
  EXPECT_NE(lines.back().text.find("flaky failure"), std::string::npos);
  EXPECT_NE(lines.back().text.find("stack traceback"), std::string::npos);
  EXPECT_EQ(flaky(2), 6);
  Delegate<int()> wrong(*env.Get<LuaFunction>("Wrong"));
  EXPECT_EQ(wrong(), 0);
  EXPECT_TRUE(log->contains("integer expected", engine::LogLevel::Error));
  EXPECT_EQ(lua_gettop(env.state()), 0);
}

// A number result reads as Lua's own arithmetic reads it; anything else is logged.
TEST(Delegate, NumberResultsFollowLuasConversion) {
  engine::ScopedLogCapture log;
  Environment env;
  env.DoString("function Give(v) return v end");
  const Delegate<double(LuaRef)> give(*env.Get<LuaFunction>("Give"));
  lua_State* thread = give.function().link()->callThread;
  struct Case {
    const char* value;
    double expected;
    bool logged;
  };
  const Case cases[] = {{"2.5", 2.5, false}, {"7", 7, false}, {"'12'", 12, false}, {"' 0x10 '", 16, false},
                        {"'12 coins'", 0, true}, {"{}", 0, true}, {"nil", 0, true}, {"true", 0, true}};
  for (const Case& c : cases) {
    const size_t before = log->count(engine::LogLevel::Error);
    env.DoString(std::string("value = ") + c.value);
    EXPECT_EQ(give(*env.Get<LuaRef>("value")), c.expected) << c.value;
    EXPECT_EQ(log->count(engine::LogLevel::Error) - before, c.logged ? 1u : 0u) << c.value;
    EXPECT_EQ(lua_gettop(env.state()), 0) << c.value;
    EXPECT_EQ(lua_gettop(thread), 1) << c.value;
  }
  EXPECT_TRUE(log->contains("number expected", engine::LogLevel::Error));
}

// A value that is not a function makes an empty reference, whatever lies above the stack top.
TEST(Delegate, ANonFunctionMakesAnEmptyFunction) {
  Environment env;
  lua_State* L = env.state();
  lua_pushinteger(L, 1);
  lua_newtable(L);
  lua_pop(L, 1);  // the table stays in the slot just above the top
  EXPECT_FALSE(LuaFunction(L, -1).valid());
  lua_pop(L, 1);
}

TEST(Delegate, RegisteredTypesCrossAsTheBindingShowsThem) {
  scripttest::EnsureRegistered();
  engine::World world;
  Environment env;
  env.DoString(R"(
    function Name(go) return go.name end
    function Up(v) return v + Engine.Vector3(0, 1, 0) end
    function Wild() return Test.Suit.Wild end
  )");
  auto* go = engine::SceneObject::Create("reel");
  Delegate<std::string(engine::SceneObject*)> name(*env.Get<LuaFunction>("Name"));
  EXPECT_EQ(name(go), "reel");
  Delegate<engine::Vector3(engine::Vector3)> up(*env.Get<LuaFunction>("Up"));
  EXPECT_EQ(up(engine::Vector3(1, 1, 1)), engine::Vector3(1, 2, 1));
  Delegate<scripttest::Suit()> wild(*env.Get<LuaFunction>("Wild"));
  EXPECT_EQ(wild(), scripttest::Suit::Wild);
}

TEST(Delegate, ACallAllocatesNothingInCpp) {
  Environment env;
  env.DoString("function Mix(a, b) return a * 0.5 + b end function OnSpin(self, n) self.n = n end T = {}");
  Delegate<double(double, double)> mix(*env.Get<LuaFunction>("Mix"));
  auto onSpin = env.Get<LuaTable>("T")->GetMethod<void(int)>("OnSpin");
  mix(1, 2);  // warm up
  testing_support::AllocationScope scope;
  double sum = 0;
  for (int i = 0; i < 100; ++i) {
    sum += mix(i, 1);
    onSpin(i);
  }
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_GT(sum, 0);
}

}  // namespace

namespace {

// An argument that cannot cross (its class is not registered) fails the call before
// Lua runs, and the Lua stack is as it was, whether called through a typed delegate
// or through a callable the reflection layer made from a script function.
TEST(Delegate, AnArgumentThatCannotBePushedLeavesTheStackBalanced) {
  scripttest::EnsureRegistered();
  Environment env;
  lua_State* L = env.state();
  env.DoString("calls = 0  function Take(x) calls = calls + 1 end");
  auto unbound = std::make_shared<scripttest::Unbound>();
  const int top = lua_gettop(L);

  Delegate<void(int, std::shared_ptr<scripttest::Unbound>)> take(*env.Get<LuaFunction>("Take"));
  EXPECT_ANY_THROW(take(1, unbound));
  EXPECT_EQ(lua_gettop(L), top);

  lua_getglobal(L, "Take");
  auto callable = env.binding()->Read(L, -1, *engine::reflect::Convert<std::function<void(
                                                   std::shared_ptr<scripttest::Unbound>)>>::type());
  lua_pop(L, 1);
  auto fn = engine::reflect::Convert<std::function<void(std::shared_ptr<scripttest::Unbound>)>>::from(callable);
  EXPECT_ANY_THROW(fn(unbound));
  EXPECT_EQ(lua_gettop(L), top);
  EXPECT_EQ(env.Get<int>("calls").value_or(-1), 0);
}

}  // namespace

namespace {

// Calls across the boundary with numbers, booleans, short strings, value types and
// objects convert straight between the Lua stack and C++ types: no C++ heap at all.
TEST(Delegate, TenThousandBoundCallsOfEachKindAllocateNothing) {
  scripttest::EnsureRegistered();
  engine::World world;
  Environment env;
  auto* go = engine::SceneObject::Create("widget");
  go->AddComponent<scripttest::Widget>();
  env.Set("widgetObject", go);
  env.DoString(R"(
    local g, sq, w = Test.Gadget(), Test.Square(), widgetObject:GetComponent(Test.Widget)
    g.label = "short"
    local V3 = Engine.Vector3
    cases = {
      method = function(n) for i = 1, n do g:Mix(1.5, i) end end,
      field = function(n) local s = 0 for i = 1, n do s = s + g.ratio end end,
      assign = function(n) for i = 1, n do g.ratio = i g.flag = true g.count = i end end,
      base = function(n) for i = 1, n do sq:Corners() end end,
      vector = function(n) for i = 1, n do V3(1, 2, i) end end,
      vectorField = function(n) for i = 1, n do g.offset = V3(i, 0, 0) local o = g.offset end end,
      text = function(n) for i = 1, n do g.label = "abc" local l = g.label g:Pick("x") end end,
      object = function(n) for i = 1, n do w.speed = w.speed + 1 end end,
      list = function(n) for i = 1, n do local l = g.numbers local m = g.scores end end,
      static = function(n) for i = 1, n do local m = Test.Gadget.made end end,
    }
    function Run(name, n) cases[name](n) end
  )");
  Delegate<void(std::string, int)> run(*env.Get<LuaFunction>("Run"));
  const size_t errorsBefore = engine::Log::ErrorCount();
  const char* names[] = {"method",      "field", "assign", "base", "vector",
                         "vectorField", "text",  "object", "list", "static"};
  for (const char* name : names) {
    const std::string key = name;
    run(key, 10);  // warm: member tables and caches filled once
    run(key, 10000);  // and the script state's pool grown to the collector's high-water mark
    testing_support::AllocationScope scope;
    run(key, 10000);
    EXPECT_EQ(scope.count(), 0u) << name;
  }
  EXPECT_EQ(engine::Log::ErrorCount(), errorsBefore);  // every case ran to its end
}

}  // namespace

namespace {

// Script functions handed to C++ as std::function: converting one and calling it
// reaches no C++ heap once warm, called while the script runs (nested) or later
// from C++ alone (the outermost call, as a tween's done callback is).
TEST(Delegate, TenThousandScriptCallbacksConvertedAndCalledAllocateNothing) {
  scripttest::EnsureRegistered();
  Environment env;
  auto gadget = std::make_shared<scripttest::Gadget>();
  env.Set("gadget", gadget);
  env.DoString(R"(
    calls = 0
    local g = gadget
    cases = {
      argument = function(n) for i = 1, n do g:Guarded(function() calls = calls + 1 end) end end,
      field = function(n) for i = 1, n do g.transform = function(x) return x + i end calls = calls + g:Apply(0) - i + 1 end end,
    }
    function Run(name, n) cases[name](n) end
    function Keep(k) g.transform = function(x) return x * 2 + k end end
  )");
  Delegate<void(std::string, int)> run(*env.Get<LuaFunction>("Run"));
  Delegate<void(int)> keep(*env.Get<LuaFunction>("Keep"));
  const size_t errorsBefore = engine::Log::ErrorCount();
  for (const char* name : {"argument", "field"}) {
    const std::string key = name;
    run(key, 10);  // warm: the pools grow to what is alive at once
    run(key, 10000);  // the script state's pool too, to the collector's high-water mark
    const int before = env.Get<int>("calls").value_or(-1);
    testing_support::AllocationScope scope;
    run(key, 10000);
    EXPECT_EQ(scope.count(), 0u) << name;
    EXPECT_EQ(env.Get<int>("calls").value_or(-1) - before, 10000) << name;
  }
  keep(0);
  EXPECT_EQ(gadget->Apply(3), 6);
  int64_t wrong = 0;
  for (int i = 0; i < 10000; ++i) {  // warm, as above
    keep(i);
    gadget->Apply(i);
  }
  {
    testing_support::AllocationScope scope;
    for (int i = 0; i < 10000; ++i) {
      keep(i);
      if (gadget->Apply(i) != 3 * i) ++wrong;
    }
    EXPECT_EQ(scope.count(), 0u) << "kept and called from C++";
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(engine::Log::ErrorCount(), errorsBefore);
}

}  // namespace
