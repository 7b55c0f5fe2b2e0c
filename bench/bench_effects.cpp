// The particle attractor per particle per frame, for 2,000 homing particles,
// beside its anchors: the bare copy of particles and custom data out of the
// system and back (the floor of any per-particle rewrite) and the system's
// own simulation step.
#include <benchmark/benchmark.h>

#include <vector>

#include "effects/ParticleAttractor.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/render/ParticleSystem.h"

namespace {

using namespace engine;

constexpr int kParticles = 2000;

// A system full of particles below the homing line, every one homing so
// slowly that none arrives while the benchmark runs.
struct Fixture {
  Fixture() {
    SceneObject* go = SceneObject::Create("Fx");
    go->SetActive(false);
    system = go->AddComponent<ParticleSystem>();
    system->setMaxParticles(kParticles);
    system->emissionRate = 0;
    system->startSpeed = 0;
    system->startLifetime = 1e9f;
    system->playOnAwake = false;
    attractor = go->AddComponent<ParticleAttractor>();
    go->SetActive(true);
    world.Step(1.0 / 60);
    attractor->Play(Vector3(), Vector3(0, -3000, 0));
    attractor->m_speed = 1e-3f;
    system->Emit(kParticles);
    std::vector<Particle> ps(kParticles);
    system->GetParticles(ps);
    for (int i = 0; i < kParticles; ++i) ps[static_cast<size_t>(i)].position = Vector3(float(i % 100) - 50, -1600, 0);
    system->SetParticles(ps, kParticles);
    Time::deltaTime = 1.0f / 60;
    attractor->LateUpdate();  // every particle gets its identifier and its record
    attractor->LateUpdate();
  }
  World world;
  ParticleSystem* system = nullptr;
  ParticleAttractor* attractor = nullptr;
};

void BM_AttractorHoming(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    f.attractor->LateUpdate();
    benchmark::ClobberMemory();
  }
  if (f.attractor->m_dict.Count() != kParticles) state.SkipWithError("not every particle is homing");
  state.SetItemsProcessed(state.iterations() * kParticles);
}

void BM_AnchorCopyOutAndBack(benchmark::State& state) {
  Fixture f;
  std::vector<Particle> particles(kParticles);
  std::vector<Vector4> custom;
  custom.reserve(kParticles);
  for (auto _ : state) {
    int n = f.system->GetParticles(particles);
    f.system->GetCustomParticleData(custom, ParticleSystemCustomData::Custom1);
    f.system->SetParticles(particles, n);
    f.system->SetCustomParticleData(custom, ParticleSystemCustomData::Custom1);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kParticles);
}

void BM_AnchorSimulate(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    f.system->Simulate(1.0f / 60);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kParticles);
}

BENCHMARK(BM_AttractorHoming);
BENCHMARK(BM_AnchorCopyOutAndBack);
BENCHMARK(BM_AnchorSimulate);

}  // namespace

BENCHMARK_MAIN();
