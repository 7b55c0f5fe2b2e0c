// Trails drawn behind moving objects, sprite mask regions, and the light and
// reflection probe settings scripts configure.
#include "RenderTestSupport.h"
#include "engine/core/Errors.h"
#include "engine/render/Light.h"
#include "engine/render/SpriteMask.h"
#include "engine/render/TrailRenderer.h"
#include "support/CountingAllocator.h"

namespace render_test {
namespace {

const Color32 kBlack(0, 0, 0, 255);

// One channel above 100 is enough, so red, blue and an even mix of the two, about 128 in each, all
// count as trail.
bool Lit(Color32 c) { return c.r > 100 || c.g > 100 || c.b > 100; }

using TrailTest = RenderFixture;

// Steps the world by hand so that each point's age is known exactly, then checks the point list
// and the drawn pixels at three moments: full trail, one point expired, all expired.
TEST_F(TrailTest, DrawsBehindTheObjectFromStartToEndColourAndAgesAway) {
  SceneObject* mover = SceneObject::Create("comet");
  mover->transform()->setPosition(Vector3(-20, 0, 0));
  auto* trail = mover->AddComponent<TrailRenderer>();
  trail->setTime(1);
  trail->setStartWidth(4);
  trail->setEndWidth(4);
  trail->setStartColor(Color(1, 0, 0));
  trail->setEndColor(Color(0, 0, 1));

  // Four frames a quarter second apart, ten units a frame: -20, -10, 0, 10.
  world.Step(0.25);
  for (int i = 1; i < 4; ++i) {
    mover->transform()->setPosition(Vector3(-20 + 10.0f * i, 0, 0));
    world.Step(0.25);
  }
  // The oldest point is 0.75 seconds old here, still inside the one second set above, so none has
  // gone yet.
  EXPECT_EQ(trail->positionCount(), 4);
  gles::Image f = Frame();
  SaveToGallery(f, "trail.png");
  // Along the path, red at the object and blue at the oldest point; nothing off it.
  for (float x : {-18.0f, -10.0f, 0.0f, 8.0f}) EXPECT_TRUE(Lit(At(f, x, 0))) << x;
  const Color32 head = At(f, 8, 0), tail = At(f, -18, 0);
  EXPECT_GT(head.r, head.b);
  EXPECT_GT(tail.b, tail.r);
  // A width of 4 reaches 2 units to each side of the path, so 5 above and below is clear of it;
  // the other two samples lie past its ends.
  for (auto [x, y] : {std::pair{-25.0f, 0.0f}, {15.0f, 0.0f}, {0.0f, 5.0f}, {0.0f, -5.0f}})
    EXPECT_TRUE(Near(At(f, x, y), kBlack)) << x << ", " << y;

  // Standing still for half a second: the first point is older than a second and falls away.
  world.Step(0.5);
  // The ages are now 1.25, 1, 0.75 and 0.5 seconds. The point at -10 is exactly as old as the
  // limit and stays, so only a greater age removes a point.
  EXPECT_EQ(trail->positionCount(), 3);
  EXPECT_EQ(trail->GetPosition(0), Vector3(-10, 0, 0));
  f = Frame();
  EXPECT_TRUE(Near(At(f, -16, 0), kBlack));
  EXPECT_TRUE(Lit(At(f, -6, 0)));

  // Every point aged away: nothing is left to draw.
  world.Step(1.5);
  // One point may remain, but a single point spans no length and so draws nothing.
  EXPECT_LE(trail->positionCount(), 1);
  f = Frame();
  for (float x : {-10.0f, 0.0f, 5.0f}) EXPECT_TRUE(Near(At(f, x, 0), kBlack)) << x;
}

TEST_F(TrailTest, KeepsPointsOnlyPastTheMinimumDistanceAndWhileEmitting) {
  SceneObject* mover = SceneObject::Create("mover");
  auto* trail = mover->AddComponent<TrailRenderer>();
  trail->setMinVertexDistance(1);
  world.Step(0.1);
  // Distance is measured from the last kept point, not from the last frame: 1.2 is only 0.3 past
  // 0.9 but 1.2 past 0, so it is kept.
  for (float x : {0.5f, 0.9f, 1.2f, 2.5f}) {
    mover->transform()->setPosition(Vector3(x, 0, 0));
    world.Step(0.1);
  }
  // 0 is kept, 0.5 and 0.9 are too close to it, 1.2 and 2.5 are not.
  ASSERT_EQ(trail->positionCount(), 3);
  EXPECT_EQ(trail->GetPosition(1), Vector3(1.2f, 0, 0));
  trail->setEmitting(false);
  // Far beyond the minimum distance, so only the emitting switch can keep the count at 3.
  mover->transform()->setPosition(Vector3(10, 0, 0));
  world.Step(0.1);
  EXPECT_EQ(trail->positionCount(), 3);
  trail->Clear();
  EXPECT_EQ(trail->positionCount(), 0);
  EXPECT_THROW(trail->GetPosition(0), IndexOutOfRangeException);
  EXPECT_THROW(trail->setTime(-1), ArgumentException);
}

// Moves its object round a circle, so the trail keeps gaining and losing points.
class Orbiter : public Behaviour {
 public:
  // In radians; 0.2 a frame on a radius of 20 moves the object about 4 units.
  float angle = 0;
  void Update() override {
    angle += 0.2f;
    transform()->setPosition(Vector3(20 * std::cos(angle), 20 * std::sin(angle), 0));
  }
};

TEST_F(TrailTest, AMovingTrailAllocatesNothingOnceItsWindowIsFull) {
  SceneObject* go = SceneObject::Create("orbiter");
  go->AddComponent<Orbiter>();
  auto* trail = go->AddComponent<TrailRenderer>();
  trail->setTime(0.5f);
  // Two seconds of frames, four times the trail's half second, so points are already expiring as
  // fast as they are added.
  for (int i = 0; i < 120; ++i) world.Step(1.0 / 60);
  const int kept = trail->positionCount();
  EXPECT_GT(kept, 20);
  // Opened only after the warm-up, so that allocations made while the trail grows are not counted.
  testing_support::AllocationScope scope;
  for (int i = 0; i < 60; ++i) world.Step(1.0 / 60);
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_NEAR(trail->positionCount(), kept, 1);
}

using SpriteMaskTest = RenderFixture;

TEST_F(SpriteMaskTest, RegionIsTheSpritesOpaquePixelsAndDrawsNothing) {
  // 8x8 pixels at 1 unit each: the left half opaque, the right half at alpha 0.1.
  auto* texture = SolidTexture(8, 8, Color32(255, 255, 255, 255));
  for (int y = 0; y < 8; ++y)
    for (int x = 4; x < 8; ++x) texture->SetPixel(x, y, Color(1, 1, 1, 0.1f));
  texture->Apply();
  SceneObject* go = SceneObject::Create("mask");
  go->transform()->setPosition(Vector3(10, 0, 0));
  auto* mask = go->AddComponent<SpriteMask>();
  mask->setSprite(Sprite::Create(texture, Rect(0, 0, 8, 8), Vector2(0.5f, 0.5f), 1));

  // The mask spans x 6 to 14, so 7 falls in the opaque left half and 12 in the faint right half.
  EXPECT_TRUE(mask->OverlapPoint(Vector3(7, 0, 0)));
  EXPECT_FALSE(mask->OverlapPoint(Vector3(12, 0, 0))) << "below the cut-off";
  mask->setAlphaCutoff(0.05f);
  EXPECT_TRUE(mask->OverlapPoint(Vector3(12, 0, 0)));
  EXPECT_FALSE(mask->OverlapPoint(Vector3(15, 0, 0))) << "outside the sprite";
  EXPECT_FALSE(mask->OverlapPoint(Vector3(10, 4.5f, 0)));
  // Turned with its object.
  go->transform()->setLocalEulerAngles(Vector3(0, 0, 180));
  // Restores a cut-off that tells the halves apart; at 0.05 both would pass and the half turn
  // would not show.
  mask->setAlphaCutoff(0.5f);
  EXPECT_FALSE(mask->OverlapPoint(Vector3(7, 0, 0)));
  EXPECT_TRUE(mask->OverlapPoint(Vector3(12, 0, 0)));
  EXPECT_TRUE(Near(At(Frame(), 10, 0), kBlack)) << "a mask is not drawn";

  struct Range {
    bool custom;
    int order;
    bool masked;
  } ranges[] = {{false, -100, true}, {true, 0, false}, {true, 1, true}, {true, 5, true}, {true, 6, false}};
  // The back order is exclusive and the front inclusive: 0 is not masked, 1 and 5 are, 6 is not.
  // With the custom range off, even -100 is masked.
  mask->backSortingOrder = 0;
  mask->frontSortingOrder = 5;
  for (const Range& r : ranges) {
    mask->isCustomRangeActive = r.custom;
    EXPECT_EQ(mask->Masks(r.order), r.masked) << r.order;
  }
}

TEST(LightSettings, AreKeptCheckedAndFound) {
  World world;
  SceneObject* a = SceneObject::Create("sun");
  auto* sun = a->AddComponent<Light>();
  sun->type = LightType::Directional;
  sun->setIntensity(2);
  auto* lamp = SceneObject::Create("lamp")->AddComponent<Light>();
  lamp->setRange(3);
  lamp->setSpotAngle(45);
  EXPECT_EQ(lamp->range(), 3);
  EXPECT_EQ(Light::GetLights(LightType::Directional), std::vector<Light*>{sun});
  // The lamp's type was never set, so this also pins Point as the default.
  EXPECT_EQ(Light::GetLights(LightType::Point), std::vector<Light*>{lamp});
  a->SetActive(false);
  EXPECT_TRUE(Light::GetLights(LightType::Directional).empty());
  EXPECT_THROW(lamp->setIntensity(-1), ArgumentException);
  EXPECT_THROW(lamp->setSpotAngle(180), ArgumentException);
  // NaN compares false with everything, so a bare check for less than zero would let it through.
  EXPECT_THROW(lamp->setRange(std::nanf("")), ArgumentException);

  SceneObject* room = SceneObject::Create("room");
  room->transform()->setPosition(Vector3(1, 2, 3));
  auto* probe = room->AddComponent<ReflectionProbe>();
  probe->center = Vector3(0, 1, 0);
  probe->setSize(Vector3(4, 2, 6));
  // The centre is relative to the object: (1, 2, 3) plus (0, 1, 0) is (1, 3, 3), and half the
  // size, (2, 1, 3), goes to each side.
  EXPECT_EQ(probe->bounds().min(), Vector3(-1, 2, 0));
  EXPECT_EQ(probe->bounds().max(), Vector3(3, 4, 6));
  probe->setResolution(256);
  for (int bad : {0, 8, 100, 4096}) EXPECT_THROW(probe->setResolution(bad), ArgumentException) << bad;
  // A rejected value leaves the earlier one in place.
  EXPECT_EQ(probe->resolution(), 256);
  EXPECT_THROW(probe->setSize(Vector3(-1, 1, 1)), ArgumentException);
}

}  // namespace
}  // namespace render_test
