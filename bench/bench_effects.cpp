// The particle attractor per particle per frame, for 2,000 homing particles,
// beside its anchor: the same homing written as plain code over
// structure-of-arrays particles that carry their homing records beside them
// (start, control point, start size, time spent), so nothing is copied out of
// a system and back and no identifier ties a particle to its record. Each
// frame both start homing the particles that fell below the line, move the
// homing ones along the same curve, shrink them over the last fifth of the
// way and end those that arrived. Setup runs both for a few hundred frames
// from the same particles and the anchor row reports an error unless they
// reach the same positions, sizes and lifetimes.
//
// Two plain measures beside them: the bare copy of particles and custom data
// out of the system and back (the floor of any rewrite through the system's
// copies) and the system's own simulation step.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "effects/ParticleAttractor.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/math/Mathf.h"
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

// The particles the attractor rewrites, with each one's homing record beside it.
struct PlainHoming {
  float targetX, targetY, targetZ, speed, finalSize;
  std::vector<float> x, y, z, size, remaining;
  std::vector<uint8_t> homing;
  std::vector<float> startX, startY, startZ, controlX, controlY, controlZ, startSize, time;

  // The particles and records of the fixture as its attractor left them.
  explicit PlainHoming(const Fixture& f) {
    const ParticleAttractor& a = *f.attractor;
    targetX = a.m_targetPos.x;
    targetY = a.m_targetPos.y;
    targetZ = a.m_targetPos.z;
    speed = a.m_speed;
    finalSize = a.m_finalSize;
    std::vector<Vector4> custom;
    f.system->GetCustomParticleData(custom, ParticleSystemCustomData::Custom1);
    const std::vector<Particle>& ps = f.system->particles();
    for (size_t i = 0; i < ps.size(); ++i) {
      x.push_back(ps[i].position.x);
      y.push_back(ps[i].position.y);
      z.push_back(ps[i].position.z);
      size.push_back(ps[i].startSize);
      remaining.push_back(ps[i].remainingLifetime);
      const ParticleData* d = a.m_dict.Find(static_cast<int32_t>(custom[i].x));
      homing.push_back(d != nullptr);
      const ParticleData none;
      const ParticleData& r = d ? *d : none;
      startX.push_back(r.startPos.x);
      startY.push_back(r.startPos.y);
      startZ.push_back(r.startPos.z);
      controlX.push_back(r.controlPos.x);
      controlY.push_back(r.controlPos.y);
      controlZ.push_back(r.controlPos.z);
      startSize.push_back(r.startSize);
      time.push_back(r.time);
    }
  }

  void Update(float dt) {
    for (size_t i = 0; i < x.size(); ++i) {
      if (homing[i]) {
        const float dx = targetX - startX[i], dy = targetY - startY[i], dz = targetZ - startZ[i];
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        time[i] += dt;
        const float t = time[i] / (distance / speed);
        // The quadratic curve from the start through the control point into the target, t held to [0, 1].
        const float c = Mathf::Clamp01(t), u = 1 - c;
        const float a = u * u, b = 2 * c * u, e = c * c;
        x[i] = startX[i] * a + controlX[i] * b + targetX * e;
        y[i] = startY[i] * a + controlY[i] * b + targetY * e;
        z[i] = startZ[i] * a + controlZ[i] * b + targetZ * e;
        size[i] = startSize[i] + (finalSize - startSize[i]) * Mathf::Clamp01((t - 0.8f) / 0.2f);
        if (t > 1) remaining[i] = 0;
      } else if (y[i] < ParticleAttractor::kHomingLine) {
        homing[i] = 1;
        startX[i] = x[i];
        startY[i] = y[i];
        startZ[i] = z[i];
        startSize[i] = size[i];
        controlX[i] = x[i] < 0 ? x[i] - 100 : x[i] + 100;
        controlY[i] = 0;
        controlZ[i] = z[i];
        time[i] = 0;
      }
    }
  }
};

bool Near(float a, float b) { return std::fabs(a - b) <= 1e-4f * (1 + std::fabs(b)); }

// Every particle where the attractor has it.
int CompareHoming(const ParticleSystem& system, const PlainHoming& plain) {
  const std::vector<Particle>& ours = system.particles();
  if (ours.size() != plain.x.size()) return -1;
  int arrived = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    const Particle& p = ours[i];
    if (!Near(p.position.x, plain.x[i]) || !Near(p.position.y, plain.y[i]) || !Near(p.position.z, plain.z[i]) ||
        !Near(p.startSize, plain.size[i]) || (p.remainingLifetime == 0) != (plain.remaining[i] == 0))
      return -1;
    arrived += p.remainingLifetime == 0;
  }
  return arrived;
}

// The same frames from the same particles, both ways, homing fast enough to
// arrive (about 3.5 s): checked on the way in, while shrinking, and on arrival.
bool HomingAgrees() {
  Fixture f;
  f.attractor->m_speed = 400;
  f.attractor->m_finalSize = 0.25f;
  PlainHoming plain(f);
  auto run = [&](int frames) {
    for (int frame = 0; frame < frames; ++frame) {
      f.attractor->LateUpdate();
      plain.Update(Time::deltaTime);
    }
  };
  run(100);
  const bool onTheWay = CompareHoming(*f.system, plain) == 0;
  run(100);
  const float shrinking = f.system->particles().front().startSize;
  const bool whileShrinking = CompareHoming(*f.system, plain) == 0 && shrinking < plain.startSize.front();
  run(100);
  return onTheWay && whileShrinking && CompareHoming(*f.system, plain) == kParticles;
}

void AttractorHomingOurs(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    f.attractor->LateUpdate();
    benchmark::ClobberMemory();
  }
  if (f.attractor->m_dict.Count() != kParticles) state.SkipWithError("not every particle is homing");
  state.SetItemsProcessed(state.iterations() * kParticles);
}

void AttractorHomingAnchor(benchmark::State& state) {
  static const bool agree = HomingAgrees();
  if (!agree) return state.SkipWithError("the plain homing reaches other values than the attractor's");
  Fixture f;
  PlainHoming plain(f);
  const float dt = Time::deltaTime;
  for (auto _ : state) {
    plain.Update(dt);
    benchmark::DoNotOptimize(plain.x.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kParticles);
}

void AttractorCopyOutAndBack(benchmark::State& state) {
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

void AttractorSystemSimulate(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    f.system->Simulate(1.0f / 60);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kParticles);
}

BENCHMARK(AttractorHomingOurs)->Name("AttractorHoming/ours");
BENCHMARK(AttractorHomingAnchor)->Name("AttractorHoming/anchor");
BENCHMARK(AttractorCopyOutAndBack);
BENCHMARK(AttractorSystemSimulate);

}  // namespace

BENCHMARK_MAIN();
