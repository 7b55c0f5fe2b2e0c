#include "engine/render/ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Errors.h"
#include "engine/core/Reflect.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/math/Mathf.h"
#include "engine/render/Material.h"
#include "engine/render/Shader.h"

namespace engine {

ParticleSystem::ParticleSystem() { particles_.reserve(static_cast<size_t>(maxParticles_)); }

void ParticleSystem::setMaxParticles(int count) {
  if (count < 0) throw ArgumentException("maxParticles must not be negative");
  maxParticles_ = count;
  // Reserved up front so emission never allocates during a frame.
  particles_.reserve(static_cast<size_t>(count));
  for (auto& c : custom_) c.reserve(static_cast<size_t>(count));
  while (particles_.size() > static_cast<size_t>(count)) Kill(particles_.size() - 1);
}

void ParticleSystem::Awake() {
  if (playOnAwake) Play();
}

void ParticleSystem::Play() {
  if (!started_ || !playing_) {
    time_ = 0;
    emitCarry_ = 0;
    if (!started_) rng_ = randomSeed ? randomSeed : 1;
    started_ = true;
  }
  playing_ = emitting_ = true;
  for (auto& c : custom_) c.reserve(static_cast<size_t>(maxParticles_));
  // Bursts at time zero go out at once.
  for (const ParticleBurst& b : bursts)
    if (b.time <= 0) Emit(b.count);
}

void ParticleSystem::Stop() { playing_ = emitting_ = false; }

void ParticleSystem::Clear() {
  particles_.clear();
  for (auto& c : custom_) c.clear();
}

float ParticleSystem::Random01() {
  // xorshift32: deterministic per seed, so headless runs repeat exactly.
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 17;
  rng_ ^= rng_ << 5;
  return static_cast<float>(rng_ >> 8) / static_cast<float>(1u << 24);
}

void ParticleSystem::Spawn() {
  Particle p;
  Vector3 pos, dir(0, 0, 1);
  float a = Random01() * 2 * Mathf::PI;
  float r = std::sqrt(Random01()) * shapeRadius;
  switch (shapeType) {
    case ParticleSystemShapeType::Sphere: {
      float z = Random01() * 2 - 1, s = std::sqrt(std::max(0.0f, 1 - z * z));
      dir = Vector3(s * std::cos(a), s * std::sin(a), z);
      pos = dir * (std::cbrt(Random01()) * shapeRadius);
      break;
    }
    case ParticleSystemShapeType::Circle:
      dir = Vector3(std::cos(a), std::sin(a), 0);
      pos = dir * r;
      break;
    case ParticleSystemShapeType::Cone:
    default: {
      pos = Vector3(std::cos(a) * r, std::sin(a) * r, 0);
      // Directions spread with the distance from the axis, up to the cone's angle.
      float tilt = shapeAngle * Mathf::Deg2Rad * (shapeRadius > 0 ? r / shapeRadius : Random01());
      dir = Vector3(std::cos(a) * std::sin(tilt), std::sin(a) * std::sin(tilt), std::cos(tilt));
      break;
    }
  }
  if (simulationSpace == ParticleSystemSimulationSpace::World && transform()) {
    pos = transform()->TransformPoint(pos);
    dir = transform()->TransformDirection(dir);
  }
  p.position = pos;
  p.velocity = dir * startSpeed;
  p.startSize = startSize;
  p.startLifetime = p.remainingLifetime = startLifetime;
  p.startColor = startColor;
  p.randomSeed = rng_;
  particles_.push_back(p);
  for (auto& c : custom_) c.push_back(Vector4());
}

void ParticleSystem::Emit(int count) {
  for (int i = 0; i < count && particles_.size() < static_cast<size_t>(maxParticles_); ++i) Spawn();
}

void ParticleSystem::Kill(size_t index) {
  // Swap-remove: particle order is not part of the contract, and custom data moves with it.
  size_t last = particles_.size() - 1;
  if (index != last) {
    particles_[index] = particles_[last];
    for (auto& c : custom_) c[index] = c[last];
  }
  particles_.pop_back();
  for (auto& c : custom_) c.pop_back();
}

void ParticleSystem::Simulate(float dt) {
  if (dt <= 0) return;
  // Age and move first, so particles born this step start at their origin.
  const Vector3 gravity(0, -9.81f * gravityModifier, 0);
  for (size_t i = particles_.size(); i-- > 0;) {
    Particle& p = particles_[i];
    p.remainingLifetime -= dt;
    if (p.remainingLifetime <= 0) {
      Kill(i);
      continue;
    }
    p.velocity += gravity * dt;
    p.position += p.velocity * dt;
  }
  if (!emitting_) return;
  float before = time_;
  time_ += dt;
  emitCarry_ += emissionRate * dt;
  int n = static_cast<int>(emitCarry_);
  emitCarry_ -= static_cast<float>(n);
  Emit(n);
  for (const ParticleBurst& b : bursts)
    if (b.time > before && b.time <= time_) Emit(b.count);
  if (time_ >= duration) {
    if (loop) {
      time_ -= duration;
      for (const ParticleBurst& b : bursts)
        if (b.time <= time_) Emit(b.count);
    } else {
      emitting_ = false;
      playing_ = false;
    }
  }
}

void ParticleSystem::Update() { Simulate(Time::deltaTime); }

int ParticleSystem::GetParticles(Particle* out, int capacity) const {
  int n = std::min(capacity, particleCount());
  if (n > 0) std::copy_n(particles_.begin(), n, out);
  return std::max(n, 0);
}

void ParticleSystem::SetParticles(const Particle* in, int count) {
  count = std::clamp(count, 0, maxParticles_);
  particles_.assign(in, in + count);
  for (auto& c : custom_) c.resize(static_cast<size_t>(count));
}

int ParticleSystem::GetCustomParticleData(std::vector<Vector4>& out, ParticleSystemCustomData stream) const {
  const auto& c = custom_[stream == ParticleSystemCustomData::Custom2 ? 1 : 0];
  out.assign(c.begin(), c.end());
  return static_cast<int>(out.size());
}

void ParticleSystem::SetCustomParticleData(const std::vector<Vector4>& in, ParticleSystemCustomData stream) {
  auto& c = custom_[stream == ParticleSystemCustomData::Custom2 ? 1 : 0];
  std::copy_n(in.begin(), std::min(in.size(), c.size()), c.begin());
}

ParticleSystemRenderer::ParticleSystemRenderer() { setSharedMaterial(defaultMaterial()); }

Material* ParticleSystemRenderer::defaultMaterial() {
  static Ref<Material> m;
  if (!m) {
    m = Material::Create(Shader::Find("Particles/Default"));
    m->setName("Default-Particle");
  }
  return m.get();
}

Bounds ParticleSystemRenderer::bounds() const {
  ParticleSystem* ps = GetComponent<ParticleSystem>();
  Vector3 origin = transform()->position();
  if (!ps || ps->particleCount() == 0) return Bounds(origin, Vector3());
  const bool local = ps->simulationSpace == ParticleSystemSimulationSpace::Local;
  const float scale = std::fabs(transform()->lossyScale().x);
  Bounds b;
  bool first = true;
  for (const Particle& q : ps->particles()) {
    Vector3 w = local ? transform()->TransformPoint(q.position) : q.position;
    float size = q.startSize * scale;
    Bounds one(w, Vector3(size, size, size));
    if (first)
      b = one;
    else
      b.Encapsulate(one);
    first = false;
  }
  return b;
}

void ParticleSystemRenderer::Emit(const RenderView& view, RenderGeometry& out) {
  ParticleSystem* ps = GetComponent<ParticleSystem>();
  if (!ps || ps->particleCount() == 0) return;
  const bool local = ps->simulationSpace == ParticleSystemSimulationSpace::Local;
  const Matrix4x4& m = transform()->localToWorldMatrix();
  const float scale = std::fabs(transform()->lossyScale().x);
  for (const Particle& q : ps->particles()) {
    Vector3 c = local ? m.MultiplyPoint3x4(q.position) : q.position;
    float h = q.startSize * scale * 0.5f;
    float rad = q.rotation * Mathf::Deg2Rad, cs = std::cos(rad), sn = std::sin(rad);
    Vector3 right = (view.right * cs + view.up * sn) * h;
    Vector3 up = (view.up * cs - view.right * sn) * h;
    Color32 col = Color32::FromColor(q.startColor);
    auto v = [&](const Vector3& pos, float u, float w) {
      RenderVertex r;
      r.position = pos;
      r.uv = {u, w};
      r.color = col;
      r.normal = -view.forward;
      r.tangent = Vector4(view.right, -1);
      return r;
    };
    out.AddQuad(v(c - right - up, 0, 0), v(c + right - up, 1, 0), v(c - right + up, 0, 1), v(c + right + up, 1, 1));
  }
  out.EndSlot(0);
}

using namespace reflect;

void ParticleSystem::SetAlpha(float alpha) {
  startColor.a = alpha;
  for (Particle& p : particles_) p.startColor.a = alpha;
}

REELWICK_REFLECT(ParticleSystem) {
  Enum<ParticleSystemSimulationSpace>("Engine.ParticleSystemSimulationSpace", "Where particles live")
      .value("Local", ParticleSystemSimulationSpace::Local)
      .value("World", ParticleSystemSimulationSpace::World);
  Enum<ParticleSystemShapeType>("Engine.ParticleSystemShapeType", "The emitter's shape")
      .value("Sphere", ParticleSystemShapeType::Sphere)
      .value("Cone", ParticleSystemShapeType::Cone)
      .value("Circle", ParticleSystemShapeType::Circle);
  Enum<ParticleSystemCustomData>("Engine.ParticleSystemCustomData", "The custom data streams")
      .value("Custom1", ParticleSystemCustomData::Custom1)
      .value("Custom2", ParticleSystemCustomData::Custom2);
  Class<Particle>("Engine.Particle", "One particle's state")
      .constructor<>("A default particle")
      .field("position", &Particle::position, "Position in the simulation space")
      .field("velocity", &Particle::velocity, "Velocity in units per second")
      .field("startSize", &Particle::startSize, "Size in world units")
      .field("rotation", &Particle::rotation, "Rotation about the view axis in degrees")
      .field("remainingLifetime", &Particle::remainingLifetime, "Seconds left to live")
      .field("startLifetime", &Particle::startLifetime, "Lifetime at birth")
      .field("startColor", &Particle::startColor, "Colour");
  Class<ParticleBurst>("Engine.ParticleBurst", "A number of particles emitted at a time of the cycle")
      .constructor<>("An empty burst")
      .field("time", &ParticleBurst::time, "Seconds into the cycle")
      .field("count", &ParticleBurst::count, "Particles emitted");
  Class<ParticleSystem>("Engine.ParticleSystem", "Emits, moves and ages particles")
      .base<Behaviour>()
      .field("duration", &ParticleSystem::duration, "Seconds per cycle")
      .field("loop", &ParticleSystem::loop, "Repeats the cycle")
      .field("playOnAwake", &ParticleSystem::playOnAwake, "Starts when created")
      .field("startLifetime", &ParticleSystem::startLifetime, "Lifetime of new particles")
      .field("startSpeed", &ParticleSystem::startSpeed, "Speed of new particles")
      .field("startSize", &ParticleSystem::startSize, "Size of new particles")
      .field("startColor", &ParticleSystem::startColor, "Colour of new particles")
      .field("gravityModifier", &ParticleSystem::gravityModifier, "Multiplies the gravity of 9.81 downwards")
      .field("simulationSpace", &ParticleSystem::simulationSpace, "Local or World")
      .field("emissionRate", &ParticleSystem::emissionRate, "Particles per second")
      .field("shapeType", &ParticleSystem::shapeType, "Sphere, Cone or Circle")
      .field("shapeAngle", &ParticleSystem::shapeAngle, "Cone half-angle in degrees")
      .field("shapeRadius", &ParticleSystem::shapeRadius, "Emitter radius")
      .method(
          "AddBurst",
          [](ParticleSystem& p, float t, int n) {
            p.bursts.push_back({t, n});
          },
          "Adds a burst of n particles at time t")
      .property("maxParticles", &ParticleSystem::maxParticles, &ParticleSystem::setMaxParticles,
                "Most particles alive at once")
      .method("Play", &ParticleSystem::Play, "Starts emitting")
      .method("Stop", &ParticleSystem::Stop, "Stops emitting; living particles run out")
      .method("Clear", &ParticleSystem::Clear, "Removes every particle")
      .method("Emit", &ParticleSystem::Emit, "Emits n particles now")
      .method("Simulate", &ParticleSystem::Simulate, "Advances the simulation by seconds")
      .readonly("isPlaying", &ParticleSystem::isPlaying, "True while playing")
      .readonly("isEmitting", &ParticleSystem::isEmitting, "True while emitting")
      .readonly("particleCount", &ParticleSystem::particleCount, "Living particles")
      .readonly("time", &ParticleSystem::time, "Seconds into the current cycle")
      .method(
          "GetParticles",
          [](ParticleSystem& p) {
            std::vector<std::shared_ptr<Particle>> out;
            std::vector<Particle> all(static_cast<size_t>(p.particleCount()));
            p.GetParticles(all);
            for (auto& q : all) out.push_back(std::make_shared<Particle>(q));
            return out;
          },
          "Copies of the living particles")
      .method(
          "SetParticles",
          [](ParticleSystem& p, const std::vector<std::shared_ptr<Particle>>& in) {
            std::vector<Particle> all;
            for (auto& q : in)
              if (q) all.push_back(*q);
            p.SetParticles(all, static_cast<int>(all.size()));
          },
          "Replaces the living particles")
      .method(
          "GetCustomParticleData",
          [](ParticleSystem& p, ParticleSystemCustomData s) {
            std::vector<Vector4> out;
            p.GetCustomParticleData(out, s);
            return out;
          },
          "One custom data stream, an entry per living particle")
      .method(
          "SetCustomParticleData",
          [](ParticleSystem& p, const std::vector<Vector4>& in, ParticleSystemCustomData s) {
            p.SetCustomParticleData(in, s);
          },
          "Writes a custom data stream");
  Class<ParticleSystemRenderer>("Engine.ParticleSystemRenderer", "Draws the particles as camera-facing quads")
      .base<Renderer>();
}

}  // namespace engine
