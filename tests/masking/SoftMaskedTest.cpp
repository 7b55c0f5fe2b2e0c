// Soft masks read from the mask sprite's alpha: the rendered fade, the
// values the masked renderers write and when they rewrite them, skeleton
// pages, UI images, and masks or skeletons that are missing.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "MaskTestSupport.h"
#include "engine/anim/Animator.h"
#include "engine/anim/SkeletonTestSupport.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"
#include "masking/CustomerSpineMasked.h"
#include "masking/CustomerSpriteMasked.h"
#include "masking/MaskValues.h"
#include "masking/SpriteSoftMasked.h"

namespace {
using namespace mask_test;

// Alpha rising left to right in eight steps of 32, over a 32x32 texture.
Texture2D* GradientTexture() {
  // Integer division makes bands four texels wide: x 0..3 gives 16, x 28..31 gives 7 * 32 + 16 =
  // 240, so the value stays within a byte.
  return AlphaTexture(32, 32, [](int x, int) { return static_cast<uint8_t>((x / 4) * 32 + 16); });
}

using SoftMasked = MaskFixture;

// Both soft-masked sprite kinds fade by the mask's alpha: a gradient mask
// over a white sprite gives the same gradient in the frame.
TEST_F(SoftMasked, GradientMaskGivesAGradient) {
  // Both kinds must pass the same pixel checks, so each pass builds its own pair of objects and
  // removes it before the next.
  for (int kind = 0; kind < 2; ++kind) {
    SpriteRenderer* mask = AddMask("Mask", WholeSprite(GradientTexture()), Vector3());
    SpriteRenderer* sprite = AddSprite("Masked", WhiteSquare(48), Vector3());
    // The two component types are held by their common base, so the clean-up at the end of the
    // pass need not know which was made.
    Behaviour* component = nullptr;
    if (kind == 0) {
      auto* c = sprite->sceneObject()->AddComponent<CustomerSpriteMasked>();
      c->m_SelfSoftMask = Ref<SpriteRenderer>(mask);
      component = c;
    } else {
      auto* c = sprite->sceneObject()->AddComponent<SpriteSoftMasked>();
      c->m_mask = Ref<SpriteRenderer>(mask);
      component = c;
    }
    Step(2);
    gles::Image frame = Frame();
    for (int step = 0; step < 8; ++step) {
      // Centre of each band: the mask spans -16..16, so step 0 samples x = -14 and step 7 samples
      // x = 14, away from the band borders.
      const float x = -16.0f + 4.0f * static_cast<float>(step) + 2.0f;
      // A white sprite over the black background shows the mask's alpha directly as its red value:
      // step 3 wants 112.
      const int want = step * 32 + 16;
      EXPECT_NEAR(At(frame, x, 0.5f).r, want, 3) << "kind " << kind << " step " << step;
    }
    // The sprite itself reaches x = -24, so black at -20.5 comes from the mask and not from the
    // sprite's edge.
    EXPECT_TRUE(render_test::Near(At(frame, -20.5f, 0.5f), Color32(0, 0, 0, 255))) << "outside the mask";
    // Without this the first pass's sprite would still be drawn under the second's, and its fade
    // would mix into the samples.
    Object::DestroyImmediate(component->sceneObject());
    Object::DestroyImmediate(mask->sceneObject());
  }
}

// A packed mask sprite with trimmed transparent borders clips to the part
// that really holds pixels.
TEST_F(SoftMasked, TrimmedMaskClipsToItsPixels) {
  // The atlas is opaque all over, so the clip must come from the sprite's packing data and not
  // from transparent pixels.
  Texture2D* atlas = SolidTexture(32, 32, Color32(255, 255, 255, 255));
  // A 16x16 sprite whose pixels are the 8x8 at offset (2, 4), packed at (16, 0) of the atlas.
  Sprite* packed = Sprite::CreatePacked(atlas, Rect(0, 0, 16, 16), Rect(16, 0, 8, 8), Vector2(2, 4),
                                        Vector2(0.5f, 0.5f), 1, Vector4());
  SpriteRenderer* mask = AddMask("Mask", packed, Vector3(10, 0, 0));
  SpriteRenderer* sprite = AddSprite("Masked", WhiteSquare(8), Vector3());
  sprite->sceneObject()->AddComponent<SpriteSoftMasked>()->m_mask = Ref<SpriteRenderer>(mask);
  Step();
  MaterialPropertyBlock block = BlockOf(sprite);
  // The wanted values are fractions of the mask's world size, so they follow whatever size its
  // bounds report.
  const Vector3 z = mask->bounds().size();
  // With a size of 16 by 16 the lower corner is (10 - 8 + 2, -8 + 4) = (4, -4). The last two
  // components are left at zero because the extent is checked separately below.
  const Vector4 want(10 - z.x / 2 + z.x * 2 / 16, -z.y / 2 + z.y * 4 / 16, 0, 0);
  const Vector4 got = block.GetVector("_ClipRect");
  EXPECT_NEAR(got.x, want.x, 1e-4f);
  EXPECT_NEAR(got.y, want.y, 1e-4f);
  // _ClipRect holds two corners, so its extent is a difference; _ClipSoftRect and _ClipGroupRect
  // hold a corner and a size instead.
  EXPECT_NEAR(got.z - got.x, z.x * 8 / 16, 1e-4f);
  EXPECT_NEAR(got.w - got.y, z.y * 8 / 16, 1e-4f);
  // Scale is the packed 8 pixels over the 32 of the atlas, and offset is the packed position (16,
  // 0) over 32.
  EXPECT_TRUE(NearVector(block.GetVector("_AlphaMask_ST"), Vector4(.25f, .25f, .5f, 0)));
  EXPECT_EQ(block.GetTexture("_AlphaMask"), atlas);
}

// Takes one sprite through the life of its soft mask: none, assigned, still, moved, destroyed.
// Each change is made from outside without calling the component, so its own per-frame check has
// to notice it.
TEST_F(SoftMasked, MaskedSpriteRewritesOnlyWhenTheSoftMaskChanges) {
  Texture2D* maskTexture = GradientTexture();
  SpriteRenderer* mask = AddMask("Mask", WholeSprite(maskTexture), Vector3());
  SpriteRenderer* sprite = AddSprite("Masked", WhiteSquare(8), Vector3());
  auto* masked = sprite->sceneObject()->AddComponent<CustomerSpriteMasked>();
  Step();
  // Neither soft mask nor group yet.
  EXPECT_EQ(BlockOf(sprite).GetFloat("bUseSoftMask"), 0);
  EXPECT_EQ(BlockOf(sprite).GetFloat("bUseGroupMask"), 0);
  // With no mask the texture slot still gets the white texture, so no stale mask texture stays
  // bound.
  EXPECT_EQ(BlockOf(sprite).GetTexture("_AlphaMask"), Texture2D::whiteTexture());

  masked->m_SelfSoftMask = Ref<SpriteRenderer>(mask);
  Step();
  EXPECT_EQ(BlockOf(sprite).GetFloat("bUseSoftMask"), 1);
  EXPECT_EQ(BlockOf(sprite).GetTexture("_AlphaMask"), maskTexture);
  // A 32 unit mask centred on the origin, written as lower corner and size.
  EXPECT_TRUE(NearVector(BlockOf(sprite).GetVector("_ClipSoftRect"), Vector4(-16, -16, 32, 32)));

  // Setting a block replaces the whole block, so the marker survives only while the component
  // writes nothing.
  MaterialPropertyBlock marker;
  marker.SetFloat("marker", 1);
  sprite->SetPropertyBlock(marker);
  Step(2);
  EXPECT_TRUE(BlockOf(sprite).HasProperty("marker")) << "a still soft mask rewrote the block";

  // Only the mask moves, so the corner shifts from (-16, -16) to (-13, -18) and the size stays,
  // although the masked sprite has not changed.
  mask->transform()->setPosition(Vector3(3, -2, 0));
  Step();
  EXPECT_TRUE(NearVector(BlockOf(sprite).GetVector("_ClipSoftRect"), Vector4(-13, -18, 32, 32)));

  // Destroys the mask's renderer and not its scene object. The component must see its reference go
  // empty and write the neutral values again.
  Object::DestroyImmediate(mask);
  Step();
  EXPECT_EQ(BlockOf(sprite).GetFloat("bUseSoftMask"), 0);
  EXPECT_EQ(BlockOf(sprite).GetTexture("_AlphaMask"), Texture2D::whiteTexture());
  EXPECT_TRUE(NearVector(BlockOf(sprite).GetVector("_AlphaMask_ST"), Vector4(1, 1, 0, 0)));
}

// A script that gives a masked sprite a sprite on another texture (a reel
// symbol changing) sees the new texture drawn at once, with no mask or group
// change to tell the component.
TEST_F(SoftMasked, MaskedSpriteDrawsTheTextureOfItsCurrentSprite) {
  for (bool withSoftMask : {false, true}) {
    SCOPED_TRACE(withSoftMask ? "with a soft mask" : "without a soft mask");
    Sprite* red = WholeSprite(SolidTexture(16, 16, Color32(255, 0, 0, 255)));
    Sprite* green = WholeSprite(SolidTexture(16, 16, Color32(0, 255, 0, 255)));
    SpriteRenderer* mask = AddMask("Mask", WholeSprite(SolidTexture(32, 32, Color32(255, 255, 255, 255))), Vector3());
    SpriteRenderer* sprite = AddSprite("Symbol", red, Vector3());
    auto* masked = sprite->sceneObject()->AddComponent<CustomerSpriteMasked>();
    if (withSoftMask) masked->m_SelfSoftMask = Ref<SpriteRenderer>(mask);
    Step(2);
    EXPECT_TRUE(render_test::Near(At(Frame(), 0.5f, 0.5f), Color32(255, 0, 0, 255)));
    sprite->setSprite(green);
    Step();
    EXPECT_TRUE(render_test::Near(At(Frame(), 0.5f, 0.5f), Color32(0, 255, 0, 255)));
    sprite->setSprite(red);
    Step();
    EXPECT_TRUE(render_test::Near(At(Frame(), 0.5f, 0.5f), Color32(255, 0, 0, 255)));
    Object::DestroyImmediate(sprite->sceneObject());
    Object::DestroyImmediate(mask->sceneObject());
  }
}

// The skeleton mask's stencil values drive the stencil test: one draw marks
// its pixels, a later one draws only where the mark is (or is not).
TEST_F(SoftMasked, SpineMaskStencilValuesDriveTheStencilTest) {
  struct Case {
    int readComp;  // 3 equal, 6 not equal, 8 always
    bool greenWhereMarked, greenElsewhere;
  } const cases[] = {{3, true, false}, {6, false, true}, {8, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.readComp);
    Shader* shader = Shader::Find("Customer/SpineMaskElem");
    ASSERT_NE(shader, nullptr);
    Material* mark = Material::Create(shader);
    mark->SetInt("_Stencil", 1);
    mark->SetInt("_StencilComp", 8);  // always
    mark->SetInt("_StencilOp", 2);    // replace
    Material* read = Material::Create(shader);
    read->SetInt("_Stencil", 1);
    read->SetInt("_StencilComp", c.readComp);
    read->SetInt("_StencilOp", 0);
    SpriteRenderer* marker =
        AddSprite("Mark", WholeSprite(SolidTexture(16, 16, Color32(255, 0, 0, 255))), Vector3(-8, 0, 0));
    marker->setSharedMaterial(mark);
    SpriteRenderer* reader = AddSprite("Read", WholeSprite(SolidTexture(48, 48, Color32(0, 255, 0, 255))), Vector3());
    reader->setSharedMaterial(read);
    reader->setSortingOrder(1);
    Step();
    gles::Image frame = Frame();
    const Color32 green(0, 255, 0, 255), red(255, 0, 0, 255), black(0, 0, 0, 255);
    EXPECT_TRUE(render_test::Near(At(frame, -8.5f, 0.5f), c.greenWhereMarked ? green : red));
    EXPECT_TRUE(render_test::Near(At(frame, 12.5f, 0.5f), c.greenElsewhere ? green : black));
    Object::DestroyImmediate(marker->sceneObject());
    Object::DestroyImmediate(reader->sceneObject());
  }
}

// Particles choose their texture at start: the custom material's, else m_Texture.
TEST_F(SoftMasked, ParticleTextureChoice) {
  // Different colours are not needed for the checks, which compare texture pointers; what matters
  // is that own and custom are separate objects.
  Texture2D* own = SolidTexture(4, 4, Color32(255, 0, 0, 255));
  Texture2D* custom = SolidTexture(4, 4, Color32(0, 255, 0, 255));
  for (int withCustom = 0; withCustom < 2; ++withCustom) {
    SceneObject* go = SceneObject::Create("Particles");
    // Kept inactive while the fields are filled, because the texture is chosen once at start and a
    // later assignment would miss that choice.
    go->SetActive(false);
    go->AddComponent<ParticleSystem>()->playOnAwake = false;
    go->AddComponent<ParticleSystemRenderer>();
    auto* masked = go->AddComponent<CustomerParticleMasked>();
    // Set in both passes, so the second one shows that the custom material's texture wins over
    // m_Texture and not merely that it is used alone.
    masked->m_Texture = Ref<Texture2D>(own);
    Material* material = nullptr;
    if (withCustom) {
      material = Material::Create(Shader::Find(CustomerParticleMasked::kShaderName));
      material->setMainTexture(custom);
      masked->m_CustomMaterial = Ref<Material>(material);
    }
    go->SetActive(true);
    Step();
    MaterialPropertyBlock block = BlockOf(masked->m_ParticleRenderer.get());
    EXPECT_EQ(block.GetTexture("_MainTex"), withCustom ? custom : own);
    EXPECT_TRUE(NearVector(block.GetVector("_MainTex_ST"), Vector4(1, 1, 0, 0)));
    // Without a custom material the renderer gets the class's default material, and the texture
    // travels in the property block.
    EXPECT_EQ(masked->m_ParticleRenderer->sharedMaterial(),
              withCustom ? material : CustomerParticleMasked::DefaultMaterial());
    EXPECT_EQ(block.GetFloat("bUseSoftMask"), 0);
    // Removed, it gives the renderer back the material it had, not none (which draws magenta).
    Renderer* renderer = masked->m_ParticleRenderer.get();
    // The renderer pointer is taken beforehand, since masked may not be read once it is destroyed.
    Object::DestroyImmediate(masked);
    EXPECT_EQ(renderer->sharedMaterial(), ParticleSystemRenderer::defaultMaterial());
  }
}

// Two pages: one material per page, the custom one for page 0 and a new
// default instance for page 1, each carrying its page's texture and the values.
TEST_F(SoftMasked, TwoPageSkeletonGetsOneMaterialPerPage) {
  const std::string twoPages = R"({
    "name": "two",
    "atlases": [ { "name": "two", "pages": [
        { "name": "a.png", "texture": "a.png", "regions": [ { "name": "red", "rect": [0, 0, 2, 2] } ] },
        { "name": "b.png", "texture": "b.png", "regions": [ { "name": "green", "rect": [2, 0, 2, 2] } ] } ] } ],
    "bones": [ { "name": "root" }, { "name": "arm", "parent": "root", "x": 8 } ],
    "slots": [ { "name": "a", "bone": "root", "attachment": "red" },
               { "name": "b", "bone": "arm", "attachment": "green" } ],
    "attachments": {
      "a": { "red": { "x": -8, "width": 16, "height": 16 } },
      "b": { "green": { "width": 16, "height": 16 } } } })";
  Texture2D* pageA = skeleton_test::PairTexture();
  Texture2D* pageB = skeleton_test::PairTexture();
  SkeletonDataAsset* data = SkeletonDataAsset::Load(
      twoPages, "two.skel.json", [&](const std::string& path) { return path == "a.png" ? pageA : pageB; });
  CustomerRectMaskGroup* group =
      AddSprite("Group", WhiteSquare(12), Vector3())->sceneObject()->AddComponent<CustomerRectMaskGroup>();
  SceneObject* go = SceneObject::Create("Skeleton", group->transform());
  auto* skeleton = go->AddComponent<SkeletonAnimation>();
  skeleton->setSkeletonDataAsset(data);
  go->SetActive(false);
  auto* masked = go->AddComponent<CustomerSpineMasked>();
  Material* custom = Material::Create(Shader::Find(CustomerSpineMasked::kShaderName));
  masked->m_CustomMaterialList = {Ref<Material>(custom)};
  masked->m_Color = Color(1, 1, 1, 0.5f);
  go->SetActive(true);
  Step(2);
  ASSERT_FALSE(masked->orOnlyUseOneMaterial);
  ASSERT_EQ(masked->mMaterialList.size(), 2u);
  Material* page1 = masked->mMaterialList[1].get();
  EXPECT_EQ(masked->mMaterialList[0].get(), custom);
  ASSERT_NE(page1, nullptr);
  EXPECT_NE(page1, custom);
  EXPECT_EQ(page1->shader()->name(), "Customer/CustomerSpineMasked");
  EXPECT_EQ(custom->GetTexture("_MainTex"), pageA);
  EXPECT_EQ(page1->GetTexture("_MainTex"), pageB);
  for (Material* m : {custom, page1}) {
    EXPECT_EQ(m->GetFloat("bUseGroupMask"), 1);
    EXPECT_TRUE(NearVector(m->GetVector("_ClipGroupRect"), Vector4(-6, -6, 12, 12)));
    EXPECT_EQ(m->GetFloat("bUseSoftMask"), 0);
    EXPECT_NEAR(m->GetColor("_Color").a, 0.5f, 1e-6f);
  }
  const std::vector<Material*> atlas = data->AllMaterials();
  EXPECT_EQ(skeleton->ResolveMaterial(*skeleton->skeleton()->slots()[0]), custom);
  EXPECT_EQ(skeleton->ResolveMaterial(*skeleton->skeleton()->slots()[1]), page1);
  // Each page draws with its material: both halves inside the group are there.
  gles::Image frame = Frame();
  EXPECT_NEAR(At(frame, -3.5f, 0.5f).r, 128, 4);
  EXPECT_NEAR(At(frame, 3.5f, 0.5f).g, 128, 4);
  EXPECT_TRUE(render_test::Near(At(frame, 7.5f, 0.5f), Color32(0, 0, 0, 255)));
}

