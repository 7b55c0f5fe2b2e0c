// Group rectangles: what is drawn inside and outside, how children find,
// change and leave their group, and that a still mask writes nothing.
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <set>

#include "MaskTestSupport.h"
#include "engine/anim/SkeletonTestSupport.h"
#include "masking/CustomerSpineMasked.h"
#include "masking/CustomerSpriteMasked.h"
#include "support/CountingAllocator.h"

namespace {
using namespace mask_test;

class RectMaskGroupTest : public MaskFixture {
 protected:
  // A group at `position` whose mask sprite is a white square of `side` units.
  CustomerRectMaskGroup* AddGroup(const char* name, int side, Vector3 position, Transform* parent = nullptr) {
    SpriteRenderer* mask = AddSprite(name, WhiteSquare(side), position);
    if (parent) mask->transform()->SetParent(parent, true);
    return mask->sceneObject()->AddComponent<CustomerRectMaskGroup>();
  }
  CustomerSpriteMasked* AddMaskedSprite(const char* name, Transform* parent, int side = 40,
                                        Color color = Color(1, 0, 0, 1)) {
    SpriteRenderer* r = AddSprite(name, WhiteSquare(side), Vector3(), color);
    if (parent) r->transform()->SetParent(parent, true);
    return r->sceneObject()->AddComponent<CustomerSpriteMasked>();
  }
  static Vector4 GroupRectOf(const CustomerRectMaskGroupChildren* child) {
    const Renderer* r = child->GetComponent<Renderer>();
    EXPECT_TRUE(BlockOf(r).HasProperty("_ClipGroupRect"));
    return BlockOf(r).GetVector("_ClipGroupRect");
  }
  static float UseGroupOf(const CustomerRectMaskGroupChildren* child) {
    return BlockOf(child->GetComponent<Renderer>()).GetFloat("bUseGroupMask");
  }
  // Overwrites the renderer's block with a marker; a later write removes it.
  static void Mark(Renderer* r) {
    MaterialPropertyBlock marker;
    marker.SetFloat("marker", 1);
    r->SetPropertyBlock(marker);
  }
  static bool Marked(const Renderer* r) { return BlockOf(r).HasProperty("marker"); }

