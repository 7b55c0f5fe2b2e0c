// Skeletons drawn headless: the page material, the material override map and
// the slot material map as pixels, in the world and on a canvas.
#include "SkeletonTestSupport.h"
#include "engine/anim/SkeletonAnimation.h"
#include "engine/anim/SkeletonGraphic.h"
#include "engine/render/RenderTestSupport.h"
#include "engine/render/Screen.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"

namespace skeleton_test {
namespace {

using namespace render_test;

const Color32 kBlack(0, 0, 0, 255), kRed(255, 0, 0, 255), kGreen(0, 255, 0, 255), kBlue(0, 0, 255, 255);

class SkeletonImageTest : public RenderFixture {
 protected:
  SkeletonAnimation* AddSkeleton(Vector3 position = {}) {
    SceneObject* go = SceneObject::Create("pair");
    go->transform()->setPosition(position);
    auto* sa = go->AddComponent<SkeletonAnimation>();
    sa->setSkeletonDataAsset(asset);
    return sa;
  }
  // A material that paints its whole quad one colour.
  static Material* Flat(Color c) {
    Material* m = Material::Create(Shader::Find("Sprites/Default"));
    m->setMainTexture(Texture2D::whiteTexture());
    m->setColor(c);
    return m;
  }
  gles::Image Step() {
    world.Step(1.0f / 60);
    return Frame();
  }

