// The environment: chunks, lookups by path, references, module loaders, created hooks.
#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "script/Environment.h"

namespace {

using engine::script::Environment;
using engine::script::LuaFunction;
using engine::script::LuaTable;
using engine::script::ModuleSource;
using engine::script::ScriptError;

// Leaves out the hooks registered through AddCreatedHook, so these environments hold nothing that
// another part of the process adds at creation. The hook test builds Environment with its default
// options instead.
Environment::Options Plain() {
  Environment::Options o;
  o.runCreatedHooks = false;
  return o;
}

TEST(Environment, LooksUpGlobalsAndFieldsByPath) {
  Environment env(Plain());
  env.DoString(R"(
    Main = { count = 3, ratio = 0.5, name = "slots", on = true, inner = { deep = { n = 42 } } }
    SlotsGameLua = setmetatable({}, { __index = { m_nSimuTableRemainMoneyPerSpin = 1500 } })
    Number = 7
  )");
  // Get returns an optional, so comparing it with a plain value also fails when the path finds
  // nothing.
  EXPECT_EQ(env.Get<int>("Main.count"), 3);
  EXPECT_EQ(env.Get<double>("Main.ratio"), 0.5);
  EXPECT_EQ(env.Get<std::string>("Main.name"), "slots");
  EXPECT_EQ(env.Get<bool>("Main.on"), true);
  EXPECT_EQ(env.Get<int>("Main.inner.deep.n"), 42);
  // Inherited through a metatable, as script classes do.
  EXPECT_EQ(env.Get<int64_t>("SlotsGameLua.m_nSimuTableRemainMoneyPerSpin"), 1500);
  // These lookups must come back as empty optionals and not throw: a missing last key, a missing
  // first step, a step through the integer 7, and a string read as an int.
  EXPECT_FALSE(env.Get<int>("Main.missing"));
  EXPECT_FALSE(env.Get<int>("Nope.deeper.still"));
  EXPECT_FALSE(env.Get<int>("Number.field"));  // a step through a non-table
  EXPECT_FALSE(env.Get<int>("Main.name"));     // wrong type

  auto main = env.Get<LuaTable>("Main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->Get<int>("count"), 3);
  EXPECT_EQ(main->Get<int>("inner.deep.n"), 42);
  // The reference and the path reach the same Lua table, so a write through one is read through
  // the other: count goes from 3 to 9 for env as well.
  main->Set("count", 9);
  EXPECT_EQ(env.Get<int>("Main.count"), 9);
  // A path write replaces the last field whatever type it held, here the integer 42 with a string,
  // and steps through the tables already there.
  env.Set("Main.inner.deep.n", std::string("text"));
  EXPECT_EQ(env.Get<std::string>("Main.inner.deep.n"), "text");
  EXPECT_EQ(lua_gettop(env.state()), 0);
}

TEST(Environment, LookupErrorsInMetamethodsBecomeExceptions) {
  Environment env(Plain());
  // The table is empty, so reading any key calls the __index function, which raises. The lookup
  // has to catch that error inside Lua and rethrow it as ScriptError; the stack check below shows
  // that nothing half read stays behind.
  env.DoString(R"(Broken = setmetatable({}, { __index = function(t, k) error("no " .. k) end }))");
  EXPECT_THROW(env.Get<int>("Broken.value"), ScriptError);
  EXPECT_EQ(lua_gettop(env.state()), 0);
}

TEST(Environment, ChunkErrorsCarryNameAndTraceback) {
  Environment env(Plain());
  try {
    // The leading @ tells Lua that the chunk name is a file name, so messages begin with the path
    // and line instead of quoting the source.
    env.DoChunk("local x = = 1", "@Assets/Boot/Boot.lua.txt");
    FAIL() << "a syntax error must throw";
  } catch (const ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("Assets/Boot/Boot.lua.txt:1"), std::string::npos) << e.what();
  }
  try {
    env.DoChunk("local function f() error('boom') end\nf()", "@main.lua");
    FAIL() << "a run-time error must throw";
  } catch (const ScriptError& e) {
    std::string m = e.what();
    EXPECT_NE(m.find("main.lua:1: boom"), std::string::npos) << m;
    EXPECT_NE(m.find("stack traceback"), std::string::npos) << m;
  }
  EXPECT_EQ(lua_gettop(env.state()), 0);
}

TEST(Environment, ReferencesReleaseAndOutliveTheEnvironment) {
  // Both handles are declared outside the block so that they are still alive after the Environment
  // in it has been destroyed.
  LuaTable kept;
  engine::script::Delegate<int(int)> later;
  {
    Environment env(Plain());
    // Probe holds its values weakly, so Probe[1] shows whether T is alive without keeping it
    // alive. Once the global T is nil, the C++ reference t is the one thing that can hold the
    // table.
    env.DoString("Probe = setmetatable({}, { __mode = 'v' }) T = {} Probe[1] = T F = function(x) return x + 1 end");
    {
      auto t = env.Get<LuaTable>("T");
      ASSERT_TRUE(t);
      env.DoString("T = nil");
      env.DoString("collectgarbage() collectgarbage()");
      env.DoString("assert(Probe[1] ~= nil, 'held by the reference')");
    }
    // The last reference went: the table can be collected.
    env.DoString("collectgarbage() collectgarbage() assert(Probe[1] == nil, 'released')");
    kept = env.NewTable();
    later = engine::script::Delegate<int(int)>(*env.Get<LuaFunction>("F"));
    EXPECT_EQ(later(1), 2);
  }
  // The environment is gone: the handles read empty and calls give defaults.
  EXPECT_FALSE(kept.valid());
  EXPECT_FALSE(kept.Get<int>("x"));
  // The same call gave 2 while the environment lived. Now there is no function to run, and the int
  // result falls back to 0.
  EXPECT_EQ(later(1), 0);
  LuaTable copy = kept;  // copying and destroying a dead reference is harmless
}

TEST(Environment, CustomLoadersRunBeforeTheStandardSearchers) {
  Environment env(Plain());
  // The loader captures this vector by reference, so it must outlive every require made through
  // env.
  std::vector<std::string> asked;
  // A loader answers with source text and a chunk name, or with nullopt to pass the name on. The
  // names below cover a good module, one that also exists in package.preload, a syntax error and a
  // C++ exception.
  env.AddLoader([&](std::string_view name) -> std::optional<ModuleSource> {
    asked.emplace_back(name);
    if (name == "game.util") return ModuleSource{"return { twice = function(x) return 2 * x end }", "@game/util.lua"};
    if (name == "shadow") return ModuleSource{"return 'from the loader'", ""};
    if (name == "broken") return ModuleSource{"return {", "@broken.lua"};
    if (name == "throws") throw std::runtime_error("bundle missing");
    return std::nullopt;
  });
  // package.preload is what the first standard searcher looks at, so winning over it proves that
  // the loader is asked before all the standard ones.
  env.DoString("package.preload.shadow = function() return 'from preload' end");
  env.DoString("assert(require('game.util').twice(4) == 8)");
  env.DoString("assert(require('shadow') == 'from the loader')");
  // Names the loader does not serve fall through to the standard searchers.
  env.DoString("assert(require('rapidjson').encode({1}) == '[1]')");
  // The loader was asked for rapidjson and declined, so the module came from a later searcher.
  EXPECT_NE(std::find(asked.begin(), asked.end(), "rapidjson"), asked.end());
  try {
    env.DoString("require('broken')");
    FAIL();
  } catch (const ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("error loading module 'broken'"), std::string::npos) << e.what();
  }
  try {
    // The C++ exception has to become a Lua error inside require, then a ScriptError out of
    // DoString, with its text kept on the way.
    env.DoString("require('throws')");
    FAIL();
  } catch (const ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("bundle missing"), std::string::npos) << e.what();
  }
  // A second loader keeps its place after the first and before the standard ones.
  env.AddLoader([](std::string_view name) -> std::optional<ModuleSource> {
    if (name == "second") return ModuleSource{"return 2", ""};
    return std::nullopt;
  });
  // Lua starts with four searchers, and each AddLoader call adds one: 4 + 2 = 6.
  env.DoString("assert(require('second') == 2) assert(#package.searchers == 6)");
  EXPECT_EQ(lua_gettop(env.state()), 0);
}

