// The particle modules: random ranges, shapes, curves over the lifetime,
// bursts, texture sheets, and a frame of 2,000 particles allocating nothing.
#include <functional>

#include "RenderTestSupport.h"
#include "engine/assets/SceneFile.h"
#include "engine/math/Mathf.h"
#include "engine/render/ParticleSystem.h"
#include "support/CountingAllocator.h"

namespace render_test {
namespace {

// A system that emits only when told.
ParticleSystem* QuietSystem(const char* name = "fx") {
  // Stop comes before Clear so that nothing new is emitted between emptying the system and handing
  // it over. The zero rate matters later: a test that calls Play again then gets particles only
  // from its own Emit calls or bursts.
  auto* ps = SceneObject::Create(name)->AddComponent<ParticleSystem>();
  ps->Stop();
  ps->Clear();
  ps->emissionRate = 0;
  return ps;
}

// Returns a copy of the list, so what a test reads from it stays put when the system emits or
// simulates again.
std::vector<Particle> All(const ParticleSystem& ps) { return ps.particles(); }

TEST(MinMaxCurveTest, EachModeGivesItsNumber) {
  struct Case {
    const char* what;
    MinMaxCurve curve;
    float t, pick, want;
  };
  // The expected numbers: a pick of 0.25 between 2 and 6 gives 2 + 4 * 0.25 = 3. The single curve
  // is 5 at its middle, times 2 is 10. The two curves give 0 and 6 at t = 0.5, and a pick of 0.5
  // between them gives 3.
  const Case cases[] = {
      {"constant ignores t and pick", MinMaxCurve(3), 0.7f, 0.9f, 3},
      {"two constants by pick", MinMaxCurve(2, 6), 0.1f, 0.25f, 3},
      {"curve by t, times multiplier", MinMaxCurve(2, AnimationCurve::Linear(0, 0, 1, 10)), 0.5f, 0.9f, 10},
      {"two curves between at t",
       MinMaxCurve(1, AnimationCurve::Linear(0, 0, 1, 0), AnimationCurve::Linear(0, 4, 1, 8)), 0.5f, 0.5f, 3},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.curve.Evaluate(c.t, c.pick), c.want, 1e-5) << c.what;

  Gradient g;
  g.AddColorKey(0, Color(1, 0, 0));
  g.AddColorKey(1, Color(0, 0, 1));
  // Colour and alpha have their own keys at their own times. At 0.5 the colour is halfway between
  // red and blue, while alpha has already reached its last key and is 0.
  g.AddAlphaKey(0, 1);
  g.AddAlphaKey(0.5f, 0);
  Color mid = MinMaxGradient(g).Evaluate(0.5f, 0);
  EXPECT_NEAR(mid.r, 0.5f, 1e-5);
  EXPECT_NEAR(mid.b, 0.5f, 1e-5);
  EXPECT_NEAR(mid.a, 0, 1e-5);
  EXPECT_NEAR(MinMaxGradient(g).Evaluate(2, 0).b, 1, 1e-5) << "the last key holds past the end";
  EXPECT_NEAR(MinMaxGradient(Color(0, 0, 0), Color(1, 1, 1)).Evaluate(0, 0.75f).g, 0.75f, 1e-5);
}

TEST_F(RenderFixture, StartRangesSpreadOverTheirBoundsAndStayInThem) {
  ParticleSystem* ps = QuietSystem();
  ps->startSize = MinMaxCurve(2, 4);
  ps->startLifetime = MinMaxCurve(1, 3);
  ps->startRotation = MinMaxCurve(-90, 90);
  ps->startColor = MinMaxGradient(Color(1, 0, 0), Color(0, 0, 1));
  // With 300 evenly spread draws, the chance that none falls in the lowest tenth of the size range
  // is about 0.9^300, or 2e-14, so the spread checks at the end don't fail by bad luck.
  ps->Emit(300);
  // The starting values lie outside the ranges on the far side, so the first particle replaces all
  // four.
  float lo = 10, hi = 0, rotLo = 1000, rotHi = -1000;
  for (const Particle& p : All(*ps)) {
    ASSERT_GE(p.startSize, 2);
    ASSERT_LE(p.startSize, 4);
    ASSERT_GE(p.startLifetime, 1);
    ASSERT_LE(p.startLifetime, 3);
    // Red and blue add up to 1 only if one random number blends the whole colour: (1 - k) + k. A
    // separate draw for each channel would break the sum.
    ASSERT_NEAR(p.startColor.r + p.startColor.b, 1, 1e-4);
    lo = std::min(lo, p.startSize);
    hi = std::max(hi, p.startSize);
    rotLo = std::min(rotLo, p.rotation);
    rotHi = std::max(rotHi, p.rotation);
  }
  // Not one value for all: the range is used.
  EXPECT_LT(lo, 2.2f);
  EXPECT_GT(hi, 3.8f);
  EXPECT_LT(rotLo, -70);
  EXPECT_GT(rotHi, 70);
}

TEST_F(RenderFixture, StartCurvesRunOverTheSystemsCycle) {
  ParticleSystem* ps = QuietSystem();
  ps->duration = 2;
  // The curve runs from 1 to 3 over the cycle and is multiplied by 10. At the start that gives 10;
  // one second into the two-second cycle the curve is at 2, which gives 20.
  ps->startSize = MinMaxCurve(10, AnimationCurve::Linear(0, 1, 1, 3));
  // Far longer than the simulated second, so the first particle is still in the list when both are
  // compared.
  ps->startLifetime = 100;
  ps->Play();
  ps->Emit(1);
  ps->Simulate(1);  // half the cycle
  ps->Emit(1);
  std::vector<Particle> all = All(*ps);
  ASSERT_EQ(all.size(), 2u);
  // The checks rely on the list keeping the order of emission, with the older particle first.
  EXPECT_NEAR(all[0].startSize, 10, 1e-3);
  EXPECT_NEAR(all[1].startSize, 20, 1e-3);
}

TEST_F(RenderFixture, ShapesPlaceAndAimTheirParticles) {
  struct Case {
    ParticleSystemShapeType shape;
    std::function<void(const Particle&)> check;
  };
  const Case cases[] = {
      {ParticleSystemShapeType::Box,
       [](const Particle& p) {
         // The limits are half of shapeBoxSize (4, 2, 1), as the box is centred on the system. Its
         // particles all leave along +z at the full start speed.
         EXPECT_LE(std::fabs(p.position.x), 2.0f);
         EXPECT_LE(std::fabs(p.position.y), 1.0f);
         EXPECT_LE(std::fabs(p.position.z), 0.5f);
         EXPECT_NEAR(p.velocity.z, 3, 1e-4);
       }},
      {ParticleSystemShapeType::Edge,
       [](const Particle& p) {
         // For an edge, shapeRadius is half the length of a line along x, and the particles leave
         // straight up.
         EXPECT_LE(std::fabs(p.position.x), 5.0f);
         EXPECT_FLOAT_EQ(p.position.y, 0);
         EXPECT_NEAR(p.velocity.y, 3, 1e-4);
         EXPECT_NEAR(p.velocity.x, 0, 1e-4);
       }},
      {ParticleSystemShapeType::Circle,
       [](const Particle& p) {
         EXPECT_LE(p.position.magnitude(), 5.0f + 1e-4f);
         EXPECT_FLOAT_EQ(p.position.z, 0);
         EXPECT_NEAR(p.velocity.magnitude(), 3, 1e-3);
         // The dot product of position and velocity is negative when a particle heads back to the
         // centre. The small allowance covers rounding, which matters most for particles born
         // close to the centre.
         EXPECT_GE(Vector3::Dot(p.position, p.velocity), -1e-3f) << "outwards";
       }},
      {ParticleSystemShapeType::Cone,
       [](const Particle& p) {
         EXPECT_LE(std::hypot(p.position.x, p.position.y), 5.0f + 1e-4f);
         // A direction at most 30 degrees off the z axis keeps at least cos(30) of the speed along
         // z: 3 * 0.866, about 2.6.
         EXPECT_GE(p.velocity.z, 3 * std::cos(30 * Mathf::Deg2Rad) - 1e-3f) << "within the cone's angle";
       }},
  };
  for (const Case& c : cases) {
    // Each shape gets its own system, so the particles checked are the 50 of this shape alone.
    ParticleSystem* ps = QuietSystem();
    ps->shapeType = c.shape;
    ps->shapeRadius = 5;
    ps->shapeAngle = 30;
    ps->shapeBoxSize = Vector3(4, 2, 1);
    ps->startSpeed = 3;
    ps->Emit(50);
    // The bounds in the checks would also hold if every particle sat at the origin. The widest x
    // seen proves that the shape really scatters them.
    float spreadX = 0;
    for (const Particle& p : All(*ps)) {
      c.check(p);
      spreadX = std::max(spreadX, std::fabs(p.position.x));
    }
    EXPECT_GT(spreadX, 0.5f) << "shape " << static_cast<int>(c.shape) << " spreads its particles";
  }
}

TEST_F(RenderFixture, LifetimeModulesFollowEachParticlesAge) {
  ParticleSystem* ps = QuietSystem();
  // No start speed and a zero radius put the particle at the origin and at rest, so any movement
  // comes from the velocity module alone.
  ps->startSpeed = 0;
  ps->shapeRadius = 0;
  ps->startSize = 10;
  ps->startLifetime = 2;
  ps->startColor = Color(1, 1, 1, 1);
  ps->sizeOverLifetimeEnabled = true;
  ps->sizeOverLifetime = MinMaxCurve(1, AnimationCurve::Linear(0, 1, 1, 0));
  Gradient g;
  g.AddColorKey(0, Color(1, 0, 0));
  g.AddColorKey(1, Color(0, 0, 1));
  ps->colorOverLifetimeEnabled = true;
  ps->colorOverLifetime = MinMaxGradient(g);
  ps->velocityOverLifetimeEnabled = true;
  ps->velocityOverLifetimeX = 4;  // units per second, added to the motion
  ps->rotationOverLifetimeEnabled = true;
  ps->rotationOverLifetime = 90;
  ps->Emit(1);
  // At 0.5 s of a 2 s life the curves are read at 0.25: size 10 * 0.75 = 7.5, and colour three
  // parts red to one part blue. The rates use seconds, not the share of life: x = 4 * 0.5 = 2 and
  // rotation = 90 * 0.5 = 45.
  ps->Simulate(0.5f);  // a quarter of its life
  Particle p = All(*ps).at(0);
  EXPECT_NEAR(ps->GetCurrentSize(p), 7.5f, 1e-3);
  EXPECT_FLOAT_EQ(p.startSize, 10) << "the stored size stays the start size";
  Color c = ps->GetCurrentColor(p);
  EXPECT_NEAR(c.r, 0.75f, 1e-3);
  EXPECT_NEAR(c.b, 0.25f, 1e-3);
  EXPECT_NEAR(p.position.x, 2, 1e-3);
  EXPECT_NEAR(p.velocity.x, 0, 1e-6) << "the added velocity is not stored";
  EXPECT_NEAR(p.rotation, 45, 1e-3);

  // A size another component writes is still scaled by the curve.
  p.startSize = 4;
  // The curve is still at 0.75, so 4 becomes 3. Only the local copy was changed: GetCurrentSize
  // works from the particle it is given, not from the one in the system.
  EXPECT_NEAR(ps->GetCurrentSize(p), 3, 1e-3);
}

TEST_F(RenderFixture, TextureSheetTilesRunTopRowFirstOverTheLifetime) {
  ParticleSystem* ps = QuietSystem();
  ps->textureSheetAnimationEnabled = true;
  ps->textureSheetAnimationNumTilesX = 2;
  ps->textureSheetAnimationNumTilesY = 2;
  // The particle is built by hand and never emitted, so its age can be set directly through
  // remainingLifetime.
  Particle p;
  p.startLifetime = 4;
  struct Case {
    float remaining;
    Rect want;
  };
  // Four tiles over 4 s last one second each. With 2.9 s left the age is 1.1 s, which is tile 1;
  // 1.9 s left is tile 2. The times sit just past each change so that rounding can't pick the
  // neighbour. Rects are fractions of the sheet with y going up, so the top row starts at 0.5.
  const Case cases[] = {
      {4, Rect(0, 0.5f, 0.5f, 0.5f)},        // birth: top left
      {2.9f, Rect(0.5f, 0.5f, 0.5f, 0.5f)},  // top right
      {1.9f, Rect(0, 0, 0.5f, 0.5f)},        // bottom left
      {0.01f, Rect(0.5f, 0, 0.5f, 0.5f)},    // bottom right until death
  };
  for (const Case& c : cases) {
    p.remainingLifetime = c.remaining;
    Rect r = ps->GetCurrentTile(p);
    EXPECT_NEAR(r.x, c.want.x, 1e-5) << c.remaining;
    EXPECT_NEAR(r.y, c.want.y, 1e-5) << c.remaining;
    EXPECT_NEAR(r.width, 0.5f, 1e-5);
  }
  ps->textureSheetAnimationStartFrame = 1;
  p.remainingLifetime = 4;
  // At birth the run is at tile 0, and the start frame moves it to tile 1, whose left edge is at
  // 0.5.
  EXPECT_NEAR(ps->GetCurrentTile(p).x, 0.5f, 1e-5) << "a start frame shifts the run";
}

TEST_F(RenderFixture, TheRendererDrawsTheCurrentTileOfTheSheet) {
  ParticleSystem* ps = QuietSystem("sheet");
  auto* renderer = ps->sceneObject()->AddComponent<ParticleSystemRenderer>();
  // One pixel per tile: the left one is red and the right one green, so a wrong tile shows at once
  // as a wrong colour.
  gles::Image sheet(2, 1, Color32(255, 0, 0, 255));
  sheet.SetPixel(1, 0, Color32(0, 255, 0, 255));
  Texture2D* texture = Asset::New<Texture2D>(sheet, "sheet");
  // Point filtering keeps red and green from blending where the two tiles meet.
  texture->setFilterMode(FilterMode::Point);
  Material* m = Material::Create(Shader::Find("Particles/Default"));
  m->SetTexture("_MainTex", texture);
  renderer->setSharedMaterial(m);
  ps->startSpeed = 0;
  ps->shapeRadius = 0;
  // The quad reaches 10 units from the origin each way, so the sampled points at 8.5 are near its
  // edges and still inside.
  ps->startSize = 20;
  ps->startLifetime = 1;
  ps->textureSheetAnimationEnabled = true;
  ps->textureSheetAnimationNumTilesX = 2;
  ps->Emit(1);
  // Whole tiles: the red one at birth, the green one in the second half of the life.
  for (Vector2 at : {Vector2(-8.5f, 0.5f), Vector2(0.5f, 0.5f), Vector2(8.5f, -8.5f)})
    EXPECT_TRUE(Near(At(Frame(), at.x, at.y), Color32(255, 0, 0, 255))) << at.x << ", " << at.y;
  // 0.6 of the life times two tiles is 1.2, which falls in tile 1, the green one.
  ps->Simulate(0.6f);
  for (Vector2 at : {Vector2(-8.5f, 0.5f), Vector2(0.5f, 0.5f), Vector2(8.5f, -8.5f)})
    EXPECT_TRUE(Near(At(Frame(), at.x, at.y), Color32(0, 255, 0, 255))) << at.x << ", " << at.y;
}

// The renderer reads size, colour and tile through a LookReader made once a
// frame; it must give what the three getters give, for every mode.
TEST_F(RenderFixture, TheRenderersLookReaderGivesTheGettersValues) {
  Gradient warm, cold;
  warm.AddColorKey(0, Color(1, 0.5f, 0));
  warm.AddColorKey(0.4f, Color(1, 1, 0));
  warm.AddColorKey(1, Color(0.2f, 0, 1));
  warm.AddAlphaKey(0, 1);
  warm.AddAlphaKey(1, 0);
  // A gradient with a single colour key away from both ends and no alpha key, so reading it has
  // nothing to interpolate between.
  cold.AddColorKey(0.5f, Color(0, 0.3f, 1));
  // Two keys at 0.5 make the curve jump from 0.5 to 1.5. The stretch between them has no length,
  // an edge case in which both ways of reading must agree.
  AnimationCurve wave({{0, 0}, {0.2f, 2}, {0.5f, 0.5f}, {0.5f, 1.5f}, {1, 0}});
  struct Case {
    const char* what;
    std::function<void(ParticleSystem&)> set;
  };
  // The lambdas that capture by reference use the gradients and the curve above, so those must
  // outlive this table.
  const Case cases[] = {
      {"no module", [](ParticleSystem&) {}},
      {"constants",
       [](ParticleSystem& ps) {
         ps.sizeOverLifetimeEnabled = ps.colorOverLifetimeEnabled = true;
         ps.sizeOverLifetime = 0.5f;
         ps.colorOverLifetime = Color(0.5f, 1, 1, 0.5f);
       }},
      {"random ranges",
       [](ParticleSystem& ps) {
         ps.sizeOverLifetimeEnabled = ps.colorOverLifetimeEnabled = true;
         ps.sizeOverLifetime = MinMaxCurve(0.5f, 2);
         ps.colorOverLifetime = MinMaxGradient(Color(1, 0, 0), Color(0, 0, 1, 0.5f));
       }},
      {"curves and gradients",
       [&](ParticleSystem& ps) {
         ps.sizeOverLifetimeEnabled = ps.colorOverLifetimeEnabled = true;
         ps.sizeOverLifetime = MinMaxCurve(3, wave);
         ps.colorOverLifetime = MinMaxGradient(warm);
       }},
      {"two curves, two gradients, an empty curve",
       [&](ParticleSystem& ps) {
         ps.sizeOverLifetimeEnabled = ps.colorOverLifetimeEnabled = true;
         ps.sizeOverLifetime = MinMaxCurve(1, AnimationCurve(), wave);
         ps.colorOverLifetime = MinMaxGradient(warm, cold);
       }},
      {"a sheet with random start frames over two cycles",
       [&](ParticleSystem& ps) {
         ps.textureSheetAnimationEnabled = true;
         ps.textureSheetAnimationNumTilesX = 3;
         ps.textureSheetAnimationNumTilesY = 2;
         ps.textureSheetAnimationCycleCount = 2;
         ps.textureSheetAnimationStartFrame = MinMaxCurve(0, 5);
         ps.textureSheetAnimationFrameOverTime = MinMaxCurve(1, wave, AnimationCurve::Linear(0, 0, 1, 1));
       }},
      {"a one-tile sheet", [](ParticleSystem& ps) { ps.textureSheetAnimationEnabled = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParticleSystem* ps = QuietSystem();
    // Lifetimes start at 0.5 s and the last reading is at 0.8 s, so particles of many ages are
    // compared and some can die on the way.
    ps->startLifetime = MinMaxCurve(0.5f, 2);
    ps->startSize = MinMaxCurve(1, 4);
    ps->startColor = MinMaxGradient(Color(1, 1, 1, 1), Color(0.5f, 0.8f, 1, 0.6f));
    c.set(*ps);
    ps->Emit(60);
    for (int step = 0; step < 5; ++step) {
      // A new reader is made after every Simulate, since the system has moved on since the last
      // one.
      const ParticleSystem::LookReader reader(*ps);
      // One Look is reused for all particles, so Read has to set every field each time. A field it
      // skipped would keep the previous particle's value and fail the comparison.
      ParticleSystem::Look look;
      for (const Particle& p : ps->particles()) {
        reader.Read(p, look);
        // No tolerance is given: the reader has to reach the very same value as the getter, not
        // just a close one.
        EXPECT_EQ(look.size, ps->GetCurrentSize(p));
        EXPECT_EQ(look.color, ps->GetCurrentColor(p));
        EXPECT_EQ(look.tile, ps->GetCurrentTile(p));
      }
      ps->Simulate(0.2f);
    }
    // Removes this case's object before the next case creates its own.
    Object::DestroyImmediate(ps->sceneObject());
  }
}

TEST_F(RenderFixture, BurstsRepeatForTheirCycles) {
  ParticleSystem* ps = QuietSystem();
  // Without looping, and with 1.2 s simulated out of a 2 s cycle, the burst can't come round a
  // second time.
  ps->loop = false;
  ps->duration = 2;
  // No particle dies during the test, so each count is the running total of all bursts so far.
  ps->startLifetime = 10;
  ParticleBurst b;
  b.time = 0.5f;
  b.count = 5;
  // The count includes the first burst, so three cycles add up to 15 particles.
  b.cycleCount = 3;
  b.repeatInterval = 0.25f;
  ps->bursts.push_back(b);
  ps->Play();
  std::vector<int> counts;
  for (int i = 0; i < 6; ++i) {
    // The steps end at 0.2, 0.4, 0.6, 0.8, 1.0 and 1.2 s. The fifth count is 15 only if a burst
    // due exactly at the end of a step goes out in that step.
    ps->Simulate(0.2f);
    counts.push_back(ps->particleCount());
  }
  // Out at 0.5, 0.75 and 1.0 s, then no more.
  EXPECT_EQ(counts, (std::vector<int>{0, 0, 5, 10, 15, 15}));
}

TEST_F(RenderFixture, TwoThousandParticlesWithEveryModuleAllocateNothingPerFrame) {
  // Unlike the others, this system is not stopped or silenced, so its emission rate still applies
  // during the measured frames.
  auto* ps = SceneObject::Create("fx")->AddComponent<ParticleSystem>();
  SceneObject* go = ps->sceneObject();
  go->AddComponent<ParticleSystemRenderer>();
  // The cap has to admit all 2000 particles, and it then keeps the count from growing under the
  // emission rate.
  ps->setMaxParticles(2000);
  // Much longer than the few frames stepped here, so no particle dies and the count stays at 2000.
  ps->startLifetime = MinMaxCurve(50, 60);
  ps->startSpeed = MinMaxCurve(1, 5);
  ps->startSize = MinMaxCurve(1, 3);
  ps->startRotation = MinMaxCurve(0, 360);
  ps->startColor = MinMaxGradient(Color(1, 0, 0), Color(0, 1, 0));
  ps->emissionRate = 500;
  ps->shapeType = ParticleSystemShapeType::Circle;
  ps->shapeRadius = 20;
  ps->gravityModifier = 0.5f;
  ps->velocityOverLifetimeEnabled = true;
  ps->velocityOverLifetimeY = MinMaxCurve(1, AnimationCurve::Linear(0, 0, 1, 2), AnimationCurve::Linear(0, 1, 1, 3));
  ps->rotationOverLifetimeEnabled = true;
  ps->rotationOverLifetime = MinMaxCurve(-45, 45);
  ps->sizeOverLifetimeEnabled = true;
  ps->sizeOverLifetime = MinMaxCurve(1, AnimationCurve::Linear(0, 1, 1, 0));
  Gradient g;
  g.AddColorKey(0, Color(1, 1, 0));
  g.AddColorKey(1, Color(1, 0, 1));
  g.AddAlphaKey(0, 1);
  g.AddAlphaKey(1, 0);
  ps->colorOverLifetimeEnabled = true;
  ps->colorOverLifetime = MinMaxGradient(g, g);
  ps->textureSheetAnimationEnabled = true;
  ps->textureSheetAnimationNumTilesX = 4;
  ps->textureSheetAnimationNumTilesY = 4;
  ps->Emit(2000);
  ASSERT_EQ(ps->particleCount(), 2000);
  // Two frames run before counting starts, so that buffers which grow on first use have reached
  // their size.
  world.Step(1.0 / 60);
  world.Step(1.0 / 60);
  // Counting begins where the scope is created, so it must come after the set-up and the warm-up
  // frames.
  testing_support::AllocationScope scope;
  for (int i = 0; i < 5; ++i) world.Step(1.0 / 60);
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_EQ(ps->particleCount(), 2000);
  // Shows that the particles were really drawn; frames that drew nothing would make the zero above
  // meaningless.
  EXPECT_GE(system->lastStats().drawCalls, 1);
}

// A burst of red, large particles that turn blue and shrink: both show in the frames.
TEST_F(RenderFixture, ABurstShowsItsColourAndSizeChangingOverItsLifetime) {
  ParticleSystem* ps = QuietSystem("burst");
  ps->sceneObject()->AddComponent<ParticleSystemRenderer>();
  ps->startSpeed = 0;
  ps->shapeType = ParticleSystemShapeType::Circle;
  ps->shapeRadius = 0;
  ps->startSize = 40;
  ps->startLifetime = 1;
  ps->sizeOverLifetimeEnabled = true;
  ps->sizeOverLifetime = MinMaxCurve(1, AnimationCurve::Linear(0, 1, 1, 0.25f));
  Gradient g;
  g.AddColorKey(0, Color(1, 0, 0));
  g.AddColorKey(1, Color(0, 0, 1));
  ps->colorOverLifetimeEnabled = true;
  ps->colorOverLifetime = MinMaxGradient(g);
  ps->Emit(1);
  gles::Image early = Frame();
  // At 0.9 of its life the size curve is at 1 - 0.75 * 0.9 = 0.325, so 40 becomes 13 across. The
  // colour is one tenth red and nine tenths blue, about 25 and 230 out of 255, which leaves room
  // around the limits below.
  ps->Simulate(0.9f);
  gles::Image late = Frame();

  Color32 earlyCentre = At(early, 0.5f, 0.5f), lateCentre = At(late, 0.5f, 0.5f);
  EXPECT_GT(earlyCentre.r, 200);
  EXPECT_LT(earlyCentre.b, 30);
  EXPECT_LT(lateCentre.r, 60);
  EXPECT_GT(lateCentre.b, 150);
  // The disc's radius shrinks from 20 to 6.5: a point 9.5 out is lit early and dark late.
  EXPECT_GT(At(early, 9.5f, 0.5f).r, 100);
  Color32 out = At(late, 9.5f, 0.5f);
  EXPECT_LT(std::max({out.r, out.g, out.b}), 3);
  SaveToGallery(early, "particles-burst-early.png");
  SaveToGallery(late, "particles-burst-late.png");
}

TEST_F(RenderFixture, SceneFilesSetRangesCurvesAndGradientsByName) {
  // The capture must exist before the scene is parsed, so that a warning from either parsing or
  // instantiating is counted.
  ScopedLogCapture log;
  const char* scene = R"({ "objects": [ { "name": "Sparks", "components": [
    { "type": "Engine.ParticleSystem", "values": {
        "startSpeed": 0, "emissionRate": 0, "shapeType": "Box", "shapeBoxSize": [10, 2, 0],
        "startSizeCurve": { "mode": "TwoConstants", "constantMin": 2, "constantMax": 4 },
        "sizeOverLifetimeEnabled": true,
        "sizeOverLifetime": { "mode": "Curve", "curve": { "keys": [ { "time": 1, "value": 0 }, { "time": 0, "value": 2 } ] } },
        "colorOverLifetimeEnabled": true,
        "colorOverLifetime": { "mode": "Gradient",
                               "gradient": { "colorKeys": [ { "time": 0, "color": "#FF0000" }, { "time": 1, "color": "#0000FF" } ],
                                             "alphaKeys": [ { "time": 0, "alpha": 1 }, { "time": 1, "alpha": 0 } ] } },
        "bursts": [ { "time": 0, "count": 30 } ] } } ] } ] })";
  auto roots = SceneFile::Parse(scene, "sparks.scene.json").Instantiate(world.activeScene());
  ASSERT_EQ(roots.size(), 1u);
  // The message shows the first logged line, and the empty check keeps front() from being called
  // on an empty list.
  EXPECT_EQ(log->count(LogLevel::Warning), 0u) << (log->lines().empty() ? "" : log->lines().front().text);
  auto* ps = roots[0]->GetComponent<ParticleSystem>();
  ASSERT_NE(ps, nullptr);
  // The emission rate in the scene is 0, so the burst is the only source and the count is exact.
  EXPECT_EQ(ps->particleCount(), 30) << "the time-zero burst went out on Play";
  Particle p = ps->particles().at(0);
  EXPECT_GE(p.startSize, 2);
  EXPECT_LE(p.startSize, 4);
  // The box is 10 wide around the origin, and a start speed of 0 leaves the particles where they
  // were born.
  EXPECT_LE(std::fabs(p.position.x), 5);
  // Sets the copied particle to half its life without simulating. The size curve is then halfway
  // from 2 to 0, a factor of 1, so the current size equals the start size. Colour and alpha are at
  // their midpoints too.
  p.remainingLifetime = p.startLifetime / 2;
  EXPECT_NEAR(ps->GetCurrentSize(p), p.startSize, 1e-4) << "keys put in time order: 2 at birth, 0 at death";
  Color c = ps->GetCurrentColor(p);
  EXPECT_NEAR(c.r, 0.5f, 1e-2);
  EXPECT_NEAR(c.a, 0.5f, 1e-2);
}

}  // namespace
}  // namespace render_test
