// The band shaders on rendered pixels: a 64 x 64 frame, one world unit a pixel,
// the drum's group at the origin.
#include <gtest/gtest.h>

#include "engine/anim/SkeletonDataAsset.h"
#include "engine/anim/SkeletonRenderer.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/RenderTestSupport.h"
#include "slots/CurveAlphaMask.h"
#include "slots/CurveGroup.h"
#include "slots/CurveItem.h"
#include "slots/CurveParticle.h"
#include "slots/CurveSpine.h"
#include "slots/ThemeReal3D.h"
#include "slots/ThemeReal3DCustomerShadow.h"

namespace {

using namespace engine;
using render_test::Near;

const Color32 kBlack(0, 0, 0, 255);
const Color32 kWhite(255, 255, 255, 255);

class CurveBandImage : public render_test::RenderFixture {
 protected:
  CurveGroup* MakeDrum(float radius, Vector2 area) {
    auto* group = SceneObject::Create("Drum")->AddComponent<CurveGroup>();
    group->m_curveRadius = radius;
    group->m_areaSize = area;
    return group;
  }
  CurveItem* AddItem(SceneObject* parent, const char* name, Vector2 size, Sprite* sprite) {
    SceneObject* go = SceneObject::Create(name, parent->transform());
    go->AddComponent<MeshFilter>();
    go->AddComponent<MeshRenderer>();
    auto* item = go->AddComponent<CurveItem>();
    item->m_size = size;
    item->m_mainSprite = sprite;
    return item;
  }
  // Rows of distinct colours, bottom row first.
  static Color32 RowColor(int row) {
    return Color32(static_cast<uint8_t>(row * 30), 255, static_cast<uint8_t>(255 - row * 30), 255);
  }
};

TEST_F(CurveBandImage, TallItemIsCutAtTheBandAndItsRowsForeshorten) {
  // Radius 20, band 40 x 30: visible between y = -15 and 15.
  CurveGroup* drum = MakeDrum(20, {40, 30});
  // 8 texture rows over 48 units: a row every 6 units of the flat strip.
  gles::Image rows(1, 8);
  for (int r = 0; r < 8; ++r) rows.SetPixel(0, 7 - r, RowColor(r));
  Texture2D* texture = Asset::New<Texture2D>(rows, "rows");
  texture->setFilterMode(FilterMode::Point);
  Sprite* sprite = Sprite::Create(texture, Rect(0, 0, 1, 8), Vector2(0.5f, 0.5f), 1);
  AddItem(drum->sceneObject(), "Tall", {50, 48}, sprite);
  world.Step(1.0 / 60);
  gles::Image frame = Frame();

  // Flat, the strip would reach y = 24; bent and cut it stops at the band's edges.
  EXPECT_TRUE(Near(At(frame, 0, 14.5f), RowColor(6)));
  EXPECT_TRUE(Near(At(frame, 0, 15.5f), kBlack));
  EXPECT_TRUE(Near(At(frame, 0, -14.5f), RowColor(1)));
  EXPECT_TRUE(Near(At(frame, 0, -15.5f), kBlack));
  // And sideways at the band's width, though the item is wider.
  EXPECT_TRUE(Near(At(frame, 19.5f, 0), RowColor(4)));
  EXPECT_TRUE(Near(At(frame, 20.5f, 0), kBlack));
  // The row boundary at 12 units of strip shows at 20 sin(0.6) = 11.29: the pixel
  // centred at 11.5, flat in the row below, shows the row above once bent.
  EXPECT_TRUE(Near(At(frame, 0, 11.5f), RowColor(6)));
  EXPECT_TRUE(Near(At(frame, 0, 10.5f), RowColor(5)));
  EXPECT_TRUE(Near(At(frame, 0, -11.5f), RowColor(1)));
  // Near the centre line rows keep their flat place.
  EXPECT_TRUE(Near(At(frame, 0, 5.5f), RowColor(4)));
  EXPECT_TRUE(Near(At(frame, 0, 0.5f), RowColor(4)));
  EXPECT_TRUE(Near(At(frame, 0, -0.5f), RowColor(3)));
}

TEST_F(CurveBandImage, MaskedItemFadesByTheMaskSpritesAlpha) {
  // A radius so large that the band is flat for these few pixels.
  CurveGroup* drum = MakeDrum(100000, {64, 64});
  // Four columns of alpha: 255, 170, 85, 0, left to right.
  gles::Image alpha(4, 1);
  for (int x = 0; x < 4; ++x) alpha.SetPixel(x, 0, Color32(255, 255, 255, static_cast<uint8_t>(255 - 85 * x)));
  Texture2D* maskTexture = Asset::New<Texture2D>(alpha, "ramp");
  maskTexture->setFilterMode(FilterMode::Point);
  CurveItem* maskItem =
      AddItem(drum->sceneObject(), "Mask", {32, 16}, Sprite::Create(maskTexture, Rect(0, 0, 4, 1), {0.5f, 0.5f}, 1));
  maskItem->sceneObject()->AddComponent<CurveAlphaMask>();
  AddItem(maskItem->sceneObject(), "Child", {40, 10}, WhiteSquare(4));
  world.Step(1.0 / 60);
  world.Step(1.0 / 60);
  gles::Image frame = Frame();

  EXPECT_TRUE(Near(At(frame, -12, 0), kWhite));
  EXPECT_TRUE(Near(At(frame, -4, 0), Color32(170, 170, 170, 255)));
  EXPECT_TRUE(Near(At(frame, 4, 0), Color32(85, 85, 85, 255)));
  EXPECT_TRUE(Near(At(frame, 12, 0), kBlack));
  // Outside the mask's rectangle the child is not drawn at all, and the mask item itself is hidden.
  EXPECT_TRUE(Near(At(frame, -18, 0), kBlack));
  EXPECT_TRUE(Near(At(frame, -12, 7), kBlack));
}

// A one-reel drum as the demo builds it: the theme turns each symbol's
// "CurvePos" onto a drum of radius 20 whose axis lies at z = 30, a flat band
// 48 high cuts the window, and each symbol is a red band item in front of a
// blue cell plate drawn with the drum's unlit symbol shader, on white.
struct DrumLook {
  bool mask = false, shadow = false;
};

class DrumImage : public CurveBandImage {
 protected:
  gles::Image Draw(DrumLook look) {
    camera->setBackgroundColor(Color(1, 1, 1, 1));
    SceneObject* root = SceneObject::Create("DrumRoot");
    SceneObject* ruler = SceneObject::Create("Ruler", root->transform());
    const struct {
      const char* name;
      Vector3 at;
    } markers[] = {{"TOP", {0, 30, 30}}, {"BOTTOM", {0, -30, 30}}, {"LEFT", {-10, 0, 30}}, {"RIGHT", {10, 0, 30}}};
    for (const auto& m : markers) SceneObject::Create(m.name, ruler->transform())->transform()->setPosition(m.at);

    SceneObject* symbol = SceneObject::Create("Sym", root->transform());
    symbol->SetActive(false);
    SceneObject* curvePos = SceneObject::Create("CurvePos", symbol->transform());
    curvePos->AddComponent<MeshFilter>();
    curvePos->AddComponent<MeshRenderer>();
    auto* face = curvePos->AddComponent<CurveItem>();
    face->m_size = {14, 14};
    face->m_mainSprite = Sprite::Create(render_test::SolidTexture(4, 4, Color32(255, 0, 0, 255)), Rect(0, 0, 4, 4),
                                        Vector2(0.5f, 0.5f), 1);
    face->m_sortingOrder = 1;
    Texture2D* plateTexture = render_test::SolidTexture(16, 16, Color32(0, 0, 255, 255));
    Material* plateMaterial = Material::Create(Shader::Find("Customer/Theme/Zantoro/CustomerUnlitTexture"));
    plateMaterial->SetTexture("_MainTex", plateTexture);
    auto* plate = SceneObject::Create("Plate", curvePos->transform())->AddComponent<SpriteRenderer>();
    plate->setSprite(Sprite::Create(plateTexture, Rect(0, 0, 16, 16), Vector2(0.5f, 0.5f), 1));
    plate->setSharedMaterial(plateMaterial);

    CurveGroup* band = MakeDrum(100000, {64, 48});
    band->transform()->SetParent(root->transform());
    // The shade: opaque across the middle, alpha 100 and then 40 in its outer sixths.
    const uint8_t shade[8] = {40, 100, 180, 255, 255, 180, 100, 40};
    gles::Image ramp(1, 8);
    for (int r = 0; r < 8; ++r) ramp.SetPixel(0, 7 - r, Color32(255, 255, 255, shade[r]));
    Texture2D* rampTexture = Asset::New<Texture2D>(ramp, "shade");
    rampTexture->setFilterMode(FilterMode::Point);
    CurveItem* shadeItem = AddItem(band->sceneObject(), "Shade", {32, 48},
                                   Sprite::Create(rampTexture, Rect(0, 0, 1, 8), Vector2(0.5f, 0.5f), 1));
    auto* mask = shadeItem->sceneObject()->AddComponent<CurveAlphaMask>();

    auto* theme = SceneObject::Create("Reels", band->transform())->AddComponent<Reelwick::ThemeReal3D>();
    theme->goRuler = ruler;
    theme->nReelCount = 1;
    theme->nRowCount = 3;
    theme->fRadius = 20;
    theme->mSymbolPrefab = symbol;
    theme->SetPosition();
    for (int i = 0; i < theme->transform()->childCount(); ++i) {
      Transform* reel = theme->transform()->GetChild(i);
      if (!reel->sceneObject()->name().starts_with("Reel")) continue;
      for (int j = 0; j < reel->childCount(); ++j) {
        SceneObject* s = reel->GetChild(j)->sceneObject();
        s->SetActive(true);
        auto* item = s->transform()->Find("CurvePos")->sceneObject()->GetComponent<CurveItem>();
        item->Build();
        if (look.mask) mask->AddCurveChild(item);
        if (look.shadow) s->AddComponent<ThemeReal3DCustomerShadow>()->_ShadowFadeParams = Vector4(500, 0, 0.6f, 0);
      }
    }
    world.Step(1.0 / 60);
    world.Step(1.0 / 60);
    gles::Image frame = Frame();
    Object::DestroyImmediate(root);
    return frame;
  }
};

TEST_F(DrumImage, TheShadeFadesTheTurnedSymbolsTowardTheBandEdgesAndTheShadowFallsBelowTheCells) {
  const gles::Image bare = Draw({});
  const gles::Image masked = Draw({true, false});
  const gles::Image shadowed = Draw({false, true});
  render_test::SaveToGallery(Draw({true, true}), "drum-shade-and-shadow.png");
  const Color32 red(255, 0, 0, 255);
  // Rows at -20, 0 and 20 of the strip turn 1 rad each way: the outer faces show
  // between 12.8 and 20.9 from the centre, foreshortened.
  struct Row {
    float y;
    int alpha;  // the shade there
  } rows[] = {{0.5f, 255}, {2.5f, 255}, {16.5f, 100}, {-16.5f, 100}, {13.5f, 100}};
  for (const Row& r : rows) {
    EXPECT_TRUE(Near(At(bare, 0, r.y), red)) << r.y;
    // A faded red face over its blue plate.
    const Color32 want(static_cast<uint8_t>(r.alpha), 0, static_cast<uint8_t>(255 - r.alpha), 255);
    EXPECT_TRUE(Near(At(masked, 0, r.y), want, 4)) << r.y;
  }
  // Between the cells the white drum shows; with the shadow the middle cell's
  // shade falls there, about half black. The faces stay in front of it.
  EXPECT_TRUE(Near(At(bare, 0, -9.5f), kWhite));
  EXPECT_TRUE(Near(At(masked, 0, -9.5f), kWhite));
  const Color32 below = At(shadowed, 0, -9.5f);
  EXPECT_LT(below.r, 170);
  EXPECT_GT(below.r, 60);
  EXPECT_EQ(below.r, below.b);
  for (const Row& r : rows) EXPECT_EQ(At(shadowed, 0, r.y).r, 255) << r.y;
}

const char* kTallSkeleton = R"({
  "name": "tall",
  "atlases": [ { "name": "tall", "pages": [ { "name": "white.png", "texture": "white.png",
      "regions": [ { "name": "white", "rect": [0, 0, 2, 2] } ] } ] } ],
  "bones": [ { "name": "root" } ],
  "slots": [ { "name": "body", "bone": "root", "attachment": "white" } ],
  "attachments": { "body": { "white": { "width": 10, "height": 80 } } },
  "animations": { "animation": { "duration": 1 } } })";

