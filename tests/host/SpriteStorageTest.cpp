/*
 * Checks lookups by name in components that hold lists of sprites, textures and shaders, and the
 * copying of a sorting order from a component to the renderer beside it. A lookup that finds
 * nothing gives null. The sprite index is built once and then kept, so the list has to be filled
 * before the first lookup.
 */
#include <gtest/gtest.h>

#include "engine/core/World.h"
#include "engine/render/SpriteRenderer.h"
#include "host/SpriteStorage.h"

namespace {
using namespace engine;

// Sprites made here share one texture and size, so tests tell namesakes apart by pointer alone.
Sprite* Named(const std::string& name) {
  Sprite* s = Sprite::Create(Texture2D::whiteTexture(), Rect(0, 0, 1, 1), {0.5f, 0.5f});
  s->setName(name);
  return s;
}

TEST(SpriteStorage, FindsByNameAndTheLaterOfTwoNamesakesWins) {
  World world;
  auto* store = SceneObject::Create("store")->AddComponent<SpriteStorage>();
  Sprite* first = Named("coin");
  Sprite* later = Named("coin");
  Sprite* gem = Named("gem");
  store->mSpriteList = {first, gem, later};
  EXPECT_EQ(store->GetSprite("coin"), later);
  EXPECT_EQ(store->GetSprite("gem"), gem);
  EXPECT_EQ(store->GetSprite("missing"), nullptr);
  // Built once: later changes to the list are not seen until a new component.
  store->mSpriteList.clear();
  EXPECT_EQ(store->GetSprite("gem"), gem);
}

TEST(SpriteStorage, MaterialResourceAndSortingExposer) {
  World world;
  SceneObject* go = SceneObject::Create("art");
  auto* renderer = go->AddComponent<SpriteRenderer>();
  auto* resources = go->AddComponent<MaterialResource>();
  Texture2D* white = Texture2D::whiteTexture();
  resources->mTextureList = {white};
  EXPECT_EQ(resources->GetTexture(white->name()), white);
  EXPECT_EQ(resources->GetTexture("nope"), nullptr);
  EXPECT_EQ(resources->GetShader("nope"), nullptr);

  // Kept inactive while the field is filled in, so that 7 is already there when activation applies
  // it.
  go->SetActive(false);
  auto* exposer = go->AddComponent<SortingLayerExposer>();
  exposer->SortingOrder = 7;
  go->SetActive(true);  // applied when created
  EXPECT_EQ(renderer->sortingOrder(), 7);
  exposer->SetSortingOrder(9);
  EXPECT_EQ(renderer->sortingOrder(), 9);
  // The setter updates the field as well as the renderer, so the two stay in step.
  EXPECT_EQ(exposer->SortingOrder, 9);
}

}  // namespace
