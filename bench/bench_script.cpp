// The script boundary's cost: each bound operation beside the same operation
// written by hand against the Lua C API, in the same binary, in two styles:
// "Checkudata" checks self with luaL_checkudata (the usual hand binding), and
// "Direct" compares the metatable with one kept in an upvalue (the fastest safe
// hand binding). Per-call times are the "per_call" counters (loops of 1000 calls
// inside Lua, or from C++).
#include <benchmark/benchmark.h>

#include "engine/core/Reflect.h"
#include "script/Environment.h"

namespace {

// The payload that the bound and hand-written styles share. Mix is cheap on purpose of
// measurement: with the loops' arguments 1.5 and 2 it gives 1.5 * 0.5 + 2 = 2.75, so nearly all
// the time in a row is spent crossing between Lua and C++.
struct BenchThing {
  float ratio = 0.5f;
  double Mix(double a, double b) const { return a * 0.5 + b; }
};
// Adds a field but no Mix of its own, so a Mix call on a derived object has to be accepted by the
// base class's method. The BaseMethod rows time that case.
struct BenchDerived : BenchThing {
  int extra = 0;
};

// The names given here are what the fixture's script calls, as Bench.Thing() and Bench.Derived(),
// so renaming one means changing the script too. Mix is registered on the base only; the derived
// class reaches it through base<BenchThing>().
REELWICK_REFLECT(BenchScriptTypes) {
  engine::reflect::Class<BenchThing>("Bench.Thing", "A record for benchmarks")
      .constructor<>("A thing")
      .field("ratio", &BenchThing::ratio, "A float field")
      .method("Mix", &BenchThing::Mix, "Two numbers in, one out");
  engine::reflect::Class<BenchDerived>("Bench.Derived", "A derived record for benchmarks")
      .base<BenchThing>()
      .constructor<>("A derived thing")
      .field("extra", &BenchDerived::extra, "An int field");
}

// Used both as the loop length and as the factor in every per_call counter, so the two must change
// together. At 1000, the cost of entering a Lua loop from C++ is spread thinly over the operations
// inside it.
constexpr int kCalls = 1000;

// ---- the same operations on the raw C API ----------------------------------------

struct DirectThing {
  // Not owned: the userdata holds only this pointer, to one of the globals below, and its
  // metatables have no __gc, so collecting the userdata leaves the object alone.
  BenchThing* thing;
};

// Upvalue 1: the metatable, compared by identity as the binding does.
DirectThing* CheckDirect(lua_State* L) {
  // lua_getmetatable pushes nothing and returns 0 when the value has no metatable, so the
  // comparison runs only with one on the stack. luaL_error does not return, so the cast below is
  // reached only when the identities match.
  if (!lua_getmetatable(L, 1) || !lua_rawequal(L, -1, lua_upvalueindex(1))) luaL_error(L, "DirectThing expected");
  // Restores the stack to the caller's arguments, so later pushes and results start from the
  // expected top.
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
  // The field is tested before the methods table, so reading ratio costs one comparison, while a
  // method name pays for that failed comparison and then a table lookup.
  if (lua_rawequal(L, 2, lua_upvalueindex(2))) {
    lua_pushnumber(L, d->thing->ratio);
    return 1;
  }
  lua_pushvalue(L, 2);
  // Replaces the copied key with its value, or with nil for an unknown name, so a misspelt method
  // fails in Lua at the call and not here.
  lua_rawget(L, lua_upvalueindex(3));
  return 1;
}

int DirectVector3(lua_State* L) {
  auto* v = static_cast<float*>(lua_newuserdata(L, 3 * sizeof(float)));
  v[0] = static_cast<float>(luaL_checknumber(L, 1));
  v[1] = static_cast<float>(luaL_checknumber(L, 2));
  v[2] = static_cast<float>(luaL_checknumber(L, 3));
  // Upvalue 1 is the vector metatable, so attaching it needs no search by name, unlike
  // CheckudataVector3.
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_setmetatable(L, -2);
  return 1;
}

// The usual hand binding: self checked by name through the registry.
int CheckudataMix(lua_State* L) {
  // Looks up "BenchThing" in the registry on every call and compares the result with the metatable
  // of self; a mismatch raises a Lua error. That lookup is the extra cost against CheckDirect.
  auto* d = static_cast<DirectThing*>(luaL_checkudata(L, 1, "BenchThing"));
  lua_pushnumber(L, d->thing->Mix(luaL_checknumber(L, 2), luaL_checknumber(L, 3)));
  return 1;
}

// Upvalue 1: the interned key "ratio", 2: the methods table.
int CheckudataIndex(lua_State* L) {
  auto* d = static_cast<DirectThing*>(luaL_checkudata(L, 1, "BenchThing"));
  if (lua_rawequal(L, 2, lua_upvalueindex(1))) {
    lua_pushnumber(L, d->thing->ratio);
    return 1;
  }
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(2));
  return 1;
}

