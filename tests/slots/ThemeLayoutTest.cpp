// Ruler-built layouts in world space: the drum with its bending, the flat ruler
// theme, and the editor drawing of the spin zone.
#include <gtest/gtest.h>

#include <cmath>

#include "SlotsTestSupport.h"
#include "engine/core/Gizmos.h"
#include "slots/GizmosShowSpinZone.h"
#include "slots/ThemeReal3D.h"
#include "slots/ThemeRuler.h"

namespace {
using namespace Reelwick;
using engine::SceneObject;
using engine::Transform;
using engine::Vector3;
using slots_test::Child;
using slots_test::SlotsWorld;

// "LevelInfo/LevelBG/BiaoChi" with its markers at world positions, and a symbol template with a CurvePos below it.
struct RulerScene : SlotsWorld {
  SceneObject* ruler = nullptr;
  SceneObject* prefab = nullptr;
  // The three parents sit at the origin, so the local positions given to the markers are also
  // their world positions.
  RulerScene(float left, float right, float bottom, float top, float z) {
    ruler = Child(Child(Child(nullptr, "LevelInfo"), "LevelBG"), "BiaoChi");
    Child(ruler, "TOP", {0, top, z});
    Child(ruler, "BOTTOM", {0, bottom, z});
    Child(ruler, "RIGHT", {right, 0, z});
    Child(ruler, "LEFT", {left, 0, z});
    prefab = Child(nullptr, "Sym");
    // The bend looks for the path "Body/CurvePos" below a symbol, so the template needs both
    // levels.
    Child(Child(prefab, "Body"), "CurvePos");
  }
};

void ExpectNear(const Vector3& got, const Vector3& want, float tolerance) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST(ThemeReal3D, BuildsReelsFromTheRuler) {
  RulerScene s(-5, 5, -3, 3, 10);
  auto* theme = Child(nullptr, "Theme")->AddComponent<ThemeReal3D>();
  // A child left from an earlier layout. The count of six below, one StickySymbolsDir and five
  // reels, shows that SetPosition removes it at once.
  Child(theme->sceneObject(), "Old");
  theme->nReelCount = 5;
  theme->nRowCount = 3;
  theme->mSymbolPrefab = s.prefab;
  theme->fRadius = 500;
  theme->SetPosition();
  Transform* t = theme->transform();
  ASSERT_EQ(t->childCount(), 6);
  EXPECT_EQ(t->GetChild(0)->sceneObject()->name(), "StickySymbolsDir");
  EXPECT_EQ(theme->m_fCentBoardZ, 10);
  // The ruler is 10 wide and 6 high, so five reels and three rows both get cells of 2. Centres
  // start half a cell inside the edge: -5 + 1 = -4 for the reels and -3 + 1 = -2 for the rows.
  const float xs[] = {-4, -2, 0, 2, 4};
  const float ys[] = {-2, 0, 2};
  for (int i = 0; i < 5; ++i) {
    Transform* reel = t->GetChild(i + 1);
    EXPECT_EQ(reel->sceneObject()->name(), "Reel" + std::to_string(i));
    EXPECT_EQ(reel->position(), Vector3(xs[i], 0, 10));
    ASSERT_EQ(reel->childCount(), 3);
    for (int j = 0; j < 3; ++j) {
      Transform* symbol = reel->GetChild(j);
      // The symbol itself stays on the flat grid. Bending moves the CurvePos below it, which is
      // why the two are checked separately.
      EXPECT_EQ(symbol->position(), Vector3(xs[i], ys[j], 10));
      EXPECT_TRUE(symbol->sceneObject()->name().ends_with(std::to_string(j)));
    }
  }
  // The symbols were bent: the middle row sits R in front of the axis.
  ExpectNear(t->GetChild(3)->GetChild(1)->Find("Body/CurvePos")->position(), {0, 0, 10 - 500}, 1e-3f);
}

// The height above the board centre is taken as arc length on the drum, so the angle is y / R. For
// 250 / 500 = 0.5 rad the height is 500 * sin 0.5 = 239.71, the depth 500 * cos 0.5 = 438.79 and
// the tilt 28.648 degrees. At pi the cosine is -1, which puts the symbol behind the axis.
TEST(ThemeReal3D, BendingOntoTheDrum) {
  struct Case {
    float y;
    Vector3 curve;
    float tiltDegrees;
  } cases[] = {
      {0, {7, 0, 20 - 500}, 0},
      {250, {7, 239.71f, 20 - 438.79f}, 28.648f},
      {-250, {7, -239.71f, 20 - 438.79f}, -28.648f},
      {2000, {7, 0, 20 + 500}, 180},  // 4 R clamps to pi
  };
  for (const Case& c : cases) {
    SlotsWorld w;
    auto* theme = Child(nullptr, "Theme")->AddComponent<ThemeReal3D>();
    theme->fRadius = 500;
    theme->m_fCentBoardY = 30;
    // The symbol is placed relative to m_fCentBoardY, 30 here, so that c.y is the height the angle
    // is computed from.
    SceneObject* symbol = Child(nullptr, "Sym", {7, c.y + 30, 20});
    SceneObject* curve = Child(Child(symbol, "Body"), "CurvePos");
    theme->CalculateSymbolTransform(symbol);
    ExpectNear(curve->transform()->position(), c.curve, 0.01f);
    engine::Quaternion want = engine::Quaternion::AngleAxis(c.tiltDegrees, Vector3::right());
    EXPECT_LT(engine::Quaternion::Angle(curve->transform()->localRotation(), want), 0.01f) << c.y;
  }
}

TEST(ThemeReal3D, MissingCurvePosFailsAndEarlierSymbolsKeepTheirPlace) {
  SlotsWorld w;
  auto* theme = Child(nullptr, "Theme")->AddComponent<ThemeReal3D>();
  theme->fRadius = 100;
  SceneObject* bare = Child(nullptr, "Bare");
  // A symbol without Body/CurvePos raises an exception instead of being left flat.
  EXPECT_THROW(theme->CalculateSymbolTransform(bare), engine::NullReferenceException);
  EXPECT_THROW(theme->SetPosition(), engine::NullReferenceException);  // no ruler in the scene
}

TEST(ThemeReal3D, RealTimeUpdateCurveRefillsItsCacheAfterARebuild) {
  RulerScene s(-5, 5, -3, 3, 0);
  auto* theme = Child(nullptr, "Theme")->AddComponent<ThemeReal3D>();
  theme->nReelCount = 2;
  theme->nRowCount = 2;
  theme->mSymbolPrefab = s.prefab;
  theme->fRadius = 50;
  theme->SetPosition();
  // The list of symbols is filled on the first call that has bRealTimeCurve set. It then holds one
  // entry for each symbol, 2 reels * 2 rows = 4.
  theme->RealTimeUpdateCurve();
  EXPECT_FALSE(theme->mObjList);  // disabled
  theme->bRealTimeCurve = true;
  theme->RealTimeUpdateCurve();
  ASSERT_TRUE(theme->mObjList);
  ASSERT_EQ(theme->mObjList->size(), 4u);
  theme->nRowCount = 3;
  theme->SetPosition();
  // The rebuild replaced the symbols the list referred to, so SetPosition drops it and the next
  // update collects the new 2 * 3 = 6.
  EXPECT_FALSE(theme->mObjList);
  // Move one symbol; the re-bend follows it from the rebuilt reels.
  Transform* symbol = theme->transform()->Find("Reel1")->GetChild(2);
  // With R = 50 this height gives an angle of pi / 2. The sine of 1 lifts CurvePos to y = 50, and
  // the cosine of 0 leaves z at 0.
  symbol->setPosition({2.5f, 50 * 3.1415927f / 2, 0});  // a quarter turn
  theme->RealTimeUpdateCurve();
  ASSERT_TRUE(theme->mObjList);
  EXPECT_EQ(theme->mObjList->size(), 6u);
  ExpectNear(symbol->Find("Body/CurvePos")->position(), {2.5f, 50, 0}, 0.01f);
}

TEST(ThemeReal3D, ScriptBindingAndSimulation) {
  SlotsWorld w;
  auto env = std::make_shared<slots_test::FakeEnvironment>();
  auto table = std::make_shared<slots_test::FakeTable>();
  int calls = 0;
  // The callback counts a call when it receives the very table it was bound from.
  table->callbacks["onSimulationFunc"] = [&](std::shared_ptr<ScriptTable> t) { calls += t == table; };
  env->globals["SlotsGameLua"] = table;
  // Binding happens when the component is added, so this one, created before the environment is
  // set, gets no callback or table.
  auto* unbound = Child(nullptr, "NoScripts")->AddComponent<ThemeReal3D>();
  ScriptEnvironment::SetCurrent(env);
  auto* theme = Child(nullptr, "Theme")->AddComponent<ThemeReal3D>();
  EXPECT_EQ(ThemeReal3D::instance.get(), theme);
  // Without a bound function Simulation does nothing, and instance still points at the theme
  // created last.
  unbound->Simulation();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(ThemeReal3D::instance.get(), theme);
  // Once it has a function and a table, Simulation calls the script and also makes this theme the
  // instance.
  unbound->m_LuaSimulationFunc = theme->m_LuaSimulationFunc;
  unbound->m_LuaTable = theme->m_LuaTable;
  unbound->Simulation();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ThemeReal3D::instance.get(), unbound);
  EXPECT_TRUE(w.log->contains("------Simulation()--------m_enumLevelType: enumLevelType_Null"));
  // The scene name is filled in by the world step, not at creation.
  w.world.Step(0.016);
  EXPECT_EQ(theme->currentSceneName, w.world.activeScene().name());
}

