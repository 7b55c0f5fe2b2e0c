// Rays against the 3D box colliders and the 2D shapes: where they enter, through which face or edge,
// and which colliders count.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/Transform.h"
#include "engine/math/Quaternion.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Physics2D.h"

namespace {
using namespace engine;

::testing::AssertionResult Near(const Vector3& got, const Vector3& want) {
  // The length of the whole difference is compared, so errors on several axes add up. A NaN
  // component makes the comparison false and is reported as a mismatch.
  if ((got - want).magnitude() < 1e-4f) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.z << ") instead of (" << want.x
                                       << ", " << want.y << ", " << want.z << ")";
}

class Raycast : public ::testing::Test {
 protected:
  // The default size is a unit cube, so a box at z = 10 spans 9.5 to 10.5 on the ray's axis; the
  // distances in these tests come from that half-width.
  BoxCollider* Box(const char* name, Vector3 position, Vector3 size = Vector3::one()) {
    SceneObject* go = SceneObject::Create(name);
    go->transform()->setPosition(position);
    auto* box = go->AddComponent<BoxCollider>();
    box->size = size;
    return box;
  }
  // gtest builds a new fixture for each test, so this is constructed before the test body and
  // destroyed after it.
  World world;
};

TEST_F(Raycast, HitsWhereTheRayEntersTheTurnedAndScaledBox) {
  // The expected distances are worked out by hand. Scale 2 on a unit box gives a half-width of 1,
  // so the side ray from x = -10 enters at x = -1 after 9. The quarter turn lays the side of
  // length 4 along z, so the entry is at z = -2. The last direction has length 3, yet the distance
  // is 4 world units, from y = 5 down to y = 1, and not 4/3.
  struct Case {
    const char* what;
    Vector3 position, size, scale, eulerAngles;
    Ray ray;
    float distance;
    Vector3 point, normal;
  } cases[] = {
      {"straight on",
       {0, 0, 10},
       {1, 1, 1},
       {1, 1, 1},
       {0, 0, 0},
       {{0, 0, 0}, {0, 0, 1}},
       9.5f,
       {0, 0, 9.5f},
       {0, 0, -1}},
      {"from the side, scaled",
       {0, 0, 10},
       {1, 1, 1},
       {2, 1, 1},
       {0, 0, 0},
       {{-10, 0, 10}, {1, 0, 0}},
       9,
       {-1, 0, 10},
       {-1, 0, 0}},
      {"turned a quarter about y",
       {0, 0, 0},
       {4, 1, 1},
       {1, 1, 1},
       {0, 90, 0},
       {{0, 0, -10}, {0, 0, 1}},
       8,
       {0, 0, -2},
       {0, 0, -1}},
      {"from above, unnormalised direction",
       {0, 0, 0},
       {2, 2, 2},
       {1, 1, 1},
       {0, 0, 0},
       {{0.5f, 5, 0}, {0, -3, 0}},
       4,
       {0.5f, 1, 0},
       {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoxCollider* box = Box("box", c.position, c.size);
    box->transform()->setLocalScale(c.scale);
    box->transform()->setLocalEulerAngles(c.eulerAngles);
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(c.ray, hit));
    EXPECT_NEAR(hit.distance, c.distance, 1e-4f);
    EXPECT_TRUE(Near(hit.point, c.point));
    EXPECT_TRUE(Near(hit.normal, c.normal));
    EXPECT_EQ(hit.collider.get(), box);
    EXPECT_EQ(hit.transform.get(), box->transform());
    // Every row looks for its own box, so the box must be gone before the next row casts; one left
    // behind could stand in the next ray's way.
    SceneObject::DestroyImmediate(box->sceneObject());
  }
}

TEST_F(Raycast, MissesLeaveTheRecordAsItWas) {
  Box("box", {0, 0, 10});
  const Ray forward{{0, 0, 0}, {0, 0, 1}};
  // The box's near face is at z = 9.5 and its side at x = 0.5, so 9.4 stops just short and x = 0.6
  // passes just outside. A 3D ray that starts inside a box does not hit it, whereas the 2D query
  // below does report such a start.
  struct Case {
    const char* what;
    Ray ray;
    float maxDistance;
  } cases[] = {
      {"too short", forward, 9.4f},
      {"pointing away", {{0, 0, 0}, {0, 0, -1}}, Physics::Infinity},
      {"passing beside", {{0.6f, 0, 0}, {0, 0, 1}}, Physics::Infinity},
      {"starting inside", {{0, 0, 10}, {0, 0, 1}}, Physics::Infinity},
  };
  for (const Case& c : cases) {
    RaycastHit hit;
    // An arbitrary marker: if a miss wrote to the record, this number would change.
    hit.distance = 123;
    EXPECT_FALSE(Physics::Raycast(c.ray, hit, c.maxDistance)) << c.what;
    EXPECT_EQ(hit.distance, 123) << c.what;
  }
  RaycastHit hit;
  EXPECT_TRUE(Physics::Raycast(forward, hit, 9.5f)) << "a hit exactly at the limit counts";
  EXPECT_THROW(Physics::Raycast({{0, 0, 0}, {0, 0, 0}}, hit), ArgumentException);
  EXPECT_THROW(Physics::Raycast(forward, hit, -1), ArgumentException);
  // NaN compares false with everything, so a plain test for a negative limit would not catch it;
  // it has to be refused as well.
  EXPECT_THROW(Physics::Raycast(forward, hit, std::nanf("")), ArgumentException);
}

TEST_F(Raycast, OnlyLiveSolidCollidersOnTheMaskedLayersCount) {
  BoxCollider* near = Box("near", {0, 0, 5});
  BoxCollider* far = Box("far", {0, 0, 10});
  const Ray ray{{0, 0, 0}, {0, 0, 1}};

  std::vector<RaycastHit> all = Physics::RaycastAll(ray);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].collider.get(), near);
  EXPECT_EQ(all[1].collider.get(), far);
  // The near box is entered at 4.5 and the far one at 9.5, so a limit of 6 leaves one hit.
  EXPECT_EQ(Physics::RaycastAll(ray, 6).size(), 1u);