// A base-class method taking the derived class too: the derived name first, then the base's.
int CheckudataBaseMix(lua_State* L) {
  // luaL_testudata returns null on a mismatch instead of raising, which leaves room for the second
  // try. A derived self needs one registry lookup, a base self two, and anything else gets the
  // error from luaL_checkudata.
  void* p = luaL_testudata(L, 1, "BenchDerived");
  if (!p) p = luaL_checkudata(L, 1, "BenchThing");
  auto* d = static_cast<DirectThing*>(p);
  lua_pushnumber(L, d->thing->Mix(luaL_checknumber(L, 2), luaL_checknumber(L, 3)));
  return 1;
}

// The same with the metatables in upvalues 1 (derived) and 2 (base).
int DirectBaseMix(lua_State* L) {
  bool ok = false;
  if (lua_getmetatable(L, 1)) {
    // The derived metatable is compared first, so the directDerived object used by the loops
    // matches at once and the second comparison is skipped.
    ok = lua_rawequal(L, -1, lua_upvalueindex(1)) || lua_rawequal(L, -1, lua_upvalueindex(2));
    lua_pop(L, 1);
  }
  // Reached with ok still false both for a foreign metatable and for a value with no metatable at
  // all.
  if (!ok) luaL_error(L, "BenchThing expected");
  auto* d = static_cast<DirectThing*>(lua_touserdata(L, 1));
  lua_pushnumber(L, d->thing->Mix(luaL_checknumber(L, 2), luaL_checknumber(L, 3)));
  return 1;
}

// Upvalue 1: the methods table.
int MethodsIndex(lua_State* L) {
  // Lua calls __index with the object at 1 and the key at 2. Self is not checked here; the method
  // that is found checks it when called.
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  return 1;
}

int CheckudataVector3(lua_State* L) {
  // All three arguments are converted before the userdata is created, so a bad argument raises its
  // error without allocating anything.
  const float x = static_cast<float>(luaL_checknumber(L, 1));
  const float y = static_cast<float>(luaL_checknumber(L, 2));
  const float z = static_cast<float>(luaL_checknumber(L, 3));
  auto* v = static_cast<float*>(lua_newuserdata(L, 3 * sizeof(float)));
  v[0] = x;
  v[1] = y;
  v[2] = z;
  luaL_setmetatable(L, "BenchVector3");
  return 1;
}

// Static storage matters: userdata in the Lua state keep raw pointers to these two objects, which
// must stay valid while any benchmark runs. The "direct" and "checkudata" globals share g_direct.
BenchThing g_direct;
BenchDerived g_derived;

