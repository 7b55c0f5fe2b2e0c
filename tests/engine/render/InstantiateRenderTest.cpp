// Copying a tree with renderers: the copy shares the original's materials, and the
// original is left exactly as it was.
#include <gtest/gtest.h>

#include "engine/core/Instantiate.h"
#include "engine/core/World.h"
#include "engine/render/Material.h"
#include "engine/render/Shader.h"
#include "engine/render/SpriteRenderer.h"

namespace {
using namespace engine;

TEST(InstantiateRender, TheOriginalKeepsItsSharedMaterialAndTheCopyGetsTheSame) {
  World world;
  SceneObject* original = SceneObject::Create("symbol");
  auto* renderer = original->AddComponent<SpriteRenderer>();
  Material* shared = Material::Create(Shader::Find("Sprites/Default"));
  renderer->setSharedMaterial(shared);
  renderer->setSortingOrder(4);
  renderer->setColor(Color(1, 0, 0, 1));

  SceneObject* copy = Instantiate(original);
  auto* copied = copy->GetComponent<SpriteRenderer>();
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(renderer->sharedMaterial(), shared);  // no instance made behind the original's back
  EXPECT_EQ(copied->sharedMaterial(), shared);
  EXPECT_EQ(copied->sortingOrder(), 4);
  EXPECT_EQ(copied->color(), Color(1, 0, 0, 1));
}

}  // namespace
