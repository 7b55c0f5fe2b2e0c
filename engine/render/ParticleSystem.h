#pragma once
// A particle system with the modules effects are authored with: start
// lifetime, speed, size, rotation and colour as constants, random ranges or
// curves over the cycle; emission by rate and bursts; emitter shapes (sphere,
// cone, box, circle, edge); gravity; local or world simulation; velocity,
// rotation, size and colour over each particle's lifetime; texture-sheet
// animation. A cap on the count, Play/Stop/Clear, access to the particles and
// to the first two custom data streams. Its renderer draws each particle as a
// camera-facing quad. Simulation runs in Update with the frame's delta time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "engine/core/AlphaTarget.h"
#include "engine/core/Component.h"
#include "engine/math/Curves.h"
#include "engine/math/Mathf.h"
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
[[gnu::always_inline]] inline float EvaluateMinMax(ParticleSystemCurveMode mode, float constantMin, float constantMax,
                                                   float multiplier, float pick, MinAt minAt, MaxAt maxAt) {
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
[[gnu::always_inline]] inline Color EvaluateMinMax(ParticleSystemGradientMode mode, const Color& colorMin,
                                                   const Color& colorMax, float pick, MinAt minAt, MaxAt maxAt) {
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
        mode, colorMin, colorMax, pick, [&] { return gradientMin.Evaluate(t); },
        [&] { return gradientMax.Evaluate(t); });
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

namespace detail {

// A fixed number in [0, 1) per particle and module, from the particle's seed,
// so random ranges over the lifetime need no state beyond the seed.
[[gnu::always_inline]] inline float ParticlePick(uint32_t seed, uint32_t salt) {
  uint32_t h = seed ^ (salt * 0x9E3779B9u);
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  h ^= h >> 16;
  return static_cast<float>(h >> 8) / static_cast<float>(1u << 24);
}

enum ParticleSalt : uint32_t {
  kVelocityX = 1,
  kVelocityY,
  kVelocityZ,
  kRotation,
  kSize,
  kColor,
  kFrame,
  kStartFrame,
};

[[gnu::always_inline]] inline float ParticleAge(const Particle& p) {
  return p.startLifetime > 0 ? Mathf::Clamp01(1 - p.remainingLifetime / p.startLifetime) : 1;
}

// A MinMaxCurve over its bare key arrays, for loops over many particles: the
// same rules, with the mode and arrays read once and evaluation in line.
struct CurveReader {
  ParticleSystemCurveMode mode;
  float constantMin, constantMax, multiplier;
  const Keyframe *minKeys, *maxKeys;
  size_t minCount, maxCount;
  explicit CurveReader(const MinMaxCurve& c)
      : mode(c.mode),
        constantMin(c.constantMin),
        constantMax(c.constantMax),
        multiplier(c.curveMultiplier),
        minKeys(c.curveMin.keys.data()),
        maxKeys(c.curveMax.keys.data()),
        minCount(c.curveMin.keys.size()),
        maxCount(c.curveMax.keys.size()) {}
  // Whether the pick matters; a caller skips working it out when not.
  bool picks() const {
    return mode == ParticleSystemCurveMode::TwoConstants || mode == ParticleSystemCurveMode::TwoCurves;
  }
  // The curves as EvaluateMinMax reads them, in line (a lambda holding the
  // evaluation grows past what the compiler inlines).
  struct KeysAt {
    const Keyframe* keys;
    size_t count;
    float t;
    [[gnu::always_inline]] float operator()() const { return AnimationCurve::EvaluateKeys(keys, count, t); }
  };
  [[gnu::always_inline]] float At(float t, float pick) const {
    return EvaluateMinMax(mode, constantMin, constantMax, multiplier, pick, KeysAt{minKeys, minCount, t},
                          KeysAt{maxKeys, maxCount, t});
  }
};

// The same for a MinMaxGradient.
struct GradientReader {
  ParticleSystemGradientMode mode;
  Color colorMin, colorMax;
  const GradientColorKey *minColors, *maxColors;
  const GradientAlphaKey *minAlphas, *maxAlphas;
  size_t minColorCount, maxColorCount, minAlphaCount, maxAlphaCount;
  explicit GradientReader(const MinMaxGradient& g)
      : mode(g.mode),
        colorMin(g.colorMin),
        colorMax(g.colorMax),
        minColors(g.gradientMin.colorKeys.data()),
        maxColors(g.gradientMax.colorKeys.data()),
        minAlphas(g.gradientMin.alphaKeys.data()),
        maxAlphas(g.gradientMax.alphaKeys.data()),
        minColorCount(g.gradientMin.colorKeys.size()),
        maxColorCount(g.gradientMax.colorKeys.size()),
        minAlphaCount(g.gradientMin.alphaKeys.size()),
        maxAlphaCount(g.gradientMax.alphaKeys.size()) {}
  bool picks() const {
    return mode == ParticleSystemGradientMode::TwoColors || mode == ParticleSystemGradientMode::TwoGradients;
  }
  struct KeysAt {
    const GradientColorKey* colors;
    size_t colorCount;
    const GradientAlphaKey* alphas;
    size_t alphaCount;
    float t;
    [[gnu::always_inline]] Color operator()() const {
      return Gradient::EvaluateKeys(colors, colorCount, alphas, alphaCount, t);
    }
  };
  [[gnu::always_inline]] Color At(float t, float pick) const {
    return EvaluateMinMax(mode, colorMin, colorMax, pick, KeysAt{minColors, minColorCount, minAlphas, minAlphaCount, t},
                          KeysAt{maxColors, maxColorCount, maxAlphas, maxAlphaCount, t});
  }
};

}  // namespace detail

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
    bool size_, color_, tiles_;
    detail::CurveReader sizeCurve_, frameCurve_, startFrameCurve_;
    detail::GradientReader colorGradient_;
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
  // The same to change in place, as SetParticles would with a changed copy:
  // valid until the next step, emission or change of the count.
  std::span<Particle> mutableParticles() { return particles_; }
  // A custom data stream in place, an entry per living particle, valid as above.
  std::span<Vector4> customParticleData(ParticleSystemCustomData stream) {
    return custom_[stream == ParticleSystemCustomData::Custom2 ? 1 : 0];
  }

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
