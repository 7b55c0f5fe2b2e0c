// The line model's full cycle on machines small enough to count by hand.
#include <gtest/gtest.h>

#include <algorithm>

#include "SlotsTestSupport.h"
#include "engine/reflect/Errors.h"
#include "slots/LineModel.h"
#include "slots/SimulationSums.h"
#include "slots/SlotsGame.h"

namespace {

using Reelwick::LineModel;
using Reelwick::SimulationSums;
using Reelwick::SlotsGame;
using Reelwick::Symbol;
using Reelwick::SymbolType;
using slots_test::SlotsWorld;

std::shared_ptr<Symbol> MakeSymbol(SymbolType type, std::vector<int32_t> weights, std::vector<float> rewards) {
  auto s = std::make_shared<Symbol>();
  s->type = type;
  weights.resize(10);
  rewards.resize(10);
  s->m_frequency95 = weights;
  s->m_fRewards = rewards;
  return s;
}

TEST(LineModel, StripsSpreadEachSymbolByItsWeight) {
  EXPECT_EQ(LineModel::BuildStrip({2, 1}), (std::vector<int>{0, 1, 0}));
  // Ties go to the symbol listed first; a weight of 0 never shows.
  EXPECT_EQ(LineModel::BuildStrip({1, 1}), (std::vector<int>{0, 1}));
  const std::vector<int> strip = LineModel::BuildStrip({5, 0, 3, 1});
  ASSERT_EQ(strip.size(), 9u);
  EXPECT_EQ(std::count(strip.begin(), strip.end(), 0), 5);
  EXPECT_EQ(std::count(strip.begin(), strip.end(), 1), 0);
  EXPECT_EQ(std::count(strip.begin(), strip.end(), 2), 3);
  EXPECT_EQ(std::count(strip.begin(), strip.end(), 3), 1);
  // Spread, not stacked: the heavy symbol never fills three stops in a row.
  for (size_t i = 0; i + 2 < strip.size(); ++i) EXPECT_FALSE(strip[i] == 0 && strip[i + 1] == 0 && strip[i + 2] == 0);
}

// Three reels of one row, strips [A, W] each: eight stops, each paid by hand.
//   AAA AAW AWA AWW WAA WAW: three A (wilds standing in) pay 10
//   WWA: two wilds pay 20, more than the three A's 10;  WWW: three wilds pay 50
TEST(LineModel, FullCycleOfAHandCountedMachine) {
  SlotsWorld w;
  SlotsGame& game = *engine::SceneObject::Create("Machine")->AddComponent<SlotsGame>();
  game.RowCount = 1;
  game.Symbols = {MakeSymbol(SymbolType::Normal, {1, 1, 1}, {0, 0, 10}),
                  MakeSymbol(SymbolType::Wild, {1, 1, 1}, {0, 20, 50})};
  auto line = std::make_shared<Reelwick::Line>();
  game.Lines = {line};
  game.TotalBetTable = {4};
  const LineModel m = LineModel::FromGame(game, Reelwick::enumReturnRateTYPE::enumReturnType_Normal);
  EXPECT_EQ(m.reels(), 3);
  const SimulationSums s = m.Exact();
  EXPECT_EQ(s.spins, 8u);
  EXPECT_EQ(s.totalBet, 32u);
  EXPECT_EQ(s.totalWon, (6u * 10 + 20 + 50) * 4);
  EXPECT_EQ(s.sumWinSquares, (6u * 100 + 400 + 2500) * 16);
  EXPECT_EQ(s.hits, 8u);
  EXPECT_EQ(s.largestWin, 200u);
  // 40 coins on a bet of 4 is 10x, 80 is 20x, 200 is 50x: all upper ends are inside their bins.
  EXPECT_EQ(s.histogram[SimulationSums::Bin(4, 40)], 6u);
  EXPECT_EQ(SimulationSums::Bin(4, 40), 4);
  EXPECT_EQ(SimulationSums::Bin(4, 41), 5);
  EXPECT_EQ(SimulationSums::Bin(4, 0), 0);
  EXPECT_EQ(SimulationSums::Bin(4, 4001), 9);

  // A second line on a machine of two rows pays over its own rows.
  game.RowCount = 2;
  auto lower = std::make_shared<Reelwick::Line>();
  lower->Slots = {1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  game.Lines.push_back(lower);
  const SimulationSums two = LineModel::FromGame(game, Reelwick::enumReturnRateTYPE::enumReturnType_Normal).Exact();
  // Each line sees every combination of the cycle once: twice the one-line total, at half the line bet.
  EXPECT_EQ(two.totalWon, s.totalWon);
}

TEST(LineModel, RecordsThatCannotBeModelledAreNamed) {
  SlotsWorld w;
  SlotsGame& game = *engine::SceneObject::Create("Machine")->AddComponent<SlotsGame>();
  game.Symbols = {MakeSymbol(SymbolType::Normal, {1, 1, 1}, {0, 0, 10.5f})};
  game.Lines = {std::make_shared<Reelwick::Line>()};
  game.TotalBetTable = {3};
  auto message = [&] {
    try {
      LineModel::FromGame(game, Reelwick::enumReturnRateTYPE::enumReturnType_Normal);
    } catch (const engine::InvalidOperationException& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_NE(message().find("reward 3 of symbol 1 is not a whole number"), std::string::npos) << message();
  game.Symbols = {MakeSymbol(SymbolType::Normal, {1, 1, 1}, {0, 0, 10})};
  game.Lines[0]->Slots[1] = 3;
  EXPECT_NE(message().find("pay line 1 names row 3 on reel 1"), std::string::npos) << message();
  game.Lines[0]->Slots[1] = 0;
  game.Lines.push_back(std::make_shared<Reelwick::Line>());
  EXPECT_NE(message().find("the first bet 3 does not split over 2 lines"), std::string::npos) << message();
  game.Symbols = {MakeSymbol(SymbolType::Normal, {}, {0, 0, 10})};
  EXPECT_NE(message().find("no weights"), std::string::npos) << message();
}

TEST(SimulationSums, MergedShardsEqualOneRunAndDecimalsRoundTrip) {
  SimulationSums one, a, b;
  const uint64_t wins[] = {0, 0, 50, 3000, 7, 0, 120000};
  for (size_t i = 0; i < std::size(wins); ++i) {
    one.Add(10, wins[i]);
    (i % 2 ? a : b).Add(10, wins[i]);
  }
  a.Merge(b);
  EXPECT_EQ(a, one);
  EXPECT_EQ(one.largestWin, 120000u);
  EXPECT_EQ(one.histogram[9], 1u);  // 12000x
  const unsigned __int128 big = static_cast<unsigned __int128>(UINT64_MAX) * 1000 + 7;
  unsigned __int128 back = 0;
  ASSERT_TRUE(Reelwick::FromDecimal(Reelwick::ToDecimal(big), back));
  EXPECT_TRUE(back == big);
  EXPECT_FALSE(Reelwick::FromDecimal("12a", back));
  EXPECT_FALSE(Reelwick::FromDecimal("", back));
}

}  // namespace
