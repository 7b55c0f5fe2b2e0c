// A frame of many sprites sharing one material, each with its own property
// block, allocates nothing engine-side once the first frames are drawn.
#include "RenderTestSupport.h"
#include "support/CountingAllocator.h"

namespace render_test {
namespace {

// Rewrites every renderer's block each frame, as the masking components do.
class BlockWriter : public Behaviour {
 public:
  std::vector<SpriteRenderer*> renderers;
  MaterialPropertyBlock block;
  int colorId = PropertyToID("_Color");
  int rectId = PropertyToID("_ClipRect");
  std::vector<Vector4> rects = std::vector<Vector4>(9);
  int frame = 0;
  bool moving = false;  // every sprite a step further each frame, so none reuses its last quads

  void Update() override {
    ++frame;
    for (size_t i = 0; i < renderers.size(); ++i) {
      if (moving) renderers[i]->transform()->Translate(Vector3(frame % 2 ? 0.5f : -0.5f, 0, 0));
      renderers[i]->GetPropertyBlock(block);
      block.SetColor(colorId, Color(static_cast<float>(i % 7) / 7, static_cast<float>(frame % 5) / 5, 1, 1));
      rects[0] = Vector4(static_cast<float>(i), 0, 1, 1);
      block.SetVectorArray(rectId, rects);
      renderers[i]->SetPropertyBlock(block);
    }
  }
};

class RenderAllocationTest : public RenderFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(RenderAllocationTest, ManySpritesWithBlocksAllocateNothingAfterTheFirstFrames) {
  Material* shared = Material::Create(Shader::Find("Sprites/Default"));
  Sprite* sprite = WhiteSquare(2);
  auto* writer = SceneObject::Create("writer")->AddComponent<BlockWriter>();
  writer->moving = GetParam();
  for (int i = 0; i < 2000; ++i) {
    SpriteRenderer* r =
        AddSprite("s", sprite, Vector3(static_cast<float>(i % 60 - 30), static_cast<float>(i / 60 - 16), 0));
    r->setSharedMaterial(shared);
    r->setSortingOrder(i % 3);
    writer->renderers.push_back(r);
  }
  world.Step(1.0 / 60);
  world.Step(1.0 / 60);
  // One material and texture throughout: the sorted sprites are one run.
  ASSERT_EQ(system->lastStats().drawCalls, 1);
  testing_support::AllocationScope scope;
  for (int i = 0; i < 5; ++i) world.Step(1.0 / 60);
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_EQ(system->lastStats().drawCalls, 1);
  // The blocks did reach the frame: sprite 0 at (-30, -16) is tinted.
  std::optional<gles::Image> f = system->ReadLastFrame();
  ASSERT_TRUE(f.has_value());
  Color32 c = At(*f, -30.5f, -16.5f);  // covered by sprite 0 alone
  EXPECT_EQ(c.b, 255);
  EXPECT_LT(c.r, 10);
}

INSTANTIATE_TEST_SUITE_P(StillAndMoving, RenderAllocationTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Moving" : "Still"; });

}  // namespace
}  // namespace render_test
