/*
 * Turns the integer sums of a spin simulation into report figures, and 128-bit sums into decimal
 * text and back. Merge adds shard totals together; SimulationFigures::From then divides them once
 * at the end, so rounding enters at that last step. The text functions exist beside it because the
 * sum of squared wins is wider than 64 bits.
 */
#include "slots/SimulationSums.h"

#include <algorithm>
#include <cmath>

namespace Reelwick {

const std::array<const char*, SimulationSums::kBins>& SimulationSums::BinNames() {
  static const std::array<const char*, kBins> names = {"0",      "<=1x",   "1-2x",    "2-5x",      "5-10x",
                                                       "10-20x", "20-50x", "50-100x", "100-1000x", ">1000x"};
  return names;
}

void SimulationSums::Merge(const SimulationSums& other) {
  spins += other.spins;
  totalBet += other.totalBet;
  totalWon += other.totalWon;
  sumWinSquares += other.sumWinSquares;
  hits += other.hits;
  largestWin = std::max(largestWin, other.largestWin);
  for (int b = 0; b < kBins; ++b) histogram[b] += other.histogram[b];
}

SimulationFigures SimulationFigures::From(const SimulationSums& sums) {
  SimulationFigures f;
  // Both divisors below come from these sums; without spins or bets every figure stays 0.
  if (sums.spins == 0 || sums.totalBet == 0) return f;
  // Normal intervals: z of the two-sided 95 % and 99 % levels, and of the one-sided 90 % and 95 % the
  // volatility index is quoted at.
  constexpr long double z95 = 1.959963984540054L, z99 = 2.575829303548901L;
  constexpr long double vi90 = 1.6448536269514722L, vi95 = 1.959963984540054L;
  const long double n = static_cast<long double>(sums.spins);
  const long double bet = static_cast<long double>(sums.totalBet) / n;
  const long double mean = static_cast<long double>(sums.totalWon) / static_cast<long double>(sums.totalBet);
  // Squares are scaled by the squared bet. Four spins at 10 coins winning 0, 0, 0, 20 give mean
  // 0.5, meanSquare 400 / (4 * 100) = 1 and sd sqrt(0.75), about 0.866.
  const long double meanSquare = static_cast<long double>(sums.sumWinSquares) / (n * bet * bet);
  // With equal wins, rounding can push the difference just below zero, and its root would be NaN.
  const long double sd = std::sqrt(std::max(0.0L, meanSquare - mean * mean));
  const long double se = sd / std::sqrt(n);
  f.rtp = static_cast<double>(mean);
  f.rtpLow95 = static_cast<double>(mean - z95 * se);
  f.rtpHigh95 = static_cast<double>(mean + z95 * se);
  f.rtpLow99 = static_cast<double>(mean - z99 * se);
  f.rtpHigh99 = static_cast<double>(mean + z99 * se);
  const long double p = static_cast<long double>(sums.hits) / n;
  const long double pse = std::sqrt(p * (1 - p) / n);
  f.hitFrequency = static_cast<double>(p);
  f.hitLow99 = static_cast<double>(p - z99 * pse);
  f.hitHigh99 = static_cast<double>(p + z99 * pse);
  f.stdDev = static_cast<double>(sd);
  f.volatility90 = static_cast<double>(vi90 * sd);
  f.volatility95 = static_cast<double>(vi95 * sd);
  f.largestWinX = static_cast<double>(static_cast<long double>(sums.largestWin) / bet);
  return f;
}

std::string ToDecimal(unsigned __int128 value) {
  std::string out;
  // Tests after the first digit so that 0 gives "0" and not an empty string.
  do {
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return out;
}

bool FromDecimal(std::string_view text, unsigned __int128& value) {
  // The largest 128-bit value has 39 digits; leading zeros count towards that length.
  if (text.empty() || text.size() > 39) return false;
  unsigned __int128 v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const unsigned __int128 next = v * 10 + static_cast<unsigned>(c - '0');
    // A wrapped product no longer divides back to v, which exposes overflow.
    if (next / 10 != v) return false;
    v = next;
  }
  // Written on success alone, so a failed parse leaves the caller's value as it was.
  value = v;
  return true;
}

}  // namespace Reelwick