void InstallCheckudata(lua_State* L) {
  luaL_newmetatable(L, "BenchThing");
  // Kept as an absolute index, because negative ones shift with every push that follows.
  const int mt = lua_gettop(L);
  lua_newtable(L);
  const int methods = lua_gettop(L);
  lua_pushcfunction(L, &CheckudataMix);
  lua_setfield(L, methods, "Mix");
  // Push order sets upvalue order: the key becomes upvalue 1 and the methods table upvalue 2, as
  // CheckudataIndex reads them. lua_pushcclosure pops both.
  lua_pushstring(L, "ratio");
  lua_pushvalue(L, methods);
  lua_pushcclosure(L, &CheckudataIndex, 2);
  lua_setfield(L, mt, "__index");
  auto* d = static_cast<DirectThing*>(lua_newuserdata(L, sizeof(DirectThing)));
  d->thing = &g_direct;
  luaL_setmetatable(L, "BenchThing");
  lua_setglobal(L, "checkudata");

  // A derived object whose methods table has the base's Mix, in both styles.
  luaL_newmetatable(L, "BenchDerived");
  const int dmt = lua_gettop(L);
  lua_newtable(L);
  const int dmethods = lua_gettop(L);
  lua_pushcfunction(L, &CheckudataBaseMix);
  lua_setfield(L, dmethods, "Mix");
  lua_pushvalue(L, dmethods);
  lua_pushcclosure(L, &MethodsIndex, 1);
  lua_setfield(L, dmt, "__index");
  auto* dd = static_cast<DirectThing*>(lua_newuserdata(L, sizeof(DirectThing)));
  // Stored as a pointer to the base part, so the same DirectThing layout serves both classes and
  // Mix can be called without knowing which one it is.
  dd->thing = &g_derived;
  luaL_setmetatable(L, "BenchDerived");
  lua_setglobal(L, "checkudataDerived");

  lua_newtable(L);  // upvalue style: its own derived metatable
  const int umt = lua_gettop(L);
  lua_newtable(L);
  const int umethods = lua_gettop(L);
  lua_pushvalue(L, umt);
  // The BenchThing metatable made at the top of this function, still on the stack at mt, becomes
  // upvalue 2; clearing the stack any earlier would break this.
  lua_pushvalue(L, mt);
  lua_pushcclosure(L, &DirectBaseMix, 2);
  lua_setfield(L, umethods, "Mix");
  lua_pushvalue(L, umethods);
  lua_pushcclosure(L, &MethodsIndex, 1);
  lua_setfield(L, umt, "__index");
  auto* ud = static_cast<DirectThing*>(lua_newuserdata(L, sizeof(DirectThing)));
  ud->thing = &g_derived;
  lua_pushvalue(L, umt);
  lua_setmetatable(L, -2);
  lua_setglobal(L, "directDerived");

  luaL_newmetatable(L, "BenchVector3");
  lua_pushcfunction(L, &CheckudataVector3);
  lua_setglobal(L, "CheckudataVector3");
  // Drops the working tables from the stack; the globals, closures and registry still refer to
  // them, so they are not collected.
  lua_settop(L, 0);
}

void InstallDirect(lua_State* L) {
  lua_newtable(L);  // metatable
  const int mt = lua_gettop(L);
  lua_newtable(L);  // methods
  const int methods = lua_gettop(L);
  // The closure refers to the table and does not copy it, so it can be captured now and given its
  // __index later.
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
  // Takes the new empty table as its only upvalue and pops it, so every vector made by
  // DirectVector3 shares that one metatable.
  lua_pushcclosure(L, &DirectVector3, 1);
  lua_setglobal(L, "DirectVector3");
  lua_settop(L, 0);
}

struct Fixture {
  engine::script::Environment env;
  Fixture() {
    InstallDirect(env.state());
    InstallCheckudata(env.state());
    // Each loop copies its global into a local first, so the global lookup happens once per run
    // and not once per operation. For the hand-bound objects, t:Mix goes through __index on each
    // pass, so a method row covers finding the method as well as calling it.
    env.DoString(R"(
      bound = Bench.Thing()
      function MethodBound(n) local t = bound for i = 1, n do t:Mix(1.5, 2) end end
      function MethodDirect(n) local t = direct for i = 1, n do t:Mix(1.5, 2) end end
      function MethodCheckudata(n) local t = checkudata for i = 1, n do t:Mix(1.5, 2) end end
      derived = Bench.Derived()
      function BaseMethodBound(n) local t = derived for i = 1, n do t:Mix(1.5, 2) end end
      function BaseMethodDirect(n) local t = directDerived for i = 1, n do t:Mix(1.5, 2) end end
      function BaseMethodCheckudata(n) local t = checkudataDerived for i = 1, n do t:Mix(1.5, 2) end end
      function FieldCheckudata(n) local t, s = checkudata, 0 for i = 1, n do s = s + t.ratio end return s end
      function VectorCheckudata(n) local V = CheckudataVector3 for i = 1, n do V(1, 2, 3) end end
      function FieldBound(n) local t, s = bound, 0 for i = 1, n do s = s + t.ratio end return s end
      function FieldDirect(n) local t, s = direct, 0 for i = 1, n do s = s + t.ratio end return s end
      function VectorBound(n) local V = Engine.Vector3 for i = 1, n do V(1, 2, 3) end end
      function VectorDirect(n) local V = DirectVector3 for i = 1, n do V(1, 2, 3) end end
      function LoopOnly(n) for i = 1, n do end end
      function Mix(a, b) return a * 0.5 + b end
    )");
  }
};

// Built on the first call and then shared by all rows, so they run in one Lua state. Callers fetch
// what they need from it before their timed loop, which keeps the setup out of the results.
Fixture& Shared() {
  static Fixture f;
  return f;
}

