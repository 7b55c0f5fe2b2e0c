// Flat reel layout from the ruler markers: reel and slot positions, mixed row
// counts, the classic kind, reel backgrounds, and when the layout is recomputed.
#include <gtest/gtest.h>

#include "SlotsTestSupport.h"
#include "engine/core/Application.h"
#include "slots/SlotsGame.h"
#include "slots/SlotsReel.h"

namespace {
using namespace Reelwick;
using engine::SceneObject;
using engine::Transform;
using engine::Vector3;
using slots_test::Child;
using slots_test::SlotsWorld;

// Builds a small machine scene and checks how SlotsGame turns the ruler markers into reel and slot
// positions. The constructor places the markers, an empty background node and one symbol with a
// prefab; a test then calls SetReelCount, which creates the reels and runs the layout. Later calls
// such as SetRowCount, Init with RepositionSymbols, or initPositionParam change parts of that
// result. Whether the application is playing decides if a repeated pass recomputes, so the tests
// depend on that global state.
struct MachineScene : SlotsWorld {
  SceneObject* bg = nullptr;
  SceneObject* ruler = nullptr;
  SceneObject* reelBG = nullptr;
  SceneObject* prefab = nullptr;
  SlotsGame* game = nullptr;

  // Markers at left/right/bottom/top relative to a ruler that itself sits at rulerAt.
  MachineScene(float left, float right, float bottom, float top, Vector3 rulerAt = {}) {
    SceneObject* root = Child(nullptr, "NewGameNode");
    bg = Child(Child(root, "LevelInfo"), "LevelBG");
    ruler = Child(bg, "BiaoChi", rulerAt);
    Child(ruler, "TOP", {0, top, 0});
    Child(ruler, "BOTTOM", {0, bottom, 0});
    Child(ruler, "RIGHT", {right, 0, 0});
    Child(ruler, "LEFT", {left, 0, 0});
    reelBG = Child(bg, "ReelBG");
    prefab = Child(nullptr, "SymbolPrefab");
    game = Child(nullptr, "Machine")->AddComponent<SlotsGame>();
    auto symbol = std::make_shared<Symbol>();
    symbol->SetPrefab(prefab);
    // Reels need at least one symbol to fill their slots; with an empty list SetReelCount throws,
    // as MissingPiecesFailClearly shows.
    game->Symbols.push_back(symbol);
  }
  float SlotY(int reel, int slot) { return game->Reels[reel]->Symbols[slot]->transform()->localPosition().y; }
};

TEST(ReelLayout, FiveReelsThreeRows) {
  MachineScene m(-500, 500, -300, 300);
  m.game->SetReelCount(5);
  ASSERT_EQ(m.game->Reels.size(), 5u);
  // The width from -500 to 500 is split into five columns of 200, and each reel sits at the centre
  // of its column: -500 + 100 = -400, then steps of 200.
  const float xs[] = {-400, -200, 0, 200, 400};
  for (int i = 0; i < 5; ++i) {
    SlotsReel* reel = m.game->Reels[i].get();
    EXPECT_EQ(reel->sceneObject()->name(), "Reel" + std::to_string(i));
    EXPECT_EQ(reel->transform()->parent(), m.game->transform());
    EXPECT_EQ(reel->transform()->localPosition(), Vector3(xs[i], 0, 0));
    EXPECT_EQ(reel->ID, i);
    EXPECT_EQ(reel->game.get(), m.game);
    // One final value per visible row, while the reel itself holds three more symbols than that.
    EXPECT_EQ(reel->FinalValues.size(), 3u);
  }
  EXPECT_EQ(m.game->m_fSymbolHeight, 200);
  EXPECT_EQ(m.game->m_fSymbolWidth, 200);
  EXPECT_EQ(m.game->m_fAllReelsWidth, 1000);
  EXPECT_EQ(m.game->m_fReelHeight, 600);
  SlotsReel* reel = m.game->Reels[0].get();
  ASSERT_EQ(reel->Symbols.size(), 6u);
  // The row height is 600 / 3 = 200 and the lowest visible row is one row below the centre, at
  // -200. Slots 0 to 2 are the visible rows; slots 3 to 5 continue upwards above the top marker at
  // 300.
  const float ys[] = {-200, 0, 200, 400, 600, 800};
  for (int j = 0; j < 6; ++j) {
    EXPECT_EQ(m.SlotY(0, j), ys[j]) << j;
    EXPECT_EQ(reel->SymbolPos[j], Vector3(0, ys[j], 0));
    EXPECT_EQ(reel->Symbols[j]->transform()->parent(), reel->transform());
  }
  // The offset is counted in rows, not in units: (3 - 1) / 2 = 1 row from the centre down to slot
  // 0.
  EXPECT_EQ(m.game->getSymbolOffsetY(0), 1.0f);
  // The markers are hidden after the pass.
  EXPECT_FALSE(m.ruler->transform()->Find("TOP")->sceneObject()->activeSelf());
}

TEST(ReelLayout, RulerOffsetAndAFourRowReel) {
  MachineScene m(-300, 300, -300, 300, {100, 50, 0});
  m.game->SetReelCount(3);
  // The board centre follows the ruler's own position, since the markers are its children and lie
  // symmetrically around it.
  EXPECT_EQ(m.game->m_fCentBoardX, 100);
  EXPECT_EQ(m.game->m_fCentBoardY, 50);
  EXPECT_EQ(m.game->Reels[1]->transform()->localPosition(), Vector3(100, 50, 0));
  SlotsReel* tall = m.game->Reels[2].get();
  // The row count is changed on one reel only, so Init has to run again for that reel before
  // RepositionSymbols can place its 4 + 3 = 7 symbols.
  tall->m_nReelRow = 4;
  tall->Init(m.game, 2);
  m.game->RepositionSymbols();
  EXPECT_EQ(tall->Symbols.size(), 7u);
  EXPECT_EQ(m.SlotY(2, 0), -300);  // offset 1.5 rows of 200
  // The three-row neighbour keeps its own offset of one row, so reels of different heights stay
  // centred on the same line.
  EXPECT_EQ(m.SlotY(1, 0), -200);
  EXPECT_EQ(m.game->getSymbolOffsetY(2), 1.5f);
  // The list is refreshed from the reels on request and picks up the 4 set directly on the last
  // one.
  m.game->initReelRowsInfo();
  EXPECT_EQ(m.game->m_listReelRows, (std::vector<int32_t>{3, 3, 4}));
}

TEST(ReelLayout, ComputedOnceWhileRunningAndAgainAfterSetRowCount) {
  MachineScene m(-500, 500, -300, 300);
  m.game->SetReelCount(5);
  // The ruler moves; while running a second pass keeps the old values.
  m.ruler->transform()->setLocalPosition({0, 100, 0});
  m.game->initPositionParam();
  // Still 0 although the ruler now stands at 100, because the first pass is kept while playing.
  EXPECT_EQ(m.game->m_fCentBoardY, 0);
  // SetRowCount forces a new pass, which finds the hidden markers again.
  m.game->SetRowCount(4);
  EXPECT_EQ(m.game->m_fCentBoardY, 100);
  // The marker distance of 600 is now shared by four rows, 600 / 4 = 150, and slot 0 lies 1.5 rows
  // below the centre: -1.5 * 150 = -225.
  EXPECT_EQ(m.game->m_fSymbolHeight, 150);
  EXPECT_EQ(m.game->Reels[0]->Symbols.size(), 7u);
  EXPECT_EQ(m.SlotY(0, 0), -225);
  // In the editor every pass recomputes.
  engine::Application::SetPlaying(false);
  m.ruler->transform()->setLocalPosition({0, 0, 0});
  m.game->initPositionParam();
  EXPECT_EQ(m.game->m_fCentBoardY, 0);
}

TEST(ReelLayout, ReelBackgroundsCountedCaseInsensitively) {
  MachineScene m(-300, 300, -100, 100);
  SceneObject* a = Child(m.reelBG, "Reel0", {9, 9, 0});
  SceneObject* b = Child(m.reelBG, "reel1", {9, 9, 0});
  SceneObject* frame = Child(m.reelBG, "Frame", {9, 9, 0});
  // The count of backgrounds, not the count of reels, divides the width here: 600 / 2 = 300 per
  // background, with centres at -150 and 150. A division by the three reels would give 200.
  m.game->SetReelCount(3);
  // Two backgrounds share the width: the first two children move, the frame stays.
  EXPECT_EQ(a->transform()->localPosition(), Vector3(-150, 0, 0));
  EXPECT_EQ(b->transform()->localPosition(), Vector3(150, 0, 0));
  EXPECT_EQ(frame->transform()->localPosition(), Vector3(9, 9, 0));
}

TEST(ReelLayout, ClassicKindTakesTheBackgroundPositions) {
  MachineScene m(-300, 300, -300, 300);
  const float bgX[] = {-250, 10, 260};
  for (int i = 0; i < 3; ++i) Child(m.reelBG, "Reel" + std::to_string(i), {bgX[i], 40, 0});
  // The kind must be set before SetReelCount, since it decides where the layout takes the reel
  // positions from.
  m.game->m_enumLevelType = static_cast<enumLEVELTYPE>(150);
  m.game->SetReelCount(3);
  for (int i = 0; i < 3; ++i) {
    // Only x comes from the background; the height of 40 is not carried over to the reel.
    // getReelBGPostion below reports both coordinates.
    EXPECT_EQ(m.game->Reels[i]->transform()->localPosition(), Vector3(bgX[i], 0, 0));
    EXPECT_EQ(m.reelBG->transform()->GetChild(i)->localPosition(), Vector3(bgX[i], 40, 0));  // not moved
  }
  EXPECT_EQ(m.game->getReelBGPostion(1), engine::Vector2(10, 40));
}

TEST(ReelLayout, RebuildsReplaceReelsAndSkipDestroyedOnes) {
  MachineScene m(-500, 500, -300, 300);
  m.game->SetReelCount(5);
  SceneObject* old = m.game->Reels[0]->sceneObject();
  engine::Ref<SceneObject> oldRef(old);
  m.game->SetReelCount(2);
  // The old reels are gone without a world step, so the rebuild destroys them at once and the
  // child count below holds only the two new ones.
  EXPECT_FALSE(oldRef);
  EXPECT_EQ(m.game->transform()->childCount(), 2);
  // The reel's object is destroyed but its entry stays in Reels, which leaves a dead reference at
  // index 0 for SetRowCount to pass over.
  engine::Object::DestroyImmediate(m.game->Reels[0]->sceneObject());
  m.game->SetRowCount(2);  // the destroyed reel is skipped
  // The surviving reel is rebuilt for two rows: 2 + 3 = 5 symbols.
  EXPECT_EQ(m.game->Reels[1]->Symbols.size(), 5u);
  // Sibling order follows the reel index.
  m.game->SetReelCount(3);
  // Moves Reel0 behind its siblings so that initReelSiblingIndex has an order to restore.
  m.game->transform()->Find("Reel0")->SetSiblingIndex(2);
  m.game->initReelSiblingIndex();
  EXPECT_EQ(m.game->transform()->GetChild(0)->sceneObject()->name(), "Reel0");
}

TEST(ReelLayout, MissingPiecesFailClearly) {
  MachineScene m(-500, 500, -300, 300);
  m.game->Symbols.clear();
  EXPECT_THROW(m.game->SetReelCount(1), engine::IndexOutOfRangeException);
  MachineScene n(-500, 500, -300, 300);
  // Without the ruler there are no markers to measure, and the layout throws instead of falling
  // back to default sizes.
  engine::Object::DestroyImmediate(n.ruler);
  n.game->Symbols[0]->SetPrefab(n.prefab);
  EXPECT_THROW(n.game->SetReelCount(1), engine::NullReferenceException);
}

TEST(SlotsReel, DestoryDestroysOutsideSymbolsAtTheEndOfTheFrame) {
  SlotsWorld w;
  auto* reel = SceneObject::Create("Reel0")->AddComponent<SlotsReel>();
  EXPECT_EQ(reel->tr.get(), reel->transform());
  EXPECT_EQ(reel->StopOffset, -3);
  EXPECT_FLOAT_EQ(reel->m_fCoef, 0.01f);
  EXPECT_EQ(reel->m_nOrderZSymbolID, -1);
  engine::Ref<SceneObject> outside(SceneObject::Create("Outside"));
  reel->m_listOutSideSymbols.push_back(outside);
  w.world.Step(0.016);
  reel->Destory();
  EXPECT_TRUE(reel->m_listOutSideSymbols.empty());
  // Destory empties the list at once but only schedules the objects for destruction, so the
  // reference stays valid until the next step.
  EXPECT_TRUE(outside);
  w.world.Step(0.016);
  EXPECT_FALSE(outside);
}

}  // namespace
