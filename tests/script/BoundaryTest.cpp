// The boundary between Lua and C++: exceptions become Lua errors only after
// the C++ frames are gone, Lua errors never unwind C++ frames, stacks stay balanced.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "fixtures/ScriptFixtures.h"
#include "script/BindingImpl.h"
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

// Pushes n small tables while owning a sentinel: the work of a bound call
// that converts a host list for the script.
int PushMany(lua_State* L) {
  scripttest::Sentinel guard;
  std::vector<std::string> owned(4, std::string(100, 'x'));
  const lua_Integer n = luaL_checkinteger(L, 1);
  lua_createtable(L, static_cast<int>(n), 0);
  for (lua_Integer i = 1; i <= n; ++i) {
    lua_createtable(L, 0, 2);
    lua_pushinteger(L, i);
    lua_setfield(L, -2, "index");
    lua_pushstring(L, owned[0].c_str());
    lua_setfield(L, -2, "text");
    lua_rawseti(L, -2, i);
  }
  return 1;
}

TEST(Boundary, RunningOutOfMemoryInsideACallRaisesAtTheNextCallAfterItsLocalsAreGone) {
  Environment env;
  lua_State* L = env.state();
  lua_register(L, "pushMany", &SafeCFunction<&PushMany>);
  // Compiled before the limit is set, so only the calls below count against it.
  env.DoString(R"(
    function intoTheReserve()
      big = pushMany(500)
      assert(#big == 500 and big[500].index == 500, 'the call that ran into the reserve finished')
      local ok, err = pcall(pushMany, 1)
      assert(not ok and err == 'not enough memory', tostring(err))
      big = nil
      collectgarbage()
      assert(#pushMany(10) == 10, 'calls work again once memory is back under the limit')
    end
    function pastTheReserve()
      local ok, err = pcall(function() local t = {} for i = 1, 1e6 do t[i] = {i} end end)
      assert(not ok and tostring(err):find('not enough memory', 1, true), tostring(err))
      collectgarbage()
    end
  )");
  lua_gc(L, LUA_GCCOLLECT, 0);
  // Little headroom: the call runs past the limit into the reserve.
  env.SetMemoryLimit(env.memoryUsed() + 8 * 1024);
  env.DoString("intoTheReserve()");
  EXPECT_EQ(scripttest::Sentinel::alive, 0);
  // Past the reserve as well, Lua's own error leaves no C++ frame behind.
  lua_gc(L, LUA_GCCOLLECT, 0);
  env.SetMemoryLimit(env.memoryUsed() + 8 * 1024);
  env.DoString("pastTheReserve()");
  env.SetMemoryLimit(0);
  EXPECT_EQ(scripttest::Sentinel::alive, 0);
}

TEST(Boundary, FinalizersMakeNoNewValuesWhileTheStateCloses) {
  engine::ScopedLogCapture log;
  scripttest::EnsureRegistered();
  {
    Environment env;
    // Lua would never finalize what this finalizer makes during the close: it would leak.
    env.DoString(R"(
      keep = setmetatable({}, {__gc = function() kept = Test.Gadget() end})
      local ok = pcall(function() local early = Test.Gadget() end)
      assert(ok)
    )");
  }
  // The refused value went with the C++ frames (LeakSanitizer checks this run).
  EXPECT_TRUE(log->contains("while the script state closed", engine::LogLevel::Warning));
}

TEST(Boundary, ANaNKeyIsRefusedBeforeLuaCouldRaise) {
  Environment env;
  lua_State* L = env.state();
  env.DoString("scores = {a = 1}");
  lua_getglobal(L, "scores");
  engine::reflect::Value table = engine::script::binding_impl::TableToContainer(L, lua_gettop(L));
  lua_pop(L, 1);
  auto container = table.as<engine::reflect::ContainerValue>().container;
  EXPECT_THROW(container->setKey(engine::reflect::Value(std::nan("")), engine::reflect::Value(2)),
               engine::ArgumentException);
  container->setKey(engine::reflect::Value(1.5), engine::reflect::Value(2));
  env.DoString("assert(scores[1.5] == 2 and scores.a == 1)");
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
