/*
 * Fills a reel with copies of the machine's symbol 0 and publishes the reel's state to the
 * scripts. Init sizes the slot arrays from the row counts, then makes one object per slot.
 * Positions start at zero, and nothing here lays the slots out or moves them. The outside symbols
 * are a separate list that Init leaves alone and Destory empties. The spin state is only stored
 * and exposed here.
 */
#include "slots/SlotsReel.h"

#include "engine/core/Instantiate.h"
#include "slots/FixedArrayField.h"
#include "slots/SlotsGame.h"

namespace Reelwick {

using engine::SceneObject;
using engine::Vector3;

void SlotsReel::Awake() { tr = transform(); }

// m_nReelRow and m_nAddSymbolNums must be set before the call, because they decide the array
// sizes. It can be called again: the previous symbol objects are destroyed and the arrays rebuilt.
void SlotsReel::Init(SlotsGame* slotsGame, int32_t x) {
  // Set here as well as in Awake, so Init does not depend on Awake having run first.
  tr = transform();
  game = slotsGame;
  ID = x;
  // The old objects must go before Symbols is reassigned, since the reel's references to them are
  // lost there. Null entries, such as those left by an Init that threw, are skipped.
  for (const engine::Ref<SceneObject>& symbol : Symbols)
    if (symbol) engine::Object::DestroyImmediate(symbol.get());
  // With 3 visible rows and 3 extra symbols this gives 6 slots. A negative sum is raised to 0
  // first, as converting it to size_t would ask for an enormous array.
  const size_t slots = static_cast<size_t>(std::max(0, m_nReelRow + m_nAddSymbolNums));
  Symbols.assign(slots, nullptr);
  SymbolPos.assign(slots, Vector3::zero());
  // Results exist for the visible rows only, so in the same example this holds 3 entries against 6
  // in Symbols.
  FinalValues.assign(static_cast<size_t>(std::max(0, m_nReelRow)), 0);
  // A reel without slots needs no template, so it returns before the machine is checked and a null
  // machine is accepted.
  if (slots == 0) return;
  // The tests run left to right, so Symbols[0] is read only once the list is known to have an
  // entry. On a throw the arrays already have their new sizes, with null in each symbol slot.
  if (!slotsGame || slotsGame->Symbols.empty() || !slotsGame->Symbols[0])
    throw engine::IndexOutOfRangeException("reel " + std::to_string(x) +
                                           ": the machine has no symbol 0 to fill it with");
  SceneObject* prefab = slotsGame->Symbols[0]->prfab.get();
  if (!prefab) throw engine::NullReferenceException("reel " + std::to_string(x) + ": symbol 0 has no template");
  for (size_t i = 0; i < slots; ++i) {
    SceneObject* copy = engine::Instantiate(prefab);
    // Parented before the position and scale are set, so that both are relative to the reel.
    copy->transform()->SetParent(transform(), false);
    copy->transform()->setLocalPosition(Vector3::zero());
    copy->transform()->setLocalScale(Vector3::one());
    Symbols[i] = copy;
  }
}

void SlotsReel::Destory() {
  for (const engine::Ref<SceneObject>& symbol : m_listOutSideSymbols)
    if (symbol) engine::Object::Destroy(symbol.get());
  // Clearing the list makes a second call do nothing.
  m_listOutSideSymbols.clear();
}

}  // namespace Reelwick

using namespace Reelwick;
using engine::reflect::Class;

