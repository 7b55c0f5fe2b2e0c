// The script boundary's cost: each bound operation beside the same operation
// written directly against the Lua C API, in the same binary. Per-call times are
// the "per_call" counters (loops of 1000 calls inside Lua, or from C++).
#include <benchmark/benchmark.h>

#include "engine/core/Reflect.h"
#include "script/Environment.h"

namespace {

struct BenchThing {
  float ratio = 0.5f;
  double Mix(double a, double b) const { return a * 0.5 + b; }
};

REELWICK_REFLECT(BenchScriptTypes) {
  engine::reflect::Class<BenchThing>("Bench.Thing", "A record for benchmarks")
      .constructor<>("A thing")
      .field("ratio", &BenchThing::ratio, "A float field")
      .method("Mix", &BenchThing::Mix, "Two numbers in, one out");
}

constexpr int kCalls = 1000;

// ---- the same operations on the raw C API ----------------------------------------

struct DirectThing {
  BenchThing* thing;
};

// Upvalue 1: the metatable, compared by identity as the binding does.
DirectThing* CheckDirect(lua_State* L) {
  if (!lua_getmetatable(L, 1) || !lua_rawequal(L, -1, lua_upvalueindex(1))) luaL_error(L, "DirectThing expected");
  lua_pop(L, 1);
  return static_cast<DirectThing*>(lua_touserdata(L, 1));
}

int DirectMix(lua_State* L) {
  DirectThing* d = CheckDirect(L);
  lua_pushnumber(L, d->thing->Mix(luaL_checknumber(L, 2), luaL_checknumber(L, 3)));
  return 1;
}

// __index: upvalue 1 the metatable, 2 the interned key "ratio", 3 the methods table.
int DirectIndex(lua_State* L) {
  DirectThing* d = CheckDirect(L);
  if (lua_rawequal(L, 2, lua_upvalueindex(2))) {
    lua_pushnumber(L, d->thing->ratio);
    return 1;
  }
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(3));
  return 1;
}

int DirectVector3(lua_State* L) {
  auto* v = static_cast<float*>(lua_newuserdata(L, 3 * sizeof(float)));
  v[0] = static_cast<float>(luaL_checknumber(L, 1));
  v[1] = static_cast<float>(luaL_checknumber(L, 2));
  v[2] = static_cast<float>(luaL_checknumber(L, 3));
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_setmetatable(L, -2);
  return 1;
}

BenchThing g_direct;

void InstallDirect(lua_State* L) {
  lua_newtable(L);  // metatable
  const int mt = lua_gettop(L);
  lua_newtable(L);  // methods
  const int methods = lua_gettop(L);
  lua_pushvalue(L, mt);
  lua_pushcclosure(L, &DirectMix, 1);
  lua_setfield(L, methods, "Mix");
  lua_pushvalue(L, mt);
  lua_pushstring(L, "ratio");
  lua_pushvalue(L, methods);
  lua_pushcclosure(L, &DirectIndex, 3);
  lua_setfield(L, mt, "__index");
  auto* d = static_cast<DirectThing*>(lua_newuserdata(L, sizeof(DirectThing)));
  d->thing = &g_direct;
  lua_pushvalue(L, mt);
  lua_setmetatable(L, -2);
  lua_setglobal(L, "direct");
  lua_newtable(L);  // the vector metatable
  lua_pushcclosure(L, &DirectVector3, 1);
  lua_setglobal(L, "DirectVector3");
  lua_settop(L, 0);
}

struct Fixture {
  engine::script::Environment env;
  Fixture() {
    InstallDirect(env.state());
    env.DoString(R"(
      bound = Bench.Thing()
      function MethodBound(n) local t = bound for i = 1, n do t:Mix(1.5, 2) end end
      function MethodDirect(n) local t = direct for i = 1, n do t:Mix(1.5, 2) end end
      function FieldBound(n) local t, s = bound, 0 for i = 1, n do s = s + t.ratio end return s end
      function FieldDirect(n) local t, s = direct, 0 for i = 1, n do s = s + t.ratio end return s end
      function VectorBound(n) local V = Engine.Vector3 for i = 1, n do V(1, 2, 3) end end
      function VectorDirect(n) local V = DirectVector3 for i = 1, n do V(1, 2, 3) end end
      function LoopOnly(n) for i = 1, n do end end
      function Mix(a, b) return a * 0.5 + b end
    )");
  }
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

void RunLuaLoop(benchmark::State& state, const char* function) {
  auto loop = Shared().env.Get<engine::script::LuaFunction>(function);
  engine::script::Delegate<void(int)> call(*loop);
  for (auto _ : state) call(kCalls);
  state.counters["per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCalls,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Method_Bound(benchmark::State& s) { RunLuaLoop(s, "MethodBound"); }
void BM_Method_Direct(benchmark::State& s) { RunLuaLoop(s, "MethodDirect"); }
void BM_FloatField_Bound(benchmark::State& s) { RunLuaLoop(s, "FieldBound"); }
void BM_FloatField_Direct(benchmark::State& s) { RunLuaLoop(s, "FieldDirect"); }
void BM_Vector3_Bound(benchmark::State& s) { RunLuaLoop(s, "VectorBound"); }
void BM_Vector3_Direct(benchmark::State& s) { RunLuaLoop(s, "VectorDirect"); }
void BM_EmptyLuaLoop(benchmark::State& s) { RunLuaLoop(s, "LoopOnly"); }

void BM_Delegate_Bound(benchmark::State& state) {
  engine::script::Delegate<double(double, double)> mix(*Shared().env.Get<engine::script::LuaFunction>("Mix"));
  double sum = 0;
  for (auto _ : state)
    for (int i = 0; i < kCalls; ++i) sum += mix(1.5, i);
  benchmark::DoNotOptimize(sum);
  state.counters["per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCalls,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Delegate_Direct(benchmark::State& state) {
  lua_State* L = Shared().env.state();
  lua_getglobal(L, "Mix");
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  double sum = 0;
  for (auto _ : state)
    for (int i = 0; i < kCalls; ++i) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
      lua_pushnumber(L, 1.5);
      lua_pushnumber(L, i);
      if (lua_pcall(L, 2, 1, 0) == LUA_OK) sum += lua_tonumber(L, -1);
      lua_pop(L, 1);
    }
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
  benchmark::DoNotOptimize(sum);
  state.counters["per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCalls,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_EmptyLuaLoop);
BENCHMARK(BM_Method_Bound);
BENCHMARK(BM_Method_Direct);
BENCHMARK(BM_FloatField_Bound);
BENCHMARK(BM_FloatField_Direct);
BENCHMARK(BM_Vector3_Bound);
BENCHMARK(BM_Vector3_Direct);
BENCHMARK(BM_Delegate_Bound);
BENCHMARK(BM_Delegate_Direct);

}  // namespace

BENCHMARK_MAIN();
