#pragma once
// One reel of a flat machine: its symbol objects and their slot positions
// (slot 0 lowest; the visible rows first, the extra slots above the window),
// plus the spin state the scripts keep on it.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "slots/Symbol.h"

namespace Reelwick {

class SlotsGame;

class SlotsReel : public engine::Behaviour {
 public:
  static inline bool m_bPlayingSlotFireSound = false;

  void Awake() override;
  // (Re)creates the reel's symbol objects from the template of the machine's symbol 0.
  void Init(SlotsGame* slotsGame, int32_t x);
  // Destroys the outside symbols at the end of the frame and forgets them.
  void Destory();

  engine::Ref<engine::Transform> tr;
  engine::Ref<SlotsGame> game;
  bool InSpin = false;
  bool InStop = false;
  int32_t ID = 0;
  int32_t m_nAddSymbolNums = 3;
  std::vector<engine::Vector3> SymbolPos;
  std::vector<engine::Ref<engine::SceneObject>> Symbols;
  std::vector<std::shared_ptr<StickySymbol>> m_listStickySymbol;
  std::vector<int32_t> FinalValues;
  bool m_bHasStartDectFlag = false;
  float Speed = 0;
  float BoundSpeed = 0;
  float m_fMoveDistance = 0;
  float m_fBoundTargetPosy = 0;
  float MinimumRotateDistance = 0;
  bool bSlotIndicateFirst = false;
  int32_t StopOffset = -3;
  bool InDamping = false;
  int32_t SpinCount = 0;
  std::optional<std::vector<int32_t>> m_metaValues;  // null until the scripts set it
  int32_t m_nReelRow = 0;
  std::optional<std::vector<int32_t>> m_curSymbolIds;  // null until the scripts set it
  std::vector<engine::Ref<engine::SceneObject>> m_listOutSideSymbols;
  int32_t m_nOutSideCount = 1;
  bool m_bThemeSortingFlag = false;
  int32_t m_nStackedChoiceSeg = 0;
  bool m_bReelAniPlaying = false;
  float m_fAccFullTime = 1;
  float m_fAccAge = 0;
  float m_fSpeedStart = 0;
  float m_fSpeedEnd = 0;
  float m_fCoef = 0.01f;
  bool m_bStartDecelerateFlag = false;
  std::vector<int32_t> m_listRandomSymbolID;
  int32_t m_nCurRandomIDIndex = 0;
  int32_t m_nOrderZSymbolID = -1;
  std::vector<int32_t> m_listOrderZSymbolIDs;
};

}  // namespace Reelwick
