#pragma once
// The machine component of a flat slot machine: its records (symbols, pay lines,
// bets), its reels and their layout from the ruler markers, the tuning values
// the scripts read, and the binding to its script table.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/render/LineRenderer.h"
#include "slots/Line.h"
#include "slots/ScriptTable.h"
#include "slots/SlotsTypes.h"
#include "slots/Symbol.h"

namespace Reelwick {

class SlotsReel;

class SlotsGame : public engine::Behaviour {
 public:
  static constexpr int kWinLineSlots = 28;
  // Scene paths of the ruler, its markers and the reel backgrounds.
  static constexpr const char* kRulerPath = "NewGameNode/LevelInfo/LevelBG/BiaoChi";
  static constexpr const char* kReelBGPath = "NewGameNode/LevelInfo/LevelBG/ReelBG";

  // The current machine: the last one created, or the one last simulated.
  static inline engine::Ref<SlotsGame> instance;

  // Sets instance, takes the 20 % weights for the 70 % regime, binds the script table.
  void Awake() override;

  // Authoring operations; while the game runs they do nothing and the removals return false.
  void SymbolInsert(int32_t ID);
  bool SymbolRemove(int32_t ID);
  void SymbolAdd();
  bool SymbolRemove();
  void LineInsert(int32_t ID);
  bool LineRemove(int32_t ID);
  void LineAdd();
  bool LineRemove();
  void BetInsert(int32_t ID);
  bool BetRemove(int32_t ID);
  void BetAdd();
  bool BetRemove();

  // Layout.
  void SetReelCount(int32_t value);
  void SetRowCount(int32_t value);
  void initPositionParam();
  void RepositionSymbols();
  void initReelBGPosition();
  engine::Vector2 getReelBGPostion(int32_t nReelIndex);
  float getSymbolOffsetY(int32_t nReelID);
  void initReelRowsInfo();
  void initReelSiblingIndex();
  void initFrequency70();
  void CreateReelRandomSymbolList() {}
  void Simulation();

  int32_t m_nVersion = 1;
  engine::Ref<engine::SceneObject> m_goBoardMask;
  enumLEVELTYPE m_enumLevelType = enumLEVELTYPE::enumLevelType_Null;
  float m_fWinShowPeriod = 1.3335f;
  engine::Ref<engine::SceneObject> prefMarker;
  engine::Ref<engine::LineRenderer> m_CurWinLine;
  engine::Ref<engine::SceneObject> m_goCurWinLine;
  std::vector<engine::Ref<engine::LineRenderer>> m_allWinLines =
      std::vector<engine::Ref<engine::LineRenderer>>(kWinLineSlots);
  std::vector<engine::Ref<engine::SceneObject>> m_goAllWinLines =
      std::vector<engine::Ref<engine::SceneObject>>(kWinLineSlots);
  engine::Ref<engine::Transform> tr;
  std::vector<std::shared_ptr<Symbol>> Symbols;
  std::vector<std::shared_ptr<Line>> Lines;
  std::vector<float> TotalBetTable;
  float DampingHeight = 0;
  std::vector<engine::Ref<SlotsReel>> Reels;
  int32_t RowCount = 3;
  bool InSpin = false;
  bool m_bAnimationTime = false;
  bool m_bCoinAniTimeFlag = false;
  float m_fCoinTime = 0;
  float SpinAge = 0;
  int32_t ActiveReel = -1;
  float BoundSpeed = 8;
  float Acceleration = 300;
  float SpeedMax = 2000;
  float RotateDistance = 600;
  bool InResult = false;
  int32_t SplashActive = -1;
  bool InSplashShow = false;
  float m_fCentBoardX = 0;
  float m_fCentBoardY = 0;
  float m_fAllReelsWidth = 0;
  float m_fReelHeight = 0;
  float m_fSymbolHeight = 0;
  float m_fSymbolWidth = 0;
  float m_fMarginSize = 25;
  float m_fSymbolSizePlusMargin = 0;
  bool m_bInitPosParamFlag = false;
  engine::Ref<engine::SceneObject> m_goStickySymbolsDir;
  std::vector<int32_t> m_listGroup0, m_listGroup1, m_listGroup2, m_listGroup3, m_listGroup4;
  std::vector<int32_t> m_listGroup5, m_listGroup6, m_listGroup7, m_listGroup8, m_listGroup9;
  bool m_bNeedCheckHitLineEffect = false;
  std::vector<int32_t> m_listCurHitLineEffectKeys;
  std::map<int32_t, int32_t> m_mapTweenID;
  bool m_bResetGameBonusFlag = false;
  bool m_bResetGameMardigrasFlag = false;
  int32_t m_nWin0Count = 0;
  bool m_bReturnRateEnable = false;
  int32_t m_nReturnRateBaseRandom = 20;
  float m_fReturnRate300 = 1;
  float m_fReturnRate140 = 1;
  float m_fReturnRate50 = 2;
  float m_fReturnRate70 = 2;
  float m_fReturnRate70Value = 0.7f;
  float m_fReturnRate50Value = 0.5f;
  float m_fReturnRate95Value = 0.95f;
  float m_fReturnRate140Value = 1.4f;
  float m_fReturnRate300Value = 3;
  int32_t m_SimulationCount = 0;
  int32_t m_nSimRateType = 0;
  int32_t m_nLevelType = 0;
  bool m_bTestSimuData = false;
  int32_t m_nSimulationMaxCoins = 200;
  int32_t m_nSimulationCoin0Count = 10;
  enumReturnRateTYPE m_enumSimRateType = enumReturnRateTYPE::enumReturnType_Normal;
  enumReturnRateTYPE m_enumReturnRateType = enumReturnRateTYPE::enumReturnType_Normal;
  enumReturnRateTYPE m_enumPreReturnRateType = enumReturnRateTYPE::enumReturnType_Null;
  std::vector<int32_t> m_listReelRows;
  bool m_bShowLineFlag = false;
  std::shared_ptr<ScriptTable> m_LuaTable;
  ScriptTableCallback m_LuaSimulationFunc;
  ScriptTableCallback m_LuaInitLevelParamFunc;
  int32_t m_nPreShowWinLineIndex = 0;

 private:
  // The markers are hidden after the first pass; later passes still find them.
  engine::Transform* FindRequired(const char* path) const;
  bool LevelTypeAtMost100() const { return static_cast<int32_t>(m_enumLevelType) <= 100; }
  template <class V>
  bool RemoveAt(std::vector<V>& list, int32_t ID);
};

}  // namespace Reelwick
