// The boundary between Lua and C++: exceptions become Lua errors only after
// the C++ frames are gone, Lua errors never unwind C++ frames, stacks stay balanced.
#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "fixtures/ScriptFixtures.h"
#include "script/Environment.h"

namespace {

using engine::script::Environment;
using engine::script::SafeCFunction;

int Throwing(lua_State*) {
  scripttest::Sentinel guard;
  std::vector<std::string> owned(4, std::string(100, 'x'));  // heap memory ASan would see leak
  throw std::runtime_error("thrown inside");
}

int ThrowingOther(lua_State*) { throw 42; }

int Unbalanced(lua_State* L) {
  lua_pushinteger(L, 1);
  lua_pushinteger(L, 2);
  return 1;  // one value too many left behind
}

TEST(Boundary, CppExceptionsBecomeLuaErrorsAfterTheFrameIsGone) {
  Environment env;
  lua_State* L = env.state();
  lua_register(L, "throwing", &SafeCFunction<&Throwing>);
  lua_register(L, "throwingOther", &SafeCFunction<&ThrowingOther>);
  env.DoString(R"(
    local ok, err = pcall(function() throwing() end)
    assert(not ok and err:find('thrown inside', 1, true), err)
    assert(err:find(':2:', 1, true), 'the script position: ' .. err)
    ok, err = pcall(throwingOther)
    assert(not ok and err:find('unknown C++ exception', 1, true), err)
  )");
  EXPECT_EQ(scripttest::Sentinel::alive, 0);
}

TEST(Boundary, LuaErrorsInCallbacksNeverUnwindCppFrames) {
  engine::ScopedLogCapture log;
  scripttest::EnsureRegistered();
  Environment env;
  env.DoString(R"(
    local g = Test.Gadget()
    result = g:Guarded(function() error('from the callback') end)
    alive = Test.Gadget.alive
  )");
  // Guarded returned normally with its guard alive, then destroyed it.
  EXPECT_EQ(env.Get<int>("result"), 1);
  EXPECT_EQ(env.Get<int>("alive"), 0);
  EXPECT_EQ(scripttest::Sentinel::alive, 0);
  EXPECT_TRUE(log->contains("from the callback", engine::LogLevel::Error));
}

TEST(Boundary, ThrowingBoundMethodsReleaseTheirLocals) {
  scripttest::EnsureRegistered();
  Environment env;
  env.DoString(R"(
    local g = Test.Gadget()
    for i = 1, 50 do
      local ok, err = pcall(function() return g:Fail('jam ' .. i) end)
      assert(not ok and err:find('jam ' .. i, 1, true), err)
    end
  )");
  EXPECT_EQ(scripttest::Sentinel::alive, 0);
}

#ifndef NDEBUG
TEST(Boundary, TheDebugGuardCatchesAnUnbalancedBinding) {
  Environment env;
  lua_register(env.state(), "unbalanced", &SafeCFunction<&Unbalanced>);
  env.DoString(R"(
    local ok, err = pcall(unbalanced)
    assert(not ok and err:find('unbalanced', 1, true), err)
  )");
}
#endif

TEST(Boundary, BindingCallsLeaveTheStackAsTheyFoundIt) {
  scripttest::EnsureRegistered();
  engine::World world;
  Environment env;
  // Every call below runs through the debug guard; a leftover value would raise.
  env.DoString(R"(
    local go = Engine.SceneObject('s')
    local w = go:AddComponent(Test.Widget)
    local g = Test.Gadget(1)
    for i = 1, 10 do
      local _ = go.transform.position, g.count, g:Add(i, 1), g.numbers.Count, w.speed, Engine.Time.time
      g.count = i
      pcall(function() return g.written end)
    end
  )");
  EXPECT_EQ(lua_gettop(env.state()), 0);
}

}  // namespace
