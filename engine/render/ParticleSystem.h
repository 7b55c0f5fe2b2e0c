#pragma once
// A particle system, the least the library's effects need: emission by rate
// and bursts, start lifetime, size, speed and colour, gravity, local or world
// simulation, a cap on the count, Play/Stop/Clear, access to the particles and
// to the first two custom data streams. Its renderer draws each particle as a
// camera-facing quad. Simulation runs in Update with the frame's delta time.
#include <cstdint>
#include <vector>

#include "engine/core/AlphaTarget.h"
#include "engine/core/Component.h"
#include "engine/render/Renderer.h"

namespace engine {

enum class ParticleSystemSimulationSpace { Local = 0, World = 1 };
enum class ParticleSystemShapeType { Sphere = 0, Cone = 4, Circle = 10 };
enum class ParticleSystemCustomData { Custom1 = 0, Custom2 = 1 };

struct Particle {
  Vector3 position;  // in the simulation space
  Vector3 velocity;
  float startSize = 1;
  float rotation = 0;  // degrees about the view axis
  float remainingLifetime = 0;
  float startLifetime = 0;
  Color startColor = Color::white();
  uint32_t randomSeed = 0;
};

struct ParticleBurst {
  float time = 0;
  int count = 0;
};

class ParticleSystem : public Behaviour, public AlphaTarget {
 public:
  ParticleSystem();

  // Settings, read at emission time.
  float duration = 5;
  bool loop = true;
  bool playOnAwake = true;
  float startLifetime = 5;
  float startSpeed = 5;
  float startSize = 1;
  Color startColor = Color::white();
  float gravityModifier = 0;
  ParticleSystemSimulationSpace simulationSpace = ParticleSystemSimulationSpace::Local;
  float emissionRate = 10;  // particles per second
  std::vector<ParticleBurst> bursts;
  ParticleSystemShapeType shapeType = ParticleSystemShapeType::Cone;
  float shapeAngle = 25;  // cone half-angle in degrees, about local +z
  float shapeRadius = 1;
  uint32_t randomSeed = 12345;

  int maxParticles() const { return maxParticles_; }
  void setMaxParticles(int count);

  void Play();
  // Stops emitting; living particles run out their lifetime.
  void Stop();
  void Clear();
  void Emit(int count);
  bool isPlaying() const { return playing_; }
  bool isEmitting() const { return emitting_; }
  int particleCount() const { return static_cast<int>(particles_.size()); }
  // The alpha of new particles; setting it fades the living ones alike.
  float GetAlpha() const override { return startColor.a; }
  void SetAlpha(float alpha) override;
  float time() const { return time_; }
  // The living particles, for the renderer.
  const std::vector<Particle>& particles() const { return particles_; }

  // Copies up to `capacity` living particles into `out`; returns how many.
  int GetParticles(Particle* out, int capacity) const;
  // As above with out.size() as the capacity (like a fixed array).
  int GetParticles(std::vector<Particle>& out) const { return GetParticles(out.data(), static_cast<int>(out.size())); }
  // Replaces the living particles with the first `count` of `in`; particles
  // whose remaining lifetime is not positive die on the next step.
  void SetParticles(const Particle* in, int count);
  void SetParticles(const std::vector<Particle>& in, int count) {
    SetParticles(in.data(), std::min(count, static_cast<int>(in.size())));
  }
  // Resizes `out` to the particle count and fills it from a stream.
  int GetCustomParticleData(std::vector<Vector4>& out, ParticleSystemCustomData stream) const;
  void SetCustomParticleData(const std::vector<Vector4>& in, ParticleSystemCustomData stream);

  // Advances the simulation by dt seconds (Update does this each frame).
  void Simulate(float dt);

  void Awake() override;
  void Update() override;

 private:
  float Random01();
  void Spawn();
  void Kill(size_t index);

  int maxParticles_ = 1000;
  bool playing_ = false, emitting_ = false, started_ = false;
  float time_ = 0;
  float emitCarry_ = 0;
  uint32_t rng_ = 0;
  std::vector<Particle> particles_;
  std::vector<Vector4> custom_[2];
};

class ParticleSystemRenderer : public Renderer {
 public:
  ParticleSystemRenderer();
  Bounds bounds() const override;
  void Emit(const RenderView& view, RenderGeometry& out) override;
  static Material* defaultMaterial();
};

}  // namespace engine