REELWICK_REFLECT(SlotsReel) {
  // The strings are the names registered for the scripts, including the spelling "Destory", so
  // renaming a C++ member does not require changing its string.
  Class<SlotsReel> reel("Reelwick.SlotsReel", "One reel of a flat machine");
  reel.base<engine::Behaviour>()
      .staticField("m_bPlayingSlotFireSound", &SlotsReel::m_bPlayingSlotFireSound, "Shared by all reels")
      .method(
          "Init", [](SlotsReel& r, SlotsGame* game, int32_t x) { r.Init(game, x); },
          "Recreates the reel's symbol objects")
      .names({"game", "reelIndex"})
      .method("Destory", &SlotsReel::Destory, "Destroys the outside symbols at the end of the frame")
      .field("tr", &SlotsReel::tr, "The reel's transform")
      .field("game", &SlotsReel::game, "The machine")
      .field("InSpin", &SlotsReel::InSpin, "Script state")
      .field("InStop", &SlotsReel::InStop, "Script state")
      .field("ID", &SlotsReel::ID, "Reel index")
      .field("m_nAddSymbolNums", &SlotsReel::m_nAddSymbolNums, "Symbol objects beyond the visible rows");
  // FixedArrayField is a free function that takes the class object, so the call chain stops here
  // and resumes on reel afterwards. The registration order still follows the member order of the
  // class.
  FixedArrayField(reel, "SymbolPos", &SlotsReel::SymbolPos, "Slot positions, slot 0 lowest");
  FixedArrayField(reel, "Symbols", &SlotsReel::Symbols, "Symbol objects by slot");
  reel.field("m_listStickySymbol", &SlotsReel::m_listStickySymbol, "Sticky symbols");
  FixedArrayField(reel, "FinalValues", &SlotsReel::FinalValues, "Result per visible row");
  reel.field("m_bHasStartDectFlag", &SlotsReel::m_bHasStartDectFlag, "Script state")
      .field("Speed", &SlotsReel::Speed, "Script state")
      .field("BoundSpeed", &SlotsReel::BoundSpeed, "Script state")
      .field("m_fMoveDistance", &SlotsReel::m_fMoveDistance, "Script state")
      .field("m_fBoundTargetPosy", &SlotsReel::m_fBoundTargetPosy, "Script state")
      .field("MinimumRotateDistance", &SlotsReel::MinimumRotateDistance, "Script state")
      .field("bSlotIndicateFirst", &SlotsReel::bSlotIndicateFirst, "Script state")
      .field("StopOffset", &SlotsReel::StopOffset, "Script state")
      .field("InDamping", &SlotsReel::InDamping, "Script state")
      .field("SpinCount", &SlotsReel::SpinCount, "Script state");
  // This member is an optional vector, unlike SymbolPos, Symbols and FinalValues. It holds no
  // value until one is assigned, which differs from an empty array.
  FixedArrayField(reel, "m_metaValues", &SlotsReel::m_metaValues, "Script state");
  reel.field("m_nReelRow", &SlotsReel::m_nReelRow, "Visible rows of this reel");
  FixedArrayField(reel, "m_curSymbolIds", &SlotsReel::m_curSymbolIds, "Script state");
  reel.field("m_listOutSideSymbols", &SlotsReel::m_listOutSideSymbols, "Symbols outside the window")
      .field("m_nOutSideCount", &SlotsReel::m_nOutSideCount, "Script state")
      .field("m_bThemeSortingFlag", &SlotsReel::m_bThemeSortingFlag, "Script state")
      .field("m_nStackedChoiceSeg", &SlotsReel::m_nStackedChoiceSeg, "Script state")
      .field("m_bReelAniPlaying", &SlotsReel::m_bReelAniPlaying, "Script state")
      .field("m_fAccFullTime", &SlotsReel::m_fAccFullTime, "Script state")
      .field("m_fAccAge", &SlotsReel::m_fAccAge, "Script state")
      .field("m_fSpeedStart", &SlotsReel::m_fSpeedStart, "Script state")
      .field("m_fSpeedEnd", &SlotsReel::m_fSpeedEnd, "Script state")
      .field("m_fCoef", &SlotsReel::m_fCoef, "Script state")
      .field("m_bStartDecelerateFlag", &SlotsReel::m_bStartDecelerateFlag, "Script state")
      .field("m_listRandomSymbolID", &SlotsReel::m_listRandomSymbolID, "Script state")
      .field("m_nCurRandomIDIndex", &SlotsReel::m_nCurRandomIDIndex, "Script state")
      .field("m_nOrderZSymbolID", &SlotsReel::m_nOrderZSymbolID, "Script state")
      .field("m_listOrderZSymbolIDs", &SlotsReel::m_listOrderZSymbolIDs, "Script state");
}