// An animation clip that fades m_Color reaches the shader after each step.
TEST_F(SoftMasked, AnimatedSkeletonColourReachesTheShader) {
  SceneObject* go = SceneObject::Create("Skeleton");
  go->AddComponent<SkeletonAnimation>()->setSkeletonDataAsset(skeleton_test::LoadPair());
  auto* masked = go->AddComponent<CustomerSpineMasked>();
  auto* clip = Asset::New<AnimationClip>("fade", 1.0f, false);
  // The curve binds by component type name and field name, so renaming either breaks the clip.
  // Alpha falls from 1 to 0 over one second.
  clip->SetCurve("", "CustomerSpineMasked", "m_Color.a", AnimationCurve::Linear(0, 1, 1, 0));
  auto* controller = Asset::New<AnimatorController>("fader");
  controller->AddState("fade", clip);
  go->AddComponent<Animator>()->setRuntimeAnimatorController(controller);
  ASSERT_TRUE(masked->orOnlyUseOneMaterial);
  // Larger than any alpha, so the first comparison in the loop passes.
  float previous = 2;
  for (int frame = 0; frame < 3; ++frame) {
    // A quarter of a second per step moves the alpha by about 0.25, far more than the tolerance
    // below.
    world.Step(0.25);
    const float alpha = BlockOf(masked->m_MeshRenderer.get()).GetColor("_Color").a;
    // Equality in the same frame fixes the order: the colour is written after the animator has
    // run. Written earlier, it would lag one step behind m_Color.
    EXPECT_NEAR(alpha, masked->m_Color.a, 1e-6f) << frame;
    EXPECT_LT(alpha, previous) << frame;
    previous = alpha;
  }
  // The comparisons in the loop accept any drop, however small; this one demands a real fade.
  EXPECT_LT(previous, 0.9f);
}

