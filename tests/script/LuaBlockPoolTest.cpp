// The script state's pooled allocator: garbage of the sizes a frame makes is
// served again from the pool, and what Lua stores survives every move.
#include <gtest/gtest.h>

#include <string>

#include "script/Environment.h"
#include "script/LuaBlockPool.h"
#include "support/CountingAllocator.h"

using engine::script::Environment;

namespace {

// A frame's worth of small garbage: value boxes, tables, closures, short strings.
const char* kFrame = R"(
  local sum = 0
  for i = 1, 200 do
    local v = Engine.Vector3(i, 2, 3)
    local t = { i, i + 1, name = "n" .. (i % 10) }
    local f = function() return v.x + t[1] end
    sum = sum + f()
  end
  return sum
)";

TEST(LuaBlockPool, SteadyGarbageTakesNothingFromTheHeap) {
  Environment env;
  lua_State* L = env.state();
  ASSERT_EQ(luaL_loadstring(L, kFrame), LUA_OK);
  const int frame = luaL_ref(L, LUA_REGISTRYINDEX);
  auto run = [&] {
    lua_rawgeti(L, LUA_REGISTRYINDEX, frame);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << lua_tostring(L, -1);
    EXPECT_EQ(lua_tointeger(L, -1), 200 * 201);
    lua_pop(L, 1);
  };
  // Warm up: the collector runs a few cycles and the pool reaches its high-water mark.
  for (int i = 0; i < 200; ++i) run();
  testing_support::LuaAllocationHook hook(L);
  testing_support::AllocationScope scope;
  for (int i = 0; i < 200; ++i) run();
  EXPECT_GT(hook.requests(), 200u * 200u);  // the garbage is made...
  EXPECT_EQ(hook.heapBlocks(), 0u);         // ...and served from the pool
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_GT(env.blockPool().heapBlocks(), 0u);
  luaL_unref(L, LUA_REGISTRYINDEX, frame);
}

// Strings and tables grown across size classes and past the small blocks keep their content.
TEST(LuaBlockPool, GrowthAcrossClassesKeepsContent) {
  Environment env;
  env.DoString(R"(
    local t = {}
    for i = 1, 5000 do t[i] = i * 3 end
    local s = ""
    for i = 1, 300 do s = s .. string.char(65 + i % 26) end
    for i = 1, 5000 do assert(t[i] == i * 3) end
    assert(#s == 300 and s:sub(1, 3) == "BCD" and s:sub(-2) == "NO")
    t = nil
    collectgarbage()
    result = #s
  )");
  EXPECT_EQ(env.Get<int>("result"), 300);
}

}  // namespace