  // All rows share the same near box, so each pairs its change with an undo. The trigger setting
  // is static and would otherwise stay changed for later tests too.
  struct Case {
    const char* what;
    std::function<void()> change, undo;
  } cases[] = {
      {"trigger, when queries skip triggers",
       [&] {
         near->isTrigger = true;
         Physics::queriesHitTriggers = false;
       },
       [&] {
         near->isTrigger = false;
         Physics::queriesHitTriggers = true;
       }},
      {"disabled", [&] { near->enabled = false; }, [&] { near->enabled = true; }},
      {"inactive object", [&] { near->sceneObject()->SetActive(false); },
       [&] { near->sceneObject()->SetActive(true); }},
  };
  for (const Case& c : cases) {
    c.change();
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(ray, hit)) << c.what;
    // With the near box out of play the ray goes through it and reaches the far one, so the cast
    // still succeeds.
    EXPECT_EQ(hit.collider.get(), far) << c.what;
    c.undo();
  }

  // Triggers are hit by default, as on the platform.
  near->isTrigger = true;
  RaycastHit trigger;
  ASSERT_TRUE(Physics::Raycast(ray, trigger));
  EXPECT_EQ(trigger.collider.get(), near);
  near->isTrigger = false;

  near->sceneObject()->setLayer(8);
  RaycastHit hit;
  // Bit n of the mask stands for layer n: ~(1 << 8) takes every layer except 8, and 1 << 8 takes
  // that layer alone.
  ASSERT_TRUE(Physics::Raycast(ray, hit, Physics::Infinity, ~(1 << 8)));
  EXPECT_EQ(hit.collider.get(), far);
  ASSERT_TRUE(Physics::Raycast(ray, hit, Physics::Infinity, 1 << 8));
  EXPECT_EQ(hit.collider.get(), near);
  far->sceneObject()->setLayer(3);
  // The boxes are now on layers 8 and 3, so a mask holding only bit 5 selects neither.
  EXPECT_FALSE(Physics::Raycast(ray, hit, Physics::Infinity, 1 << 5));

  // A collider's own cast sees only itself.
  EXPECT_TRUE(far->Raycast(ray, Physics::Infinity, hit));
  EXPECT_EQ(hit.collider.get(), far);
  EXPECT_NEAR(hit.distance, 9.5f, 1e-4f);
}

}  // namespace

