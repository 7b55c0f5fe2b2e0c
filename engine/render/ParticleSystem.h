#pragma once
// A particle system with the modules effects are authored with: start
// lifetime, speed, size, rotation and colour as constants, random ranges or
// curves over the cycle; emission by rate and bursts; emitter shapes (sphere,
// cone, box, circle, edge); gravity; local or world simulation; velocity,
// rotation, size and colour over each particle's lifetime; texture-sheet
// animation. A cap on the count, Play/Stop/Clear, access to the particles and
// to the first two custom data streams. Its renderer draws each particle as a
// camera-facing quad. Simulation runs in Update with the frame's delta time.
#include <cstdint>
#include <vector>

#include "engine/core/AlphaTarget.h"
#include "engine/core/Component.h"
#include "engine/math/Curves.h"
#include "engine/render/Renderer.h"

namespace engine {

class Texture2D;

enum class ParticleSystemSimulationSpace { Local = 0, World = 1 };
enum class ParticleSystemShapeType { Sphere = 0, Cone = 4, Box = 5, Circle = 10, Edge = 12 };
enum class ParticleSystemCustomData { Custom1 = 0, Custom2 = 1 };
enum class ParticleSystemCurveMode { Constant = 0, Curve = 1, TwoCurves = 2, TwoConstants = 3 };
enum class ParticleSystemGradientMode { Color = 0, Gradient = 1, TwoColors = 2, TwoGradients = 3 };

// The rules of MinMaxCurve and MinMaxGradient below, over ways of reading their two
// curves at the time wanted: the drawn path reads the held keys directly.
template <class MinAt, class MaxAt>
float EvaluateMinMax(ParticleSystemCurveMode mode, float constantMin, float constantMax, float multiplier, float pick,
                     MinAt minAt, MaxAt maxAt) {
  switch (mode) {
    case ParticleSystemCurveMode::Constant:
      return constantMax;
    case ParticleSystemCurveMode::TwoConstants:
      return constantMin + (constantMax - constantMin) * pick;
    case ParticleSystemCurveMode::Curve:
      return maxAt() * multiplier;
    case ParticleSystemCurveMode::TwoCurves: {
      float a = minAt(), b = maxAt();
      return (a + (b - a) * pick) * multiplier;
    }
  }
  return constantMax;
}
template <class MinAt, class MaxAt>
Color EvaluateMinMax(ParticleSystemGradientMode mode, const Color& colorMin, const Color& colorMax, float pick,
                     MinAt minAt, MaxAt maxAt) {
  switch (mode) {
    case ParticleSystemGradientMode::Color:
      return colorMax;
    case ParticleSystemGradientMode::TwoColors:
      return Color::Lerp(colorMin, colorMax, pick);
    case ParticleSystemGradientMode::Gradient:
      return maxAt();
    case ParticleSystemGradientMode::TwoGradients:
      return Color::Lerp(minAt(), maxAt(), pick);
  }
  return colorMax;
}

// A number that is a constant, a random pick between two constants, a curve,
// or a random pick between two curves. `t` is the time on the curve (the
// cycle's or the particle's, in [0, 1]); `pick` in [0, 1] chooses between
// the two bounds and is fixed per particle, so a particle keeps its choice.
struct MinMaxCurve {
  ParticleSystemCurveMode mode = ParticleSystemCurveMode::Constant;
  float constantMin = 0, constantMax = 0;
  float curveMultiplier = 1;
  AnimationCurve curveMin, curveMax;

  MinMaxCurve() = default;
  MinMaxCurve(float constant) : constantMin(constant), constantMax(constant) {}  // NOLINT: reads as a number
  MinMaxCurve(float min, float max) : mode(ParticleSystemCurveMode::TwoConstants), constantMin(min), constantMax(max) {}
  MinMaxCurve(float multiplier, AnimationCurve curve)
      : mode(ParticleSystemCurveMode::Curve), curveMultiplier(multiplier), curveMax(std::move(curve)) {}
  MinMaxCurve(float multiplier, AnimationCurve min, AnimationCurve max)
      : mode(ParticleSystemCurveMode::TwoCurves),
        curveMultiplier(multiplier),
        curveMin(std::move(min)),
        curveMax(std::move(max)) {}

  float Evaluate(float t, float pick) const {
    return EvaluateMinMax(
        mode, constantMin, constantMax, curveMultiplier, pick, [&] { return curveMin.Evaluate(t); },
        [&] { return curveMax.Evaluate(t); });
  }
};

// A colour that is a constant, a random pick between two colours, a gradient,
// or a random pick between two gradients; `t` and `pick` as for MinMaxCurve.
struct MinMaxGradient {
  ParticleSystemGradientMode mode = ParticleSystemGradientMode::Color;
  Color colorMin = Color::white(), colorMax = Color::white();
  Gradient gradientMin, gradientMax;