// Materials a component made for itself go with it; what the scene gave it
// stays, and a skeleton that stays draws with its atlas materials again.
TEST_F(SoftMasked, OwnMaterialsGoWithTheComponent) {
  SkeletonDataAsset* data =
      SkeletonDataAsset::Load(R"({
    "name": "two",
    "atlases": [ { "name": "two", "pages": [
        { "name": "a.png", "texture": "a.png", "regions": [ { "name": "red", "rect": [0, 0, 2, 2] } ] },
        { "name": "b.png", "texture": "b.png", "regions": [ { "name": "green", "rect": [2, 0, 2, 2] } ] } ] } ],
    "bones": [ { "name": "root" } ],
    "slots": [ { "name": "a", "bone": "root", "attachment": "red" }, { "name": "b", "bone": "root", "attachment": "green" } ],
    "attachments": { "a": { "red": { "width": 4, "height": 4 } }, "b": { "green": { "width": 4, "height": 4 } } } })",
                              "two.skel.json", [](const std::string&) { return skeleton_test::PairTexture(); });
  SceneObject* go = SceneObject::Create("Skeleton");
  auto* skeleton = go->AddComponent<SkeletonAnimation>();
  skeleton->setSkeletonDataAsset(data);
  go->SetActive(false);
  auto* masked = go->AddComponent<CustomerSpineMasked>();
  Material* custom = Material::Create(Shader::Find(CustomerSpineMasked::kShaderName));
  masked->m_CustomMaterialList = {Ref<Material>(custom)};
  go->SetActive(true);
  Step();
  Ref<Material> made = masked->mMaterialList[1];
  ASSERT_TRUE(made);
  Object::DestroyImmediate(masked);
  Step();
  EXPECT_FALSE(made) << "the page material it made outlived it";
  EXPECT_NE(Ref<Material>(custom).get(), nullptr);
  const std::vector<Material*> atlas = data->AllMaterials();
  EXPECT_EQ(skeleton->ResolveMaterial(*skeleton->skeleton()->slots()[1]), atlas[1]);

  auto* soft = go->AddComponent<SpineSoftMasked>();
  Step();
  Ref<Material> softMaterial = soft->m_material;
  ASSERT_TRUE(softMaterial);
  EXPECT_EQ(skeleton->ResolveMaterial(*skeleton->skeleton()->slots()[1]), softMaterial.get());
  Object::DestroyImmediate(soft);
  Step();
  EXPECT_FALSE(softMaterial);
  EXPECT_EQ(skeleton->ResolveMaterial(*skeleton->skeleton()->slots()[0]), atlas[0]);

  SceneObject* canvasObject = SceneObject::Create("Canvas");
  canvasObject->AddComponent<Canvas>()->setRenderMode(RenderMode::WorldSpace);
  Image* image = SceneObject::Create("Image", canvasObject->transform())->AddComponent<Image>();
  auto* ui = image->sceneObject()->AddComponent<UISoftMasked>();
  Step();
  Ref<Material> uiMaterial = ui->mat;
  ASSERT_TRUE(uiMaterial);
  Object::DestroyImmediate(ui);
  Step();
  EXPECT_FALSE(uiMaterial);
  EXPECT_EQ(image->material(), Graphic::defaultGraphicMaterial());
}