// ---- 2D -------------------------------------------------------------------------------

namespace {
using namespace engine;

TEST(Raycast2D, MeetsTheNearestEdgeOfBoxesAndPolygons) {
  World world;
  SceneObject* boxObject = SceneObject::Create("box");
  boxObject->transform()->setPosition(Vector3(10, 0, 0));
  boxObject->transform()->setLocalEulerAngles(Vector3(0, 0, 45));
  auto* box = boxObject->AddComponent<BoxCollider2D>();
  box->size = Vector2(2, 2);
  // A triangle with its slanted edge facing the origin, further away.
  SceneObject* triObject = SceneObject::Create("triangle");
  auto* tri = triObject->AddComponent<PolygonCollider2D>();
  // The slanted edge runs from (20, -5) to (30, 5), the line y = x - 25, so a ray along y = 0
  // meets it at x = 25 and one along y = 3 at x = 28.
  tri->setPoints({{20, -5}, {30, -5}, {30, 5}});

  // The turned box meets the ray at its left corner, sqrt(2) before its centre.
  RaycastHit2D hit = Physics2D::Raycast({0, 0}, {1, 0});
  ASSERT_EQ(hit.collider.get(), box);
  EXPECT_NEAR(hit.distance, 10 - std::sqrt(2.0f), 1e-4f);
  EXPECT_EQ(hit.transform.get(), boxObject->transform());
  // This cast gives no limit, and without a finite length to divide by the fraction is 0.
  EXPECT_EQ(hit.fraction, 0);

  // Beside the box: the triangle's slanted edge, normal facing back up the ray.
  hit = Physics2D::Raycast({0, 3}, {2, 0}, 100);
  ASSERT_EQ(hit.collider.get(), tri);
  EXPECT_NEAR(hit.point.x, 28, 1e-4f);
  EXPECT_NEAR(hit.point.y, 3, 1e-4f);
  EXPECT_NEAR(hit.normal.x, -std::sqrt(0.5f), 1e-4f);
  EXPECT_NEAR(hit.normal.y, std::sqrt(0.5f), 1e-4f);
  EXPECT_NEAR(hit.fraction, 0.28f, 1e-4f);

  std::vector<RaycastHit2D> all = Physics2D::RaycastAll({0, 0}, {1, 0});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].collider.get(), box);
  EXPECT_EQ(all[1].collider.get(), tri);

  // Starting inside meets the shape at once; too short or pointing away meets nothing.
  hit = Physics2D::Raycast({10, 0}, {0, 1});
  EXPECT_EQ(hit.collider.get(), box);
  EXPECT_EQ(hit.distance, 0);
  EXPECT_EQ(hit.normal, Vector2(0, -1));
  // The corner is at about 8.59, just beyond the limit of 8.
  EXPECT_EQ(Physics2D::Raycast({0, 0}, {1, 0}, 8).collider.get(), nullptr);
  EXPECT_EQ(Physics2D::Raycast({0, 0}, {-1, 0}).collider.get(), nullptr);

  box->isTrigger = true;
  EXPECT_EQ(Physics2D::Raycast({0, 0}, {1, 0}).collider.get(), box) << "triggers are met by default";
  Physics2D::queriesHitTriggers = false;
  EXPECT_EQ(Physics2D::Raycast({0, 0}, {1, 0}).collider.get(), tri);
  // The setting is static, so it is put back for whatever runs next.
  Physics2D::queriesHitTriggers = true;
  triObject->setLayer(4);
  // Only the triangle was moved to layer 4, so the mask leaves the box out.
  EXPECT_EQ(Physics2D::RaycastAll({0, 0}, {1, 0}, Physics2D::Infinity, 1 << 4).size(), 1u);
  EXPECT_THROW(Physics2D::Raycast({0, 0}, {0, 0}), ArgumentException);
  EXPECT_THROW(Physics2D::Raycast({0, 0}, {1, 0}, -2), ArgumentException);
}

}  // namespace
