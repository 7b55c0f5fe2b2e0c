// The simulation graph's copy and drawing, the descendant search, the array
// pool's identity rules and the corner visibility count.
#include <gtest/gtest.h>

#include "SlotsTestSupport.h"
#include "engine/core/Gizmos.h"
#include "slots/ArrayGCPool.h"
#include "slots/SceneObjectExtention.h"
#include "slots/SlotsGame.h"
#include "slots/ThemeSimuGraph.h"
#include "support/CountingAllocator.h"

namespace {
using namespace Reelwick;
using engine::SceneObject;
using engine::Transform;
using engine::Vector3;
using slots_test::FakeTable;
using slots_test::TextOf;
using slots_test::SlotsWorld;

// Feeds the simulation graph from a fake script table and checks what it copies, draws and writes
// into its labels; the other tests cover the child search, the array pool and the corner count.
// GraphScene installs the fake environment before it creates the graph, so the graph finds
// SlotsGameLua when the world first steps. Each step copies the balances into mZone, and
// Gizmos::DrawAll then draws from that copy. A test therefore sets balances, steps, and draws, in
// that order.
struct GraphScene : SlotsWorld {
  std::shared_ptr<FakeTable> balances = std::make_shared<FakeTable>();
  ThemeSimuGraph* graph = nullptr;
  WorldSdfTextTarget* xLabel = nullptr;
  WorldSdfTextTarget* yLabel = nullptr;
  GraphScene() {
    auto env = std::make_shared<slots_test::FakeEnvironment>();
    auto game = std::make_shared<FakeTable>();
    game->tables["m_nSimuTableRemainMoneyPerSpin"] = balances;
    env->globals["SlotsGameLua"] = game;
    ScriptEnvironment::SetCurrent(env);
    SceneObject* go = SceneObject::Create("Graph");
    graph = go->AddComponent<ThemeSimuGraph>();
    // This label sits one level deeper than the other one, so the graph has to search below its
    // direct children to find it.
    xLabel = SceneObject::Create("XMaxPoint", SceneObject::Create("Labels", go->transform())->transform())
                 ->AddComponent<WorldSdfTextTarget>();
    yLabel = SceneObject::Create("YMaxPoint", go->transform())->AddComponent<WorldSdfTextTarget>();
  }
  void SetBalances(std::vector<double> values) {
    balances->array.clear();
    for (double v : values) balances->array.emplace_back(v);
  }
};

TEST(ThemeSimuGraph, CopiesAndDrawsOneHundredEightyOneTwenty) {
  GraphScene s;
  s.SetBalances({100, 80, 120});
  s.world.Step(0.016);  // Start, then the first copy
  EXPECT_EQ(s.graph->transform()->position(), Vector3(2000, 0, 0));
  EXPECT_EQ(s.graph->mXMaxText.get(), s.xLabel);
  EXPECT_EQ(s.graph->Length, 3);
  EXPECT_EQ(s.graph->mEnumReturnRateTYPE, enumReturnRateTYPE::enumReturnType_Null);  // no machine
  engine::Gizmos::DrawAll();
  const auto& lines = engine::Gizmos::lines();
  // Three balances give two connecting segments, followed by the two axes.
  ASSERT_EQ(lines.size(), 4u);
  // Point i is drawn at x = 2000 + i with the balance as its height, so the first point is (2000,
  // 100) and the second (2001, 80).
  EXPECT_EQ(lines[0].from, Vector3(2000, 100, 0));
  EXPECT_EQ(lines[0].to, Vector3(2001, 80, 0));
  EXPECT_EQ(lines[1].from, Vector3(2001, 80, 0));
  EXPECT_EQ(lines[1].to, Vector3(2002, 120, 0));
  // The horizontal axis ends at the last index, 2, and the vertical one at the largest balance,
  // 120.
  EXPECT_EQ(lines[2].to, Vector3(2002, 0, 0));
  EXPECT_EQ(lines[3].to, Vector3(2000, 120, 0));
  EXPECT_EQ(TextOf(s.xLabel), "Max X: 2");
  // The labels stand off the axis ends: 50 below the end of the horizontal axis, and 10 to the
  // left of the top of the vertical one.
  EXPECT_EQ(s.xLabel->transform()->position(), Vector3(2002, -50, 0));
  EXPECT_EQ(TextOf(s.yLabel), "Max Y: 120");
  EXPECT_EQ(s.yLabel->transform()->position(), Vector3(1990, 120, 0));
}

TEST(ThemeSimuGraph, AShrinkingTableKeepsTheLongerArray) {
  GraphScene s;
  s.SetBalances({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  s.world.Step(0.016);
  ASSERT_TRUE(s.graph->mZone);
  // Remembers the address of the storage, so the check after the second copy can tell reuse from a
  // new array of equal size.
  const double* storage = s.graph->mZone->data();
  s.SetBalances({5, 6, 7, 8});
  s.world.Step(0.016);
  // Length is the number of valid points, while the size of mZone is only the room available;
  // drawing must go by Length.
  EXPECT_EQ(s.graph->Length, 4);
  EXPECT_EQ(s.graph->mZone->size(), 10u);
  EXPECT_EQ(s.graph->mZone->data(), storage);
  EXPECT_EQ((*s.graph->mZone)[4], 5);  // stale tail stays, undrawn
  engine::Gizmos::DrawAll();
  // Four valid points give three segments, plus the two axes. Drawing the whole array would give
  // nine segments.
  EXPECT_EQ(engine::Gizmos::lines().size(), 3u + 2u);
  EXPECT_EQ(s.graph->nXMaxNoScale, 3);
  EXPECT_EQ(TextOf(s.yLabel), "Max Y: 8");
}

TEST(ThemeSimuGraph, RegimeComesFromTheMachineAndErrorsAreLogged) {
  GraphScene s;
  auto* game = SceneObject::Create("Machine")->AddComponent<SlotsGame>();
  // The graph reads its regime from the machine during the copy; the value 4 maps to the rate of
  // 300.
  game->m_nSimRateType = 4;
  s.SetBalances({10, 20});
  s.world.Step(0.016);
  EXPECT_EQ(s.graph->mEnumReturnRateTYPE, enumReturnRateTYPE::enumReturnType_Rate300);
  // A malformed table is refused and the last copy stays.
  s.balances->array.emplace_back("oops");
  s.world.Step(0.016);
  // The message counts entries from one as the script does, so the third entry is named [3].
  EXPECT_TRUE(s.log->contains("m_nSimuTableRemainMoneyPerSpin[3] is not a number", engine::LogLevel::Error));
  // The two good entries ahead of the bad one do not count as a new copy; Length still belongs to
  // the earlier table.
  EXPECT_EQ(s.graph->Length, 2);
  // One point draws no line; its axes run to the lowest float.
  s.SetBalances({10});
  s.world.Step(0.016);
  engine::Gizmos::DrawAll();
  ASSERT_EQ(engine::Gizmos::lines().size(), 2u);
  EXPECT_EQ(engine::Gizmos::lines()[0].to.x, std::numeric_limits<float>::lowest());
}

TEST(ThemeSimuGraph, WithoutAnEnvironmentEveryFrameLogsAndGoesOn) {
  SlotsWorld w;
  auto* graph = SceneObject::Create("Graph")->AddComponent<ThemeSimuGraph>();
  w.world.Step(0.016);
  EXPECT_TRUE(w.log->contains("no script environment", engine::LogLevel::Error));
  EXPECT_FALSE(graph->m_Table);
  engine::Gizmos::DrawAll();
  // With no table there is nothing to draw, and the axes are left out as well.
  EXPECT_TRUE(engine::Gizmos::lines().empty());
}

TEST(FindDeepChild, ChildrenOfALevelBeforeDescending) {
  SlotsWorld w;
  SceneObject* a = SceneObject::Create("A");
  SceneObject* b = SceneObject::Create("B", a->transform());
  SceneObject* c = SceneObject::Create("C", b->transform());
  EXPECT_EQ(SceneObjectExtention::FindDeepChild(a->transform(), "C"), c->transform());
  // The search covers descendants only, so a node does not find itself by name.
  EXPECT_EQ(SceneObjectExtention::FindDeepChild(c->transform(), "C"), nullptr);
  // A name with a slash works as a path relative to the start node.
  EXPECT_EQ(SceneObjectExtention::FindDeepChild(a->transform(), "B/C"), c->transform());
  // X deep under the first child, X direct under the second: the direct child wins.
  SceneObject* deepX = SceneObject::Create("X", c->transform());
  SceneObject* directX = SceneObject::Create("X", a->transform());
  EXPECT_EQ(SceneObjectExtention::FindDeepChild(a->transform(), "X"), directX->transform());
  // Without a direct match, the descent goes child by child in sibling order.
  SceneObject* d = SceneObject::Create("D", a->transform());
  SceneObject::Create("Y", SceneObject::Create("E", d->transform())->transform());
  // Both nodes named Y lie equally deep. The one under D was created first, yet B comes before D
  // among the children of A, so the one under B is found.
  SceneObject* firstY = SceneObject::Create("Y", SceneObject::Create("F", b->transform())->transform());
  EXPECT_EQ(SceneObjectExtention::FindDeepChild(a->transform(), "Y"), firstY->transform());
  (void)deepX;
}

TEST(SceneObjectExtention, DestroyAllChildrenAtTheEndOfTheFrame) {
  SlotsWorld w;
  SceneObject* a = SceneObject::Create("A");
  engine::Ref<SceneObject> b(SceneObject::Create("B", a->transform()));
  engine::Ref<SceneObject> c(SceneObject::Create("C", a->transform()));
  w.world.Step(0.016);
  SceneObjectExtention::DestroyAllChildren(a->transform());
  // Destruction is deferred, so both children stay usable until the next world step.
  EXPECT_TRUE(b && c);
  w.world.Step(0.016);
  EXPECT_FALSE(b || c);
  EXPECT_EQ(a->transform()->childCount(), 0);
}

TEST(ArrayGCPool, IdentityRules) {
  ArrayGCPool<Vector3> pool;
  auto a = pool.Pop(2);
  ASSERT_EQ(a->size(), 2u);
  (*a)[0] = Vector3(1, 2, 3);
  pool.recycle(a);
  pool.recycle(a);
  // Recycling the same array twice stores it once; otherwise two later Pop calls could hand the
  // same array to two users.
  EXPECT_EQ(pool.mPoolQueue[2].size(), 1u);
  auto three = pool.Pop(3);
  // Arrays are kept apart by length, so the waiting array of two is not used for a request of
  // three.
  EXPECT_NE(three, a);
  EXPECT_EQ(three->size(), 3u);
  auto again = pool.Pop(2);
  EXPECT_EQ(again, a);
  EXPECT_EQ((*again)[0], Vector3(1, 2, 3));  // not cleared
  // Per frame: pop and recycle of one length allocate nothing once warm.
  pool.recycle(again);
  {
    // The array recycled just before makes the pool warm; with an empty queue the first Pop in the
    // loop would have to allocate.
    testing_support::AllocationScope scope;
    for (int i = 0; i < 100; ++i) pool.recycle(pool.Pop(2));
    EXPECT_EQ(scope.count(), 0u);
  }
  pool.release();
  // After release the pool has forgotten its arrays, and Pop makes a new one.
  EXPECT_NE(pool.Pop(2), a);
  EXPECT_THROW(pool.recycle(nullptr), engine::NullReferenceException);
  ArrayGCPool<engine::Ref<engine::Object>> objects;
  EXPECT_EQ(objects.Pop(4)->size(), 4u);
}

TEST(ArrayGCPool, ScriptsGetTheSameArrayBack) {
  ArrayGCPool<Vector3> pool;
  using Convert = engine::reflect::Convert<ArrayGCPool<Vector3>::Array>;
  auto a = pool.Pop(2);
  engine::reflect::Value v = Convert::to(a);
  // Scripts see the array as a container whose length cannot change, which keeps it in the right
  // queue when they hand it back.
  EXPECT_TRUE(v.as<engine::reflect::ContainerValue>().container->isFixedSize());
  // Compares identity, not contents: recycle can recognise an array only if the same one comes
  // back from the script.
  EXPECT_EQ(Convert::from(v), a);
}

// Stands in for a RectTransform by handing out fixed corners, so the count can be tested without a
// canvas.
struct Quad : RectCornerSource {
  std::array<Vector3, 4> corners;
  void GetWorldCorners(std::array<Vector3, 4>& out) const override { out = corners; }
};
// Screen pixels are world units shifted by an offset.
struct Camera : ScreenPointProjector {
  // The depth is negative on purpose of the check: corners are counted by x and y alone, so -7
  // must not hide them.
  Vector3 WorldToScreenPoint(const Vector3& p) const override { return {p.x + 100, p.y + 50, -7}; }
  float screenWidth() const override { return 800; }
  float screenHeight() const override { return 600; }
};

TEST(SceneObjectExtention, CountCornersVisibleAcrossAScreenEdge) {
  Camera camera;
  auto quad = [](float x0, float y0, float x1, float y1) {
    Quad q;
    q.corners = {Vector3(x0, y0, 0), Vector3(x0, y1, 0), Vector3(x1, y1, 0), Vector3(x1, y0, 0)};
    return q;
  };
  struct Case {
    const char* name;
    Quad q;
    int visible;
  } cases[] = {
      {"inside", quad(0, 0, 100, 100), 4},
      {"off screen", quad(1000, 1000, 1100, 1100), 0},
      {"straddling the right edge", quad(650, 0, 750, 100), 2},
      {"right edge is exclusive", quad(600, 0, 700, 100), 2},
      {"left edge is inclusive", quad(-100, -50, 0, 0), 4},
  };
  // For the right-edge case, x = 600 and 700 become 700 and 800 on a screen 800 wide, and 800 no
  // longer counts. For the left-edge case, (-100, -50) becomes (0, 0), which does count.
  for (const Case& c : cases) {
    EXPECT_EQ(SceneObjectExtention::CountCornersVisible(c.q, camera), c.visible) << c.name;
    EXPECT_EQ(SceneObjectExtention::IsVisible(c.q, camera), c.visible > 0) << c.name;
    EXPECT_EQ(SceneObjectExtention::IsFullyVisible(c.q, camera), c.visible == 4) << c.name;
  }
  // Opened after the loop, so only the single call below is measured and not the test's own
  // messages.
  testing_support::AllocationScope scope;
  SceneObjectExtention::CountCornersVisible(cases[0].q, camera);
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
