#pragma once
// A machine whose reels are drums: builds reels and symbols from the ruler
// markers and bends each symbol's "CurvePos" child onto a horizontal cylinder of
// radius fRadius whose axis runs along x.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"
#include "slots/ScriptTable.h"
#include "slots/SlotsTypes.h"

namespace Reelwick {

class ThemeReal3D : public engine::Behaviour {
 public:
  // The current curved machine: the last one created, or the one last simulated.
  static inline engine::Ref<ThemeReal3D> instance;

  void Awake() override;
  void Start() override;

  // Rebuilds reels and symbols and bends them; the symbol cache is emptied so the next re-bend refills it.
  void SetPosition();
  // Destroys the theme object's children at once, child 0 first, at most 1000.
  void Clear();
  void CalculateSymbolTransform(engine::SceneObject* goSymbol);
  // Re-bends every symbol of the "Reel..." children, when bRealTimeCurve is set.
  void RealTimeUpdateCurve();
  void Simulation();

  engine::Ref<engine::SceneObject> goRuler;
  enumLEVELTYPE m_enumLevelType = enumLEVELTYPE::enumLevelType_Null;
  int32_t nRowCount = 0;
  int32_t nReelCount = 0;
  engine::Ref<engine::SceneObject> mSymbolPrefab;
  enumReturnRateTYPE m_enumSimRateType = enumReturnRateTYPE::enumReturnType_Normal;
  int32_t m_SimulationCount = 0;
  int32_t m_nSimRateType = 0;
  int32_t m_nSimulationMaxCoins = 200;
  int32_t m_nSimulationCoin0Count = 10;
  engine::Vector3 center;
  float fRadius = 0;
  bool bRealTimeCurve = false;
  float m_fCentBoardX = 0;
  float m_fCentBoardY = 0;
  float m_fCentBoardZ = 0;
  std::shared_ptr<ScriptTable> m_LuaTable;
  ScriptTableCallback m_LuaSimulationFunc;
  ScriptTableCallback m_LuaInitLevelParamFunc;
  std::optional<std::vector<engine::Ref<engine::SceneObject>>> mObjList;  // null until first filled
  std::string currentSceneName;
};

}  // namespace Reelwick
