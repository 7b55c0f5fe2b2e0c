#pragma once
// A simulation's results as sums per regime: written as JSON by each shard,
// merged exactly, and printed as the one report whatever ran the shards.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "slots/SimulationSums.h"

namespace reelwick {

struct RegimeResult {
  std::string name;  // "Normal", "Rate50" ...
  int value = 0;     // its enumReturnRateTYPE value
  uint64_t bet = 0;  // coins a spin
  Reelwick::SimulationSums sums;
  std::optional<Reelwick::SimulationSums> exact;  // the full cycle, when asked for
  // The balance after some spins (spin, balance), for the graph; not written to JSON.
  std::vector<std::pair<uint64_t, int64_t>> balance;
};

struct SimulationReport {
  std::string game;
  std::string machine;
  uint64_t seed = 0;
  uint64_t spinsRequested = 0;  // per regime, over all shards
  uint32_t shardCount = 1;
  std::vector<uint32_t> shards;  // the shards (1-based) these sums cover, ascending
  std::vector<RegimeResult> regimes;
};

// Spins of shard `k` (1-based) of `m` out of `total`: the first total % m shards take one more.
uint64_t ShardSpins(uint64_t total, uint32_t k, uint32_t m);
// The stream seed of a regime's shard: independent streams from one 64-bit seed.
uint64_t ShardSeed(uint64_t seed, int regime, uint32_t k);

std::string ToJson(const SimulationReport& report);
// Throws engine::FormatException naming `source` and what is wrong.
SimulationReport FromJson(const std::string& text, const std::string& source);
// Sums of shards of one run (same game, machine, seed, spins, shard count, regimes),
// each shard at most once. Throws engine::FormatException when they do not belong together.
SimulationReport Merge(const std::vector<SimulationReport>& parts);

// The report as people read it; the same bytes for the same sums.
std::string FormatReport(const SimulationReport& report);

// The balance line per regime with its axes and max labels, and the win histogram.
void SaveGraph(const SimulationReport& report, const std::string& path);

}  // namespace reelwick