  SkeletonDataAsset* asset = LoadPair();
};

TEST_F(SkeletonImageTest, SlotsLandWhereTheirBonesPutThem) {
  AddSkeleton(Vector3(0, 4, 0));
  gles::Image f = Step();
  // Slot a spans x -16..0, slot b 0..16 (the arm is 8 right), both y -4..12.
  EXPECT_TRUE(Near(At(f, -8, 4), kRed));
  EXPECT_TRUE(Near(At(f, -15.5f, -3.5f), kRed));
  EXPECT_TRUE(Near(At(f, 8, 4), kGreen));
  EXPECT_TRUE(Near(At(f, 15.5f, 11.5f), kGreen));
  EXPECT_TRUE(Near(At(f, 0, 13), kBlack));
  EXPECT_TRUE(Near(At(f, 17, 4), kBlack));
  EXPECT_TRUE(Near(At(f, -8, -5), kBlack));
}

// Red and green regions share an edge on a bilinear page; each quad, drawn
// 8 times enlarged, shows no line of its neighbour's colour at that edge.
TEST_F(SkeletonImageTest, FilteredRegionsShowNoBleedLineAtTheirEdges) {
  asset->atlasAssets()[0]->pages()[0].texture->setFilterMode(FilterMode::Bilinear);
  AddSkeleton(Vector3(0, 4, 0));
  gles::Image f = Step();
  for (float y : {-3.5f, 4.0f, 11.5f}) {
    EXPECT_TRUE(Near(At(f, -0.5f, y), kRed, 2)) << "red's edge beside green, y " << y;
    EXPECT_TRUE(Near(At(f, 0.5f, y), kGreen, 2)) << "green's edge beside red, y " << y;
    EXPECT_TRUE(Near(At(f, -15.5f, y), kRed, 2)) << "red's outer edge, y " << y;
  }
  SaveToGallery(f, "skeleton-no-bleed.png");
}

TEST_F(SkeletonImageTest, AnimatedPoseIsWhatIsDrawn) {
  SkeletonAnimation* sa = AddSkeleton();
  sa->state()->SetAnimation(0, "rise", false);
  for (int i = 0; i < 119; ++i) world.Step(1.0f / 60);
  gles::Image f = Step();  // 2 s: the arm has risen 10 units
  EXPECT_TRUE(Near(At(f, 8, 16), kGreen));
  EXPECT_TRUE(Near(At(f, 8, 0), kBlack));
  EXPECT_TRUE(Near(At(f, -8, 0), kRed));  // slot a stays
}

TEST_F(SkeletonImageTest, MaterialOverrideMapChangesTheDrawnMaterial) {
  SkeletonAnimation* sa = AddSkeleton();
  sa->CustomMaterialOverride().Set(asset->PageMaterial(0, 0), Flat(Color(0, 0, 1)));
  gles::Image f = Step();
  // Both slots use the page, so both turn blue.
  EXPECT_TRUE(Near(At(f, -8, 0), kBlue));
  EXPECT_TRUE(Near(At(f, 8, 0), kBlue));
  // Removing the mapping brings the atlas material back.
  sa->CustomMaterialOverride().Remove(asset->PageMaterial(0, 0));
  gles::Image g = Step();
  EXPECT_TRUE(Near(At(g, -8, 0), kRed));
  EXPECT_TRUE(Near(At(g, 8, 0), kGreen));
}

TEST_F(SkeletonImageTest, SlotMaterialMapAffectsOneSlotOnly) {
  SkeletonAnimation* sa = AddSkeleton();
  SkeletonAnimation* other = AddSkeleton(Vector3(0, 20, 0));
  sa->CustomSlotMaterials().Set(*sa->skeleton()->FindSlot("b"), Flat(Color(0, 0, 1)));
  gles::Image f = Step();
  EXPECT_TRUE(Near(At(f, -8, 0), kRed));
  EXPECT_TRUE(Near(At(f, 8, 0), kBlue));
  // Another skeleton of the same data keeps its own map (empty).
  EXPECT_TRUE(Near(At(f, 8, 20), kGreen));
  EXPECT_TRUE(Near(At(f, -8, 20), kRed));
  (void)other;
}

TEST_F(SkeletonImageTest, GraphicOnACameraCanvasDrawsItsSlotsThroughTheCanvas) {
  // A 64x64 screen at scale factor 0.5: the canvas is 128 units across the
  // frame, so one canvas unit is half a pixel.
  Screen::SetSize(kSize, kSize);
  struct RestoreScreen {
    ~RestoreScreen() { Screen::SetSize(1920, 1080); }
  } restore;
  auto* canvas = SceneObject::Create("Canvas")->AddComponent<Canvas>();
  canvas->setRenderMode(RenderMode::ScreenSpaceCamera);
  canvas->setWorldCamera(camera);
  canvas->setPlaneDistance(5);
  canvas->setScaleFactor(0.5f);
  auto* g = SceneObject::Create("pair", canvas->transform())->AddComponent<SkeletonGraphic>();
  g->rectTransform()->setSizeDelta(Vector2(32, 16));
  g->rectTransform()->setAnchoredPosition(Vector2(0, 8));
  g->setSkeletonDataAsset(asset);
  gles::Image f = Step();
  ASSERT_EQ(canvas->graphicsInOrder().size(), 1u);
  EXPECT_EQ(canvas->graphicsInOrder()[0], g);
  // In canvas units slot a spans x -16..0 and slot b 0..16, y 0..16: half that in pixels.
  EXPECT_TRUE(Near(At(f, -4, 4), kRed));
  EXPECT_TRUE(Near(At(f, -7.5f, 0.5f), kRed));
  EXPECT_TRUE(Near(At(f, 4, 4), kGreen));
  EXPECT_TRUE(Near(At(f, 7.5f, 7.5f), kGreen));
  EXPECT_TRUE(Near(At(f, 0, 9), kBlack));
  EXPECT_TRUE(Near(At(f, 9, 4), kBlack));  // at one pixel per unit it would be green
  EXPECT_TRUE(Near(At(f, -4, -1), kBlack));
  // Its rectangle (x -16..16, y 0..16 in canvas units) takes raycasts: screen pixels 24..40 by 32..40.
  EXPECT_TRUE(g->Raycast(Vector2(36, 36), camera));
  EXPECT_FALSE(g->Raycast(Vector2(36, 44), camera));

  // The Graphic colour tints every slot; the slot map picks a batch's material.
  g->setColor(Color(0, 1, 1));
  g->CustomSlotMaterials().Set(*g->skeleton()->FindSlot("b"), Flat(Color(0, 0, 1)));
  g->state()->SetAnimation(0, "rise", false);
  for (int i = 0; i < 119; ++i) world.Step(1.0f / 60);
  gles::Image h = Step();  // 2 s: the arm has risen 10 canvas units, 5 pixels
  EXPECT_EQ(g->canvasRenderer()->geometry().batchCount(), 2);
  EXPECT_TRUE(Near(At(h, -4, 4), kBlack));  // red times cyan
  EXPECT_TRUE(Near(At(h, 4, 12), kBlue));
  EXPECT_TRUE(Near(At(h, 4, 2), kBlack));
}

}  // namespace
}  // namespace skeleton_test