// Runs as the module's opener when a script requires it: the one value it returns is what require
// gives back. The index -2 is the table, since the integer to store lies above it.
int OpenAnswer(lua_State* L) {
  lua_newtable(L);
  lua_pushinteger(L, 42);
  lua_setfield(L, -2, "value");
  return 1;
}

TEST(Environment, BuiltInModulesAndCreatedHooks) {
  // Hooks are static, shared by every Environment in the process, so the id is kept to remove this
  // one before other tests create theirs.
  int id = Environment::AddCreatedHook([](Environment& env) {
    env.AddBuiltin("answer", &OpenAnswer);
    env.DoString("HostReady = true");
  });
  {
    Environment env;
    EXPECT_EQ(env.Get<bool>("HostReady"), true);
    env.DoString("assert(require('answer').value == 42)");
  }
  Environment::RemoveCreatedHook(id);
  Environment env;
  // This tests whether the optional holds a value, not the bool in it: the global must be absent,
  // and a stored false would fail too.
  EXPECT_FALSE(env.Get<bool>("HostReady"));
}

TEST(Environment, PrintWritesInfoLines) {
  engine::ScopedLogCapture log;
  Environment env(Plain());
  // The nil in the middle must be printed as a word and must not end the argument list early.
  env.DoString("print('spin', 3, nil, true)");
  EXPECT_TRUE(log->contains("spin\t3\tnil\ttrue", engine::LogLevel::Info));
}

}  // namespace
