#pragma once
// Copies the balances a script simulation leaves in
// SlotsGameLua.m_nSimuTableRemainMoneyPerSpin every frame and, in the editor's
// scene view, draws them as a line graph with two axes and two labels.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Gizmos.h"
#include "slots/ScriptTable.h"
#include "slots/SlotsTextTarget.h"
#include "slots/SlotsTypes.h"

class ThemeSimuGraph : public engine::Behaviour {
 public:
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;
  void OnDrawGizmos();

  // Binds m_Table once.
  void GetLuaTable();
  // Length = size; the array grows when it is shorter and is kept when longer.
  void AllocZone(int32_t size);
  void GetXY(int32_t oriX, double oriY, float& targetX, float& targetY);
  void DrawXYAxis();
  void DrawPointText();

  std::shared_ptr<Reelwick::ScriptEnvironment> scriptEnv;
  std::optional<std::vector<double>> mZone;  // null until the first copy
  int32_t Length = 0;
  float fAxisXCoef = 1;
  float fAxisYCoef = 1;
  float fXMax = std::numeric_limits<float>::lowest();
  float fYMax = std::numeric_limits<float>::lowest();
  int32_t nXMaxNoScale = 0;
  double fYMaxNoScale = 0;
  engine::Ref<Reelwick::WorldSdfTextTarget> mXMaxText;
  engine::Ref<Reelwick::WorldSdfTextTarget> mYMaxText;
  std::shared_ptr<Reelwick::ScriptTable> m_Table;
  Reelwick::enumReturnRateTYPE mEnumReturnRateTYPE = Reelwick::enumReturnRateTYPE::enumReturnType_Normal;

 private:
  void CopyBalances();
  engine::Gizmos::DrawerId drawer_ = 0;
  std::string label_;
  std::u16string label16_;
};
