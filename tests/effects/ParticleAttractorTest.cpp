// Particles drawn to a target: the curve, the homing times, the line, Play,
// allocation per frame; the bound material and its shader drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "effects/ParticleAttractor.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/RenderTestSupport.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"
#include "support/CountingAllocator.h"

namespace {
using namespace engine;

// The middle case is the curve's own weighting at t = 0.5: a quarter of p0, half of p1 and a
// quarter of p2, so x is 5 + 5 = 10 and y is 10. The values -1 and 3 lie outside 0..1 and must
// give the end points, not a point extrapolated beyond them.
TEST(ParticleAttractor, BezierClampsAndInterpolates) {
  const Vector3 p0(0, 0, 0), p1(10, 20, 0), p2(20, 0, 0);
  struct Case {
    float t;
    Vector3 want;
  } cases[] = {{0, p0}, {1, p2}, {0.5f, Vector3(10, 10, 0)}, {-1, p0}, {3, p2}};
  for (const Case& c : cases) EXPECT_EQ(ParticleAttractor::Bezier(p0, p1, p2, c.t), c.want) << c.t;
}

// One still particle under the system's control, placed where a test wants it.
class Attractor : public ::testing::Test {
 protected:
  // The object stays inactive until both components are added and the system is set up, so
  // activation sees the finished settings. With no emission rate, particles come only from Place,
  // and a lifetime of 100 s outlasts the tests here, so a particle that vanishes was removed by
  // something other than old age.
  Attractor() {
    SceneObject* go = SceneObject::Create("Fx");
    go->SetActive(false);
    system = go->AddComponent<ParticleSystem>();
    system->emissionRate = 0;
    system->startSpeed = 0;
    system->startLifetime = 100;
    system->playOnAwake = false;
    attractor = go->AddComponent<ParticleAttractor>();
    go->SetActive(true);
    world.Step(dt);
    // The offset from (0, -1600) is (6, -8), hence length 10; at the speed of 5 set next, homing
    // takes 10 / 5 = 2 s.
    attractor->Play(Vector3(), Vector3(6, -1608, 0));  // 10 units from (0, -1600)
    attractor->m_speed = 5;
    attractor->m_finalSize = 0.2f;
  }
  // Expects an empty system: the buffer holds exactly as many particles as there are positions, so
  // position i lands on particle i. Particles are copied out, moved and written back, because
  // GetParticles fills a copy and edits to it do nothing until SetParticles.
  void Place(std::vector<Vector3> positions) {
    system->Emit(static_cast<int>(positions.size()));
    std::vector<Particle> ps(positions.size());
    system->GetParticles(ps);
    for (size_t i = 0; i < ps.size(); ++i) ps[i].position = positions[i];
    system->SetParticles(ps, static_cast<int>(ps.size()));
  }
  // Returns a snapshot, so call it again after each step. An index past the live count throws from
  // at() and fails the test.
  Particle Get(int i = 0) {
    std::vector<Particle> ps(static_cast<size_t>(system->particleCount()));
    system->GetParticles(ps);
    return ps.at(static_cast<size_t>(i));
  }
  static constexpr double dt = 0.1;
  World world;
  ParticleSystem* system = nullptr;
  ParticleAttractor* attractor = nullptr;
};

TEST_F(Attractor, HomesForDistanceOverSpeedShrinkingInTheLastFifth) {
  EXPECT_EQ(ParticleAttractor::instance, attractor);
  Place({Vector3(0, -1600, 0)});
  world.Step(dt);  // below the line: the record is made, homing starts next frame
  ASSERT_EQ(attractor->m_dict.Count(), 1u);
  // Identifiers start at 1, so the first particle placed after the fixture's Play is found under
  // key 1.
  const ParticleData* d = attractor->m_dict.Find(1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->controlPos, Vector3(100, 0, 0));              // x = 0 is not below 0
  for (int frame = 1; frame <= 15; ++frame) world.Step(dt);  // 1.5 s of homing
  // At 1.5 s of 2 s the curve parameter is 0.75, still short of 0.8 where the shrinking begins, so
  // the size is untouched.
  EXPECT_FLOAT_EQ(Get().startSize, 1);
  world.Step(dt);  // 1.6 s
  EXPECT_NEAR(Get().startSize, 1, 1e-4);
  world.Step(dt);  // 1.7 s: a quarter of the way from 1 to 0.2
  // The parameter is 1.7 / 2 = 0.85, which is (0.85 - 0.8) / 0.2 = 0.25 into the last fifth: 1 +
  // 0.25 * (0.2 - 1) = 0.8.
  EXPECT_NEAR(Get().startSize, 0.8f, 1e-3);
  // On the curve through the control point, far above the line mid-way.
  EXPECT_LT(Vector3::Distance(Get().position, ParticleAttractor::Bezier(Vector3(0, -1600, 0), Vector3(100, 0, 0),
                                                                        Vector3(6, -1608, 0), 0.85f)),
            0.5f);
  world.Step(dt);
  world.Step(dt);
  world.Step(dt);  // 2.0 s: arrived, not yet past
  EXPECT_EQ(system->particleCount(), 1);
  EXPECT_LT(Vector3::Distance(Get().position, Vector3(6, -1608, 0)), 0.05f);
  EXPECT_NEAR(Get().startSize, 0.2f, 1e-3);
  world.Step(dt);  // past the end: killed
  // The count is read one step after the end is passed, so the test does not depend on the removal
  // showing within the same step.
  world.Step(dt);
  EXPECT_EQ(system->particleCount(), 0);
}

TEST_F(Attractor, AOneShotBurstStillArrivesAfterItsSystemStopsPlaying) {
  system->loop = false;
  system->duration = 0.5f;
  // Play runs again so that the system starts afresh under the new loop and duration settings.
  attractor->Play(Vector3(), Vector3(6, -1608, 0));
  Place({Vector3(0, -1600, 0)});
  for (int i = 0; i < 10; ++i) world.Step(dt);
  // After 1 s the system is past its 0.5 s duration, yet the particle is alive and still homing.
  // The attractor therefore has to keep moving particles whether or not the system is playing.
  ASSERT_FALSE(system->isPlaying());
  ASSERT_EQ(system->particleCount(), 1);
  for (int i = 0; i < 15; ++i) world.Step(dt);  // 2.5 s in all
  EXPECT_EQ(system->particleCount(), 0);
}

TEST_F(Attractor, ControlPointBendsAwayAndTheLineGuardsFreeFlight) {
  // Only the first particle is below the line; the second, at y = -1499, sits just above it. The
  // first needs over 7 s to get home, so its record still exists after these five steps.
  Place({Vector3(-30, -1600, 5), Vector3(40, -1499, 0), Vector3(40, 200, 0)});
  for (int i = 0; i < 5; ++i) world.Step(dt);
  ASSERT_EQ(attractor->m_dict.Count(), 1u);
  const ParticleData* d = attractor->m_dict.Find(1);
  ASSERT_NE(d, nullptr);
  // The start x of -30 is below 0, so the 100 units of offset go left to -130. The height is 0 and
  // z is kept from the start position.
  EXPECT_EQ(d->controlPos, Vector3(-130, 0, 5));
  // The two above the line keep their own motion (standing still here).
  EXPECT_EQ(Get(1).position, Vector3(40, -1499, 0));
  EXPECT_EQ(Get(2).position, Vector3(40, 200, 0));
}

TEST_F(Attractor, PlayForgetsEverythingButTheIdentifiers) {
  Place({Vector3(0, -1600, 0), Vector3(5, 0, 0)});
  world.Step(dt);
  // Both particles were numbered, although only the one below the line gets a record: identifiers
  // go to new particles wherever they are.
  EXPECT_EQ(attractor->m_uniqueID, 2);
  attractor->Play(Vector3(1, 2, 3), Vector3(0, -2000, 0));
  EXPECT_EQ(system->particleCount(), 0);
  EXPECT_EQ(attractor->m_dict.Count(), 0u);
  EXPECT_EQ(attractor->transform()->position(), Vector3(1, 2, 3));
  Place({Vector3(0, 0, 0)});
  world.Step(dt);
  // The counter went on from 2 rather than starting over, so a particle born after Play cannot
  // share a key with one from before it.
  EXPECT_EQ(attractor->m_uniqueID, 3);
}

TEST(ParticleAttractorBadInput, MissingSystemIsOneLine) {
  World world;
  // Capture begins before the component exists, so a warning raised at any point from its creation
  // on is counted. Two steps and a Play must add up to one line.
  ScopedLogCapture log;
  auto* a = SceneObject::Create("Lonely")->AddComponent<ParticleAttractor>();
  world.Step(0.1);
  a->Play(Vector3(), Vector3());
  world.Step(0.1);
  EXPECT_EQ(log->count(LogLevel::Warning), 1u);
  EXPECT_TRUE(log->contains("ParticleAttractor: 'Lonely' has no particle system"));
}

// At 4000 particles a second the cap of 2000 is reached in about half a second and then held, so
// the 10 s measured run at full load. Start-up and Play happen before the scope opens and are not
// counted.
TEST(ParticleAttractorAllocation, TwoThousandParticlesAllocateNothingPerFrame) {
  World world;
  SceneObject* go = SceneObject::Create("Fountain");
  go->SetActive(false);
  auto* system = go->AddComponent<ParticleSystem>();
  system->setMaxParticles(2000);
  system->emissionRate = 4000;
  system->startSpeed = 900;
  system->gravityModifier = 300;  // they rise, fall through the line and home
  system->startLifetime = 4;
  system->shapeAngle = 60;
  go->transform()->setLocalEulerAngles(Vector3(-90, 0, 0));  // the cone points up
  auto* attractor = go->AddComponent<ParticleAttractor>();
  attractor->m_speed = 2000;
  go->SetActive(true);
  world.Step(1.0 / 60);
  attractor->Play(Vector3(), Vector3(0, -2500, 0));
  world.Step(1.0 / 60);
  testing_support::AllocationScope scope;
  size_t homedMax = 0;
  for (int i = 0; i < 600; ++i) {
    world.Step(1.0 / 60);
    homedMax = std::max(homedMax, attractor->m_dict.Count());
  }
  // Read before the other expectations, so nothing they do can add to the count. The checks below
  // keep a zero from being won by an idle scene: the system must be full, over 100 particles
  // homing at once, and more than two capfuls numbered.
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_EQ(system->particleCount(), 2000);
  EXPECT_GT(homedMax, 100u) << "the fixture must send particles home";
  EXPECT_GT(attractor->m_uniqueID, 4000) << "and keep new ones coming";
}

TEST(ParticleDataMapTest, AddsFindsAndDropsWithoutLosingNeighbours) {
  ParticleDataMap map;
  map.Reserve(8);
  const size_t capacity = map.capacity();
  // Each value carries its own key in startPos.x, so a lookup that lands on the wrong entry shows
  // up below. Eight insertions must fit the reserve without changing the capacity.
  for (int32_t k = 1; k <= 8; ++k) map.Set(k, ParticleData{Vector3(float(k), 0, 0), {}, 0, 0});
  EXPECT_EQ(map.capacity(), capacity);
  map.RetainOnly({2, 5, 8});
  EXPECT_EQ(map.Count(), 3u);
  for (int32_t k = 1; k <= 8; ++k) {
    const ParticleData* d = map.Find(k);
    EXPECT_EQ(d != nullptr, k == 2 || k == 5 || k == 8) << k;
    if (d) {
      EXPECT_EQ(d->startPos.x, float(k));
    }
  }
  // Adds 300 keys to the three kept, which forces growth; key 5 must survive the move. Removing 4
  // reports false because RetainOnly already dropped it.
  for (int32_t k = 100; k < 400; ++k) map.Set(k, {});  // grows past the reserve
  EXPECT_TRUE(map.ContainsKey(5));
  EXPECT_TRUE(map.ContainsKey(399));
  EXPECT_FALSE(map.Remove(4));
}

// A hint only ever saves the hashing: stale, foreign or out-of-range hints still
// find the record the key names, or none, and a found record leaves its slot.
TEST(ParticleDataMapTest, HintedFindsMatchTheKeyedOnes) {
  ParticleDataMap map;
  map.Reserve(64);
  std::vector<size_t> hints(40);
  for (int32_t k = 1; k <= 40; ++k)
    map.Set(k, ParticleData{Vector3(float(k), 0, 0), {}, 0, 0}, hints[static_cast<size_t>(k - 1)]);
  // Removals shift later members of probe runs back: some hints now point at other records or at holes.
  for (int32_t k = 1; k <= 40; k += 3) map.Remove(k);
  for (int32_t k = 1; k <= 40; ++k) {
    for (size_t hint : {hints[static_cast<size_t>(k - 1)], hints[static_cast<size_t>(40 - k)], size_t{0},
                        map.capacity(), size_t{12345}}) {
      const ParticleData* d = map.Find(k, hint);
      ASSERT_EQ(d, map.Find(k)) << k;
      if (d) {
        EXPECT_EQ(d->startPos.x, float(k));
        size_t again = hint;
        EXPECT_EQ(map.Find(k, again), d);  // the hint left behind is the record's own slot
        EXPECT_EQ(again, hint);
      }
    }
  }
}

class BoundImage : public render_test::RenderFixture {};

TEST_F(BoundImage, TheBoundShaderHidesParticlesOutsideTheRectangle) {
  // The rectangle covers the left half of the frame; particles sit left and right.
  SceneObject* area = SceneObject::Create("Area");
  auto* rect = RectTransform::Ensure(area);
  rect->setSizeDelta(Vector2(32, 64));
  rect->setPosition(Vector3(-16, 0, 0));
  SceneObject* fx = SceneObject::Create("Fx");
  fx->SetActive(false);
  auto* system = fx->AddComponent<ParticleSystem>();
  system->playOnAwake = false;
  system->emissionRate = 0;
  system->startSpeed = 0;
  system->startSize = 8;
  system->startLifetime = 100;
  auto* renderer = fx->AddComponent<ParticleSystemRenderer>();
  Material* before = renderer->sharedMaterial();
  auto* bound = fx->AddComponent<ParticleBound>();
  Material* original = Material::Create(Shader::Find("Customer/CustomerParticleBound"));
  bound->m_originalMaterial = original;
  bound->m_boundingRectTransform = rect;
  fx->SetActive(true);
  system->Play();
  system->Emit(2);
  std::vector<Particle> ps(2);
  system->GetParticles(ps);
  ps[0].position = Vector3(-16, 0, 0);
  ps[1].position = Vector3(16, 0, 0);
  system->SetParticles(ps, 2);
  world.Step(0.01);
  Material* copy = fx->GetComponent<ParticleSystemRenderer>()->sharedMaterial();
  ASSERT_NE(copy, original);
  EXPECT_EQ(copy, bound->m_material.get());
  EXPECT_EQ(copy->GetVector("_Bound"), Vector4(-32, -32, 0, 32));
  gles::Image frame = Frame();
  EXPECT_TRUE(render_test::Near(At(frame, -16, 0), Color32(255, 255, 255, 255)));
  EXPECT_TRUE(render_test::Near(At(frame, 16, 0), Color32(0, 0, 0, 255)));

  // The rectangle moves with its transform, read every frame.
  rect->setPosition(Vector3(16, 0, 0));
  world.Step(0.01);
  EXPECT_EQ(copy->GetVector("_Bound"), Vector4(0, -32, 32, 32));

  // Destroyed, the component takes its copy along and the renderer draws
  // with the material it had before: both particles, in their own colour.
  Object::Destroy(bound);
  world.Step(0.01);
  EXPECT_EQ(renderer->sharedMaterial(), before);
  frame = Frame();
  for (float x : {-16.0f, 16.0f}) {
    const Color32 c = At(frame, x, 0);
    EXPECT_FALSE(c.r > 200 && c.g < 60 && c.b > 200) << x << ": magenta, a destroyed material";
    EXPECT_GT(c.r, 60) << x;
  }
}

TEST(ParticleBoundNoRect, KeepsTheCopyAndNeverSetsTheBound) {
  World world;
  SceneObject* fx = SceneObject::Create("Fx");
  fx->SetActive(false);
  fx->AddComponent<ParticleSystem>();
  auto* renderer = fx->AddComponent<ParticleSystemRenderer>();
  auto* bound = fx->AddComponent<ParticleBound>();
  bound->m_originalMaterial = Material::Create(Shader::Find("Customer/CustomerParticleBound"));
  fx->SetActive(true);
  world.Step(0.1);
  ASSERT_TRUE(bound->m_material);
  EXPECT_EQ(renderer->sharedMaterial(), bound->m_material.get());
  EXPECT_EQ(bound->m_material->GetVector("_Bound"), Vector4(-100000, -100000, 100000, 100000));  // the shader's default
  // Taken before the component is destroyed, since its member cannot be read afterwards. The
  // reference tests false once the material is gone, which shows that the component destroys the
  // copy it made.
  Ref<Material> copy = bound->m_material;
  Object::DestroyImmediate(bound);
  EXPECT_FALSE(copy);
}

}  // namespace