// No skeleton, or skeleton data without atlas materials: initialised, every
// write does nothing, one warning naming the object.
// A skeleton mask without a skeleton, or a skeleton without data, is a state
// of its own: initialised, writing nothing, saying nothing; so are masks that
// are not set yet.
TEST_F(SoftMasked, MissingSkeletonsAndMasksAreQuiet) {
  SceneObject* bare = SceneObject::Create("Bare");
  auto* noSkeleton = bare->AddComponent<CustomerSpineMasked>();
  SceneObject* animated = SceneObject::Create("Animated");
  animated->AddComponent<SkeletonAnimator>();
  auto* noData = animated->AddComponent<CustomerSpineAnimatorMasked>();
  SceneObject::Create("BareSpine")->AddComponent<SpineSoftMasked>();
  AddSprite("NoMask", WhiteSquare(8), Vector3())->sceneObject()->AddComponent<SpriteSoftMasked>();
  SpriteRenderer* empty = AddMask("EmptyMask", nullptr, Vector3());
  AddSprite("EmptyMaskSprite", WhiteSquare(8), Vector3())->sceneObject()->AddComponent<SpriteSoftMasked>()->m_mask =
      Ref<SpriteRenderer>(empty);
  Step(3);
  noSkeleton->UpdateMaskGroupClipRect();
  noData->UpdateColorAni();
  EXPECT_TRUE(noSkeleton->orInit());
  EXPECT_TRUE(noData->orInit());
  EXPECT_EQ(log->count(LogLevel::Warning), 0u);
  EXPECT_EQ(log->count(LogLevel::Error), 0u);
}