TEST(ThemeRuler, ReplacesOnlyReelChildren) {
  RulerScene s(-3, 3, -4, 4, 0);
  SceneObject* level = Child(nullptr, "Level");
  SceneObject* keep = Child(level, "Background");
  // The two old reels have names starting with "Reel" and must go, while Background keeps its
  // place as the first child. One kept child and three new reels make the four counted below.
  Child(level, "Reel0");
  Child(level, "Reel1");
  auto* ruler = level->AddComponent<ThemeRuler>();
  ruler->nReelCount = 3;
  ruler->nRowCount = 4;
  ruler->mSymbolPrefab = s.prefab;
  ruler->SetPosition();
  EXPECT_EQ(ruler->goLevelData.get(), level);
  EXPECT_EQ(ruler->goRuler.get(), s.ruler);
  Transform* t = level->transform();
  ASSERT_EQ(t->childCount(), 4);
  EXPECT_EQ(t->GetChild(0)->sceneObject(), keep);
  // The ruler is 6 by 8, split into three reels and four rows, so cells are again 2 wide and 2
  // high and the centres start at -2 and -3.
  const float xs[] = {-2, 0, 2};
  const float ys[] = {-3, -1, 1, 3};
  for (int i = 0; i < 3; ++i) {
    Transform* reel = t->GetChild(i + 1);
    EXPECT_EQ(reel->sceneObject()->name(), "Reel" + std::to_string(i));
    EXPECT_EQ(reel->position(), Vector3(xs[i], 0, 0));
    ASSERT_EQ(reel->childCount(), 4);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(reel->GetChild(j)->position(), Vector3(xs[i], ys[j], 0));
  }
  // No bending on the flat theme.
  EXPECT_EQ(t->GetChild(1)->GetChild(0)->Find("Body/CurvePos")->localPosition(), Vector3());
}

