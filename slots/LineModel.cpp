/*
 * Turns a machine's symbols, pay lines and first bet into a compact model for one weight regime,
 * then works out pays from it. FromGame checks the settings and throws on those it cannot model,
 * so the pay methods index without checks of their own. BuildStrip lays each reel's weights out as
 * a strip of stops. Exact plays every combination of stops once, pricing each window with SpinPay,
 * which adds up LinePay over the lines. Pays are counted in line bets until Exact multiplies them
 * into coins.
 */
#include "slots/LineModel.h"

#include <cmath>

#include "engine/reflect/Errors.h"
#include "slots/SlotsGame.h"

namespace Reelwick {

namespace {

// The reference points into the symbol, so it is valid only while the symbol lives. Each regime
// listed by ReturnRateRegimes has a case here; any other value throws.
const std::vector<int32_t>& WeightsOf(const Symbol& s, enumReturnRateTYPE regime) {
  switch (regime) {
    case enumReturnRateTYPE::enumReturnType_Normal:
      return s.m_frequency95;
    case enumReturnRateTYPE::enumReturnType_Rate50:
      return s.m_frequency50;
    case enumReturnRateTYPE::enumReturnType_Rate140:
      return s.m_frequency140;
    case enumReturnRateTYPE::enumReturnType_Rate70:
      return s.m_frequency70;
    case enumReturnRateTYPE::enumReturnType_Rate300:
      return s.m_frequency300;
    case enumReturnRateTYPE::enumReturnType_Rate1000:
      return s.m_frequency1000;
    default:
      break;
  }
  throw engine::InvalidOperationException("no weight table for regime " + std::to_string(static_cast<int>(regime)));
}

// Accepts 20 and refuses 2.5, negative numbers, infinities and NaN. The upper bound keeps the cast
// within int64_t. Both numbers in the message count from 1.
int64_t WholeReward(float value, size_t symbol, int index) {
  if (!std::isfinite(value) || value < 0 || value != std::floor(value) || value > 1e15f)
    throw engine::InvalidOperationException("reward " + std::to_string(index + 1) + " of symbol " +
                                            std::to_string(symbol) + " is not a whole number of line bets");
  return static_cast<int64_t>(value);
}

}  // namespace

const std::vector<std::pair<std::string, enumReturnRateTYPE>>& ReturnRateRegimes() {
  static const std::vector<std::pair<std::string, enumReturnRateTYPE>> regimes = {
      {"Normal", enumReturnRateTYPE::enumReturnType_Normal},
      {"Rate50", enumReturnRateTYPE::enumReturnType_Rate50},
      {"Rate140", enumReturnRateTYPE::enumReturnType_Rate140},
      {"Rate70", enumReturnRateTYPE::enumReturnType_Rate70},
      {"Rate300", enumReturnRateTYPE::enumReturnType_Rate300},
      {"Rate1000", enumReturnRateTYPE::enumReturnType_Rate1000}};
  return regimes;
}

// Smooth weighted round robin: each symbol gains its weight per step, the highest is placed and
// pays back the total. Weights {2, 1} run {2, 1}, {1, 2}, {3, 0} before each pick and give the
// strip 0, 1, 0. Every symbol appears exactly as often as its weight, spread out rather than in a
// block, and a tie goes to the lower index. No positive weight gives an empty strip.
std::vector<int> LineModel::BuildStrip(const std::vector<int32_t>& weights) {
  int64_t total = 0;
  for (int32_t w : weights) total += w > 0 ? w : 0;
  std::vector<int64_t> current(weights.size(), 0);
  std::vector<int> strip;
  strip.reserve(static_cast<size_t>(total));
  for (int64_t p = 0; p < total; ++p) {
    int best = -1;
    for (size_t i = 0; i < weights.size(); ++i) {
      if (weights[i] <= 0) continue;
      current[i] += weights[i];
      if (best < 0 || current[i] > current[static_cast<size_t>(best)]) best = static_cast<int>(i);
    }
    // A symbol was surely found, because the loop runs only when the total, and so at least one
    // weight, is positive.
    current[static_cast<size_t>(best)] -= total;
    strip.push_back(best);
  }
  return strip;
}

LineModel LineModel::FromGame(const SlotsGame& game, enumReturnRateTYPE regime) {
  LineModel m;
  if (game.Symbols.empty()) throw engine::InvalidOperationException("the machine has no symbols");
  m.rows_ = game.RowCount;
  if (m.rows_ <= 0) throw engine::InvalidOperationException("the machine has no rows");
  const size_t count = game.Symbols.size();
  for (size_t i = 0; i < count; ++i) {
    const Symbol& s = *game.Symbols[i];
    m.wild_.push_back(s.type == SymbolType::Wild);
    // Indexed by run length, so entry 0 stays 0 and the first reward is for one symbol. Lengths
    // without a reward pay 0.
    std::array<int64_t, kMaxReels + 1> pays{};
    for (int k = 0; k < kMaxReels && k < static_cast<int>(s.m_fRewards.size()); ++k)
      pays[static_cast<size_t>(k + 1)] = WholeReward(s.m_fRewards[static_cast<size_t>(k)], i + 1, k);
    m.pays_.push_back(pays);
  }
  // The reels are the leading ones with any weight.
  for (int r = 0; r < kMaxReels; ++r) {
    std::vector<int32_t> column;
    int64_t total = 0;
    for (const auto& s : game.Symbols) {
      const std::vector<int32_t>& w = WeightsOf(*s, regime);
      // A weight table shorter than the reel index counts as weight 0.
      const int32_t weight = r < static_cast<int>(w.size()) ? w[static_cast<size_t>(r)] : 0;
      if (weight < 0) throw engine::InvalidOperationException("a negative weight on reel " + std::to_string(r));
      column.push_back(weight);
      total += weight;
    }
    // The first reel without weight ends the machine: weights on reels 0, 1, 2 and 4 give three
    // reels.
    if (total <= 0) break;
    m.strips_.push_back(BuildStrip(column));
    m.reels_ = r + 1;
  }
  if (m.reels_ == 0) throw engine::InvalidOperationException("the machine's symbols have no weights for this regime");
  for (const auto& line : game.Lines) {
    // Only the reels in use are read and checked; the entries after them stay 0.
    std::array<int, kMaxReels> rows{};
    for (int r = 0; r < m.reels_; ++r) {
      const int row = line->Slots[static_cast<size_t>(r)];
      if (row < 0 || row >= m.rows_)
        throw engine::InvalidOperationException("pay line " + std::to_string(m.lines_.size() + 1) + " names row " +
                                                std::to_string(row) + " on reel " + std::to_string(r) + " of " +
                                                std::to_string(m.rows_));
      rows[static_cast<size_t>(r)] = row;
    }
    m.lines_.push_back(rows);
  }
  if (m.lines_.empty()) throw engine::InvalidOperationException("the machine has no pay lines");
  if (game.TotalBetTable.empty()) throw engine::InvalidOperationException("the machine has no bets");
  const float bet = game.TotalBetTable.front();
  // Written as a negated comparison so that NaN is refused too.
  if (!(bet >= 1) || bet != std::floor(bet) || bet > 1e12f)
    throw engine::InvalidOperationException("the first bet is not a whole number of coins");
  m.bet_ = static_cast<uint64_t>(bet);
  // The lines were checked to be non-empty above, so this never divides by zero. A bet of 50 over
  // 25 lines gives a line bet of 2, while 50 over 20 lines throws.
  if (m.bet_ % m.lines_.size() != 0)
    throw engine::InvalidOperationException("the first bet " + std::to_string(m.bet_) + " does not split over " +
                                            std::to_string(m.lines_.size()) + " lines");
  m.lineBet_ = m.bet_ / m.lines_.size();
  return m;
}

// Pays one line from the left, in line bets. The window holds symbol indexes reel by reel, so a
// cell is at reel * rows + row.
int64_t LineModel::LinePay(const int* window, const std::array<int, kMaxReels>& line) const {
  auto cell = [&](int r) { return window[r * rows_ + line[static_cast<size_t>(r)]]; };
  const int first = cell(0);
  int w = 0;
  while (w < reels_ && wild_[static_cast<size_t>(cell(w))]) ++w;
  // Leading wilds may pay by themselves, at the rate of the first one. With wild, wild, A, A, B
  // this is the wild's pay for 2, set against A's pay for 4 below, and the larger counts.
  const int64_t wildPay = w > 0 ? pays_[static_cast<size_t>(first)][static_cast<size_t>(w)] : 0;
  if (w == reels_) return wildPay;
  // The first symbol that is not wild sets the run; the wilds before it count towards its length,
  // and wilds after it extend it.
  const int s = cell(w);
  int run = w + 1;
  while (run < reels_) {
    const int c = cell(run);
    if (c != s && !wild_[static_cast<size_t>(c)]) break;
    ++run;
  }
  const int64_t pay = pays_[static_cast<size_t>(s)][static_cast<size_t>(run)];
  return wildPay > pay ? wildPay : pay;
}

int64_t LineModel::SpinPay(const int* window) const {
  int64_t total = 0;
  for (const auto& line : lines_) total += LinePay(window, line);
  return total;
}

// The number of stop combinations, which is the number of rounds Exact plays: three strips of 20
// stops give 8000. The product is kept in 128 bits since it grows with every reel.
unsigned __int128 LineModel::CycleSize() const {
  unsigned __int128 size = 1;
  for (const auto& strip : strips_) size *= strip.size();
  return size;
}

SimulationSums LineModel::Exact() const {
  // An odometer over the reels' stops; each step redraws only the reels that moved.
  SimulationSums sums;
  std::vector<int> window(static_cast<size_t>(reels_ * rows_));
  std::vector<size_t> stop(static_cast<size_t>(reels_), 0);
  auto fill = [&](int r) {
    const std::vector<int>& strip = strips_[static_cast<size_t>(r)];
    // The window wraps round the strip's end: on a strip of 5 stops, stop 4 with three rows shows
    // positions 4, 0 and 1.
    for (int row = 0; row < rows_; ++row)
      window[static_cast<size_t>(r * rows_ + row)] =
          strip[(stop[static_cast<size_t>(r)] + static_cast<size_t>(row)) % strip.size()];
  };
  for (int r = 0; r < reels_; ++r) fill(r);
  for (;;) {
    sums.Add(bet_, static_cast<uint64_t>(SpinPay(window.data())) * lineBet_);
    int r = reels_ - 1;
    // The last reel moves fastest. A reel that passes its end returns to stop 0 and carries to the
    // reel on its left; when the first reel wraps as well, r falls below 0 and every combination
    // has been played.
    for (; r >= 0; --r) {
      size_t& s = stop[static_cast<size_t>(r)];
      if (++s < strips_[static_cast<size_t>(r)].size()) {
        fill(r);
        break;
      }
      s = 0;
      fill(r);
    }
    if (r < 0) break;
  }
  return sums;
}

}  // namespace Reelwick
