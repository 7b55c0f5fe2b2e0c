// A still sprite reuses last frame's bounds and quads; any change to it, its
// sprite, or a transform above it must show on the very next frame.
#include <functional>

#include "RenderTestSupport.h"

namespace render_test {
namespace {

class SpriteReuseTest : public RenderFixture {
 protected:
  // grand (0, 0) > parent (-10, 0) > the 4 x 4 white sprite at the parent's
  // origin; `other` at (12, 8) is a second root to move it under.
  SpriteReuseTest() {
    grand = SceneObject::Create("grand")->transform();
    parent = SceneObject::Create("parent")->transform();
    parent->SetParent(grand, false);
    parent->setLocalPosition(Vector3(-10, 0, 0));
    other = SceneObject::Create("other")->transform();
    other->setPosition(Vector3(12, 8, 0));
    sprite = AddSprite("sprite", WhiteSquare(4), Vector3(0, 0, 0));
    sprite->transform()->SetParent(parent, false);
  }

 public:
  Transform *grand = nullptr, *parent = nullptr, *other = nullptr;
  SpriteRenderer* sprite = nullptr;
};

TEST_F(SpriteReuseTest, AChangeAfterStillFramesDrawsOnTheNextFrame) {
  if (!RenderSystem::available()) GTEST_SKIP() << "no GL";
  const Color32 white(255, 255, 255, 255), black(0, 0, 0, 255);
  Sprite* greenWide = Sprite::Create(SolidTexture(8, 8, Color32(0, 255, 0, 255)), Rect(0, 0, 8, 8),
                                     Vector2(0.5f, 0.5f), 1);
  struct Case {
    const char* name;
    std::function<void(SpriteReuseTest&)> change;
    Vector2 lit;
    Color32 before, want;
    bool oldPlaceDark;  // (-10.5, 0.5), inside the sprite before the change
  };
  const Case cases[] = {
      {"sprite moved", [](SpriteReuseTest& t) { t.sprite->transform()->setLocalPosition(Vector3(0, 10, 0)); },
       {-10.5f, 10.5f}, black, white, true},
      {"parent moved", [](SpriteReuseTest& t) { t.parent->setLocalPosition(Vector3(5, 0, 0)); }, {4.5f, 0.5f}, black,
       white, true},
      {"parent scaled", [](SpriteReuseTest& t) { t.parent->setLocalScale(Vector3(3, 3, 1)); }, {-4.5f, 0.5f}, black,
       white, false},
      {"grandparent moved", [](SpriteReuseTest& t) { t.grand->setPosition(Vector3(0, -12, 0)); }, {-10.5f, -11.5f},
       black, white, true},
      // The first change leaves the sprite's transform dirty; the second must still count.
      {"grandparent then sprite moved",
       [](SpriteReuseTest& t) {
         t.grand->setPosition(Vector3(0, -12, 0));
         t.sprite->transform()->setLocalPosition(Vector3(3, 0, 0));
       },
       {-7.5f, -11.5f}, black, white, true},
      {"re-parented", [](SpriteReuseTest& t) { t.sprite->transform()->SetParent(t.other, false); }, {11.5f, 8.5f},
       black, white, true},
      {"recoloured", [](SpriteReuseTest& t) { t.sprite->setColor(Color(1, 0, 0, 1)); }, {-10.5f, 0.5f},
       white, Color32(255, 0, 0, 255), false},
      {"re-sprited", [greenWide](SpriteReuseTest& t) { t.sprite->setSprite(greenWide); }, {-6.5f, 0.5f},
       black, Color32(0, 255, 0, 255), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Back to the start, then two still frames: the second draws from what the first kept.
    sprite->transform()->SetParent(parent, false);
    sprite->transform()->setLocalPosition(Vector3(0, 0, 0));
    parent->setLocalPosition(Vector3(-10, 0, 0));
    parent->setLocalScale(Vector3(1, 1, 1));
    grand->setPosition(Vector3(0, 0, 0));
    sprite->setColor(Color::white());
    sprite->setSprite(WhiteSquare(4));
    Frame();
    gles::Image still = Frame();
    ASSERT_TRUE(Near(At(still, -10.5f, 0.5f), white));
    ASSERT_TRUE(Near(At(still, c.lit.x, c.lit.y), c.before));

    c.change(*this);
    gles::Image changed = Frame();
    EXPECT_TRUE(Near(At(changed, c.lit.x, c.lit.y), c.want));
    if (c.oldPlaceDark) {
      EXPECT_TRUE(Near(At(changed, -10.5f, 0.5f), black));
    }
    // And it stays so once the new state is itself the kept one.
    gles::Image after = Frame();
    EXPECT_TRUE(Near(At(after, c.lit.x, c.lit.y), c.want));
  }
}

// Bounds come from the same kept state: culling sees a moved sprite.
TEST_F(SpriteReuseTest, BoundsFollowTheTransformAfterStillFrames) {
  Bounds before = sprite->bounds();
  EXPECT_EQ(sprite->bounds(), before);
  EXPECT_FLOAT_EQ(before.center.x, -10);
  grand->setPosition(Vector3(100, 0, 0));
  EXPECT_FLOAT_EQ(sprite->bounds().center.x, 90);
  sprite->setFlipX(true);
  sprite->setDrawMode(SpriteDrawMode::Sliced);
  sprite->setSize(Vector2(10, 2));
  EXPECT_FLOAT_EQ(sprite->bounds().size().x, 10);
  EXPECT_FLOAT_EQ(sprite->bounds().size().y, 2);
}

}  // namespace
}  // namespace render_test
