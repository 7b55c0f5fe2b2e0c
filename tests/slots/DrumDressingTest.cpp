// The drum's companions: the projected shadow's shader values and drawing, the
// window edges written into the symbol materials, and one model copy per skin.
#include <gtest/gtest.h>

#include <cmath>

#include "SlotsTestSupport.h"
#include "engine/core/Errors.h"
#include "engine/core/Transform.h"
#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/render/MaterialPropertyBlock.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Shader.h"
#include "engine/render/Sprite.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/render/Texture2D.h"
#include "slots/ThemeReal3DCustomerShadow.h"
#include "slots/ThemeReal3DMaskModify.h"
#include "slots/ThemeReal3DModelChangeSkin.h"
#include "support/CountingAllocator.h"

namespace {
using namespace engine;
using slots_test::SlotsWorld;

constexpr const char* kSymbolShader = "Customer/Theme/Zantoro/CustomerUnlitTexture";
constexpr const char* kShadowShader = "Customer/Theme/Zantoro/CustomerUnlitTextureShadow";

// The label names the checked property, so a failure in one of several calls can be told apart.
// Components are compared to within 1e-5, because many of the expected values come out of float
// arithmetic.
void ExpectVector(const Vector4& got, const Vector4& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
  EXPECT_NEAR(got.w, want.w, 1e-5f) << what;
}

Texture2D* Solid(Color32 c) {
  Texture2D* t = Asset::New<Texture2D>(gles::Image(16, 16, c), "solid");
  t->setFilterMode(FilterMode::Point);
  return t;
}

// The pivot is the middle and the last argument maps one pixel to one world unit, so the square
// spans -8 to 8 in x and y around its object. The pixel positions sampled in the drawing tests
// depend on that span.
Sprite* Square(Texture2D* texture) { return Sprite::Create(texture, Rect(0, 0, 16, 16), Vector2(0.5f, 0.5f), 1); }

// A symbol with a "CurvePos" child and a sprite drawn with the drum's symbol shader.
struct ShadowedSymbol : SlotsWorld {
  Texture2D* texture = Solid(Color32(255, 255, 255, 255));
  Material* symbolMaterial = Material::Create(Shader::Find(kSymbolShader));
  // Members are initialised in declaration order after the SlotsWorld base, so the symbol must
  // stay above the curve and the sprite, which both use it.
  SceneObject* symbol = SceneObject::Create("Symbol");
  Transform* curve = SceneObject::Create("CurvePos", symbol->transform())->transform();
  SpriteRenderer* sprite = symbol->AddComponent<SpriteRenderer>();
  ThemeReal3DCustomerShadow* shadow = nullptr;