// The simple skeleton soft mask: one material for every page, the mask
// keyword on, the stencil values as integers, and the fade drawn.
TEST_F(SoftMasked, SpineSoftMaskFadesTheSkeleton) {
  SpriteRenderer* mask =
      AddMask("Mask", WholeSprite(SolidTexture(16, 16, Color32(255, 255, 255, 255))), Vector3(-8, 0, 0));
  SceneObject* go = SceneObject::Create("Skeleton");
  go->transform()->setPosition(Vector3(0, 2, 0));
  go->AddComponent<SkeletonAnimation>()->setSkeletonDataAsset(skeleton_test::LoadPair());
  auto* masked = go->AddComponent<SpineSoftMasked>();
  masked->m_mask = Ref<SpriteRenderer>(mask);
  masked->m_stencilRef = 3;
  Step(2);
  Material* m = masked->m_material.get();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->IsKeywordEnabled("HAS_ALPHAMASK"));
  EXPECT_EQ(m->GetInt("_Stencil"), 3);
  EXPECT_EQ(m->GetInt("_StencilComp"), 8);
  // The mask's world box (-16..0, -8..8) in the skeleton's space (-16..0, -10..6) maps onto the texture.
  EXPECT_TRUE(NearVector(Vector4(m->GetTextureScale("_AlphaMask").x, m->GetTextureScale("_AlphaMask").y,
                                 m->GetTextureOffset("_AlphaMask").x, m->GetTextureOffset("_AlphaMask").y),
                         Vector4(1.0f / 16, 1.0f / 16, 1, 10.0f / 16)));
  gles::Image frame = Frame();
  EXPECT_TRUE(render_test::Near(At(frame, -4.5f, 2.5f), Color32(255, 0, 0, 255)));
  EXPECT_TRUE(render_test::Near(At(frame, -4.5f, 8.5f), Color32(0, 0, 0, 255)));  // above the mask
  EXPECT_TRUE(render_test::Near(At(frame, 4.5f, 2.5f), Color32(0, 0, 0, 255)));   // green, outside the mask
}

