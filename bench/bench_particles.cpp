// The particle update per particle per frame: the system's Simulate with
// every lifetime module on, with none, and with the modules plus the values
// the renderer reads per particle (size, colour, tile), beside the anchor, a
// plain loop doing the least a particle update can (age, gravity, move) over
// the same records. Counters are per particle (items per second).
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/SceneObject.h"
#include "engine/core/World.h"
#include "engine/render/ParticleSystem.h"

namespace {

using namespace engine;
constexpr float kDt = 1.0f / 60;

ParticleSystem* MakeSystem(World& world, int count, bool modules) {
  auto* ps = SceneObject::Create("fx")->AddComponent<ParticleSystem>();
  ps->Stop();
  ps->Clear();
  ps->setMaxParticles(count);
  // Long lives so the count holds for the whole run.
  ps->startLifetime = MinMaxCurve(1e6f, 2e6f);
  ps->startSpeed = MinMaxCurve(1, 5);
  ps->startSize = MinMaxCurve(1, 3);
  ps->shapeType = ParticleSystemShapeType::Circle;
  ps->gravityModifier = 0.5f;
  if (modules) {
    ps->velocityOverLifetimeEnabled = true;
    ps->velocityOverLifetimeX = MinMaxCurve(-1, 1);
    ps->velocityOverLifetimeY = MinMaxCurve(1, AnimationCurve::Linear(0, 0, 1, 2), AnimationCurve::Linear(0, 1, 1, 3));
    ps->rotationOverLifetimeEnabled = true;
    ps->rotationOverLifetime = MinMaxCurve(-45, 45);
    // Size and colour are read at drawing time: evaluated here per particle as the renderer does.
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
  }
  ps->Emit(count);
  return ps;
}

enum class Drawn { None, AsTheRendererReads, OneGetterAtATime };

void ParticleUpdate(benchmark::State& state, bool modules, Drawn drawn) {
  World world;
  const int count = static_cast<int>(state.range(0));
  ParticleSystem* ps = MakeSystem(world, count, modules);
  float sink = 0;
  ParticleSystem::Look look;
  for (auto _ : state) {
    ps->Simulate(kDt);
    if (drawn == Drawn::AsTheRendererReads) {
      const ParticleSystem::LookReader reader(*ps);
      for (const Particle& p : ps->particles()) {
        reader.Read(p, look);
        sink += look.size + look.color.a + look.tile.x;
      }
    }
    if (drawn == Drawn::OneGetterAtATime)
      for (const Particle& p : ps->particles())
        sink += ps->GetCurrentSize(p) + ps->GetCurrentColor(p).a + ps->GetCurrentTile(p).x;
    benchmark::DoNotOptimize(sink);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void ParticleUpdateModules(benchmark::State& state) { ParticleUpdate(state, true, Drawn::None); }
// The values as the renderer reads them (a LookReader), and through the three getters one at a time.
void ParticleUpdateModulesAndDrawnValues(benchmark::State& state) {
  ParticleUpdate(state, true, Drawn::AsTheRendererReads);
}
void ParticleUpdateModulesAndDrawnValuesByGetters(benchmark::State& state) {
  ParticleUpdate(state, true, Drawn::OneGetterAtATime);
}
void ParticleUpdateNoModules(benchmark::State& state) { ParticleUpdate(state, false, Drawn::None); }

// The anchor: the same records, the least update by hand.
void ParticleUpdatePlainLoop(benchmark::State& state) {
  World world;
  const int count = static_cast<int>(state.range(0));
  ParticleSystem* ps = MakeSystem(world, count, false);
  std::vector<Particle> particles = ps->particles();
  const Vector3 gravity(0, -9.81f * 0.5f, 0);
  for (auto _ : state) {
    for (Particle& p : particles) {
      p.remainingLifetime -= kDt;
      p.velocity += gravity * kDt;
      p.position += p.velocity * kDt;
    }
    benchmark::DoNotOptimize(particles.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(ParticleUpdatePlainLoop)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParticleUpdateNoModules)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParticleUpdateModules)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParticleUpdateModulesAndDrawnValues)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParticleUpdateModulesAndDrawnValuesByGetters)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
