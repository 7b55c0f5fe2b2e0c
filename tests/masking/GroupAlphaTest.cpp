// Group alpha over sprites, texts and particle materials; additive sprites
// (material, strength, the drawn result); a skeleton slot's own material.
#include <gtest/gtest.h>

#include "engine/anim/SkeletonAnimation.h"
#include "engine/anim/SkeletonTestSupport.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/RenderTestSupport.h"
#include "engine/render/Shader.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/text/SdfFontAsset.h"
#include "engine/text/SdfText.h"
#include "engine/text/TextMesh.h"
#include "masking/SpriteGroupAlpha.h"
#include "masking/SpriteRendererMultuileAdditive.h"

namespace {
using namespace engine;

// A null parent makes a root object.
SceneObject* Child(SceneObject* parent, const char* name) {
  return SceneObject::Create(name, parent ? parent->transform() : nullptr);
}

// Red, green and blue differ from one another and from the default white, so a write that touches
// more than alpha shows up.
SpriteRenderer* SpriteWithAlpha(SceneObject* parent, const char* name, float alpha) {
  auto* s = Child(parent, name)->AddComponent<SpriteRenderer>();
  s->setColor(Color(0.2f, 0.4f, 0.6f, alpha));
  return s;
}

// Each renderer is dimmed from its own alpha: 0.8 * 0.5 = 0.4 for the sprite, 0.5 * 0.5 = 0.25 for
// the text, 0.6 * 0.5 = 0.3 for the SDF text. Nested gets 1.0 * 0.5 = 0.5, so the 0.8 of the
// sprite above it plays no part.
TEST(SpriteGroupAlpha, MultipliesOwnAlphaAndRestoresIt) {
  World world;
  SceneObject* root = SceneObject::Create("Group");
  auto* group = root->AddComponent<SpriteGroupAlpha>();
  SpriteRenderer* sprite = SpriteWithAlpha(root, "Sprite", 0.8f);
  SpriteRenderer* nested = SpriteWithAlpha(sprite->sceneObject(), "Nested", 1.0f);
  auto* text = Child(root, "Text")->AddComponent<TextMesh>();
  text->setColor(Color(1, 1, 1, 0.5f));
  auto* sdf = Child(root, "Sdf")->AddComponent<SdfText>();
  sdf->setColor(Color(0, 1, 0, 0.6f));
  group->m_fAlpha = 0.5f;
  // The renderers were added after the group component, so they are picked up during this step and
  // not when the group was added.
  world.Step(0.1);
  EXPECT_FLOAT_EQ(sprite->color().a, 0.4f);
  EXPECT_FLOAT_EQ(nested->color().a, 0.5f);
  EXPECT_FLOAT_EQ(text->color().a, 0.25f);
  EXPECT_FLOAT_EQ(sdf->color().a, 0.3f);
  EXPECT_EQ(sprite->color().r, 0.2f);  // only alpha changes
  // Going back to 1 must give the stored 0.8, not the dimmed 0.4 times 1. That is why the own
  // alpha is remembered apart from the renderer's colour.
  group->m_fAlpha = 1;
  world.Step(0.1);
  EXPECT_FLOAT_EQ(sprite->color().a, 0.8f);
  EXPECT_FLOAT_EQ(text->color().a, 0.5f);

  // Unchanged effective alpha writes nothing: a colour set meanwhile stays.
  sprite->setColor(Color(1, 0, 0, 0.3f));
  world.Step(0.1);
  EXPECT_FLOAT_EQ(sprite->color().a, 0.3f);
}

// Empty has no renderer of its own, so the walk down from the group ends there and Below, though
// it has a sprite, is left at 0.8.
TEST(SpriteGroupAlpha, AnEmptyObjectStopsTheCollection) {
  World world;
  SceneObject* root = SceneObject::Create("Group");
  auto* group = root->AddComponent<SpriteGroupAlpha>();
  SceneObject* empty = Child(root, "Empty");
  SpriteRenderer* below = SpriteWithAlpha(empty, "Below", 0.8f);
  SceneObject* holder = Child(empty, "ByHand");
  SpriteRenderer* byHand = holder->AddComponent<SpriteRenderer>();
  // Adding the child component directly bypasses the walk: this object also sits under Empty, yet
  // it is dimmed from its default alpha 1 to 0.5.
  holder->AddComponent<SpriteGroupAlphaChildren>();
  group->m_fAlpha = 0.5f;
  world.Step(0.1);
  EXPECT_EQ(below->sceneObject()->GetComponent<SpriteGroupAlphaChildren>(), nullptr);
  EXPECT_FLOAT_EQ(below->color().a, 0.8f);
  // One placed by hand still finds the group through its ancestors.
  EXPECT_EQ(holder->GetComponent<SpriteGroupAlphaChildren>()->m_Parent.get(), group);
  EXPECT_FLOAT_EQ(byHand->color().a, 0.5f);
}

// A group over one particle renderer and one sprite of alpha 0.8. The particle material is shared,
// so the tests can check that dimming works on a copy and that the original comes back.
class GroupParticles : public ::testing::Test {
 protected:
  GroupParticles() {
    // The two colours start at different alphas, 0.9 and 0.6, so a result tells which of them was
    // taken as the own alpha.
    Shader::RegisterSource("Test/ColorAndTint", R"(@property _Color color 1 1 1 0.9
@property _TintColor color 1 1 1 0.6
@vertex
in vec3 a_position;
void main() { gl_Position = vec4(a_position, 1.0); }
@fragment
precision mediump float;
out vec4 c;
void main() { c = vec4(1.0); }
)");
    original = Material::Create(Shader::Find("Test/ColorAndTint"));
    original->setName("Sparks");
    root = SceneObject::Create("Group");
    group = root->AddComponent<SpriteGroupAlpha>();
    SceneObject* fx = Child(root, "Fx");
    fx->AddComponent<ParticleSystem>();
    particles = fx->AddComponent<ParticleSystemRenderer>();
    particles->setSharedMaterial(original);
    sprite = SpriteWithAlpha(root, "Sprite", 0.8f);
  }
  World world;
  Material* original = nullptr;
  SceneObject* root = nullptr;
  SpriteGroupAlpha* group = nullptr;
  ParticleSystemRenderer* particles = nullptr;
  SpriteRenderer* sprite = nullptr;
};

// The own alpha is 0.6, from _TintColor, and 0.6 * 0.5 = 0.3 goes into both colours. Scaling each
// colour by itself would leave _Color at 0.9 * 0.5 = 0.45.
TEST_F(GroupParticles, TintColorGivesTheOwnAlphaAndBothAreWrittenOnACopy) {
  group->m_fAlpha = 0.5f;
  world.Step(0.1);
  Material* copy = particles->sharedMaterial();
  // The rest compares the copy with the original, which means nothing if they are the same object.
  ASSERT_NE(copy, original);
  EXPECT_EQ(copy->name(), "Sparks(SpriteGroupAlpha)");
  EXPECT_FLOAT_EQ(particles->GetComponent<SpriteGroupAlphaChildren>()->m_AlphaValue, 0.6f);
  EXPECT_FLOAT_EQ(copy->GetColor("_Color").a, 0.3f);
  EXPECT_FLOAT_EQ(copy->GetColor("_TintColor").a, 0.3f);
  EXPECT_FLOAT_EQ(original->GetColor("_TintColor").a, 0.6f);  // the original is never touched
  EXPECT_FLOAT_EQ(original->GetColor("_Color").a, 0.9f);
}

TEST_F(GroupParticles, DestroyingTheGroupRestoresEveryChild) {
  SceneObject* hidden = Child(root, "Hidden");
  SpriteRenderer* inactive = hidden->AddComponent<SpriteRenderer>();
  group->m_fAlpha = 0.25f;
  world.Step(0.1);
  // A Ref turns false when its object is destroyed, so it can be tested after the copy is gone,
  // where a plain pointer could not.
  Ref<Material> copy(particles->sharedMaterial());
  // Switched off after it was dimmed, so that the restore has to reach an inactive object as well.
  hidden->SetActive(false);
  EXPECT_FLOAT_EQ(inactive->color().a, 0.25f);
  Object::DestroyImmediate(group);
  EXPECT_FLOAT_EQ(sprite->color().a, 0.8f);
  EXPECT_FLOAT_EQ(inactive->color().a, 1.0f);  // inactive children are restored too
  EXPECT_EQ(particles->sharedMaterial(), original);
  EXPECT_FALSE(copy);  // the copy is destroyed
  // The helper components go with the group; one left behind could dim its renderer again on the
  // step below.
  EXPECT_EQ(hidden->GetComponent<SpriteGroupAlphaChildren>(), nullptr);
  world.Step(0.1);
  EXPECT_FLOAT_EQ(sprite->color().a, 0.8f);
}

// The alpha is never set here, so a copy is made at the group's default too. It is an object apart
// from the scene tree, so destroying the tree has to free it explicitly, while the original must
// outlive the renderer that used it.
TEST_F(GroupParticles, DestroyingTheWholeTreeFreesTheCopy) {
  world.Step(0.1);
  Ref<Material> copy(particles->sharedMaterial());
  ASSERT_TRUE(copy);
  Object::DestroyImmediate(root);
  EXPECT_FALSE(copy);
  EXPECT_TRUE(Ref<Material>(original));
}

// One material is kept for the component's life and updated in place: the same Ref shows the
// second texture and strength 2 after the next step. Assigning a new material each time would
// leave this Ref with the old values.
TEST(SpriteRendererMultuileAdditive, OwnMaterialFollowsTheSpriteAndStrength) {
  World world;
  auto* first =
      Sprite::Create(render_test::SolidTexture(2, 2, Color32(255, 0, 0, 255)), Rect(0, 0, 2, 2), {0.5f, 0.5f});
  auto* second =
      Sprite::Create(render_test::SolidTexture(2, 2, Color32(0, 255, 0, 255)), Rect(0, 0, 2, 2), {0.5f, 0.5f});
  SceneObject* go = SceneObject::Create("Glow");
  auto* renderer = go->AddComponent<SpriteRenderer>();
  renderer->setSprite(first);
  auto* additive = go->AddComponent<SpriteRendererMultuileAdditive>();
  additive->m_Strength = 0.5f;
  world.Step(0.1);
  Ref<Material> material = additive->m_Material;
  ASSERT_TRUE(material);
  EXPECT_EQ(material->shader()->name(), "Customer/CustomerSpriteMultuileAdditive");
  EXPECT_EQ(renderer->sharedMaterial(), material.get());
  EXPECT_EQ(material->mainTexture(), first->texture());
  EXPECT_FLOAT_EQ(material->GetFloat("_Strength"), 0.5f);
  renderer->setSprite(second);
  additive->m_Strength = 2;
  world.Step(0.1);
  EXPECT_EQ(material->mainTexture(), second->texture());
  EXPECT_FLOAT_EQ(material->GetFloat("_Strength"), 2.0f);
  // The component owns its material, so removing it must destroy the material too.
  Object::DestroyImmediate(additive);
  EXPECT_FALSE(material);
}

// Three frames and one warning: the missing renderer is reported once, not once per frame. Calling
// Init again by hand fails by returning false and does not throw.
TEST(SpriteRendererMultuileAdditive, WithoutASpriteRendererLogsOnceAndDoesNothing) {
  World world;
  ScopedLogCapture log;
  auto* additive = SceneObject::Create("Bare")->AddComponent<SpriteRendererMultuileAdditive>();
  for (int i = 0; i < 3; ++i) world.Step(0.1);
  EXPECT_EQ(log->count(LogLevel::Warning), 1u);
  EXPECT_TRUE(log->contains("'Bare' has no sprite renderer"));
  EXPECT_FALSE(additive->Init());
}

// Adds nothing to the render fixture; it gives the test below a suite name of its own.
class AdditiveImage : public render_test::RenderFixture {};

// The backdrop covers x -32..32 and the glow x -32..0. At x -16 the backdrop's red 0.5 stays,
// about 128, and green adds 1 * 0.5, also about 128; ordinary blending would have covered the red.
// At x 16 there is nothing but the backdrop.
TEST_F(AdditiveImage, AddsTheSpriteScaledByStrength) {
  // A dark red backdrop, and an additive green square over its left half.
  AddSprite("Back", WhiteSquare(64), Vector3(0, 0, 0), Color(0.5f, 0, 0, 1));
  SpriteRenderer* glow = AddSprite("Glow", WhiteSquare(32), Vector3(-16, 0, 0), Color(0, 1, 0, 1));
  // Drawn after the backdrop, so that there is already red for it to add to.
  glow->setSortingOrder(1);
  auto* additive = glow->sceneObject()->AddComponent<SpriteRendererMultuileAdditive>();
  additive->m_Strength = 0.5f;
  world.Step(0.1);
  gles::Image frame = Frame();
  EXPECT_TRUE(render_test::Near(At(frame, -16, 0), Color32(128, 128, 0, 255)));
  EXPECT_TRUE(render_test::Near(At(frame, 16, 0), Color32(128, 0, 0, 255)));
}

TEST(CustomSpineScript, MapsTheSlotAndWarnsForANullMaterial) {
  World world;
  ScopedLogCapture log;
  SceneObject* go = SceneObject::Create("Spine");
  // Inactive while the slot names and materials are filled in, so the components start with
  // complete fields on activation.
  go->SetActive(false);
  auto* skeleton = go->AddComponent<SkeletonAnimation>();
  skeleton->setSkeletonDataAsset(skeleton_test::LoadPair());
  auto* custom = go->AddComponent<CustomSpineScript>();
  custom->slotName = "b";
  Material* special = Material::Create(Shader::Find("Sprites/Default"));
  custom->material = special;
  // Left without a material on purpose, to bring out the warning.
  auto* unset = go->AddComponent<CustomSpineScript>();
  unset->slotName = "a";
  go->SetActive(true);
  world.Step(0.1);
  bool mapped = false;
  // Slot b has index 1 and slot a index 0. A null result alone could mean either no entry or an
  // entry without a material, so the flag is checked as well.
  EXPECT_EQ(skeleton->CustomSlotMaterials().Find(1, mapped), special);
  EXPECT_TRUE(mapped);
  EXPECT_EQ(skeleton->CustomSlotMaterials().Find(0, mapped), nullptr);
  EXPECT_TRUE(mapped);  // slot a maps to no material
  EXPECT_TRUE(log->contains(
      "Warning!! A null material will cause the attachment to be rendered with the default Ostrel pink material.",
      LogLevel::Warning));
}

TEST(CustomSpineScript, UnknownSlotOrNoSkeletonIsOneLine) {
  World world;
  ScopedLogCapture log;
  SceneObject* go = SceneObject::Create("Spine");
  auto* custom = go->AddComponent<CustomSpineScript>();
  // With a material given, the null material warning stays out of the count and the missing
  // skeleton is the one thing reported.
  custom->material = Material::Create(Shader::Find("Sprites/Default"));
  world.Step(0.1);
  EXPECT_TRUE(log->contains("'Spine' has no skeleton"));
  EXPECT_EQ(log->count(LogLevel::Warning), 1u);
}

}  // namespace