TEST_F(CurveBandImage, SkeletonAndParticlesAreCutAtTheSameBandEdges) {
  // Radius 40 keeps the long quads on the near half of the drum.
  CurveGroup* drum = MakeDrum(40, {40, 30});
  SceneObject* skeletonGo = SceneObject::Create("Skeleton", drum->transform());
  skeletonGo->transform()->setLocalPosition(Vector3(-10, 0, 0));
  auto* skeleton = skeletonGo->AddComponent<SkeletonRenderer>();
  skeleton->setSkeletonDataAsset(SkeletonDataAsset::Load(kTallSkeleton, "tall.skel.json", [](const std::string&) {
    return render_test::SolidTexture(2, 2, Color32(255, 255, 255, 255));
  }));
  auto* spine = skeletonGo->AddComponent<CurveSpine>();

  SceneObject* particleGo = SceneObject::Create("Particles", drum->transform());
  particleGo->transform()->setLocalPosition(Vector3(30, 0, 0));
  auto* system = particleGo->AddComponent<ParticleSystem>();
  system->playOnAwake = false;
  particleGo->AddComponent<ParticleSystemRenderer>();
  auto* curveParticle = particleGo->AddComponent<CurveParticle>();
  curveParticle->m_color = Color(1, 0, 0, 1);
  world.Step(1.0 / 60);
  // One large particle standing still over the band.
  Particle p;
  p.position = Vector3(0, 0, 0);
  p.startSize = 40;
  p.remainingLifetime = p.startLifetime = 100;
  p.startColor = Color::white();
  system->SetParticles(&p, 1);
  world.Step(1.0 / 60);
  gles::Image frame = Frame();

  ASSERT_EQ(spine->m_material->shader()->name(), "Customer/CurveSpine");
  EXPECT_TRUE(Near(At(frame, -10, 0), kWhite));
  EXPECT_TRUE(Near(At(frame, -10, 14.5f), kWhite));
  EXPECT_TRUE(Near(At(frame, -10, 15.5f), kBlack));
  EXPECT_TRUE(Near(At(frame, -10, -14.5f), kWhite));
  EXPECT_TRUE(Near(At(frame, -10, -15.5f), kBlack));

  // The particle's quad spans x 10 to 50 and y -20 to 20 before the cut.
  const Color32 red(255, 0, 0, 255);
  EXPECT_TRUE(Near(At(frame, 15, 0), red));
  EXPECT_TRUE(Near(At(frame, 15, 14.5f), red));
  EXPECT_TRUE(Near(At(frame, 15, 15.5f), kBlack));
  EXPECT_TRUE(Near(At(frame, 15, -14.5f), red));
  EXPECT_TRUE(Near(At(frame, 15, -15.5f), kBlack));
  EXPECT_TRUE(Near(At(frame, 5, 0), kBlack));
  // Particles carry no x on the drum, so they are not cut sideways.
  EXPECT_TRUE(Near(At(frame, 25, 0), red));
}

}  // namespace
