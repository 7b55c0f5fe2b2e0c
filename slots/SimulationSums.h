#pragma once
// What a simulation of one return-rate regime adds up: integer sums only, so the
// sums of shards run anywhere merge into exactly the sums of one long run, and
// every figure of the report is computed from them at the end.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Reelwick {

struct SimulationSums {
  // Win bins in multiples of the bet: 0, up to 1x, 1-2x, 2-5x, 5-10x, 10-20x,
  // 20-50x, 50-100x, 100-1000x, above 1000x (upper ends included).
  static constexpr int kBins = 10;
  static constexpr std::array<int64_t, kBins - 1> kBinUpper = {0, 1, 2, 5, 10, 20, 50, 100, 1000};
  static const std::array<const char*, kBins>& BinNames();

  uint64_t spins = 0;
  uint64_t totalBet = 0;                // coins
  uint64_t totalWon = 0;                // coins
  unsigned __int128 sumWinSquares = 0;  // coins squared
  uint64_t hits = 0;                    // spins that won anything
  uint64_t largestWin = 0;              // coins
  std::array<uint64_t, kBins> histogram{};

  // One spin at `bet` coins that won `win` coins.
  void Add(uint64_t bet, uint64_t win) {
    ++spins;
    totalBet += bet;
    totalWon += win;
    sumWinSquares += static_cast<unsigned __int128>(win) * win;
    if (win > 0) ++hits;
    if (win > largestWin) largestWin = win;
    ++histogram[Bin(bet, win)];
  }
  static int Bin(uint64_t bet, uint64_t win) {
    for (int b = 0; b < kBins - 1; ++b)
      if (static_cast<unsigned __int128>(win) <= static_cast<unsigned __int128>(bet) * kBinUpper[b]) return b;
    return kBins - 1;
  }
  void Merge(const SimulationSums& other);
  bool operator==(const SimulationSums& other) const = default;
};

// The figures a maths sheet shows, per spin, in multiples of the bet.
struct SimulationFigures {
  double rtp = 0;
  double rtpLow95 = 0, rtpHigh95 = 0, rtpLow99 = 0, rtpHigh99 = 0;
  double hitFrequency = 0;
  double hitLow99 = 0, hitHigh99 = 0;
  double stdDev = 0;                          // of the return of one spin
  double volatility90 = 0, volatility95 = 0;  // the standard deviation times 1.645 and 1.96
  double largestWinX = 0;

  // From sums of spins at one bet (the bet is totalBet / spins).
  static SimulationFigures From(const SimulationSums& sums);
};

// Decimal text of a 128-bit count, and back (false for anything but digits that fit).
std::string ToDecimal(unsigned __int128 value);
bool FromDecimal(std::string_view text, unsigned __int128& value);

}  // namespace Reelwick
