#pragma once
// A game package booted without a window or GL, its machine scene loaded, and
// the machine's own simulation hook called in batches: the script's balance
// array read into sums and cleared after each, so memory stays flat at any N.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Log.h"
#include "slots/SimulationSums.h"

namespace Reelwick {
class SlotsGame;
}

namespace reelwick {

class GameSession;

// Warnings and errors reach standard error; the boot's chatter and each batch's
// "Simulation()" line stay out of it. Errors are counted, so a failing script
// hook is told from a finished one.
class SimulationLog : public engine::LogSink {
 public:
  explicit SimulationLog(bool echo = true) : echo_(echo) {}
  void Write(engine::LogLevel level, std::string_view text) override;
  size_t errors = 0;
  std::string lastError;

 private:
  bool echo_;
};

class SimulationDriver {
 public:
  // Boots `game` and loads `machine` (a scene or prefab under assets/); `data` empty: a
  // temporary folder, removed with the driver. Throws with what is missing.
  SimulationDriver(const std::string& game, const std::string& machine, const std::string& data, SimulationLog& log);
  ~SimulationDriver();

  Reelwick::SlotsGame& machine() { return *machine_; }
  // Coins a spin: the first bet of the machine's bet table.
  uint64_t bet() const { return bet_; }
  // The balance after the last spin run since Begin.
  int64_t balance() const { return balance_; }

  // Starts a regime's stream: Engine.Random seeded, balance 0.
  void Begin(int regime, uint64_t seed);
  // n spins in one call of the hook, added to `sums`; with stride > 0 the balance after
  // every stride-th spin goes to `balance`.
  void RunBatch(uint32_t n, Reelwick::SimulationSums& sums, uint64_t stride = 0,
                std::vector<std::pair<uint64_t, int64_t>>* balance = nullptr);

 private:
  // Removed last, after the session, and also when the constructor throws.
  struct TempFolder {
    std::string path;
    ~TempFolder();
  } temp_;
  std::unique_ptr<GameSession> session_;
  Reelwick::SlotsGame* machine_ = nullptr;
  SimulationLog& log_;
  std::string table_;
  uint64_t bet_ = 0;
  int64_t balance_ = 0;
  uint64_t done_ = 0;
};

}  // namespace reelwick
