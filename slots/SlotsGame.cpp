/*
 * Keeps a slot machine's editable records, rebuilds its reels and works out where reels and
 * symbols stand, and hooks the machine up to its script table. Awake publishes the machine and
 * fetches the script callbacks that Simulation later needs. The layout runs in one direction:
 * initPositionParam measures the ruler markers into the m_f fields, then RepositionSymbols turns
 * those fields into positions. Changing the reel or row count clears m_bInitPosParamFlag first,
 * because a layout already done in play mode is otherwise not repeated. The level type, split at
 * 100, decides both the script table and where a reel gets its x. The reflection block at the end
 * exposes all this to scripts.
 */
#include "slots/SlotsGame.h"

#include <cctype>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "slots/FixedArrayField.h"
#include "slots/SlotsReel.h"

namespace Reelwick {

using engine::Application;
using engine::SceneObject;
using engine::Transform;
using engine::Vector2;
using engine::Vector3;

// Publishes the instance and prepares the 70 % weights before looking for scripts, so both are
// done even when no script environment exists. In that case the table and callbacks keep their
// previous values, and with an empty simulation callback Simulation does nothing.
void SlotsGame::Awake() {
  instance = this;
  engine::Log::Info("instance: " + sceneObject()->name());
  initFrequency70();
  std::shared_ptr<ScriptEnvironment> env = ScriptEnvironment::Current();
  if (!env) return;
  if (LevelTypeAtMost100()) {
    m_LuaTable = env->GetGlobalTable("SlotsGameLua");
    if (m_LuaTable) {
      m_LuaSimulationFunc = m_LuaTable->GetCallback("onSimulationFunc");
      m_LuaInitLevelParamFunc = m_LuaTable->GetCallback("initLevelParam");
    }
  } else {
    // Level types above 100 bind a different global table and get no initLevelParam callback;
    // m_LuaInitLevelParamFunc is left untouched here.
    m_LuaTable = env->GetGlobalTable("ClassicSlotsGameLua");
    if (m_LuaTable) m_LuaSimulationFunc = m_LuaTable->GetCallback("onSimulationFunc");
  }
}

// ---- authoring ----------------------------------------------------------------

template <class V>
bool SlotsGame::RemoveAt(std::vector<V>& list, int32_t ID) {
  // Tested before the index, so a bad index during play returns false instead of throwing.
  if (Application::isPlaying()) return false;
  // The negative test must come first: cast to size_t, -1 would become a huge number. The
  // overloads without an argument pass size - 1, so on an empty list they arrive here with -1 and
  // throw.
  if (ID < 0 || static_cast<size_t>(ID) >= list.size())
    throw engine::IndexOutOfRangeException("index " + std::to_string(ID) + " is out of range for a list of " +
                                           std::to_string(list.size()));
  list.erase(list.begin() + ID);
  return true;
}

namespace {
// Insertion allows one index more than removal does: ID equal to the size means append. With three
// entries, 0 to 3 are accepted and 4 throws. The check has to run before begin() + ID is formed,
// since an iterator beyond end() is undefined behaviour.
template <class V>
void CheckInsertIndex(const std::vector<V>& list, int32_t ID) {
  if (ID < 0 || static_cast<size_t>(ID) > list.size())
    throw engine::IndexOutOfRangeException("insert index " + std::to_string(ID) + " is out of range for a list of " +
                                           std::to_string(list.size()));
}
}  // namespace

// Puts a placeholder symbol before the entry at ID; that entry and the ones after it move up by
// one index. As in the other inserts, play mode is tested first, so a wrong index is then ignored
// silently.
void SlotsGame::SymbolInsert(int32_t ID) {
  if (Application::isPlaying()) return;
  CheckInsertIndex(Symbols, ID);
  Symbols.insert(Symbols.begin() + ID, std::make_shared<Symbol>("Noname", SymbolType::Normal, 0, "0,0,0,0,0"));
}
bool SlotsGame::SymbolRemove(int32_t ID) { return RemoveAt(Symbols, ID); }
// The size itself is a valid insert index, which makes this an append even on an empty list.
void SlotsGame::SymbolAdd() { SymbolInsert(static_cast<int32_t>(Symbols.size())); }
bool SlotsGame::SymbolRemove() { return SymbolRemove(static_cast<int32_t>(Symbols.size()) - 1); }

// The new line is built with the RowCount in force at this moment, so set the row count before
// adding lines that should match it.
void SlotsGame::LineInsert(int32_t ID) {
  if (Application::isPlaying()) return;
  CheckInsertIndex(Lines, ID);
  Lines.insert(Lines.begin() + ID, std::make_shared<Line>(RowCount, "000000"));
}
bool SlotsGame::LineRemove(int32_t ID) { return RemoveAt(Lines, ID); }
void SlotsGame::LineAdd() { LineInsert(static_cast<int32_t>(Lines.size())); }
bool SlotsGame::LineRemove() { return LineRemove(static_cast<int32_t>(Lines.size()) - 1); }

// A new bet starts at 1 and goes exactly where asked; the table is not sorted here, so its order
// is up to the caller.
void SlotsGame::BetInsert(int32_t ID) {
  if (Application::isPlaying()) return;
  CheckInsertIndex(TotalBetTable, ID);
  TotalBetTable.insert(TotalBetTable.begin() + ID, 1.0f);
}
bool SlotsGame::BetRemove(int32_t ID) { return RemoveAt(TotalBetTable, ID); }
void SlotsGame::BetAdd() { BetInsert(static_cast<int32_t>(TotalBetTable.size())); }
bool SlotsGame::BetRemove() { return BetRemove(static_cast<int32_t>(TotalBetTable.size()) - 1); }

// ---- layout ---------------------------------------------------------------------

void SlotsGame::SetReelCount(int32_t value) {
  // The objects go before the list is cleared, because the references in Reels are how this method
  // reaches them. Entries whose reel or object is already gone are skipped.
  for (const engine::Ref<SlotsReel>& reel : Reels)
    if (reel && reel->sceneObject()) engine::Object::DestroyImmediate(reel->sceneObject());
  Reels.clear();
  for (int32_t i = 0; i < value; ++i) {
    // The name carries the index, and initReelSiblingIndex later finds the children by exactly
    // this pattern. Change both together.
    SceneObject* go = SceneObject::Create("Reel" + std::to_string(i), transform());
    go->transform()->setLocalPosition(Vector3::zero());
    go->transform()->setLocalScale(Vector3::one());
    SlotsReel* reel = go->AddComponent<SlotsReel>();
    // The row count is stored before Init is called, in the same order as in SetRowCount.
    reel->m_nReelRow = RowCount;
    reel->Init(this, i);
    Reels.push_back(reel);
  }
  // Without clearing the flag, a call in play mode would return early from initPositionParam,
  // leaving the new reels at the origin and m_fSymbolWidth computed for the old reel count.
  m_bInitPosParamFlag = false;
  initPositionParam();
}

// Keeps the reel objects and runs Init on each live one again with its own index, whereas
// SetReelCount destroys and recreates them. All reels end up with the same number of rows,
// replacing any individual m_nReelRow values.
void SlotsGame::SetRowCount(int32_t value) {
  RowCount = value;
  for (size_t i = 0; i < Reels.size(); ++i) {
    SlotsReel* reel = Reels[i].get();
    if (!reel) continue;
    reel->m_nReelRow = value;
    reel->Init(this, static_cast<int32_t>(i));
  }
  // The symbol height depends on RowCount, so the layout must be redone: a window 600 high gives
  // 200 per symbol with three rows and 150 with four.
  m_bInitPosParamFlag = false;
  initPositionParam();
}

// Does not return when the lookup fails: a missing world and a missing object both end in the
// exception, which names the path. Callers can therefore use the result without a null check.
Transform* SlotsGame::FindRequired(const char* path) const {
  engine::World* world = engine::World::current();
  SceneObject* so = world ? world->FindObject(path, true) : nullptr;
  if (!so) throw engine::NullReferenceException(std::string("scene object '") + path + "' not found");
  return so->transform();
}

void SlotsGame::initPositionParam() {
  // In play mode the layout is computed once and then kept until the flag is cleared; outside play
  // mode each call measures again, so moved markers take effect.
  if (Application::isPlaying() && m_bInitPosParamFlag) return;
  m_bInitPosParamFlag = true;
  const std::string ruler = kRulerPath;
  Transform* top = FindRequired((ruler + "/TOP").c_str());
  Transform* bottom = FindRequired((ruler + "/BOTTOM").c_str());
  Transform* rightMarker = FindRequired((ruler + "/RIGHT").c_str());
  Transform* leftMarker = FindRequired((ruler + "/LEFT").c_str());
  Transform* rulerTr = FindRequired(kRulerPath);
  // Reached after all five lookups have succeeded, so a missing marker throws before any of them
  // is hidden.
  for (Transform* marker : {top, bottom, rightMarker, leftMarker}) marker->sceneObject()->SetActive(false);

  // Marker positions are relative to the ruler; adding its own position moves them into the space
  // of the ruler's parent. Scale and rotation of the ruler are not taken into account. With the
  // ruler at x 10 and markers at -300 and 300, left is -290, right 310, the width 600 and the
  // centre 10.
  const Vector3 origin = rulerTr->localPosition();
  float right = (rightMarker->localPosition() + origin).x;
  float left = (leftMarker->localPosition() + origin).x;
  float topY = (top->localPosition() + origin).y;
  float bottomY = (bottom->localPosition() + origin).y;
  m_fCentBoardY = (topY + bottomY) * 0.5f;
  m_fAllReelsWidth = right - left;
  m_fCentBoardX = (right + left) * 0.5f;
  // Positive as long as the TOP marker lies above BOTTOM, because y grows upwards here.
  m_fReelHeight = topY - bottomY;
  m_fSymbolHeight = (topY - bottomY) / static_cast<float>(RowCount);
  m_fSymbolWidth = (right - left) / static_cast<float>(Reels.size());
  // Has to come last, since it reads the centre, width and symbol height set above.
  RepositionSymbols();
}

// Places everything from the stored measurements without reading the markers again, so
// initPositionParam must have run before. Up to level type 100 the backgrounds and reels are both
// computed from the width; above that the backgrounds stay where the scene has them and the reels
// follow their x.
void SlotsGame::RepositionSymbols() {
  if (LevelTypeAtMost100()) initReelBGPosition();
  const float n = static_cast<float>(Reels.size());
  const float w = m_fAllReelsWidth;
  for (size_t i = 0; i < Reels.size(); ++i) {
    SlotsReel* reel = Reels[i].get();
    if (!reel || !reel->sceneObject()) continue;
    Transform* t = reel->transform();
    if (LevelTypeAtMost100()) {
      // Splits the width into n equal columns and centres them on the board. With width 600, three
      // reels and centre 10, a column is 200 wide and the reels stand at -190, 10 and 210.
      float x = (w / n) * (static_cast<float>(i) - (n - 1) * 0.5f) + m_fCentBoardX;
      t->setLocalPosition(Vector3(x, m_fCentBoardY, 0));
    } else {
      // Only x is taken from the background; y is fixed at 0. Each reel index needs a background
      // child at the same position.
      t->setLocalPosition(Vector3(getReelBGPostion(static_cast<int32_t>(i)).x, 0, 0));
    }
    const float r = static_cast<float>(reel->m_nReelRow);
    for (size_t j = 0; j < reel->Symbols.size(); ++j) {
      // Symbol 0 is the lowest, and the first r symbols are centred on the reel. With three rows
      // of height 200 they stand at -200, 0 and 200, and a fourth symbol would stand at 400, one
      // row above. The count is the reel's own, so a two-row reel gets -100 and 100.
      Vector3 pos(0, (static_cast<float>(j) - (r - 1) * 0.5f) * m_fSymbolHeight, 0);
      // The two lists may differ in length, hence the bound. The slot position is recorded even
      // when the symbol object itself is gone.
      if (j < reel->SymbolPos.size()) reel->SymbolPos[j] = pos;
      if (SceneObject* symbol = reel->Symbols[j].get()) symbol->transform()->setLocalPosition(pos);
    }
    reel->m_nOutSideCount = 1;
  }
}

namespace {
// Compares just the first four letters, so "Reel0" and "REEL_2" match while "Ree" is too short.
// The length test also protects the indexing below.
bool StartsWithReelIgnoringCase(const std::string& name) {
  static constexpr char kReel[] = "reel";
  if (name.size() < 4) return false;
  // The cast matters because std::tolower is undefined for negative values other than EOF, which a
  // plain char can hold.
  for (size_t i = 0; i < 4; ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != kReel[i]) return false;
  return true;
}
}  // namespace

// Spreads the backgrounds with the same column formula as RepositionSymbols, but counts background
// children rather than Reels. Reels and backgrounds line up when the two counts agree.
void SlotsGame::initReelBGPosition() {
  int32_t level = static_cast<int32_t>(m_enumLevelType);
  // Level types 101 to 8999 keep their authored backgrounds; 100 and below, and 9000 and above, go
  // on.
  if (level >= 101 && level <= 8999) return;
  Transform* bg = FindRequired(kReelBGPath);
  int count = 0;
  for (Transform* child : bg->children())
    if (StartsWithReelIgnoringCase(child->sceneObject()->name())) ++count;
  // Nothing to place, and the column width below would otherwise be divided by zero.
  if (count == 0) return;
  const float n = static_cast<float>(count);
  const float w = m_fAllReelsWidth;
  for (int i = 0; i < count; ++i) {
    float x = (w / n) * (static_cast<float>(i) - (n - 1) * 0.5f) + m_fCentBoardX;
    // Children are fetched by position, not by the name test used for counting. This relies on the
    // reel-named children coming first under the background node, ahead of any others.
    bg->GetChild(i)->setLocalPosition(Vector3(x, m_fCentBoardY, 0));
  }
}

// The position is local to the background node, and RepositionSymbols uses its x directly as a
// reel's local x, so the two parents are treated as sharing one horizontal origin.
Vector2 SlotsGame::getReelBGPostion(int32_t nReelIndex) {
  Vector3 p = FindRequired(kReelBGPath)->GetChild(nReelIndex)->localPosition();
  return Vector2(p.x, p.y);
}

// The result is in rows, not scene units: three rows give 1, four give 1.5. It is the same
// centring term RepositionSymbols uses, which multiplies it by m_fSymbolHeight. An index outside
// the list and a reel that no longer exists raise different exceptions.
float SlotsGame::getSymbolOffsetY(int32_t nReelID) {
  if (nReelID < 0 || static_cast<size_t>(nReelID) >= Reels.size())
    throw engine::IndexOutOfRangeException("reel " + std::to_string(nReelID) + " does not exist");
  SlotsReel* reel = Reels[nReelID].get();
  if (!reel) throw engine::NullReferenceException("reel " + std::to_string(nReelID) + " has been destroyed");
  return (static_cast<float>(reel->m_nReelRow) - 1) * 0.5f;
}

// Rebuilds the list from scratch, so repeated calls do not pile up entries. Missing reels are left
// out instead of getting a 0, so after a gap the entries no longer share the indices of Reels.
void SlotsGame::initReelRowsInfo() {
  m_listReelRows.clear();
  for (const engine::Ref<SlotsReel>& reel : Reels)
    if (reel) m_listReelRows.push_back(reel->m_nReelRow);
}

// Works through the names given in SetReelCount and skips those it can't find. Going upwards from
// 0 puts each reel behind the ones already placed.
void SlotsGame::initReelSiblingIndex() {
  for (size_t i = 0; i < Reels.size(); ++i)
    if (Transform* child = transform()->Find("Reel" + std::to_string(i))) child->SetSiblingIndex(static_cast<int>(i));
}

// Overwrites whatever m_frequency70 held. It runs from Awake, so later changes to m_frequency20
// need another call to take effect in the 70 % weights.
void SlotsGame::initFrequency70() {
  for (const std::shared_ptr<Symbol>& symbol : Symbols)
    if (symbol) symbol->m_frequency70 = symbol->m_frequency20;
}

void SlotsGame::Simulation() {
  // Without a callback the method ends here, before the log entry and without changing instance.
  if (!m_LuaSimulationFunc) return;
  engine::Log::Info("------Simulation()--------m_enumLevelType: " + LevelTypeName(m_enumLevelType));
  // Set before the callback so that script code reading the static instance finds this machine and
  // not the one that woke last.
  instance = this;
  m_LuaSimulationFunc(m_LuaTable);
}

}  // namespace Reelwick