  MinMaxGradient() = default;
  MinMaxGradient(const Color& color) : colorMin(color), colorMax(color) {}  // NOLINT: reads as a colour
  MinMaxGradient(const Color& min, const Color& max)
      : mode(ParticleSystemGradientMode::TwoColors), colorMin(min), colorMax(max) {}
  MinMaxGradient(Gradient gradient) : mode(ParticleSystemGradientMode::Gradient), gradientMax(std::move(gradient)) {}
  MinMaxGradient(Gradient min, Gradient max)
      : mode(ParticleSystemGradientMode::TwoGradients), gradientMin(std::move(min)), gradientMax(std::move(max)) {}

  Color Evaluate(float t, float pick) const {
    return EvaluateMinMax(
        mode, colorMin, colorMax, pick, [&] { return gradientMin.Evaluate(t); }, [&] { return gradientMax.Evaluate(t); });
  }
};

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
  // More than one cycle repeats the burst every repeatInterval seconds.
  int cycleCount = 1;
  float repeatInterval = 0.01f;
};

class ParticleSystem : public Behaviour, public AlphaTarget {
 public:
  ParticleSystem();

  // Start values, read at emission; their curves run over the cycle.
  float duration = 5;
  bool loop = true;
  bool playOnAwake = true;
  MinMaxCurve startLifetime = 5;
  MinMaxCurve startSpeed = 5;
  MinMaxCurve startSize = 1;
  MinMaxCurve startRotation = 0;  // degrees
  MinMaxGradient startColor = Color::white();
  float gravityModifier = 0;  // times 9.81 units per second squared, downwards
  ParticleSystemSimulationSpace simulationSpace = ParticleSystemSimulationSpace::Local;
  MinMaxCurve emissionRate = 10;  // particles per second
  std::vector<ParticleBurst> bursts;
  // Cone: directions within shapeAngle of local +z. Sphere: outwards. Box:
  // inside shapeBoxSize, along +z. Circle: outwards in the xy plane. Edge: a
  // line of 2 * shapeRadius along x, along +y.
  ParticleSystemShapeType shapeType = ParticleSystemShapeType::Cone;
  float shapeAngle = 25;
  float shapeRadius = 1;
  Vector3 shapeBoxSize = Vector3(1, 1, 1);
  uint32_t randomSeed = 12345;

  // Over each particle's lifetime (t from 0 at birth to 1 at death).
  bool velocityOverLifetimeEnabled = false;
  MinMaxCurve velocityOverLifetimeX = 0, velocityOverLifetimeY = 0, velocityOverLifetimeZ = 0;  // added, units/s
  bool rotationOverLifetimeEnabled = false;
  MinMaxCurve rotationOverLifetime = 0;  // degrees per second
  bool sizeOverLifetimeEnabled = false;
  MinMaxCurve sizeOverLifetime = 1;  // times the particle's size
  bool colorOverLifetimeEnabled = false;
  MinMaxGradient colorOverLifetime = Color::white();  // times the particle's colour
  // The texture as a grid of tiles, read left to right, top row first.
  bool textureSheetAnimationEnabled = false;
  int textureSheetAnimationNumTilesX = 1, textureSheetAnimationNumTilesY = 1;
  MinMaxCurve textureSheetAnimationFrameOverTime = MinMaxCurve(1, AnimationCurve::Linear(0, 0, 1, 1));  // of the frames
  MinMaxCurve textureSheetAnimationStartFrame = 0;                                                      // frames
  float textureSheetAnimationCycleCount = 1;

  // What a particle shows now: its size, colour, and the tile's uv rectangle.
  float GetCurrentSize(const Particle& p) const;
  Color GetCurrentColor(const Particle& p) const;
  Rect GetCurrentTile(const Particle& p) const;

  // All three at once, as drawing reads them.
  struct Look {
    float size = 1;
    Color color;
    Rect tile;
  };
  // Reads the looks of many particles in one frame, the same values as the
  // three getters: what is alike for every particle (modes, key arrays, tile
  // sizes) is worked out once, and each particle's age once. Valid while the
  // system's settings stay as they were when it was made.
  class LookReader {
   public:
    explicit LookReader(const ParticleSystem& system);
    void Read(const Particle& p, Look& out) const;

   private:
    struct Curve {
      ParticleSystemCurveMode mode;
      float constantMin, constantMax, multiplier;
      const Keyframe *minKeys, *maxKeys;
      size_t minCount, maxCount;
      explicit Curve(const MinMaxCurve& c);
      float At(float t, float pick) const;
      bool picks() const;
    };
    struct Gradient {
      ParticleSystemGradientMode mode;
      Color colorMin, colorMax;
      const engine::Gradient *min, *max;
      explicit Gradient(const MinMaxGradient& g);
      Color At(float t, float pick) const;
      bool picks() const;
    };
    bool size_, color_, tiles_;
    Curve sizeCurve_, frameCurve_, startFrameCurve_;
    Gradient colorGradient_;
    int tilesX_, frames_;
    float cycles_, tileW_, tileH_;
  };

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
  float GetAlpha() const override { return startColor.colorMax.a; }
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
  void Spawn(float cycleT);
  void EmitAt(int count, float cycleT);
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
  // The soft round particle, alpha blended; the additive one shares its texture.
  static Material* defaultMaterial();
  static Material* defaultAdditiveMaterial();
  static Texture2D* defaultParticleTexture();
};

}  // namespace engine
