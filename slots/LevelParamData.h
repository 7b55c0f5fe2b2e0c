#pragma once
// Level odds records as the odds files store them: per symbol, weights on
// reels 0-9 under each regime plus rewards.
#include <cstdint>
#include <memory>
#include <vector>

namespace Reelwick {

class symbolParam {
 public:
  static constexpr int kReelSlots = 10;
  int32_t m_nSymbolID = -1;
  std::vector<int32_t> m_arryFrequency20 = std::vector<int32_t>(kReelSlots);
  std::vector<int32_t> m_arryFrequency50 = std::vector<int32_t>(kReelSlots);
  std::vector<int32_t> m_arryFrequency = std::vector<int32_t>(kReelSlots);
  std::vector<int32_t> m_arryFrequency140 = std::vector<int32_t>(kReelSlots);
  std::vector<int32_t> m_arryFrequency300 = std::vector<int32_t>(kReelSlots);
  std::vector<int32_t> m_arryFrequency1000 = std::vector<int32_t>(kReelSlots);
  std::vector<int32_t> m_arryReward = std::vector<int32_t>(kReelSlots);
  std::vector<int32_t> m_arryFreeSpinReward = std::vector<int32_t>(kReelSlots);
};

class levelParamData {
 public:
  int32_t nVersion = 1;
  int32_t nLevelID = -1;
  std::vector<std::shared_ptr<symbolParam>> m_listSymbolParam;
};

}  // namespace Reelwick