// Supplies a world-space canvas and images on it. The canvas is shifted from the origin so that a
// mask mapped in world units instead of canvas units would land 4 units off.
class UISoftMaskedTest : public MaskFixture {
 protected:
  UISoftMaskedTest() {
    SceneObject* canvasObject = SceneObject::Create("Canvas");
    canvas = canvasObject->AddComponent<Canvas>();
    canvas->setRenderMode(RenderMode::WorldSpace);
    canvasObject->transform()->setPosition(Vector3(4, 0, 0));
  }
  // Size and position are in canvas units; add the canvas's x of 4 to get where the image appears
  // in the frame.
  Image* AddImage(const char* name, Sprite* sprite, Vector2 size, Vector2 at) {
    SceneObject* go = SceneObject::Create(name, canvas->transform());
    Image* image = go->AddComponent<Image>();
    image->setSprite(sprite);
    image->rectTransform()->setSizeDelta(size);
    image->rectTransform()->setAnchoredPosition(at);
    return image;
  }
  Canvas* canvas = nullptr;
};

TEST_F(UISoftMaskedTest, MapsTheMaskImageOverCanvasSpace) {
  Image* mask = AddImage("Mask", WholeSprite(GradientTexture()), Vector2(16, 16), Vector2(-8, 0));
  // Hides the mask image itself. Its colour alpha must not weaken the mask, as the samples below
  // expect the texture's full alpha.
  mask->setColor(Color(1, 1, 1, 0));
  // Spans world x -16..24, beyond the mask on both sides, so the black samples there show clipping
  // and not the image's end.
  Image* image = AddImage("Masked", WhiteSquare(8), Vector2(40, 40), Vector2());
  auto* masked = image->sceneObject()->AddComponent<UISoftMasked>();
  masked->m_maskGraphic = Ref<Image>(mask);
  masked->blendOption = BlendOption::Lighten;
  Step(2);
  const Rect r = masked->GetCanvasRect();
  EXPECT_NEAR(r.width, 16, 1e-4f);
  EXPECT_NEAR(r.height, 16, 1e-4f);
  // Scale and offset turn a canvas x into x / 16 - r.x / 16, which is 0 at the mask's left edge
  // and 1 at its right edge 16 units further on.
  EXPECT_NEAR(masked->maskScale.x, 1.0f / 16, 1e-6f);
  EXPECT_NEAR(masked->maskOffset.x, -r.x / 16, 1e-5f);
  Material* m = masked->mat.get();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(image->material(), m);
  EXPECT_EQ(m->GetInt("_SrcBlend"), 5);
  EXPECT_EQ(m->GetInt("_DstBlend"), 1);  // Lighten blends like Addictive
  EXPECT_FALSE(m->IsKeywordEnabled("INVERSE_MASK"));
  // The canvas sits at x = 4, so the mask image covers world x -12..4, y -8..8.
  gles::Image frame = Frame();
  // The 32 texel gradient is squeezed into 16 units, so each band is 2 wide: step 0 is sampled at
  // x = -11 and step 7 at x = 3.
  for (int step = 0; step < 8; ++step)
    EXPECT_NEAR(At(frame, -12.0f + 2.0f * static_cast<float>(step) + 1.0f, 0.5f).r, step * 32 + 16, 3) << step;
  EXPECT_TRUE(render_test::Near(At(frame, -12.5f, 0.5f), Color32(0, 0, 0, 255)));
  EXPECT_TRUE(render_test::Near(At(frame, 4.5f, 0.5f), Color32(0, 0, 0, 255)));
  EXPECT_TRUE(render_test::Near(At(frame, -6.5f, 8.5f), Color32(0, 0, 0, 255)));
  // The keyword follows inverse only when Build runs again.
  masked->inverse = true;
  // Stepping alone must leave the keyword off.
  Step();
  EXPECT_FALSE(masked->mat->IsKeywordEnabled("INVERSE_MASK"));
  // Rebuilding is the explicit call a user of inverse has to make after changing it at run time.
  masked->Build();
  EXPECT_TRUE(masked->mat->IsKeywordEnabled("INVERSE_MASK"));
  Step();
  frame = Frame();
  // The first band has alpha 16, so inverted it draws at 255 - 16 = 239.
  EXPECT_NEAR(At(frame, -11.0f, 0.5f).r, 255 - 16, 3);
  // Outside the mask the coverage is zero, which inverse turns into full: the same point was black
  // before.
  EXPECT_TRUE(render_test::Near(At(frame, 4.5f, 0.5f), Color32(255, 255, 255, 255)));
}