  ShadowedSymbol() {
    symbolMaterial->SetTexture("_MainTex", texture);
    symbolMaterial->SetFloat("_CullMode", 2);
    // The upper edge at 4 cuts through the square, which reaches 8. The lower edge at -100 lies
    // far below it, so only the upper cut shows in drawn frames.
    symbolMaterial->SetVector("_WorldPosMaskPosUp", Vector4(0, 4, 0, 1));
    symbolMaterial->SetVector("_WorldPosMaskPosDown", Vector4(0, -100, 0, 1));
    sprite->setSprite(Square(texture));
    sprite->setSharedMaterial(symbolMaterial);
  }
  // Adding the component and stepping one frame lets it start and write its first block. Renderers
  // a test wants swapped, and the active state of their objects, must therefore be set up before
  // this call.
  void AddShadow() {
    shadow = symbol->AddComponent<ThemeReal3DCustomerShadow>();
    world.Step(1.0 / 60);
  }
  // Reads a value from the renderer's property block instead of its material, since that is where
  // the shadow component writes. EXPECT is used because a gtest ASSERT cannot return from a
  // function that yields a value.
  Vector4 BlockVector(Renderer* r, const char* name) {
    MaterialPropertyBlock block;
    r->GetPropertyBlock(block);
    EXPECT_TRUE(block.HasProperty(name)) << name;
    return block.GetVector(name);
  }
  float BlockFloat(Renderer* r, const char* name) {
    MaterialPropertyBlock block;
    r->GetPropertyBlock(block);
    EXPECT_TRUE(block.HasProperty(name)) << name;
    return block.GetFloat(name);
  }
};

// No frame is stepped here, so the component has not started: the fields hold their initial values
// and the material list is still empty.
TEST(ThemeReal3DCustomerShadow, DefaultsAreTheAuthoredOnes) {
  SlotsWorld w;
  auto* shadow = SceneObject::Create("s")->AddComponent<ThemeReal3DCustomerShadow>();
  EXPECT_EQ(shadow->fDistance, 25.0f);
  EXPECT_EQ(shadow->_ShadowFalloff, 0.01f);
  EXPECT_EQ(shadow->_ShadowInvLen, 1.0f);
  ExpectVector(shadow->_ShadowFadeParams, Vector4(500, 0, 0.2f, 0), "_ShadowFadeParams");
  EXPECT_TRUE(shadow->mMatList.empty());
}

TEST(ThemeReal3DCustomerShadow, StartSwapsOnlyActiveSymbolShaderRenderersAndCopiesTheirValues) {
  ShadowedSymbol s;
  // A plain sprite, an inactive symbol-shader sprite and the shadow centre stay as they are.
  auto* plain = SceneObject::Create("Plain", s.symbol->transform())->AddComponent<SpriteRenderer>();
  Material* plainMaterial = plain->sharedMaterial();
  // The hidden sprite shares the symbol material, so its inactive object is the one thing that
  // keeps it from being swapped.
  SceneObject* hidden = SceneObject::Create("Hidden", s.symbol->transform());
  auto* hiddenSprite = hidden->AddComponent<SpriteRenderer>();
  hiddenSprite->setSharedMaterial(s.symbolMaterial);
  hidden->SetActive(false);
  SceneObject* centre =
      SceneObject::Create("ShadowCenter", SceneObject::Create("Deep", s.symbol->transform())->transform());
  auto* centreSprite = centre->AddComponent<SpriteRenderer>();
  // The centre also wears the symbol material and would qualify for a swap. It is left alone
  // because it ends up switched off. Placing it under "Deep" shows that the search goes below
  // direct children.
  centreSprite->setSharedMaterial(s.symbolMaterial);

  s.AddShadow();

  EXPECT_FALSE(centre->activeSelf());
  ASSERT_EQ(s.shadow->mMatList.size(), 1u);
  EXPECT_EQ(s.shadow->mMatList.begin()->first.get(), s.sprite);
  Material* given = s.sprite->sharedMaterial();
  ASSERT_NE(given, nullptr);
  ASSERT_NE(given, s.symbolMaterial);
  ASSERT_NE(given->shader(), nullptr);
  EXPECT_EQ(given->shader()->name(), kShadowShader);
  EXPECT_EQ(plain->sharedMaterial(), plainMaterial);
  EXPECT_EQ(hiddenSprite->sharedMaterial(), s.symbolMaterial);
  EXPECT_EQ(centreSprite->sharedMaterial(), s.symbolMaterial);
  EXPECT_FALSE(plain->HasPropertyBlock());

  // The values set on the old material in the fixture must reach the block, since the replacement
  // material would otherwise draw without the symbol's texture, cull mode and window edges.
  MaterialPropertyBlock block;
  s.sprite->GetPropertyBlock(block);
  EXPECT_EQ(block.GetTexture("_MainTex"), s.texture);
  EXPECT_EQ(block.GetFloat("_CullMode"), 2.0f);
  ExpectVector(block.GetVector("_WorldPosMaskPosUp"), Vector4(0, 4, 0, 1), "up");
  ExpectVector(block.GetVector("_WorldPosMaskPosDown"), Vector4(0, -100, 0, 1), "down");
  // The old material is shared by others: it is neither changed nor copied per frame.
  EXPECT_EQ(s.symbolMaterial->shader()->name(), kSymbolShader);
  EXPECT_FALSE(s.symbolMaterial->HasProperty("_ShadowPlane"));
  // A second frame must keep the same material; creating a new one per frame would change this
  // pointer.
  s.world.Step(1.0 / 60);
  EXPECT_EQ(s.sprite->sharedMaterial(), given);
}

TEST(ThemeReal3DCustomerShadow, EveryFrameTheBlockFollowsCurvePos) {
  ShadowedSymbol s;
  s.AddShadow();
  // These fields are changed after the start, so the checks below pass only if the component reads
  // them again in a later frame.
  s.shadow->fDistance = 40;
  s.shadow->_ShadowFalloff = 0.5f;
  s.shadow->_ShadowInvLen = 3;
  s.shadow->_ShadowFadeParams = Vector4(100, 1, 0.5f, 0);
  // A tilt of 30 degrees about x turns the forward vector, which becomes the plane's normal.
  s.curve->setPosition(Vector3(3, -6.9f, -490));
  s.curve->setLocalRotation(Quaternion::AngleAxis(30, Vector3::right()));
  s.world.Step(1.0 / 60);
  // Turning (0, 0, 1) by 30 degrees about x gives about (0, -0.5, 0.866). The plane holds this
  // normal in xyz and fDistance, here 40, in w.
  const Vector3 f = s.curve->forward();
  ExpectVector(s.BlockVector(s.sprite, "_WorldPos"), Vector4(3, -6.9f, -490, 0), "_WorldPos");
  ExpectVector(s.BlockVector(s.sprite, "_ShadowProjDir"), Vector4(0, 0.02f, 1, 0), "_ShadowProjDir");
  ExpectVector(s.BlockVector(s.sprite, "_ShadowPlane"), Vector4(f.x, f.y, f.z, 40), "_ShadowPlane");
  EXPECT_NEAR(f.y, -0.5f, 1e-5f);  // the normal really turned
  ExpectVector(s.BlockVector(s.sprite, "_ShadowFadeParams"), Vector4(100, 1, 0.5f, 0), "_ShadowFadeParams");
  EXPECT_EQ(s.BlockFloat(s.sprite, "_ShadowFalloff"), 0.5f);
  EXPECT_EQ(s.BlockFloat(s.sprite, "_ShadowInvLen"), 3.0f);
  // The copied values stay beside the per-frame ones.
  EXPECT_EQ(s.BlockFloat(s.sprite, "_CullMode"), 2.0f);
}

// The slope is -y / 345, so -6.9 gives 0.02 and 345 gives -1. Slopes too close to zero are
// replaced by -0.2: -3.4 would give 0.00986 and is replaced, while -3.46 gives 0.01003 and is
// kept. Those two cases pin the limit near 0.01.
TEST(ThemeReal3DCustomerShadow, ProjectionSlopeFromTheCurveHeight) {
  struct Case {
    float y, slope;
  } cases[] = {{-6.9f, 0.02f}, {0, -0.2f}, {1, -0.2f}, {-3.4f, -0.2f}, {345, -1}, {-690, 2}, {-3.46f, 0.0100290f}};
  ShadowedSymbol s;
  s.AddShadow();
  // Each height is checked twice, through the block the component writes and through the static
  // function, so the two cannot drift apart.
  for (const Case& c : cases) {
    s.curve->setPosition(Vector3(0, c.y, 0));
    s.world.Step(1.0 / 60);
    ExpectVector(s.BlockVector(s.sprite, "_ShadowProjDir"), Vector4(0, c.slope, 1, 0), "slope");
    EXPECT_NEAR(ThemeReal3DCustomerShadow::ProjectionSlope(c.y), c.slope, 1e-6f) << c.y;
  }
}

TEST(ThemeReal3DCustomerShadow, FrameUpdateAllocatesNothing) {
  ShadowedSymbol s;
  for (int i = 0; i < 3; ++i)
    SceneObject::Create("Part", s.symbol->transform())
        ->AddComponent<SpriteRenderer>()
        ->setSharedMaterial(s.symbolMaterial);
  s.AddShadow();
  // Three parts plus the symbol's own sprite make four entries, so the allocation check covers
  // several renderers.
  ASSERT_EQ(s.shadow->mMatList.size(), 4u);
  // One update runs before counting starts, so that storage set up on first use is not charged to
  // the steady frames measured below.
  s.shadow->LateUpdate();
  testing_support::AllocationScope scope;
  for (int i = 0; i < 100; ++i) {
    s.curve->setPosition(Vector3(0, static_cast<float>(i), 0));
    s.shadow->LateUpdate();
  }
  EXPECT_EQ(scope.count(), 0u);
}

// Called directly, the update throws. Run by the world's step, the same failure does not escape to
// the caller but ends up in the log as an error naming CurvePos.
TEST(ThemeReal3DCustomerShadow, WithoutCurvePosTheFrameFailsAndIsLogged) {
  ShadowedSymbol s;
  s.AddShadow();
  Object::DestroyImmediate(s.curve->sceneObject());
  EXPECT_THROW(s.shadow->LateUpdate(), NullReferenceException);
  s.world.Step(1.0 / 60);
  EXPECT_TRUE(s.log->contains("CurvePos", LogLevel::Error));
}

TEST(ThemeReal3DCustomerShadow, DestroyedRenderersAreSkippedAndMaterialsGoWithTheComponent) {
  ShadowedSymbol s;
  auto* extra = SceneObject::Create("Extra", s.symbol->transform())->AddComponent<SpriteRenderer>();
  extra->setSharedMaterial(s.symbolMaterial);
  s.AddShadow();
  ASSERT_EQ(s.shadow->mMatList.size(), 2u);
  // The Ref turns false once its material is destroyed, which lets the last check see the
  // material's end without touching freed memory.
  Ref<Material> given = s.sprite->sharedMaterial();
  // The renderer goes away while the component still lists it. The next frame has to pass over
  // that entry without logging an error.
  Object::DestroyImmediate(extra);
  s.world.Step(1.0 / 60);
  EXPECT_EQ(s.log->count(LogLevel::Error), 0u);
  // Destroy is deferred, unlike DestroyImmediate, so frames are stepped before the material is
  // expected to be gone.
  Object::Destroy(s.shadow);
  s.world.Step(1.0 / 60);
  s.world.Step(1.0 / 60);
  EXPECT_FALSE(given);
}

// Frames drawn headless: 64 x 64, one world unit per pixel, the origin in the centre.
struct DrumFrame : ShadowedSymbol {
  static constexpr int kSize = 64;
  RenderSystem* system = &world.GetOrAddSystem<RenderSystem>();
  DrumFrame() {
    system->SetTargetSize(kSize, kSize);
    SceneObject* go = SceneObject::Create("Camera");
    go->setTag("MainCamera");
    // The camera looks along +z from -10, so both the symbol at z = 0 and the shadow plane at z =
    // 25 lie in front of it. Being orthographic, it shows the flattened shadow without any change
    // of size.
    go->transform()->setPosition(Vector3(0, 0, -10));
    auto* camera = go->AddComponent<Camera>();
    // The orthographic size is half the view height: 32 units up and 32 down fill the 64 pixels.
    camera->setOrthographicSize(kSize / 2.0f);
    // On white, a red sprite shows as a drop in green and a black shadow as an equal drop in all
    // channels.
    camera->setBackgroundColor(Color(1, 1, 1, 1));
  }
  // Renders a new frame and reads the pixel under a world position. Image rows run downwards while
  // y runs upwards, hence the flip: y = 0.5 gives floor(32.5) = 32 and row 63 - 32 = 31. Both
  // coordinates must stay from -32 up to, but not including, 32.
  Color32 At(float x, float y) {
    std::optional<gles::Image> image = system->RenderToImage();
    EXPECT_TRUE(image.has_value());
    if (!image) return Color32(0, 0, 0, 0);
    int px = static_cast<int>(std::floor(kSize / 2.0f + x));
    int py = kSize - 1 - static_cast<int>(std::floor(kSize / 2.0f + y));
    return image->GetPixel(px, py);
  }
};

TEST(DrumShaders, SymbolShaderDrawsItsTextureOnlyInsideTheWindow) {
  DrumFrame f;
  f.sprite->setColor(Color(1, 0, 0, 1));
  Color32 inside = f.At(0, 0);
  // The square itself reaches y = 8, so a white pixel at 6 can only come from the window cut.
  Color32 above = f.At(0, 6);  // above the upper edge at y = 4
  EXPECT_EQ(f.log->count(LogLevel::Error), 0u);
  EXPECT_EQ(inside.r, 255);
  EXPECT_LE(inside.g, 2);
  EXPECT_EQ(above.g, 255);
}

TEST(DrumShaders, ShadowShaderFlattensFadesAndClipsTheSymbol) {
  DrumFrame f;
  // The height is set before the component starts, so its first frame already uses slope 0.02,
  // which lifts the shadow by 25 * 0.02 = 0.5.
  f.curve->setPosition(Vector3(0, -6.9f, 0));
  f.AddShadow();
  // Vertices move by 25 along (0, 0.02, 1) onto z = 25. At the frame centre the
  // flattened point is sqrt(0.5^2 + 7.4^2 + 25^2) = 26.08 from the anchor, so
  // alpha = 0.2 * (1 - 26.08 / 500) * exp(-0.2608) = 0.146 of black.
  Color32 centre = f.At(0.5f, 0.5f);
  EXPECT_EQ(f.log->count(LogLevel::Error), 0u);
  EXPECT_NEAR(centre.r, 255 * (1 - 0.146), 3);
  EXPECT_EQ(centre.r, centre.g);
  EXPECT_EQ(f.At(12.5f, 0.5f).r, 255);  // beside the symbol

  // Lower down the slope is 0.2: the shadow of the square (y -8 to 8, cut at the
  // window's upper edge y = 4) spans y -3 to 9.
  f.curve->setPosition(Vector3(0, -69, 0));
  // The step lets the component write the new slope into the block; rendering straight away would
  // still show the old one. The lift is now 25 * 0.2 = 5.
  f.world.Step(1.0 / 60);
  // The samples lie just outside and just inside the two ends at -3 and 9. The upper end also
  // proves that the cut happens before projection: a cut at y = 4 on the flattened shadow would
  // leave 8.5 white.
  EXPECT_EQ(f.At(0.5f, -4.5f).r, 255);
  EXPECT_LT(f.At(0.5f, -2.5f).r, 250);
  EXPECT_LT(f.At(0.5f, 8.5f).r, 250);
  EXPECT_EQ(f.At(0.5f, 9.5f).r, 255);
}

TEST(ThemeReal3DMaskModify, WritesEachEdgeIntoEveryMaterial) {
  SlotsWorld w;
  auto* modify = SceneObject::Create("Mask")->AddComponent<ThemeReal3DMaskModify>();
  Transform* up = SceneObject::Create("Up")->transform();
  // Down is a child of Up, so its local position differs from its world position. The expected
  // values match only if world positions are written.
  Transform* down = SceneObject::Create("Down", up)->transform();
  up->setPosition(Vector3(1, 250, -3));
  down->setPosition(Vector3(-2, -250, 7));
  Material* a = Material::Create(Shader::Find(kSymbolShader));
  Material* b = Material::Create(Shader::Find(kShadowShader));
  // One material of each drum shader is listed, as both take the window edges.
  modify->mOriMaterialList = {a, b};
  modify->_WorldPosMaskPosUp = up;
  modify->_WorldPosMaskPosDown = down;
  modify->ModifyMaterialInfo();
  for (Material* m : {a, b}) {
    ExpectVector(m->GetVector("_WorldPosMaskPosUp"), Vector4(1, 250, -3, 1), "up");
    ExpectVector(m->GetVector("_WorldPosMaskPosDown"), Vector4(-2, -250, 7, 1), "down");
  }
  // Moving an edge and calling again follows it.
  up->setPosition(Vector3(0, 300, 0));
  modify->ModifyMaterialInfo();
  ExpectVector(b->GetVector("_WorldPosMaskPosUp"), Vector4(0, 300, 0, 1), "moved up");

  modify->_WorldPosMaskPosDown = nullptr;
  EXPECT_THROW(modify->ModifyMaterialInfo(), NullReferenceException);
}

TEST(ThemeReal3DModelChangeSkin, OneNamedActiveCopyPerSkinWithItsActiveSkinsRedressed) {
  SlotsWorld w;
  SceneObject* model = SceneObject::Create("Model");
  auto* body = SceneObject::Create("Body", model->transform())->AddComponent<SkinnedMeshRenderer>();
  SceneObject* spareObject = SceneObject::Create("Spare", model->transform());
  auto* spare = spareObject->AddComponent<SkinnedMeshRenderer>();
  spareObject->SetActive(false);
  Material* original = Material::Create(Shader::Find("Unlit/Texture"));
  body->setSharedMaterial(original);
  spare->setSharedMaterial(original);
  // The source is switched off before copying, so the copies can be active only if Execute
  // switches them on.
  model->SetActive(false);

  Material* gold = Material::Create(Shader::Find("Unlit/Texture"));
  gold->setName("gold");
  Material* silver = Material::Create(Shader::Find("Unlit/Texture"));
  silver->setName("silver");
  auto* skins = SceneObject::Create("Skins")->AddComponent<Reelwick::ThemeReal3DModelChangeSkin>();
  skins->model = model;
  skins->mSkinMaterialList = {gold, silver};
  skins->Execute();

  for (Material* m : {gold, silver}) {
    // Copies are looked up by material name, because each one is named after the skin it wears and
    // stands at the scene root.
    SceneObject* copy = w.world.activeScene().Find(m->name());
    ASSERT_NE(copy, nullptr) << m->name();
    EXPECT_EQ(copy->transform()->parent(), nullptr);
    EXPECT_TRUE(copy->activeSelf());
    EXPECT_EQ(copy->transform()->Find("Body")->sceneObject()->GetComponent<SkinnedMeshRenderer>()->sharedMaterial(), m);
    // Inactive skins keep what the copy brought along.
    Material* spareCopy =
        copy->transform()->Find("Spare")->sceneObject()->GetComponent<SkinnedMeshRenderer>()->sharedMaterial();
    EXPECT_NE(spareCopy, gold);
    EXPECT_NE(spareCopy, silver);
  }
  // The model itself is not dressed.
  EXPECT_NE(body->sharedMaterial(), gold);
  EXPECT_NE(body->sharedMaterial(), silver);
  EXPECT_FALSE(model->activeSelf());

  // A missing model is reported as an ArgumentException, not as the NullReferenceException that
  // the mask component throws for a missing edge.
  skins->model = nullptr;
  EXPECT_THROW(skins->Execute(), ArgumentException);
}

}  // namespace
