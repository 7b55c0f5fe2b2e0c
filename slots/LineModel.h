#pragma once
// The standard line model of a flat machine, read from its records alone: each
// reel a strip built from the symbols' weights of one return-rate regime, a spin
// a uniform stop per reel showing RowCount rows, and each pay line paid left to
// right with wild substitution from the symbols' rewards (in line bets). Exact()
// enumerates every stop combination: the machine's full cycle.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "slots/SimulationSums.h"
#include "slots/SlotsTypes.h"

namespace Reelwick {

class SlotsGame;

class LineModel {
 public:
  static constexpr int kMaxReels = 10;

  // Throws engine::InvalidOperationException naming what the records lack.
  static LineModel FromGame(const SlotsGame& game, enumReturnRateTYPE regime);
  // Each symbol spread evenly along the strip (smooth weighted round-robin), ties
  // to the symbol listed first; the machine's scripts build the same strips.
  static std::vector<int> BuildStrip(const std::vector<int32_t>& weights);

  // The pay in line bets of one line over a window (window[reel * rows + row]).
  int64_t LinePay(const int* window, const std::array<int, kMaxReels>& line) const;
  // The pay in line bets of all lines.
  int64_t SpinPay(const int* window) const;
  // Every stop combination once: the sums of the full cycle, in coins at bet().
  SimulationSums Exact() const;
  // Stop combinations in the full cycle.
  unsigned __int128 CycleSize() const;

  int reels() const { return reels_; }
  int rows() const { return rows_; }
  uint64_t bet() const { return bet_; }
  uint64_t lineBet() const { return lineBet_; }
  const std::vector<std::vector<int>>& strips() const { return strips_; }

 private:
  int reels_ = 0;
  int rows_ = 0;
  std::vector<std::vector<int>> strips_;
  std::vector<char> wild_;
  std::vector<std::array<int64_t, kMaxReels + 1>> pays_;  // pays_[symbol][run]
  std::vector<std::array<int, kMaxReels>> lines_;         // row per reel, 0 the top
  uint64_t bet_ = 0;
  uint64_t lineBet_ = 0;
};

// The regimes by their names in reports ("Normal", "Rate50" ...), in enum order.
const std::vector<std::pair<std::string, enumReturnRateTYPE>>& ReturnRateRegimes();

}  // namespace Reelwick
