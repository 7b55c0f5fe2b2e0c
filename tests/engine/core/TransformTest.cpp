/*
 * Checks the scene tree: how local and world values convert under a parent, how children are
 * ordered and found by path, and how components are looked up through the hierarchy. Each test
 * first creates a World, and the objects it then creates belong to that world's scene. Activity
 * matters to lookups, which skip inactive objects unless told to include them.
 */
#include <gtest/gtest.h>

#include "engine/core/Transform.h"
#include "engine/core/World.h"

namespace {
using namespace engine;

// The tolerance absorbs rounding from rotations, since a 90 degree turn rarely gives exact zeros
// in floats.
void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST(Transform, SetParentKeepsTheWorldPlaceUnderAScaledRotatedParent) {
  World world;
  Transform* parent = SceneObject::Create("parent")->transform();
  parent->setPosition({10, 5, 0});
  parent->setLocalEulerAngles({0, 0, 90});
  parent->setLocalScale({2, 2, 2});
  Transform* child = SceneObject::Create("child")->transform();
  child->setPosition({12, 5, 0});
  child->setEulerAngles({0, 0, 30});

  // To hold the world values, the local rotation has to become 30 - 90 = -60 degrees and the local
  // scale 1 / 2.
  child->SetParent(parent, true);
  ExpectNear(child->position(), {12, 5, 0});
  ExpectNear(child->localPosition(), {0, -1, 0});  // 2 world units along +x is -1 along the parent's rotated, scaled y
  EXPECT_NEAR(child->eulerAngles().z, 30, 1e-3);
  ExpectNear(child->lossyScale(), {1, 1, 1});
  ExpectNear(parent->InverseTransformPoint(parent->TransformPoint({1, 2, 3})), {1, 2, 3});

  // Not keeping it: the local values stay and the world place moves with the parent.
  Transform* other = SceneObject::Create("other")->transform();
  other->setLocalPosition({1, 0, 0});
  other->SetParent(parent, false);
  ExpectNear(other->localPosition(), {1, 0, 0});
  // Local (1, 0, 0) is scaled to (2, 0, 0), turned 90 degrees to (0, 2, 0) and added to the
  // parent's (10, 5, 0).
  ExpectNear(other->position(), {10, 7, 0});
  ExpectNear(other->right(), {0, 1, 0});
}

TEST(Transform, TreeOrderFindAndSceneLookup) {
  World world;
  Transform* machine = SceneObject::Create("Machine")->transform();
  Transform* reels = SceneObject::Create("Reels", machine)->transform();
  Transform* r1 = SceneObject::Create("Reel1", reels)->transform();
  Transform* r2 = SceneObject::Create("Reel2", reels)->transform();
  // The path starts below the transform it is called on, while the scene lookup further down
  // starts with the root's own name.
  EXPECT_EQ(machine->Find("Reels/Reel2"), r2);
  EXPECT_EQ(reels->Find("Reel1"), r1);
  EXPECT_EQ(machine->Find("Reels/Nope"), nullptr);
  r2->SetSiblingIndex(0);
  EXPECT_EQ(reels->GetChild(0), r2);
  EXPECT_EQ(r1->GetSiblingIndex(), 1);
  EXPECT_THROW(reels->GetChild(2), IndexOutOfRangeException);
  // Reel1 is a descendant of Machine, so this parenting would close a loop in the tree and is
  // refused.
  EXPECT_THROW(machine->SetParent(r1), InvalidOperationException);

  reels->sceneObject()->SetActive(false);
  EXPECT_FALSE(r1->sceneObject()->activeInHierarchy());
  // Deactivating a parent leaves the child's own flag alone; only the combined state changes.
  EXPECT_TRUE(r1->sceneObject()->activeSelf());
  EXPECT_EQ(world.activeScene().Find("Machine/Reels/Reel1"), nullptr);
  EXPECT_EQ(world.activeScene().Find("Machine/Reels/Reel1", true), r1->sceneObject());
  EXPECT_EQ(r1->sceneObject()->path(), "Machine/Reels/Reel1");
}

class Part : public Behaviour {};
// Derived so that lookups by the base type can be shown to find it.
class SpecialPart : public Part {};

TEST(Transform, ComponentLookupsAcrossTheTree) {
  World world;
  SceneObject* root = SceneObject::Create("root");
  SceneObject* a = SceneObject::Create("a", root->transform());
  SceneObject* b = SceneObject::Create("b", a->transform());
  auto* pa = a->AddComponent<Part>();
  auto* pb = b->AddComponent<SpecialPart>();
  EXPECT_EQ(root->GetComponentInChildren<Part>(), pa);
  // The search upward begins at b itself, so its own part wins over the one on a.
  EXPECT_EQ(b->GetComponentInParent<Part>(), pb);
  EXPECT_EQ(b->GetComponentInParent<Transform>(), b->transform());
  EXPECT_EQ(root->GetComponentsInChildren<Part>().size(), 2u);
  b->SetActive(false);
  EXPECT_EQ(root->GetComponentsInChildren<Part>().size(), 1u);
  EXPECT_EQ(root->GetComponentsInChildren<Part>(true).size(), 2u);
  EXPECT_EQ(a->GetComponents<Part>().size(), 1u);
}

}  // namespace