// The name must be a global function defined by the fixture's script, since the result of Get is
// dereferenced without a test.
void RunLuaLoop(benchmark::State& state, const char* function) {
  auto loop = Shared().env.Get<engine::script::LuaFunction>(function);
  engine::script::Delegate<void(int)> call(*loop);
  for (auto _ : state) call(kCalls);
  // A rate that is inverted gives seconds per call: 2000 iterations of 1000 calls in 0.1 s make
  // 0.1 / 2,000,000, or 50 ns.
  state.counters["per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCalls,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Method_Bound(benchmark::State& s) { RunLuaLoop(s, "MethodBound"); }
void BM_Method_Direct(benchmark::State& s) { RunLuaLoop(s, "MethodDirect"); }
void BM_FloatField_Bound(benchmark::State& s) { RunLuaLoop(s, "FieldBound"); }
void BM_FloatField_Direct(benchmark::State& s) { RunLuaLoop(s, "FieldDirect"); }
void BM_Vector3_Bound(benchmark::State& s) { RunLuaLoop(s, "VectorBound"); }
void BM_Vector3_Direct(benchmark::State& s) { RunLuaLoop(s, "VectorDirect"); }
// The bare cost of the for loop, which every other Lua-side row also contains.
void BM_EmptyLuaLoop(benchmark::State& s) { RunLuaLoop(s, "LoopOnly"); }
void BM_Method_Checkudata(benchmark::State& s) { RunLuaLoop(s, "MethodCheckudata"); }
void BM_FloatField_Checkudata(benchmark::State& s) { RunLuaLoop(s, "FieldCheckudata"); }
void BM_Vector3_Checkudata(benchmark::State& s) { RunLuaLoop(s, "VectorCheckudata"); }
void BM_BaseMethod_Bound(benchmark::State& s) { RunLuaLoop(s, "BaseMethodBound"); }
void BM_BaseMethod_Direct(benchmark::State& s) { RunLuaLoop(s, "BaseMethodDirect"); }
void BM_BaseMethod_Checkudata(benchmark::State& s) { RunLuaLoop(s, "BaseMethodCheckudata"); }

void BM_Delegate_Bound(benchmark::State& state) {
  engine::script::Delegate<double(double, double)> mix(*Shared().env.Get<engine::script::LuaFunction>("Mix"));
  double sum = 0;
  for (auto _ : state)
    for (int i = 0; i < kCalls; ++i) sum += mix(1.5, i);
  // Keeps the sum, and so the calls that feed it, from being optimised away.
  benchmark::DoNotOptimize(sum);
  state.counters["per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCalls,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Delegate_Direct(benchmark::State& state) {
  lua_State* L = Shared().env.state();
  lua_getglobal(L, "Mix");
  // luaL_ref pops the function and keeps it in the registry, so each call fetches it by integer
  // key instead of by global name.
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  double sum = 0;
  for (auto _ : state)
    for (int i = 0; i < kCalls; ++i) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
      lua_pushnumber(L, 1.5);
      lua_pushnumber(L, i);
      if (lua_pcall(L, 2, 1, 0) == LUA_OK) sum += lua_tonumber(L, -1);
      // lua_pcall leaves one value either way, the result or the error message, so a single pop
      // keeps the stack level across iterations.
      lua_pop(L, 1);
    }
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
  benchmark::DoNotOptimize(sum);
  state.counters["per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCalls,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Each bound row beside the upvalue-metatable hand binding ("/anchor"); the
// registry-name style and the empty loop stay as rows of their own.
BENCHMARK(BM_EmptyLuaLoop);
BENCHMARK(BM_Method_Bound)->Name("Method/ours");
BENCHMARK(BM_Method_Direct)->Name("Method/anchor");
BENCHMARK(BM_Method_Checkudata);
BENCHMARK(BM_BaseMethod_Bound)->Name("BaseMethod/ours");
BENCHMARK(BM_BaseMethod_Direct)->Name("BaseMethod/anchor");
BENCHMARK(BM_BaseMethod_Checkudata);
BENCHMARK(BM_FloatField_Checkudata);
BENCHMARK(BM_Vector3_Checkudata);
BENCHMARK(BM_FloatField_Bound)->Name("FloatField/ours");
BENCHMARK(BM_FloatField_Direct)->Name("FloatField/anchor");
BENCHMARK(BM_Vector3_Bound)->Name("Vector3/ours");
BENCHMARK(BM_Vector3_Direct)->Name("Vector3/anchor");
BENCHMARK(BM_Delegate_Bound)->Name("Delegate/ours");
BENCHMARK(BM_Delegate_Direct)->Name("Delegate/anchor");

}  // namespace

BENCHMARK_MAIN();
