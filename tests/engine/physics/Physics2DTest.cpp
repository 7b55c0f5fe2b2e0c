#include <gtest/gtest.h>

#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/physics/Physics2D.h"

namespace {
using namespace engine;

struct PointCase {
  Vector2 p;
  bool inside;
};

void ExpectCases(const Collider2D& c, std::initializer_list<PointCase> cases) {
  for (const PointCase& k : cases) EXPECT_EQ(c.OverlapPoint(k.p), k.inside) << "(" << k.p.x << ", " << k.p.y << ")";
}

TEST(Physics2D, BoxFollowsRotationScaleAndOffset) {
  World world;
  SceneObject* go = SceneObject::Create("box");
  auto* box = go->AddComponent<BoxCollider2D>();
  box->size = Vector2(2, 1);
  box->offset = Vector2(0.5f, 0);
  go->transform()->setPosition(Vector3(10, 5, 3));
  go->transform()->setRotation(Quaternion::Euler(Vector3(0, 0, 90)));
  go->transform()->setLocalScale(Vector3(2, 3, 1));
  // Local x in [-0.5, 1.5], y in [-0.5, 0.5]; scaled (2, 3), turned a quarter: world x in [8.5, 11.5], y in [4, 8].
  ExpectCases(*box, {{{10, 7.9f}, true},
                     {{9, 7.5f}, true},  // outside the box read without its rotation
                     {{12, 5}, false},   // inside the box read without its rotation
                     {{10, 3.9f}, false},
                     {{8.4f, 6}, false},
                     {{11.5f, 6}, true},   // on an edge
                     {{8.5f, 4}, true}});  // on a corner
  Bounds b = box->bounds();
  EXPECT_NEAR(b.min().x, 8.5f, 1e-4f);
  EXPECT_NEAR(b.max().y, 8, 1e-4f);

  // A square turned 45 degrees is a diamond reaching sqrt(2) along the axes.
  SceneObject* d = SceneObject::Create("diamond");
  auto* diamond = d->AddComponent<BoxCollider2D>();
  diamond->size = Vector2(2, 2);
  d->transform()->setRotation(Quaternion::Euler(Vector3(0, 0, 45)));
  ExpectCases(*diamond, {{{1.3f, 0}, true}, {{0.8f, 0.8f}, false}, {{0, -1.4f}, true}, {{0.9f, -0.9f}, false}});

  // No area, no hits, not even at its centre.
  diamond->size = Vector2(0, 2);
  EXPECT_FALSE(diamond->OverlapPoint(Vector2(0, 0)));
}

TEST(Physics2D, ConcavePolygonAndHoles) {
  World world;
  SceneObject* go = SceneObject::Create("u");
  auto* poly = go->AddComponent<PolygonCollider2D>();
  // A U: two arms over a base, the notch between them open at the top.
  poly->setPoints({{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}});
  ExpectCases(*poly, {{{0.5f, 2}, true},
                      {{2.5f, 2.5f}, true},
                      {{1.5f, 0.5f}, true},
                      {{1.5f, 2}, false},  // in the notch, inside the hull
                      {{3.5f, 1}, false},
                      {{1, 2}, true},       // on the notch's wall
                      {{2, 1}, true},       // on an inner corner
                      {{1.5f, 1}, true}});  // on the notch's floor
  // Moved and scaled with its object.
  go->transform()->setPosition(Vector3(10, 0, 0));
  go->transform()->setLocalScale(Vector3(2, 2, 1));
  ExpectCases(*poly, {{{11, 4}, true}, {{13, 4}, false}, {{0.5f, 2}, false}});

  // A second path inside the first cuts a hole.
  go->transform()->setPosition(Vector3(0, 0, 0));
  go->transform()->setLocalScale(Vector3(1, 1, 1));
  poly->setPathCount(2);
  poly->SetPath(0, {{0, 0}, {4, 0}, {4, 4}, {0, 4}});
  poly->SetPath(1, {{1, 1}, {3, 1}, {3, 3}, {1, 3}});
  EXPECT_EQ(poly->GetTotalPointCount(), 8);
  ExpectCases(*poly, {{{2, 2}, false}, {{0.5f, 0.5f}, true}, {{3.5f, 2}, true}});
  EXPECT_THROW(poly->GetPath(2), IndexOutOfRangeException);
  EXPECT_THROW(poly->SetPath(-1, {}), IndexOutOfRangeException);
}

TEST(Physics2D, OverlapPointQueriesLiveCollidersInCreationOrder) {
  World world;
  SceneObject* a = SceneObject::Create("a");
  auto* first = a->AddComponent<BoxCollider2D>();
  SceneObject* b = SceneObject::Create("b");
  auto* second = b->AddComponent<BoxCollider2D>();
  second->size = Vector2(4, 4);
  EXPECT_EQ(Physics2D::OverlapPoint(Vector2(0.2f, 0.2f)), first);
  EXPECT_EQ(Physics2D::OverlapPointAll(Vector2(0.2f, 0.2f)), (std::vector<Collider2D*>{first, second}));
  EXPECT_EQ(Physics2D::OverlapPoint(Vector2(1.5f, 0)), second);
  EXPECT_EQ(Physics2D::OverlapPoint(Vector2(3, 0)), nullptr);
  // Layer masks choose by the objects' layers.
  b->setLayer(5);
  EXPECT_EQ(Physics2D::OverlapPoint(Vector2(0.2f, 0.2f), 1 << 5), second);
  EXPECT_EQ(Physics2D::OverlapPoint(Vector2(1.5f, 0), 1 << 0), nullptr);
  // Disabled, inactive and destroyed colliders are passed by, and answer false themselves.
  first->enabled = false;
  EXPECT_FALSE(first->OverlapPoint(Vector2(0.2f, 0.2f)));
  EXPECT_EQ(Physics2D::OverlapPoint(Vector2(0.2f, 0.2f)), second);
  first->enabled = true;
  a->SetActive(false);
  EXPECT_EQ(Physics2D::OverlapPoint(Vector2(0.2f, 0.2f)), second);
  a->SetActive(true);
  Object::DestroyImmediate(a);
  EXPECT_EQ(Physics2D::OverlapPointAll(Vector2(0.2f, 0.2f)), (std::vector<Collider2D*>{second}));
}

}  // namespace
