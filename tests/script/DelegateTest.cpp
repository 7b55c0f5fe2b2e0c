// Delegates: typed calls into script functions, errors logged, no C++ allocation.
#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"
#include "fixtures/ScriptFixtures.h"
#include "script/Environment.h"
#include "support/CountingAllocator.h"

namespace {

using engine::script::Delegate;
using engine::script::Environment;
using engine::script::LuaFunction;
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
