/*
 * Boots a package without drawing, finds its slot machine and turns the machine's Lua simulation
 * hook into win sums. The constructor checks what a run needs (script environment, table, hook and
 * a whole first bet) and throws on the first thing missing. After that, Begin must open each
 * regime, and RunBatch calls then carry the balance and spin count from one batch to the next. The
 * Lua table is the exchange point: the start balance goes in, and the balance after each spin
 * comes out.
 */
#include "tools/reelwick/SimulationDriver.h"

#include <cstdio>
#include <lua.hpp>

#include "engine/core/FileSystem.h"
#include "engine/core/Random.h"
#include "engine/core/SceneObject.h"
#include "engine/gles/Context.h"
#include "engine/reflect/Errors.h"
#include "host/BootBehaviour.h"
#include "runtime/GameSession.h"
#include "script/Environment.h"
#include "slots/SlotsGame.h"

namespace reelwick {

namespace {

// The most frames the boot may take to set up the script environment and its main table; the loop
// stops as soon as both exist.
constexpr int kBootFrames = 10;

[[noreturn]] void Fail(const std::string& what) { throw engine::InvalidOperationException(what); }

// The first match in root order wins; null when no root holds one.
Reelwick::SlotsGame* FindMachine(const std::vector<engine::SceneObject*>& roots) {
  for (engine::SceneObject* root : roots)
    if (auto* game = root->GetComponentInChildren<Reelwick::SlotsGame>(true)) return game;
  return nullptr;
}

}  // namespace

// The error count is what RunBatch compares around the hook, so errors are counted even when echo
// is off. The view need not end in a zero byte, hence the explicit length in the format.
void SimulationLog::Write(engine::LogLevel level, std::string_view text) {
  if (level == engine::LogLevel::Info) return;
  if (level == engine::LogLevel::Error) {
    ++errors;
    lastError = std::string(text);
  }
  if (echo_)
    std::fprintf(stderr, "%s: %.*s\n", level == engine::LogLevel::Error ? "error" : "warning",
                 static_cast<int>(text.size()), text.data());
}

SimulationDriver::SimulationDriver(const std::string& game, const std::string& machine, const std::string& data,
                                   SimulationLog& log)
    : log_(log) {
  SessionOptions options;
  // The path is set only for a folder made here; a folder given by the caller leaves it empty, and
  // the destructor then removes nothing.
  if (data.empty()) temp_.path = engine::fs::MakeTempDirectory("reelwick_simulate_");
  options.dataDirectory = data.empty() ? temp_.path : data;
  options.width = 64;
  options.height = 64;
  session_ = std::make_unique<GameSession>(options);
  // Nothing is drawn, so no GL context is ever made.
  session_->SetDrawing(false);
  session_->OpenPackage(game);
  session_->LoadStartScene();
  for (int f = 0; f < kBootFrames &&
                  !(BootBehaviour::scriptEnv && BootBehaviour::instance && BootBehaviour::instance->m_mainTable);
       ++f)
    session_->Step(1, 1.0 / 60);
  if (!BootBehaviour::scriptEnv) Fail("the package's boot made no script environment");
  machine_ = FindMachine(session_->LoadAdditive(machine));
  if (!machine_) Fail("'" + machine + "' holds no Reelwick.SlotsGame: the package has no machine there");
  // One frame for the loaded machine to start before its script bindings are checked.
  session_->Step(1, 1.0 / 60);
  // Level types up to 100 use the first table, those from 101 the second. The name is kept because
  // RunBatch looks the global up again on each call.
  table_ = static_cast<int32_t>(machine_->m_enumLevelType) <= 100 ? "SlotsGameLua" : "ClassicSlotsGameLua";
  if (!machine_->m_LuaTable) Fail("the scripts define no table " + table_ + " for the machine to bind to");
  if (!machine_->m_LuaSimulationFunc)
    Fail("the machine's script table " + table_ + " has no function \"onSimulationFunc\"");
  if (machine_->TotalBetTable.empty()) Fail("the machine has no bets: its simulation runs at the first bet");
  const float firstBet = machine_->TotalBetTable.front();
  // Wins are worked out in whole coins, so a bet of 2.5 is refused: its integer cast gives 2.
  // Written as a negated comparison, the first test also refuses NaN.
  if (!(firstBet >= 1) || firstBet != static_cast<float>(static_cast<int64_t>(firstBet)) || firstBet > 1e12f)
    Fail("the machine's first bet is not a whole number of coins");
  bet_ = static_cast<uint64_t>(firstBet);
  // Machines on servers have no GPU: say so when something in the boot wanted one.
  if (engine::gles::Context::Current())
    engine::Log::Warning("the boot made a GL context, which a simulation does not need");
}

SimulationDriver::TempFolder::~TempFolder() {
  if (!path.empty()) engine::fs::Remove(path);
}

// Defined here, where GameSession is a complete type, as unique_ptr needs to delete it.
SimulationDriver::~SimulationDriver() = default;

void SimulationDriver::Begin(int regime, uint64_t seed) {
  engine::Random::Shared().Seed(seed);
  machine_->m_nSimRateType = regime;
  machine_->m_enumSimRateType = static_cast<Reelwick::enumReturnRateTYPE>(regime);
  balance_ = 0;
  done_ = 0;
}

void SimulationDriver::RunBatch(uint32_t n, Reelwick::SimulationSums& sums, uint64_t stride,
                                std::vector<std::pair<uint64_t, int64_t>>* balance) {
  lua_State* L = BootBehaviour::scriptEnv->state();
  const int64_t bet = static_cast<int64_t>(bet_);
  machine_->m_SimulationCount = static_cast<int32_t>(n);
  lua_getglobal(L, table_.c_str());
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    Fail("the scripts define no table " + table_);
  }
  // The batch starts from the last balance, so the first difference taken below joins on to the
  // previous batch.
  lua_pushinteger(L, balance_);
  lua_setfield(L, -2, "m_nSimuStartMoney");
  lua_pop(L, 1);
  // Simulation() gives no result to check here, so a failed hook is known only by a risen error
  // count.
  const size_t errorsBefore = log_.errors;
  machine_->Simulation();
  if (log_.errors != errorsBefore) Fail("onSimulationFunc failed: " + log_.lastError);
  lua_getglobal(L, table_.c_str());
  lua_getfield(L, -1, "m_nSimuTableRemainMoneyPerSpin");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 2);
    Fail("onSimulationFunc left no array in " + table_ + ".m_nSimuTableRemainMoneyPerSpin");
  }
  for (uint32_t i = 1; i <= n; ++i) {
    lua_rawgeti(L, -1, static_cast<lua_Integer>(i));
    int isInteger = 0;
    const lua_Integer after = lua_tointegerx(L, -1, &isInteger);
    const bool present = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!isInteger) {
      lua_pop(L, 2);
      if (!present)
        Fail("onSimulationFunc left the array short: " + std::to_string(i - 1) + " of " + std::to_string(n) +
             " balances in " + table_ + ".m_nSimuTableRemainMoneyPerSpin");
      Fail("balance " + std::to_string(i) + " of the batch is not a whole number of coins");
    }
    // The bet is added back to the change in balance. At a bet of 100, going from 0 to 250 is a
    // win of 350, and from 0 to -100 a win of 0. Going to -150 gives -50, which must be stopped
    // before the cast to unsigned below.
    const int64_t win = after - balance_ + bet;
    if (win < 0) {
      // Takes the array and its table off the Lua stack before throwing, as the other failures
      // here do.
      lua_pop(L, 2);
      Fail("spin " + std::to_string(done_ + i) + " lost more than its bet of " + std::to_string(bet) + " coins");
    }
    sums.Add(bet_, static_cast<uint64_t>(win));
    balance_ = after;
    // done_ grows only after the batch, so done_ + i is the spin's number within the regime and
    // the stride runs on across batches.
    if (stride && balance && (done_ + i) % stride == 0) balance->emplace_back(done_ + i, balance_);
  }
  // Cleared in place: the array part stays allocated for the next batch, so memory is flat at any N.
  for (uint32_t i = 1; i <= n; ++i) {
    // This also keeps an old balance from passing for a new one: if the next batch fills too few
    // entries, the check above meets nil.
    lua_pushnil(L);
    lua_rawseti(L, -2, static_cast<lua_Integer>(i));
  }
  lua_pop(L, 2);
  done_ += n;
}

}  // namespace reelwick
