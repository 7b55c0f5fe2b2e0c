// The particle update per particle per frame, each row beside its anchor:
// the system's Simulate with no lifetime module, with the motion modules,
// and with the modules plus the values the renderer reads per particle (size,
// colour, tile; as a LookReader reads them and through the three getters);
// and a whole steady frame of a system that emits and loses particles every
// frame, its bounds taken and its drawn values read, as the renderer does.
//
// The anchors are plain code over structure-of-arrays particles (positions,
// velocities, ages, seeds in their own arrays) doing the same work: the same
// ageing and deaths (swap-remove from the back, so the order stays the
// library's), gravity, velocity and rotation over the lifetime from the same
// per-particle picks, the same emission (xorshift draws in the library's
// order, the circle emitter), the same size, colour and tile over the
// lifetime, and the same bounds. The curves and gradients are the system's
// settings copied once into plain key arrays. Setup runs each anchor against
// the library and the row reports an error unless they reach the same numbers.
// Counters are per particle (items per second).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/math/Mathf.h"
#include "engine/render/ParticleSystem.h"

namespace {

using namespace engine;
constexpr float kDt = 1.0f / 60;
constexpr int kCheckFrames = 240;

// ---- the systems measured --------------------------------------------------------

void AddModules(ParticleSystem* ps) {
  ps->velocityOverLifetimeEnabled = true;
  ps->velocityOverLifetimeX = MinMaxCurve(-1, 1);
  ps->velocityOverLifetimeY = MinMaxCurve(1, AnimationCurve::Linear(0, 0, 1, 2), AnimationCurve::Linear(0, 1, 1, 3));
  ps->rotationOverLifetimeEnabled = true;
  ps->rotationOverLifetime = MinMaxCurve(-45, 45);
  // Size and colour are read at drawing time: evaluated per particle as the renderer does.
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

// `count` particles of long lives, so the count holds for the whole run; no emission.
ParticleSystem* MakeSystem(int count, bool modules) {
  auto* ps = SceneObject::Create("fx")->AddComponent<ParticleSystem>();
  ps->Stop();
  ps->Clear();
  ps->setMaxParticles(count);
  ps->startLifetime = MinMaxCurve(1e6f, 2e6f);
  ps->startSpeed = MinMaxCurve(1, 5);
  ps->startSize = MinMaxCurve(1, 3);
  ps->shapeType = ParticleSystemShapeType::Circle;
  ps->gravityModifier = 0.5f;
  if (modules) AddModules(ps);
  ps->Emit(count);
  return ps;
}

// A playing system near `count` particles: lives of 0.8 to 1.2 s, `count`
// born per second, so some die and some are born every frame.
ParticleSystem* MakeSteadySystem(int count) {
  SceneObject* go = SceneObject::Create("fx");
  auto* ps = go->AddComponent<ParticleSystem>();
  go->AddComponent<ParticleSystemRenderer>();
  ps->Stop();
  ps->Clear();
  ps->setMaxParticles(2 * count);
  ps->startLifetime = MinMaxCurve(0.8f, 1.2f);
  ps->startSpeed = MinMaxCurve(1, 5);
  ps->startSize = MinMaxCurve(1, 3);
  ps->startRotation = MinMaxCurve(0, 360);
  ps->emissionRate = static_cast<float>(count);
  ps->shapeType = ParticleSystemShapeType::Circle;
  ps->gravityModifier = 0.5f;
  AddModules(ps);
  ps->Play();
  return ps;
}

// ---- the plain particles -----------------------------------------------------------

// The library's per-particle pick: a fixed number in [0, 1) per seed and module.
inline float Pick(uint32_t seed, uint32_t salt) {
  uint32_t h = seed ^ (salt * 0x9E3779B9u);
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  h ^= h >> 16;
  return static_cast<float>(h >> 8) / static_cast<float>(1u << 24);
}
enum Salt : uint32_t { kVelocityX = 1, kVelocityY, kVelocityZ, kRotation, kSize, kColor, kFrame, kStartFrame };

// Piecewise linear over keys in time order, held at both ends.
inline float KeysAt(const std::vector<Keyframe>& keys, float t) {
  const size_t n = keys.size();
  if (n == 0) return 0;
  if (t <= keys[0].time) return keys[0].value;
  if (t >= keys[n - 1].time) return keys[n - 1].value;
  size_t b = 1;
  while (b != n - 1 && !(t < keys[b].time)) ++b;
  const Keyframe& a = keys[b - 1];
  const float span = keys[b].time - a.time;
  return span > 0 ? a.value + (keys[b].value - a.value) * (t - a.time) / span : keys[b].value;
}

// A setting's number: a constant, a pick between two, a curve or a pick between two curves.
struct PlainCurve {
  ParticleSystemCurveMode mode;
  float min, max, multiplier;
  std::vector<Keyframe> minKeys, maxKeys;
  explicit PlainCurve(const MinMaxCurve& c)
      : mode(c.mode),
        min(c.constantMin),
        max(c.constantMax),
        multiplier(c.curveMultiplier),
        minKeys(c.curveMin.keys),
        maxKeys(c.curveMax.keys) {}
  bool picks() const {
    return mode == ParticleSystemCurveMode::TwoConstants || mode == ParticleSystemCurveMode::TwoCurves;
  }
  float At(float t, float pick) const {
    switch (mode) {
      case ParticleSystemCurveMode::TwoConstants:
        return min + (max - min) * pick;
      case ParticleSystemCurveMode::Curve:
        return KeysAt(maxKeys, t) * multiplier;
      case ParticleSystemCurveMode::TwoCurves: {
        const float a = KeysAt(minKeys, t), b = KeysAt(maxKeys, t);
        return (a + (b - a) * pick) * multiplier;
      }
      case ParticleSystemCurveMode::Constant:
        break;
    }
    return max;
  }
};

struct Rgba {
  float r, g, b, a;
};
inline Rgba Mix(const Rgba& x, const Rgba& y, float t) {
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

// A setting's colour: a colour, a pick between two, a gradient or a pick between two gradients.
struct PlainGradient {
  struct Keys {
    std::vector<float> colorTime, alphaTime, alpha;
    std::vector<Rgba> color;
    explicit Keys(const Gradient& g) {
      for (const GradientColorKey& k : g.colorKeys) {
        colorTime.push_back(k.time);
        color.push_back({k.color.r, k.color.g, k.color.b, k.color.a});
      }
      for (const GradientAlphaKey& k : g.alphaKeys) {
        alphaTime.push_back(k.time);
        alpha.push_back(k.alpha);
      }
    }
    Rgba At(float t) const {
      Rgba c{1, 1, 1, 1};
      if (const size_t n = colorTime.size()) {
        size_t i = 0;
        while (i != n && !(t < colorTime[i])) ++i;
        if (i == 0) {
          c = color[0];
        } else if (i == n) {
          c = color[n - 1];
        } else {
          const float span = colorTime[i] - colorTime[i - 1];
          c = span > 0 ? Mix(color[i - 1], color[i], (t - colorTime[i - 1]) / span) : color[i];
        }
      }
      float a = 1;
      if (const size_t n = alphaTime.size()) {
        size_t i = 0;
        while (i != n && !(t < alphaTime[i])) ++i;
        if (i == 0) {
          a = alpha[0];
        } else if (i == n) {
          a = alpha[n - 1];
        } else {
          const float span = alphaTime[i] - alphaTime[i - 1];
          a = span > 0 ? alpha[i - 1] + (alpha[i] - alpha[i - 1]) * (t - alphaTime[i - 1]) / span : alpha[i];
        }
      }
      c.a = a;
      return c;
    }
  };
  ParticleSystemGradientMode mode;
  Rgba min, max;
  Keys minKeys, maxKeys;
  explicit PlainGradient(const MinMaxGradient& g)
      : mode(g.mode),
        min{g.colorMin.r, g.colorMin.g, g.colorMin.b, g.colorMin.a},
        max{g.colorMax.r, g.colorMax.g, g.colorMax.b, g.colorMax.a},
        minKeys(g.gradientMin),
        maxKeys(g.gradientMax) {}
  bool picks() const {
    return mode == ParticleSystemGradientMode::TwoColors || mode == ParticleSystemGradientMode::TwoGradients;
  }
  Rgba At(float t, float pick) const {
    switch (mode) {
      case ParticleSystemGradientMode::TwoColors:
        return Mix(min, max, pick);
      case ParticleSystemGradientMode::Gradient:
        return maxKeys.At(t);
      case ParticleSystemGradientMode::TwoGradients:
        return Mix(minKeys.At(t), maxKeys.At(t), pick);
      case ParticleSystemGradientMode::Color:
        break;
    }
    return max;
  }
};

// What a drawn particle shows; the sum the benchmarks keep of it.
struct PlainLook {
  float size, alpha, tileX, tileY, tileW, tileH;
  Rgba color;
};

struct PlainParticles {
  // Settings, copied from a system once.
  float gravityY, shapeRadius, duration;
  bool loop, emitting, velocityOn, rotationOn, sizeOn, colorOn, tilesOn;
  PlainCurve startLifetime, startSpeed, startSize, startRotation, emissionRate;
  PlainGradient startColor;
  PlainCurve velocityX, velocityY, velocityZ, rotation, size, frame, startFrame;
  PlainGradient color;
  int tilesX, frames, maxCount;
  float cycles, tileW, tileH;
  float toWorld[12];  // the object's 3 x 4 matrix, rows; the bounds are in the world
  float worldScale;

  // State.
  uint32_t rng = 1;
  float time = 0, carry = 0;
  std::vector<float> px, py, pz, vx, vy, vz, startSizes, rotations, remaining, lifetimes, cr, cg, cb, ca;
  std::vector<uint32_t> seeds;

  explicit PlainParticles(const ParticleSystem& s, uint32_t rngState)
      : gravityY(-9.81f * s.gravityModifier),
        shapeRadius(s.shapeRadius),
        duration(s.duration),
        loop(s.loop),
        emitting(s.isEmitting()),
        velocityOn(s.velocityOverLifetimeEnabled),
        rotationOn(s.rotationOverLifetimeEnabled),
        sizeOn(s.sizeOverLifetimeEnabled),
        colorOn(s.colorOverLifetimeEnabled),
        startLifetime(s.startLifetime),
        startSpeed(s.startSpeed),
        startSize(s.startSize),
        startRotation(s.startRotation),
        emissionRate(s.emissionRate),
        startColor(s.startColor),
        velocityX(s.velocityOverLifetimeX),
        velocityY(s.velocityOverLifetimeY),
        velocityZ(s.velocityOverLifetimeZ),
        rotation(s.rotationOverLifetime),
        size(s.sizeOverLifetime),
        frame(s.textureSheetAnimationFrameOverTime),
        startFrame(s.textureSheetAnimationStartFrame),
        color(s.colorOverLifetime),
        tilesX(std::max(1, s.textureSheetAnimationNumTilesX)),
        frames(tilesX * std::max(1, s.textureSheetAnimationNumTilesY)),
        maxCount(s.maxParticles()),
        cycles(s.textureSheetAnimationCycleCount),
        tileW(1.0f / static_cast<float>(tilesX)),
        tileH(1.0f / static_cast<float>(std::max(1, s.textureSheetAnimationNumTilesY))),
        worldScale(std::fabs(s.transform()->lossyScale().x)),
        rng(rngState),
        time(s.time()) {
    tilesOn = s.textureSheetAnimationEnabled && frames != 1;
    const Matrix4x4& m = s.transform()->localToWorldMatrix();
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) toWorld[4 * r + c] = m(r, c);
    Reserve(static_cast<size_t>(maxCount));
    for (const Particle& p : s.particles())
      Push(p.position, p.velocity, p.startSize, p.rotation, p.remainingLifetime, p.startLifetime, p.startColor,
           p.randomSeed);
  }
  size_t count() const { return px.size(); }

  void Reserve(size_t n) {
    for (auto* v : {&px, &py, &pz, &vx, &vy, &vz, &startSizes, &rotations, &remaining, &lifetimes, &cr, &cg, &cb, &ca})
      v->reserve(n);
    seeds.reserve(n);
  }
  void Push(const Vector3& p, const Vector3& v, float sz, float rot, float left, float life, const Color& c,
            uint32_t seed) {
    px.push_back(p.x);
    py.push_back(p.y);
    pz.push_back(p.z);
    vx.push_back(v.x);
    vy.push_back(v.y);
    vz.push_back(v.z);
    startSizes.push_back(sz);
    rotations.push_back(rot);
    remaining.push_back(left);
    lifetimes.push_back(life);
    cr.push_back(c.r);
    cg.push_back(c.g);
    cb.push_back(c.b);
    ca.push_back(c.a);
    seeds.push_back(seed);
  }
  void Kill(size_t i) {
    const size_t last = count() - 1;
    for (auto* v :
         {&px, &py, &pz, &vx, &vy, &vz, &startSizes, &rotations, &remaining, &lifetimes, &cr, &cg, &cb, &ca}) {
      (*v)[i] = (*v)[last];
      v->pop_back();
    }
    seeds[i] = seeds[last];
    seeds.pop_back();
  }
  float Random01() {
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return static_cast<float>(rng >> 8) / static_cast<float>(1u << 24);
  }
  float Age(size_t i) const { return lifetimes[i] > 0 ? Mathf::Clamp01(1 - remaining[i] / lifetimes[i]) : 1; }

  // The circle emitter: outwards in the xy plane, from within the radius.
  void Spawn(float cycleT) {
    const float a = Random01() * 2 * Mathf::PI;
    const float r = std::sqrt(Random01()) * shapeRadius;
    const float dx = std::cos(a), dy = std::sin(a);
    const float speed = startSpeed.At(cycleT, Random01());
    const float sz = startSize.At(cycleT, Random01());
    const float rot = startRotation.At(cycleT, Random01());
    const float life = startLifetime.At(cycleT, Random01());
    const Rgba c = startColor.At(cycleT, Random01());
    Push(Vector3(dx * r, dy * r, 0), Vector3(dx * speed, dy * speed, 0), sz, rot, life, life, Color(c.r, c.g, c.b, c.a),
         rng);
  }
  void Emit(int n, float cycleT) {
    for (int k = 0; k < n && count() < static_cast<size_t>(maxCount); ++k) Spawn(cycleT);
  }

  void Simulate(float dt) {
    for (size_t i = count(); i-- > 0;) {
      remaining[i] -= dt;
      if (remaining[i] <= 0) {
        Kill(i);
        continue;
      }
      vy[i] += gravityY * dt;
      float sx = vx[i], sy = vy[i], sz = vz[i];
      if (velocityOn || rotationOn) {
        const float age = Age(i);
        const uint32_t seed = seeds[i];
        if (velocityOn) {
          sx += velocityX.At(age, Pick(seed, kVelocityX));
          sy += velocityY.At(age, Pick(seed, kVelocityY));
          sz += velocityZ.At(age, Pick(seed, kVelocityZ));
        }
        if (rotationOn) rotations[i] += rotation.At(age, Pick(seed, kRotation)) * dt;
      }
      px[i] += sx * dt;
      py[i] += sy * dt;
      pz[i] += sz * dt;
    }
    if (!emitting) return;
    time += dt;
    const float cycleT = duration > 0 ? Mathf::Clamp01(time / duration) : 0;
    carry += std::max(0.0f, emissionRate.At(cycleT, Random01())) * dt;
    const int n = static_cast<int>(carry);
    carry -= static_cast<float>(n);
    Emit(n, cycleT);
    if (time >= duration) {
      if (loop) {
        time -= duration;
      } else {
        emitting = false;
      }
    }
  }

  PlainLook Look(size_t i) const {
    PlainLook out{};
    const float age = Age(i);
    const uint32_t seed = seeds[i];
    out.size = sizeOn ? startSizes[i] * size.At(age, size.picks() ? Pick(seed, kSize) : 0) : startSizes[i];
    out.color = {cr[i], cg[i], cb[i], ca[i]};
    if (colorOn) {
      const Rgba c = color.At(age, color.picks() ? Pick(seed, kColor) : 0);
      out.color = {cr[i] * c.r, cg[i] * c.g, cb[i] * c.b, ca[i] * c.a};
    }
    out.alpha = out.color.a;
    if (!tilesOn) {
      out.tileX = out.tileY = 0;
      out.tileW = out.tileH = 1;
      return out;
    }
    float cycle = age * std::max(cycles, 0.0f);
    cycle -= std::floor(cycle);
    if (age >= 1 && cycles > 0) cycle = 1;
    const float f = frame.At(cycle, frame.picks() ? Pick(seed, kFrame) : 0) * static_cast<float>(frames) +
                    startFrame.At(0, startFrame.picks() ? Pick(seed, kStartFrame) : 0);
    int index = std::max(static_cast<int>(std::floor(f)), 0);
    if (index >= frames) index %= frames;
    if (f >= static_cast<float>(frames) && cycle >= 1) index = frames - 1;
    const int row = index / tilesX, col = index - row * tilesX;
    out.tileX = static_cast<float>(col) * tileW;
    out.tileY = 1 - static_cast<float>(row + 1) * tileH;
    out.tileW = tileW;
    out.tileH = tileH;
    return out;
  }
  // The sum the benchmarks keep of the drawn values, per particle as the renderer reads them.
  float SumLooks() const {
    float sink = 0;
    for (size_t i = 0; i < count(); ++i) {
      const PlainLook l = Look(i);
      sink += l.size + l.alpha + l.tileX;
    }
    return sink;
  }

  // The world box around every particle, each as a cube of its drawn size.
  void BoxAround(Vector3& lo, Vector3& hi) const {
    const float* m = toWorld;
    float x0 = std::numeric_limits<float>::infinity(), y0 = x0, z0 = x0, x1 = -x0, y1 = -x0, z1 = -x0;
    for (size_t i = 0; i < count(); ++i) {
      const float x = m[0] * px[i] + m[1] * py[i] + m[2] * pz[i] + m[3];
      const float y = m[4] * px[i] + m[5] * py[i] + m[6] * pz[i] + m[7];
      const float z = m[8] * px[i] + m[9] * py[i] + m[10] * pz[i] + m[11];
      const float half =
          (sizeOn ? startSizes[i] * size.At(Age(i), size.picks() ? Pick(seeds[i], kSize) : 0) : startSizes[i]) *
          worldScale * 0.5f;
      x0 = std::min(x0, x - half);
      y0 = std::min(y0, y - half);
      z0 = std::min(z0, z - half);
      x1 = std::max(x1, x + half);
      y1 = std::max(y1, y + half);
      z1 = std::max(z1, z + half);
    }
    lo = Vector3(x0, y0, z0);
    hi = Vector3(x1, y1, z1);
  }
};

// ---- agreement ---------------------------------------------------------------------

bool Near(float a, float b) { return std::fabs(a - b) <= 1e-4f * (1 + std::fabs(b)); }

float SumLooks(const ParticleSystem& ps) {
  const ParticleSystem::LookReader reader(ps);
  ParticleSystem::Look look;
  float sink = 0;
  for (const Particle& p : ps.particles()) {
    reader.Read(p, look);
    sink += look.size + look.color.a + look.tile.x;
  }
  return sink;
}

// Every particle and every drawn value the same after the same frames.
bool Agree(const ParticleSystem& ps, const PlainParticles& plain) {
  const std::vector<Particle>& ours = ps.particles();
  if (ours.size() != plain.count() || ours.empty()) return false;
  for (size_t i = 0; i < ours.size(); ++i) {
    const Particle& p = ours[i];
    const PlainLook l = plain.Look(i);
    const Rect tile = ps.GetCurrentTile(p);
    const Color c = ps.GetCurrentColor(p);
    if (!Near(p.position.x, plain.px[i]) || !Near(p.position.y, plain.py[i]) || !Near(p.position.z, plain.pz[i]) ||
        !Near(p.velocity.y, plain.vy[i]) || !Near(p.rotation, plain.rotations[i]) ||
        !Near(p.remainingLifetime, plain.remaining[i]) || p.randomSeed != plain.seeds[i] ||
        !Near(ps.GetCurrentSize(p), l.size) || !Near(c.r, l.color.r) || !Near(c.g, l.color.g) ||
        !Near(c.b, l.color.b) || !Near(c.a, l.color.a) || tile.x != l.tileX || tile.y != l.tileY)
      return false;
  }
  return Near(SumLooks(ps), plain.SumLooks());
}

bool UpdatesAgree(bool modules) {
  World world;
  ParticleSystem* ps = MakeSystem(2000, modules);
  PlainParticles plain(*ps, 1);
  for (int f = 0; f < kCheckFrames; ++f) {
    ps->Simulate(kDt);
    plain.Simulate(kDt);
  }
  return Agree(*ps, plain);
}

// The steady system from its first frame: the same births (so the same draws
// from the same seed), deaths, motion, drawn values and bounds.
bool SteadyFramesAgree(int count) {
  World world;
  ParticleSystem* ps = MakeSteadySystem(count);
  PlainParticles plain(*ps, ps->randomSeed);
  for (int f = 0; f < kCheckFrames; ++f) {
    ps->Simulate(kDt);
    plain.Simulate(kDt);
  }
  const Bounds b = ps->GetComponent<ParticleSystemRenderer>()->bounds();
  Vector3 lo, hi;
  plain.BoxAround(lo, hi);
  const bool boxes = Near(b.min().x, lo.x) && Near(b.min().y, lo.y) && Near(b.min().z, lo.z) && Near(b.max().x, hi.x) &&
                     Near(b.max().y, hi.y) && Near(b.max().z, hi.z);
  // Steady: near `count` alive, and every frame some die.
  return boxes && ps->particleCount() > count / 2 && ps->particleCount() < 2 * count && Agree(*ps, plain);
}

// ---- rows ------------------------------------------------------------------------------

enum class Drawn { None, AsTheRendererReads, OneGetterAtATime };

void ParticleUpdate(benchmark::State& state, bool modules, Drawn drawn) {
  World world;
  const int count = static_cast<int>(state.range(0));
  ParticleSystem* ps = MakeSystem(count, modules);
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

// The same records moved by the plain loops; drawn values in a second pass, as drawing comes after the update.
void PlainUpdate(benchmark::State& state, bool modules, bool drawn) {
  static const bool agree[2] = {UpdatesAgree(false), UpdatesAgree(true)};
  if (!agree[modules]) return state.SkipWithError("the plain particles reach other values than the library's");
  World world;
  const int count = static_cast<int>(state.range(0));
  PlainParticles plain(*MakeSystem(count, modules), 1);
  float sink = 0;
  for (auto _ : state) {
    plain.Simulate(kDt);
    if (drawn) sink += plain.SumLooks();
    benchmark::DoNotOptimize(sink);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void NoModulesOurs(benchmark::State& state) { ParticleUpdate(state, false, Drawn::None); }
void NoModulesAnchor(benchmark::State& state) { PlainUpdate(state, false, false); }
void ModulesOurs(benchmark::State& state) { ParticleUpdate(state, true, Drawn::None); }
void ModulesAnchor(benchmark::State& state) { PlainUpdate(state, true, false); }
// The values as the renderer reads them (a LookReader), and through the three getters one at a time.
void DrawnOurs(benchmark::State& state) { ParticleUpdate(state, true, Drawn::AsTheRendererReads); }
void DrawnByGettersOurs(benchmark::State& state) { ParticleUpdate(state, true, Drawn::OneGetterAtATime); }
void DrawnAnchor(benchmark::State& state) { PlainUpdate(state, true, true); }

// A steady frame: the update with births and deaths, the bounds the renderer
// culls with, and the drawn values.
void SteadyFrameOurs(benchmark::State& state) {
  World world;
  const int count = static_cast<int>(state.range(0));
  ParticleSystem* ps = MakeSteadySystem(count);
  auto* renderer = ps->GetComponent<ParticleSystemRenderer>();
  for (int f = 0; f < 120; ++f) ps->Simulate(kDt);
  float sink = 0;
  ParticleSystem::Look look;
  for (auto _ : state) {
    ps->Simulate(kDt);
    const Bounds b = renderer->bounds();
    sink += b.extents.x;
    const ParticleSystem::LookReader reader(*ps);
    for (const Particle& p : ps->particles()) {
      reader.Read(p, look);
      sink += look.size + look.color.a + look.tile.x;
    }
    benchmark::DoNotOptimize(sink);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
void SteadyFrameAnchor(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  static const bool agree = SteadyFramesAgree(count);
  if (!agree) return state.SkipWithError("the plain steady frame reaches other values than the library's");
  World world;
  ParticleSystem* ps = MakeSteadySystem(count);
  PlainParticles plain(*ps, ps->randomSeed);
  for (int f = 0; f < 120; ++f) plain.Simulate(kDt);
  float sink = 0;
  for (auto _ : state) {
    plain.Simulate(kDt);
    Vector3 lo, hi;
    plain.BoxAround(lo, hi);
    sink += (hi.x - lo.x) * 0.5f;
    sink += plain.SumLooks();
    benchmark::DoNotOptimize(sink);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(NoModulesOurs)->Name("ParticleUpdateNoModules/ours")->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(NoModulesAnchor)->Name("ParticleUpdateNoModules/anchor")->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ModulesOurs)->Name("ParticleUpdateModules/ours")->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ModulesAnchor)->Name("ParticleUpdateModules/anchor")->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(DrawnOurs)->Name("ParticleUpdateModulesAndDrawnValues/ours")->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(DrawnAnchor)->Name("ParticleUpdateModulesAndDrawnValues/anchor")->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(DrawnByGettersOurs)
    ->Name("ParticleUpdateModulesAndDrawnValuesByGetters/ours")
    ->Arg(2000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(DrawnAnchor)
    ->Name("ParticleUpdateModulesAndDrawnValuesByGetters/anchor")
    ->Arg(2000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(SteadyFrameOurs)->Name("ParticleSteadyFrame/ours")->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(SteadyFrameAnchor)->Name("ParticleSteadyFrame/anchor")->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