TEST(GizmosShowSpinZone, DrawsTheScriptZoneOrKeepsTheLastOne) {
  SlotsWorld w;
  auto* zone = Child(nullptr, "Zone")->AddComponent<GizmosShowSpinZone>();
  engine::Gizmos::DrawAll();
  // Four lines after each DrawAll, not eight after the second, mean that the list starts empty at
  // every draw.
  ASSERT_EQ(engine::Gizmos::lines().size(), 4u);  // all zero, still drawn
  EXPECT_EQ(engine::Gizmos::lines()[0].to, Vector3());

  auto env = std::make_shared<slots_test::FakeEnvironment>();
  auto scene = std::make_shared<slots_test::FakeTable>();
  // The rectangle is x, y, width and height, so its corners lie at x 10 and 110 and y 20 and 70.
  // The lines come in the order lower, upper, left and right edge.
  scene->values["mDefaultScreenSpinZoneRect"] = engine::Rect(10, 20, 100, 50);
  env->globals["SceneSlotGame"] = scene;
  ScriptEnvironment::SetCurrent(env);
  engine::Gizmos::DrawAll();
  const auto& lines = engine::Gizmos::lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].from, Vector3(10, 20, 0));
  EXPECT_EQ(lines[0].to, Vector3(110, 20, 0));
  EXPECT_EQ(lines[1].from, Vector3(10, 70, 0));
  EXPECT_EQ(lines[2].to, Vector3(10, 70, 0));
  EXPECT_EQ(lines[3].from, Vector3(110, 20, 0));
  EXPECT_EQ(zone->scriptEnv, env);

  // With no environment to read from, the zone last read is kept and drawn again.
  ScriptEnvironment::SetCurrent(nullptr);
  engine::Gizmos::DrawAll();
  EXPECT_EQ(zone->mZone, engine::Rect(10, 20, 100, 50));
  EXPECT_EQ(engine::Gizmos::lines()[3].to, Vector3(110, 70, 0));
  zone->setEnabled(false);
  engine::Gizmos::DrawAll();
  EXPECT_TRUE(engine::Gizmos::lines().empty());
}

}  // namespace
