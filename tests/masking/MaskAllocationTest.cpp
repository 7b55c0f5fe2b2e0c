// Every mask component's per-frame path, with its mask moving so that each
// frame writes: no heap allocation once the first frames have run.
#include <gtest/gtest.h>

#include "MaskTestSupport.h"
#include "engine/anim/SkeletonTestSupport.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"
#include "masking/BaseSoftSliceMasked.h"
#include "masking/CustomerSpineMasked.h"
#include "masking/CustomerSpriteMasked.h"
#include "masking/SpriteSoftMasked.h"
#include "support/CountingAllocator.h"

namespace {
using namespace mask_test;

// One object per mask component is set up, the masks are moved through a few warm-up frames, and
// then heap allocations are counted over six more frames.
TEST_F(MaskFixture, MovingMasksAllocateNothingPerFrame) {
  system->setDrawingEnabled(false);  // the masks' own work, not the GPU's
  // The 4 pixel borders matter once the mask is drawn sliced at 32x32, larger than its 16x16
  // texture: corners and stretched middle then differ.
  Sprite* maskSprite = WholeSprite(SolidTexture(16, 16, Color32(255, 255, 255, 255)), 1, Vector4(4, 4, 4, 4));
  SpriteRenderer* mask = AddMask("Mask", maskSprite, Vector3());
  mask->setDrawMode(SpriteDrawMode::Sliced);
  mask->setSize(Vector2(32, 32));
  SpriteRenderer* groupMask = AddSprite("Group", WhiteSquare(20), Vector3());
  auto* group = groupMask->sceneObject()->AddComponent<CustomerRectMaskGroup>();
  // Masked objects go below the group, so the group's mask and the soft mask both act on them.
  auto child = [&](const char* name) {
    SceneObject* go = SceneObject::Create(name, group->transform());
    return go;
  };

  SceneObject* a = child("SliceMasked");
  a->AddComponent<SpriteRenderer>()->setSprite(WhiteSquare(8));
  a->AddComponent<SpriteSoftSliceMasked>()->m_mask = Ref<SpriteRenderer>(mask);
  SceneObject* b = child("SpriteMasked");
  b->AddComponent<SpriteRenderer>()->setSprite(WhiteSquare(8));
  b->AddComponent<CustomerSpriteMasked>()->m_SelfSoftMask = Ref<SpriteRenderer>(mask);
  SceneObject* c = child("SoftMasked");
  c->AddComponent<SpriteRenderer>()->setSprite(WhiteSquare(8));
  c->AddComponent<SpriteSoftMasked>()->m_mask = Ref<SpriteRenderer>(mask);
  SceneObject* d = child("Skeleton");
  d->AddComponent<SkeletonAnimation>()->setSkeletonDataAsset(skeleton_test::LoadPair());
  d->AddComponent<CustomerSpineMasked>()->m_SelfSoftMask = Ref<SpriteRenderer>(mask);
  SceneObject* e = child("SoftSkeleton");
  e->AddComponent<SkeletonAnimation>()->setSkeletonDataAsset(skeleton_test::LoadPair());
  e->AddComponent<SpineSoftMasked>()->m_mask = Ref<SpriteRenderer>(mask);
  SceneObject* f = child("Particles");
  // Playback does not start by itself, which keeps particle emission out of the measurement.
  f->AddComponent<ParticleSystem>()->playOnAwake = false;
  f->AddComponent<ParticleSystemRenderer>();
  f->AddComponent<CustomerParticleMasked>()->m_SelfSoftMask = Ref<SpriteRenderer>(mask);
  SceneObject* canvasObject = SceneObject::Create("Canvas");
  // In world space the mask image moves in the same units as the sprite masks.
  canvasObject->AddComponent<Canvas>()->setRenderMode(RenderMode::WorldSpace);
  Image* maskImage = SceneObject::Create("MaskImage", canvasObject->transform())->AddComponent<Image>();
  maskImage->setSprite(maskSprite);
  Image* image = SceneObject::Create("Image", canvasObject->transform())->AddComponent<Image>();
  image->sceneObject()->AddComponent<UISoftMasked>()->m_maskGraphic = Ref<Image>(maskImage);

  // x runs 0, 1, 2, 0 and so on, so it differs from the frame before even at the wrap from 2 to 0.
  // A mask that stood still could skip its writes and prove nothing.
  auto move = [&](int frame) {
    const Vector3 p(static_cast<float>(frame % 3), 0, 0);
    mask->transform()->setPosition(p);
    groupMask->transform()->setPosition(p);
    maskImage->transform()->setPosition(p);
  };
  // Four frames give x 0, 1, 2, 0, so each position has been visited and buffers have grown before
  // counting begins.
  for (int frame = 0; frame < 4; ++frame) {
    move(frame);
    Step();
  }
  // Has to be created after the warm-up, or first-time allocations would be counted. Frames 4 to 9
  // then visit each position twice.
  testing_support::AllocationScope scope;
  for (int frame = 4; frame < 10; ++frame) {
    move(frame);
    Step();
  }
  EXPECT_EQ(scope.count(), 0u);
  // Guards the result above: a component that failed to find its renderer would warn and skip its
  // work, and so allocate nothing.
  EXPECT_EQ(log->count(LogLevel::Warning), 0u);
}

}  // namespace