using namespace Reelwick;
using engine::reflect::Class;

// Registers the class for scripts. The removals go through lambdas because each name has two
// overloads, and a plain member pointer would be ambiguous; the lambda's parameters pick the one
// meant.
REELWICK_REFLECT(SlotsGame) {
  Class<SlotsGame> game("Reelwick.SlotsGame", "The machine component of a flat slot machine");
  game.base<engine::Behaviour>()
      .staticField("instance", &SlotsGame::instance, "The current machine")
      .method("SymbolInsert", &SlotsGame::SymbolInsert, "Inserts a blank symbol (editor only)")
      .names({"index"})
      .method(
          "SymbolRemove", [](SlotsGame& g, int32_t id) { return g.SymbolRemove(id); },
          "Removes a symbol (editor only); false while running")
      .names({"index"})
      .method(
          "SymbolRemove", [](SlotsGame& g) { return g.SymbolRemove(); }, "Removes the last symbol (editor only)")
      .method("SymbolAdd", &SlotsGame::SymbolAdd, "Appends a blank symbol (editor only)")
      .method("LineInsert", &SlotsGame::LineInsert, "Inserts a black line (editor only)")
      .names({"index"})
      .method(
          "LineRemove", [](SlotsGame& g, int32_t id) { return g.LineRemove(id); },
          "Removes a line (editor only); false while running")
      .names({"index"})
      .method(
          "LineRemove", [](SlotsGame& g) { return g.LineRemove(); }, "Removes the last line (editor only)")
      .method("LineAdd", &SlotsGame::LineAdd, "Appends a black line (editor only)")
      .method("BetInsert", &SlotsGame::BetInsert, "Inserts the bet 1 (editor only)")
      .names({"index"})
      .method(
          "BetRemove", [](SlotsGame& g, int32_t id) { return g.BetRemove(id); },
          "Removes a bet (editor only); false while running")
      .names({"index"})
      .method(
          "BetRemove", [](SlotsGame& g) { return g.BetRemove(); }, "Removes the last bet (editor only)")
      .method("BetAdd", &SlotsGame::BetAdd, "Appends the bet 1 (editor only)")
      .method("SetReelCount", &SlotsGame::SetReelCount, "Rebuilds all reels")
      .names({"reelCount"})
      .method("SetRowCount", &SlotsGame::SetRowCount, "Sets the rows and rebuilds every reel's symbols")
      .names({"rowCount"})
      .method("initPositionParam", &SlotsGame::initPositionParam, "Computes the layout and places reels and symbols")
      .method("RepositionSymbols", &SlotsGame::RepositionSymbols, "Places reels and symbols from the layout")
      .method("initReelBGPosition", &SlotsGame::initReelBGPosition, "Places the reel backgrounds")
      .method("getReelBGPostion", &SlotsGame::getReelBGPostion, "Local x and y of a reel background")
      .names({"reelIndex"})
      .method("getSymbolOffsetY", &SlotsGame::getSymbolOffsetY, "Half the reel's rows minus one")
      .names({"reelId"})
      .method("initReelRowsInfo", &SlotsGame::initReelRowsInfo, "Fills m_listReelRows from the reels")
      .method("initReelSiblingIndex", &SlotsGame::initReelSiblingIndex, "Orders the reel objects by index")
      .method("initFrequency70", &SlotsGame::initFrequency70, "Copies the 20 % weights into the 70 % tables")
      .method("CreateReelRandomSymbolList", &SlotsGame::CreateReelRandomSymbolList, "A hook for scripts")
      .method("Simulation", &SlotsGame::Simulation, "Runs the script's simulation")
      .field("m_nVersion", &SlotsGame::m_nVersion, "Data version")
      .field("m_goBoardMask", &SlotsGame::m_goBoardMask, "Script data")
      .field("m_enumLevelType", &SlotsGame::m_enumLevelType, "Theme; selects the machine kind")
      .field("m_fWinShowPeriod", &SlotsGame::m_fWinShowPeriod, "Win presentation period")
      .field("prefMarker", &SlotsGame::prefMarker, "Script data")
      .field("m_CurWinLine", &SlotsGame::m_CurWinLine, "Line renderer of the win line shown");
  // FixedArrayField is a free function taking the class object, so the call chain stops for these
  // two fields and resumes after them.
  FixedArrayField(game, "m_allWinLines", &SlotsGame::m_allWinLines, "Line renderers of the win lines, 28 slots");
  FixedArrayField(game, "m_goAllWinLines", &SlotsGame::m_goAllWinLines, "Script data, 28 slots");
  game.field("m_goCurWinLine", &SlotsGame::m_goCurWinLine, "Script data")
      .field("tr", &SlotsGame::tr, "Script data")
      .field("Symbols", &SlotsGame::Symbols, "The machine's symbols")
      .field("Lines", &SlotsGame::Lines, "Pay lines")
      .field("TotalBetTable", &SlotsGame::TotalBetTable, "Selectable total bets")
      .field("DampingHeight", &SlotsGame::DampingHeight, "Script data")
      .field("Reels", &SlotsGame::Reels, "Reels by index")
      .field("RowCount", &SlotsGame::RowCount, "Visible rows")
      .field("InSpin", &SlotsGame::InSpin, "Script data")
      .field("m_bAnimationTime", &SlotsGame::m_bAnimationTime, "Script data")
      .field("m_bCoinAniTimeFlag", &SlotsGame::m_bCoinAniTimeFlag, "Script data")
      .field("m_fCoinTime", &SlotsGame::m_fCoinTime, "Script data")
      .field("SpinAge", &SlotsGame::SpinAge, "Script data")
      .field("ActiveReel", &SlotsGame::ActiveReel, "Script data")
      .field("BoundSpeed", &SlotsGame::BoundSpeed, "Spin tuning")
      .field("Acceleration", &SlotsGame::Acceleration, "Spin tuning")
      .field("SpeedMax", &SlotsGame::SpeedMax, "Spin tuning")
      .field("RotateDistance", &SlotsGame::RotateDistance, "Spin tuning")
      .field("InResult", &SlotsGame::InResult, "Script data")
      .field("SplashActive", &SlotsGame::SplashActive, "Script data")
      .field("InSplashShow", &SlotsGame::InSplashShow, "Script data")
      .field("m_fCentBoardX", &SlotsGame::m_fCentBoardX, "Centre x of the reel window")
      .field("m_fCentBoardY", &SlotsGame::m_fCentBoardY, "Centre y of the reel window")
      .field("m_fAllReelsWidth", &SlotsGame::m_fAllReelsWidth, "Width of all reels")
      .field("m_fReelHeight", &SlotsGame::m_fReelHeight, "Height of the reel window")
      .field("m_fSymbolHeight", &SlotsGame::m_fSymbolHeight, "Window height per row")
      .field("m_fSymbolWidth", &SlotsGame::m_fSymbolWidth, "Width per reel")
      .field("m_fMarginSize", &SlotsGame::m_fMarginSize, "Script data")
      .field("m_fSymbolSizePlusMargin", &SlotsGame::m_fSymbolSizePlusMargin, "Script data")
      .field("m_bInitPosParamFlag", &SlotsGame::m_bInitPosParamFlag, "Layout computed during this run")
      .field("m_goStickySymbolsDir", &SlotsGame::m_goStickySymbolsDir, "Script data")
      .field("m_listGroup0", &SlotsGame::m_listGroup0, "Script data")
      .field("m_listGroup1", &SlotsGame::m_listGroup1, "Script data")
      .field("m_listGroup2", &SlotsGame::m_listGroup2, "Script data")
      .field("m_listGroup3", &SlotsGame::m_listGroup3, "Script data")
      .field("m_listGroup4", &SlotsGame::m_listGroup4, "Script data")
      .field("m_listGroup5", &SlotsGame::m_listGroup5, "Script data")
      .field("m_listGroup6", &SlotsGame::m_listGroup6, "Script data")
      .field("m_listGroup7", &SlotsGame::m_listGroup7, "Script data")
      .field("m_listGroup8", &SlotsGame::m_listGroup8, "Script data")
      .field("m_listGroup9", &SlotsGame::m_listGroup9, "Script data")
      .field("m_bNeedCheckHitLineEffect", &SlotsGame::m_bNeedCheckHitLineEffect, "Script data")
      .field("m_listCurHitLineEffectKeys", &SlotsGame::m_listCurHitLineEffectKeys, "Script data")
      .field("m_mapTweenID", &SlotsGame::m_mapTweenID, "Tween ids")
      .field("m_bResetGameBonusFlag", &SlotsGame::m_bResetGameBonusFlag, "Script data")
      .field("m_bResetGameMardigrasFlag", &SlotsGame::m_bResetGameMardigrasFlag, "Script data")
      .field("m_nWin0Count", &SlotsGame::m_nWin0Count, "Script data")
      .field("m_bReturnRateEnable", &SlotsGame::m_bReturnRateEnable, "Script data")
      .field("m_nReturnRateBaseRandom", &SlotsGame::m_nReturnRateBaseRandom, "Script data")
      .field("m_fReturnRate300", &SlotsGame::m_fReturnRate300, "Script data")
      .field("m_fReturnRate140", &SlotsGame::m_fReturnRate140, "Script data")
      .field("m_fReturnRate50", &SlotsGame::m_fReturnRate50, "Script data")
      .field("m_fReturnRate70", &SlotsGame::m_fReturnRate70, "Script data")
      .field("m_fReturnRate70Value", &SlotsGame::m_fReturnRate70Value, "Script data")
      .field("m_fReturnRate50Value", &SlotsGame::m_fReturnRate50Value, "Script data")
      .field("m_fReturnRate95Value", &SlotsGame::m_fReturnRate95Value, "Script data")
      .field("m_fReturnRate140Value", &SlotsGame::m_fReturnRate140Value, "Script data")
      .field("m_fReturnRate300Value", &SlotsGame::m_fReturnRate300Value, "Script data")
      .field("m_SimulationCount", &SlotsGame::m_SimulationCount, "Simulation setting")
      .field("m_nSimRateType", &SlotsGame::m_nSimRateType, "Simulation setting: regime")
      .field("m_nLevelType", &SlotsGame::m_nLevelType, "Simulation setting")
      .field("m_bTestSimuData", &SlotsGame::m_bTestSimuData, "Script data")
      .field("m_nSimulationMaxCoins", &SlotsGame::m_nSimulationMaxCoins, "Simulation setting")
      .field("m_nSimulationCoin0Count", &SlotsGame::m_nSimulationCoin0Count, "Simulation setting")
      .field("m_enumSimRateType", &SlotsGame::m_enumSimRateType, "Simulation regime")
      .field("m_enumReturnRateType", &SlotsGame::m_enumReturnRateType, "Current regime")
      .field("m_enumPreReturnRateType", &SlotsGame::m_enumPreReturnRateType, "Previous regime")
      .field("m_listReelRows", &SlotsGame::m_listReelRows, "Rows per reel")
      .field("m_bShowLineFlag", &SlotsGame::m_bShowLineFlag, "Script data")
      .field("m_LuaTable", &SlotsGame::m_LuaTable, "The machine's script table")
      .field("m_LuaSimulationFunc", &SlotsGame::m_LuaSimulationFunc, "The script's simulation hook")
      .field("m_LuaInitLevelParamFunc", &SlotsGame::m_LuaInitLevelParamFunc, "The script's level set-up hook")
      .field("m_nPreShowWinLineIndex", &SlotsGame::m_nPreShowWinLineIndex, "Script data");
}