  // Inside and outside each edge of the rectangle [x0, x1] x [y0, y1] along
  // the middle lines, at half a pixel from the edge.
  void ExpectClippedTo(const gles::Image& frame, float x0, float x1, float y0, float y1, Color32 inside) {
    const Color32 black(0, 0, 0, 255);
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    EXPECT_TRUE(render_test::Near(At(frame, x0 + 0.5f, cy), inside)) << "inside left edge";
    EXPECT_TRUE(render_test::Near(At(frame, x0 - 0.5f, cy), black)) << "outside left edge";
    EXPECT_TRUE(render_test::Near(At(frame, x1 - 0.5f, cy), inside)) << "inside right edge";
    EXPECT_TRUE(render_test::Near(At(frame, x1 + 0.5f, cy), black)) << "outside right edge";
    EXPECT_TRUE(render_test::Near(At(frame, cx, y0 + 0.5f), inside)) << "inside bottom edge";
    EXPECT_TRUE(render_test::Near(At(frame, cx, y0 - 0.5f), black)) << "outside bottom edge";
    EXPECT_TRUE(render_test::Near(At(frame, cx, y1 - 0.5f), inside)) << "inside top edge";
    EXPECT_TRUE(render_test::Near(At(frame, cx, y1 + 0.5f), black)) << "outside top edge";
  }
};

TEST_F(RectMaskGroupTest, SpriteIsDrawnInsideTheGroupOnly) {
  CustomerRectMaskGroup* group = AddGroup("Group", 20, Vector3(4, 2, 0));
  AddMaskedSprite("Child", group->transform());
  Step();
  ExpectClippedTo(Frame(), -6, 14, -8, 12, Color32(255, 0, 0, 255));
  // The group's own mask sprite is hidden, the rectangle is centred on its transform.
  EXPECT_FALSE(group->m_SpriteMask->enabled());
  EXPECT_EQ(group->GetWorldRect(), Rect(-6, -8, 20, 20));
}

// A script that gives the group its mask sprite after creation: the sprite
// is hidden and outlines the rectangle from the next frame on.
TEST_F(RectMaskGroupTest, MaskGivenLaterIsHiddenAndUsed) {
  SceneObject* groupObject = SceneObject::Create("Group");
  auto* group = groupObject->AddComponent<CustomerRectMaskGroup>();
  AddMaskedSprite("Child", groupObject->transform());
  SpriteRenderer* mask = AddSprite("Outline", WhiteSquare(10), Vector3(-4, 0, 0));
  Step();
  group->m_SpriteMask = Ref<SpriteRenderer>(mask);
  Step();
  EXPECT_FALSE(mask->enabled());
  EXPECT_EQ(group->GetWorldRect(), Rect(-9, -5, 10, 10));
  ExpectClippedTo(Frame(), -9, 1, -5, 5, Color32(255, 0, 0, 255));
}

TEST_F(RectMaskGroupTest, SkeletonIsClippedByItsGroup) {
  CustomerRectMaskGroup* group = AddGroup("Group", 12, Vector3());
  SceneObject* go = SceneObject::Create("Skeleton", group->transform());
  auto* skeleton = go->AddComponent<SkeletonAnimation>();
  skeleton->setSkeletonDataAsset(skeleton_test::LoadPair());
  auto* masked = go->AddComponent<CustomerSpineMasked>();
  Step(2);
  ASSERT_TRUE(masked->orOnlyUseOneMaterial);
  gles::Image frame = Frame();
  // Red left of the origin, green right of it, both cut at +-6.
  EXPECT_TRUE(render_test::Near(At(frame, -5.5f, 0.5f), Color32(255, 0, 0, 255)));
  EXPECT_TRUE(render_test::Near(At(frame, -6.5f, 0.5f), Color32(0, 0, 0, 255)));
  EXPECT_TRUE(render_test::Near(At(frame, 5.5f, 0.5f), Color32(0, 255, 0, 255)));
  EXPECT_TRUE(render_test::Near(At(frame, 6.5f, 0.5f), Color32(0, 0, 0, 255)));
  EXPECT_TRUE(render_test::Near(At(frame, -3.5f, 5.5f), Color32(255, 0, 0, 255)));
  EXPECT_TRUE(render_test::Near(At(frame, -3.5f, 6.5f), Color32(0, 0, 0, 255)));
  EXPECT_TRUE(render_test::Near(At(frame, 3.5f, -6.5f), Color32(0, 0, 0, 255)));
}

TEST_F(RectMaskGroupTest, ParticlesAreClippedByTheirGroup) {
  CustomerRectMaskGroup* group = AddGroup("Group", 10, Vector3(-2, 0, 0));
  SceneObject* go = SceneObject::Create("Particles", group->transform());
  auto* ps = go->AddComponent<ParticleSystem>();
  ps->playOnAwake = false;
  go->AddComponent<ParticleSystemRenderer>();
  Particle big;
  big.startSize = 30;
  big.remainingLifetime = big.startLifetime = 100;
  big.startColor = Color(0, 0, 1, 1);
  ps->SetParticles(&big, 1);
  auto* masked = go->AddComponent<CustomerParticleMasked>();
  Step();
  // Neither a custom material texture nor m_Texture: the white texture.
  EXPECT_EQ(BlockOf(masked->m_ParticleRenderer.get()).GetTexture("_MainTex"), Texture2D::whiteTexture());
  ExpectClippedTo(Frame(), -7, 3, -5, 5, Color32(0, 0, 255, 255));
}

// The masks are shader values only: with the frame's stencil buffer taken
// away, a group-clipped, soft-masked sprite draws the same.
TEST_F(RectMaskGroupTest, DrawsWithoutAStencilBuffer) {
  CustomerRectMaskGroup* group = AddGroup("Group", 20, Vector3());
  CustomerSpriteMasked* child = AddMaskedSprite("Child", group->transform());
  child->m_SelfSoftMask = Ref<SpriteRenderer>(AddMask(
      "Soft", WholeSprite(AlphaTexture(8, 8, [](int x, int) { return static_cast<uint8_t>(x < 4 ? 255 : 0); })),
      Vector3(-8, 0, 0)));
  Step();
  Frame();  // the frame's target exists and is bound from here on
  GLint framebuffer = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  ASSERT_NE(framebuffer, 0);
  glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  GLint type = -1;
  glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_STENCIL_ATTACHMENT,
                                        GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
  ASSERT_EQ(type, GL_NONE);
  ASSERT_EQ(glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  gles::Image frame = Frame();
  // The soft mask (x -12..-4) keeps its opaque left half, -12..-8; the group cuts at -10.
  EXPECT_TRUE(render_test::Near(At(frame, -9.5f, 0.5f), Color32(255, 0, 0, 255)));
  EXPECT_TRUE(render_test::Near(At(frame, -10.5f, 0.5f), Color32(0, 0, 0, 255)));
  EXPECT_TRUE(render_test::Near(At(frame, -7.5f, 0.5f), Color32(0, 0, 0, 255)));
  EXPECT_TRUE(render_test::Near(At(frame, 0.5f, 0.5f), Color32(0, 0, 0, 255)));
  glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_STENCIL_ATTACHMENT,
                                        GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
  EXPECT_EQ(type, GL_NONE) << "the frame was drawn into another target";
}

// Nested groups: a child clips by its nearest group even when the outer
// group's first-frame scan lists it too.
TEST_F(RectMaskGroupTest, NestedChildClipsByTheNearestGroup) {
  CustomerRectMaskGroup* outer = AddGroup("Outer", 40, Vector3());
  CustomerRectMaskGroup* inner = AddGroup("Inner", 10, Vector3(8, 0, 0), outer->transform());
  CustomerSpriteMasked* child = AddMaskedSprite("Child", inner->transform());
  Step();
  EXPECT_EQ(child->m_RectMaskGroup.get(), inner);
  EXPECT_TRUE(NearVector(GroupRectOf(child), Vector4(3, -5, 10, 10)));
  outer->UpdateAllMaskChild();
  EXPECT_TRUE(NearVector(GroupRectOf(child), Vector4(3, -5, 10, 10)));
  ExpectClippedTo(Frame(), 3, 13, -5, 5, Color32(255, 0, 0, 255));
}

TEST_F(RectMaskGroupTest, ReparentingMovesAutomaticChildrenOnly) {
  CustomerRectMaskGroup* a = AddGroup("A", 10, Vector3(-10, 0, 0));
  CustomerRectMaskGroup* b = AddGroup("B", 6, Vector3(10, 0, 0));
  CustomerSpriteMasked* automatic = AddMaskedSprite("Automatic", a->transform());
  CustomerSpriteMasked* explicitChild = AddMaskedSprite("Explicit", a->transform());
  explicitChild->setValidParentMaskGroup(false);
  explicitChild->SetGroupMask(a);
  Step();
  ASSERT_EQ(automatic->m_RectMaskGroup.get(), a);
  ASSERT_EQ(explicitChild->m_RectMaskGroup.get(), a);

  automatic->transform()->SetParent(b->transform(), true);
  explicitChild->transform()->SetParent(b->transform(), true);
  EXPECT_EQ(automatic->m_RectMaskGroup.get(), b);  // at once, without a frame
  EXPECT_TRUE(NearVector(GroupRectOf(automatic), Vector4(7, -3, 6, 6)));
  EXPECT_EQ(a->children(), std::vector<CustomerRectMaskGroupChildren*>{explicitChild});
  EXPECT_EQ(explicitChild->m_RectMaskGroup.get(), a);
  EXPECT_TRUE(NearVector(GroupRectOf(explicitChild), Vector4(-15, -5, 10, 10)));

  automatic->transform()->SetParent(nullptr, true);
  EXPECT_EQ(automatic->m_RectMaskGroup.get(), nullptr);
  EXPECT_EQ(UseGroupOf(automatic), 0);
  EXPECT_TRUE(b->children().empty());

  // Turning automatic mode back on finds the group from the hierarchy at once.
  explicitChild->setValidParentMaskGroup(true);
  EXPECT_EQ(explicitChild->m_RectMaskGroup.get(), b);
  EXPECT_TRUE(NearVector(GroupRectOf(explicitChild), Vector4(7, -3, 6, 6)));
}

TEST_F(RectMaskGroupTest, SetGroupMaskNeedsExplicitModeAndWaitsForInitialisation) {
  CustomerRectMaskGroup* group = AddGroup("Group", 10, Vector3(20, 0, 0));
  CustomerSpriteMasked* automatic = AddMaskedSprite("Automatic", nullptr);
  Step();
  automatic->SetGroupMask(group);
  EXPECT_TRUE(log->contains("自定义 GroupMask，请设置 m_ValidParentMaskGroup 字段 为 false", LogLevel::Error));
  EXPECT_EQ(automatic->m_RectMaskGroup.get(), nullptr);
  EXPECT_EQ(UseGroupOf(automatic), 0);

  // Before its own initialisation (an inactive object) the child only records the group.
  SceneObject* go = SceneObject::Create("Late");
  go->SetActive(false);
  go->AddComponent<SpriteRenderer>()->setSprite(WhiteSquare(8));
  auto* late = go->AddComponent<CustomerSpriteMasked>();
  late->setValidParentMaskGroup(false);
  late->SetGroupMask(group);
  EXPECT_FALSE(late->orInit());
  EXPECT_EQ(late->m_RectMaskGroup.get(), group);
  EXPECT_TRUE(group->children().empty());
  go->SetActive(true);
  Step();
  EXPECT_EQ(group->children(), std::vector<CustomerRectMaskGroupChildren*>{late});
  EXPECT_TRUE(NearVector(GroupRectOf(late), Vector4(15, -5, 10, 10)));
  EXPECT_EQ(UseGroupOf(late), 1);
}

TEST_F(RectMaskGroupTest, ChildAddedTwiceIsListedOnce) {
  CustomerRectMaskGroup* group = AddGroup("Group", 10, Vector3());
  CustomerSpriteMasked* child = AddMaskedSprite("Child", group->transform());
  Step();
  group->AddMaskChild(child);
  group->AddMaskChild(child);
  EXPECT_EQ(group->children(), std::vector<CustomerRectMaskGroupChildren*>{child});
  group->RemoveMaskChild(child);
  EXPECT_TRUE(group->children().empty());
}

TEST_F(RectMaskGroupTest, MovingTheMaskUpdatesChildrenAndAStillMaskWritesNothing) {
  CustomerRectMaskGroup* group = AddGroup("Group", 10, Vector3());
  CustomerSpriteMasked* child = AddMaskedSprite("Child", group->transform());
  Step(2);
  Renderer* r = child->m_spriteRenderer.get();
  Mark(r);
  Step(3);
  EXPECT_TRUE(Marked(r)) << "a still mask rewrote the child";
  group->m_SpriteMask->transform()->setLocalScale(Vector3(2, 1, 1));
  Step();
  EXPECT_FALSE(Marked(r));
  EXPECT_TRUE(NearVector(GroupRectOf(child), Vector4(-10, -5, 20, 10)));
}

// The group moves with its children here, so only the group rectangle changes.
TEST_F(RectMaskGroupTest, DestroyedGroupLeavesChildrenUnclippedWithOneWarning) {
  CustomerRectMaskGroup* group = AddGroup("Group", 10, Vector3());
  SceneObject* holder = SceneObject::Create("Holder");
  group->transform()->SetParent(holder->transform(), true);
  CustomerSpriteMasked* child = AddMaskedSprite("Child", holder->transform());
  child->setValidParentMaskGroup(false);
  child->SetGroupMask(group);
  Step();
  ASSERT_EQ(UseGroupOf(child), 1);
  Object::DestroyImmediate(group);
  EXPECT_EQ(child->m_RectMaskGroup.get(), nullptr);
  EXPECT_EQ(UseGroupOf(child), 0);
  Step(2);
  EXPECT_EQ(log->count(LogLevel::Warning), 1u);
  EXPECT_TRUE(log->contains("CustomerSpriteMasked on 'Holder/Child'", LogLevel::Warning));
  gles::Image frame = Frame();
  EXPECT_TRUE(render_test::Near(At(frame, 15.5f, 0.5f), Color32(255, 0, 0, 255)));
}

// 1,000 masked sprites under one still group: the per-frame checks of the
// group and of every child allocate nothing and write no property.
TEST_F(RectMaskGroupTest, ThousandStillChildrenAllocateAndWriteNothing) {
  system->SetTargetSize(8, 8);
  CustomerRectMaskGroup* group = AddGroup("Group", 10, Vector3());
  std::vector<Renderer*> renderers;
  Sprite* sprite = WhiteSquare(4);
  for (int i = 0; i < 1000; ++i) {
    SpriteRenderer* r = AddSprite("Child", sprite, Vector3());
    r->transform()->SetParent(group->transform(), true);
    r->sceneObject()->AddComponent<CustomerSpriteMasked>();
    renderers.push_back(r);
  }
  camera->sceneObject()->SetActive(false);
  Step(3);
  ASSERT_EQ(group->children().size(), 1000u);
  for (Renderer* r : renderers) Mark(r);
  testing_support::AllocationScope scope;
  Step(5);
  EXPECT_EQ(scope.count(), 0u);
  size_t rewritten = 0;
  for (Renderer* r : renderers) rewritten += Marked(r) ? 0 : 1;
  EXPECT_EQ(rewritten, 0u);
}

TEST_F(RectMaskGroupTest, MaskedSpritesShareTheDefaultMaterials) {
  std::set<Material*> distinct;
  for (int i = 0; i < 30; ++i) {
    CustomerSpriteMasked* m = AddMaskedSprite("Child", nullptr, 4);
    distinct.insert(m->m_spriteRenderer->sharedMaterial());
  }
  EXPECT_EQ(distinct.size(), 1u);
  EXPECT_EQ((*distinct.begin())->name(), "default normal materail");
  EXPECT_EQ((*distinct.begin())->shader()->name(), "Customer/CustomerSpriteMasked");
}

}  // namespace
