#pragma once
// A reel symbol: its template, kind and size, per-reel weights under every
// return-rate regime, and its rewards. Serialisable; scripts read and write
// every field by name.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/SceneObject.h"
#include "slots/SlotsTypes.h"

namespace Reelwick {

class Symbol {
 public:
  static constexpr int kReelSlots = 10;

  Symbol() = default;
  // One weight for every reel and regime but the 20 % one.
  Symbol(const std::string& _path, SymbolType _type, int32_t _frequency, const std::string& _reward);
  // Comma-separated weights for reels 0 to 9 (extra items are ignored), copied to every regime but the 20 % one.
  Symbol(const std::string& _path, SymbolType _type, const std::string& _frequency, const std::string& _reward);

  // Stores the type, loads the template at _path from the built-in resources and
  // parses the comma-separated integer rewards into both reward tables.
  void BaseSet(const std::string& _path, SymbolType _type, const std::string& _reward);
  void SetPrefab(engine::SceneObject* go) { prfab = go; }
  // Plain symbols: Normal, NormalDouble and the Big4A_1 to Big4D_4 cells.
  bool IsNormalSymbol() const;

  // How a path becomes a template object: the application's built-in resources.
  // Returns null for a missing template. The asset layer installs its catalogue here.
  using ResourceLoader = std::function<engine::SceneObject*(std::string_view path)>;
  static void SetResourceLoader(ResourceLoader loader);
  static engine::SceneObject* LoadResource(std::string_view path);

  bool m_bHasSymbolInfoFlag = false;
  engine::Ref<engine::SceneObject> prfab;
  SymbolType type = SymbolType::Normal;
  int32_t m_nSymbolType = 0;
  SymbolSizeType m_enumSizeType = SymbolSizeType::Normal;
  int32_t m_nSizeType = 0;
  std::string m_strKindTag;
  bool m_bSetLastSiblingFlag = false;
  std::string m_strColorkind;
  bool m_bFrequencyPerReel = false;
  std::vector<int32_t> m_frequency95 = std::vector<int32_t>(kReelSlots);
  std::vector<int32_t> m_frequency50 = std::vector<int32_t>(kReelSlots);
  std::vector<int32_t> m_frequency140 = std::vector<int32_t>(kReelSlots);
  std::vector<int32_t> m_frequency20 = std::vector<int32_t>(kReelSlots);
  std::vector<int32_t> m_frequency70 = std::vector<int32_t>(kReelSlots);
  std::vector<int32_t> m_frequency300 = std::vector<int32_t>(kReelSlots);
  std::vector<int32_t> m_frequency1000 = std::vector<int32_t>(kReelSlots);
  std::vector<float> m_fRewards = std::vector<float>(kReelSlots);
  std::vector<float> m_freeSpinRewards = std::vector<float>(kReelSlots);
  int32_t m_nPoorSize = 15;
  std::string m_strPrefabName;
};

// A symbol held in place on a reel while others spin. Not serialised.
class StickySymbol {
 public:
  StickySymbol() = default;
  StickySymbol(engine::SceneObject* _goSymbol, SymbolType _symbolType, int32_t _nReelPos)
      : m_goSymbol(_goSymbol), m_symbolType(_symbolType), m_nReelPos(_nReelPos) {}

  engine::Ref<engine::SceneObject> m_goSymbol;
  SymbolType m_symbolType = static_cast<SymbolType>(-100);
  int32_t m_nReelPos = -100;
};

// Parses a decimal 32-bit integer as the scripts' data files write it: optional
// surrounding spaces and sign. FormatException for anything else.
int32_t ParseInt32(std::string_view text);

}  // namespace Reelwick
