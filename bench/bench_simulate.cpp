// Cost per spin of the demo machine's simulation. ours: the package booted
// without GL, the machine's own onSimulationFunc called through the binding in
// batches, the balance array read into sums and cleared (what `reelwick
// simulate` does). anchor: the same Lua rules (FlatMaths.lua) on a plain Lua 5.3
// state made with the C API, the same generator behind Engine.Random.Range, the
// same records as plain tables and the same batch reading.
#include <benchmark/benchmark.h>

#include <lua.hpp>
#include <memory>
#include <string>

#include "engine/core/FileSystem.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "slots/SimulationSums.h"
#include "slots/SlotsGame.h"
#include "tools/reelwick/SimulationDriver.h"

namespace {

// Spins per benchmark iteration. The anchor also hands it to the Lua rules as m_SimulationCount
// and reads back that many entries, so all of these must agree.
constexpr uint32_t kBatch = 65536;
constexpr uint64_t kSeed = 29;

reelwick::SimulationDriver& Driver() {
  // Declared before the driver, so it is built first and destroyed last. Both statics are made
  // once, on the first call.
  static auto log = std::make_shared<reelwick::SimulationLog>(false);
  static std::unique_ptr<reelwick::SimulationDriver> driver = [] {
    // Runs before the driver is constructed, so messages logged during the boot do not reach
    // stderr and mix with the benchmark's output.
    engine::Log::SetStderrEnabled(false);
    engine::Log::AddSink(log);
    return std::make_unique<reelwick::SimulationDriver>(REELWICK_BINARY_DIR "/examples/demo.pkg",
                                                        "Resources/FlatMachine.prefab.json", "", *log);
  }();
  return *driver;
}

// Call after the timed loop, when the iteration count is final. Ten iterations are 655,360 spins;
// in 0.065536 s that is 100 ns per spin and 10 million spins per second. The inverted counter is
// in seconds, and the report adds the n suffix.
void Counters(benchmark::State& state) {
  const double spins = static_cast<double>(state.iterations()) * kBatch;
  state.SetItemsProcessed(static_cast<int64_t>(spins));
  state.counters["ns_per_spin"] = benchmark::Counter(spins, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["spins_per_s"] = benchmark::Counter(spins, benchmark::Counter::kIsRate);
}

void Simulate_ours(benchmark::State& state) {
  reelwick::SimulationDriver& driver = Driver();
  // Done once, outside the timing; the batches then follow on from one another and add to the same
  // sums.
  driver.Begin(0, kSeed);
  Reelwick::SimulationSums sums;
  for (auto _ : state) driver.RunBatch(kBatch, sums);
  benchmark::DoNotOptimize(sums.totalWon);
  Counters(state);
}
BENCHMARK(Simulate_ours)->Name("Simulate/ours")->Unit(benchmark::kMillisecond);

// ---- the anchor: plain Lua -------------------------------------------------------

int Range(lua_State* L) {
  // The generator comes in as light userdata, a bare pointer that Lua neither owns nor frees, so
  // it must outlive every call made through this closure.
  auto* rng = static_cast<engine::RandomGenerator*>(lua_touserdata(L, lua_upvalueindex(1)));
  lua_pushinteger(
      L, rng->Range(static_cast<int32_t>(luaL_checkinteger(L, 1)), static_cast<int32_t>(luaL_checkinteger(L, 2))));
  return 1;
}

template <class V>
void PushArray(lua_State* L, const std::vector<V>& values) {
  // Sized for the entries plus Count. They are requested as hash slots because key 0 falls outside
  // a Lua table's array part. The values {5, 7} become t[0] = 5, t[1] = 7 and Count = 2.
  lua_createtable(L, 0, static_cast<int>(values.size()) + 1);
  for (size_t i = 0; i < values.size(); ++i) {
    // Lua 5.3 keeps integers and floats as separate subtypes, so each element type is pushed as
    // its own kind.
    if constexpr (std::is_floating_point_v<V>)
      lua_pushnumber(L, values[i]);
    else
      lua_pushinteger(L, values[i]);
    lua_rawseti(L, -2, static_cast<lua_Integer>(i));
  }
  lua_pushinteger(L, static_cast<lua_Integer>(values.size()));
  lua_setfield(L, -2, "Count");
}

// The machine's records as the rules read them: lists with Count and 0-based entries.
void PushGame(lua_State* L, const Reelwick::SlotsGame& game) {
  // This table stays on top of the stack at the end as the function's result; everything pushed
  // after it is stored into it or into a table below it.
  lua_newtable(L);
  lua_pushinteger(L, game.RowCount);
  lua_setfield(L, -2, "RowCount");
  lua_pushinteger(L, 0);
  lua_setfield(L, -2, "m_nSimRateType");
  lua_createtable(L, 0, 8);
  for (size_t i = 0; i < game.Symbols.size(); ++i) {
    const Reelwick::Symbol& s = *game.Symbols[i];
    lua_newtable(L);
    lua_pushstring(L, s.m_strPrefabName.c_str());
    lua_setfield(L, -2, "m_strPrefabName");
    lua_pushinteger(L, static_cast<int>(s.type));
    lua_setfield(L, -2, "type");
    PushArray(L, s.m_fRewards);
    lua_setfield(L, -2, "m_fRewards");
    // Holds pointers to the weight lists, so none is copied before PushArray reads it.
    const std::pair<const char*, const std::vector<int32_t>*> tables[] = {
        {"m_frequency95", &s.m_frequency95},   {"m_frequency50", &s.m_frequency50},
        {"m_frequency140", &s.m_frequency140}, {"m_frequency70", &s.m_frequency70},
        {"m_frequency300", &s.m_frequency300}, {"m_frequency1000", &s.m_frequency1000}};
    for (const auto& [name, weights] : tables) {
      PushArray(L, *weights);
      lua_setfield(L, -2, name);
    }
    lua_rawseti(L, -2, static_cast<lua_Integer>(i));
  }
  lua_pushinteger(L, static_cast<lua_Integer>(game.Symbols.size()));
  lua_setfield(L, -2, "Count");
  lua_setfield(L, -2, "Symbols");
  lua_newtable(L);
  for (size_t i = 0; i < game.Lines.size(); ++i) {
    lua_newtable(L);
    PushArray(L, game.Lines[i]->Slots);
    lua_setfield(L, -2, "Slots");
    lua_rawseti(L, -2, static_cast<lua_Integer>(i));
  }
  lua_pushinteger(L, static_cast<lua_Integer>(game.Lines.size()));
  lua_setfield(L, -2, "Count");
  lua_setfield(L, -2, "Lines");
  PushArray(L, game.TotalBetTable);
  lua_setfield(L, -2, "TotalBetTable");
}

void Simulate_anchor(benchmark::State& state) {
  const Reelwick::SlotsGame& machine = Driver().machine();
  // Needs at least one entry in TotalBetTable. The first one is taken as the stake of every spin
  // when wins are worked out below.
  const int64_t bet = static_cast<int64_t>(machine.TotalBetTable.front());
  engine::RandomGenerator rng(kSeed);
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_newtable(L);  // Engine
  lua_newtable(L);  // Engine.Random
  lua_pushlightuserdata(L, &rng);
  lua_pushcclosure(L, &Range, 1);
  lua_setfield(L, -2, "Range");
  // lua_setfield pops the value it stores, so nested tables are filled from the inside out: Range
  // into Random, then Random into Engine.
  lua_setfield(L, -2, "Random");
  lua_setglobal(L, "Engine");
  lua_newtable(L);  // Reelwick
  lua_newtable(L);
  lua_pushinteger(L, static_cast<int>(Reelwick::SymbolType::Wild));
  lua_setfield(L, -2, "Wild");
  lua_setfield(L, -2, "SymbolType");
  lua_newtable(L);
  PushGame(L, machine);
  // Added to the game table that PushGame left on top, before that table is stored as
  // SlotsGame.instance.
  lua_pushinteger(L, kBatch);
  lua_setfield(L, -2, "m_SimulationCount");
  lua_setfield(L, -2, "instance");
  lua_setfield(L, -2, "SlotsGame");
  lua_setglobal(L, "Reelwick");
  const std::string source =
      engine::fs::ReadFile(REELWICK_SOURCE_DIR "/examples/demo/luacode/Assets/LuaCode/Lua/FlatMaths.lua").value_or("");
  // Loading and running each leave their error message on top when they fail, so one branch
  // reports both. The message is read before lua_close, which frees it. On success the chunk's
  // single return value stays there.
  if (luaL_loadbuffer(L, source.data(), source.size(), "FlatMaths") != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  lua_getfield(L, -1, "simulate");
  // Takes the function off the stack, so the pop that follows removes the chunk's returned table.
  const int simulate = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pop(L, 1);
  lua_newtable(L);
  const int table = luaL_ref(L, LUA_REGISTRYINDEX);

  Reelwick::SimulationSums sums;
  // Carried from batch to batch: the last balance of one is the start money of the next.
  int64_t balance = 0;
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, table);
    lua_pushinteger(L, balance);
    lua_setfield(L, -2, "m_nSimuStartMoney");
    lua_rawgeti(L, LUA_REGISTRYINDEX, simulate);
    // Passes the table as the argument while the original stays below the function, so it is still
    // on the stack after the call to read the results from.
    lua_pushvalue(L, -2);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    lua_getfield(L, -1, "m_nSimuTableRemainMoneyPerSpin");
    for (uint32_t i = 1; i <= kBatch; ++i) {
      lua_rawgeti(L, -1, i);
      const int64_t after = lua_tointeger(L, -1);
      lua_pop(L, 1);
      // The balance after a spin is the old one less the bet plus the win, so the win is after -
      // balance + bet. With a bet of 100 and a balance of 1000, ending at 950 means a win of 50,
      // and ending at 900 means 0.
      sums.Add(static_cast<uint64_t>(bet), static_cast<uint64_t>(after - balance + bet));
      balance = after;
    }
    // Clears every entry so that the next batch cannot read an old balance. It is inside the timed
    // loop because this work is part of the cost being compared.
    for (uint32_t i = 1; i <= kBatch; ++i) {
      lua_pushnil(L);
      lua_rawseti(L, -2, i);
    }
    // Removes the balance array and the table, so each iteration starts with the stack as it found
    // it.
    lua_pop(L, 2);
  }
  benchmark::DoNotOptimize(sums.totalWon);
  Counters(state);
  lua_close(L);
}
BENCHMARK(Simulate_anchor)->Name("Simulate/anchor")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