// The component needs an Image on its own object. Without one it stays without a material and
// warns once, not once in each of the two frames.
TEST_F(UISoftMaskedTest, WithoutAnImageMakesNoMaterial) {
  SceneObject* go = SceneObject::Create("Plain", canvas->transform());
  auto* masked = go->AddComponent<UISoftMasked>();
  Step(2);
  EXPECT_EQ(masked->mat.get(), nullptr);
  EXPECT_EQ(log->count(LogLevel::Warning), 1u);
}

// Runs `hook` once, from its LateUpdate (before the masked sprites' pass) or its Update.
struct FrameHook : Behaviour {
  std::function<void()> late, update;
  void Update() override {
    if (auto f = std::exchange(update, nullptr)) f();
  }
  void LateUpdate() override {
    if (auto f = std::exchange(late, nullptr)) f();
  }
};

// The World checks its masked sprites in one pass: each enabled one, from the
// frame after its Start. Sprites disabled or destroyed (even within the frame,
// before the pass) leave it, and one enabled again is checked again.
TEST_F(SoftMasked, PassChecksEnabledStartedSprites) {
  SpriteRenderer* mask = AddMask("Mask", WholeSprite(GradientTexture()), Vector3());
  std::vector<CustomerSpriteMasked*> masked;
  auto add = [&](SceneObject* go) {
    auto* c = go->AddComponent<CustomerSpriteMasked>();
    c->m_SelfSoftMask = Ref<SpriteRenderer>(mask);
    return c;
  };
  for (int i = 0; i < 6; ++i) masked.push_back(add(AddSprite("Masked", WhiteSquare(8), Vector3())->sceneObject()));
  auto* hook = SceneObject::Create("Hook")->AddComponent<FrameHook>();
  // The soft rectangle's left edge each sprite's renderer last got.
  auto softX = [](CustomerSpriteMasked* c) {
    MaterialPropertyBlock block;
    c->m_spriteRenderer->GetPropertyBlock(block);
    return block.HasProperty(masking::Ids().clipSoftRect) ? block.GetVector(masking::Ids().clipSoftRect).x : -1000.0f;
  };
  auto moveTo = [&](float x) {
    mask->transform()->setPosition(Vector3(x, 0, 0));
    Step();
  };
  Step(2);
  MaskedSpritePass* pass = world.GetSystem<MaskedSpritePass>();
  ASSERT_NE(pass, nullptr);
  EXPECT_EQ(pass->size(), 6u);
  moveTo(10);
  const float at10 = softX(masked[0]);
  for (CustomerSpriteMasked* c : masked) EXPECT_EQ(softX(c), at10);

  // In the frame's LateUpdate, before the pass: one destroyed, one disabled, with
  // the mask moved; the rest see the move that same frame.
  hook->late = [&] {
    Object::DestroyImmediate(masked[1]);
    masked[2]->setEnabled(false);
    mask->transform()->setPosition(Vector3(20, 0, 0));
  };
  Step();
  const float at20 = softX(masked[0]);
  EXPECT_NE(at20, at10);
  EXPECT_EQ(softX(masked[2]), at10);
  for (int i : {3, 4, 5}) EXPECT_EQ(softX(masked[static_cast<size_t>(i)]), at20) << i;
  EXPECT_EQ(pass->size(), 4u);

  // Most leave at once (the list closes up), one comes back.
  for (int i : {0, 3, 4}) masked[static_cast<size_t>(i)]->setEnabled(false);
  masked[2]->setEnabled(true);
  moveTo(30);
  const float at30 = softX(masked[2]);
  EXPECT_NE(at30, at20);
  EXPECT_EQ(softX(masked[5]), at30);
  for (int i : {0, 3, 4}) EXPECT_EQ(softX(masked[static_cast<size_t>(i)]), at20) << i;
  EXPECT_EQ(pass->size(), 2u);

  // One added in Update is not checked before its Start (next frame), which writes its values.
  CustomerSpriteMasked* late = nullptr;
  SceneObject* lateObject = AddSprite("Late", WhiteSquare(8), Vector3())->sceneObject();
  hook->update = [&] { late = add(lateObject); };
  moveTo(40);
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(softX(late), -1000.0f);
  EXPECT_EQ(pass->size(), 3u);
  Step();
  EXPECT_EQ(softX(late), softX(masked[5]));
  moveTo(50);
  EXPECT_NE(softX(late), at30);
  EXPECT_EQ(softX(late), softX(masked[5]));
  EXPECT_EQ(log->count(LogLevel::Warning), 0u);
}

}  // namespace
