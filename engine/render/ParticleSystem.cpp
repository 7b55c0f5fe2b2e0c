/*
 * Simulates a pool of particles on the CPU, draws the living ones as camera-facing quads and
 * registers the types involved for scripts. Update drives Simulate, which ages, moves and kills
 * particles first and then emits new ones through EmitAt and Spawn. The particle array and the
 * custom data streams run in parallel: entry i of a stream belongs to particle i, so code that
 * adds, removes or reorders particles must treat the streams alike. Random numbers come from one
 * seeded state, so the order of the draws is part of the result. The renderer finds the system
 * with GetComponent, measures it in bounds and draws it in Emit.
 */
#include "engine/render/ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/Errors.h"
#include "engine/core/Reflect.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/math/Mathf.h"
#include "engine/render/Material.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture2D.h"

namespace engine {

using namespace detail;

namespace {
// A curve at a particle's age, working the particle's pick out only when the curve uses it.
[[gnu::always_inline]] inline float At(const CurveReader& c, float age, uint32_t seed, uint32_t salt) {
  return c.At(age, c.picks() ? ParticlePick(seed, salt) : 0);
}
}  // namespace

// Reserves for the default cap, so a system whose maxParticles is never set still has its particle
// storage ready; the custom streams get theirs in Play or setMaxParticles.
ParticleSystem::ParticleSystem() { particles_.reserve(static_cast<size_t>(maxParticles_)); }

void ParticleSystem::setMaxParticles(int count) {
  // Checked before anything is stored: a negative count would turn into a huge size_t in the
  // reserves below. Zero is accepted and leaves a system that cannot hold a particle.
  if (count < 0) throw ArgumentException("maxParticles must not be negative");
  maxParticles_ = count;
  // Reserved up front so emission never allocates during a frame.
  particles_.reserve(static_cast<size_t>(count));
  // The streams grow in step with the particles, so they need the same capacity. Lowering the cap
  // then kills from the back, where Kill has nothing to swap: going from 100 to 60 drops indices
  // 99 down to 60 and leaves the rest in place.
  for (auto& c : custom_) c.reserve(static_cast<size_t>(count));
  while (particles_.size() > static_cast<size_t>(count)) Kill(particles_.size() - 1);
}

void ParticleSystem::Awake() {
  if (playOnAwake) Play();
}

void ParticleSystem::Play() {
  // The clock and the carried fraction restart on the first Play and on a Play after Stop or after
  // a cycle that ended without looping. A Play during playback leaves both as they are.
  if (!started_ || !playing_) {
    time_ = 0;
    emitCarry_ = 0;
    // The seed is read once per system, so a later Play continues the random sequence instead of
    // repeating it. Zero is replaced by 1 because xorshift maps a zero state to zero and would
    // return 0 forever.
    if (!started_) rng_ = randomSeed ? randomSeed : 1;
    started_ = true;
  }
  playing_ = emitting_ = true;
  for (auto& c : custom_) c.reserve(static_cast<size_t>(maxParticles_));
  // Bursts at time zero go out at once.
  for (const ParticleBurst& b : bursts)
    if (b.time <= 0) EmitAt(b.count, 0);
}

// Living particles are left alone: Simulate ages and moves them before it looks at emitting_, so
// they run out by themselves. The clock keeps its value until the next Play resets it.
void ParticleSystem::Stop() { playing_ = emitting_ = false; }

// Empties the particles and their custom data together. Clock, carry and emission state are
// untouched, so a playing system goes on emitting, and the vectors keep their capacity.
void ParticleSystem::Clear() {
  particles_.clear();
  for (auto& c : custom_) c.clear();
}

float ParticleSystem::Random01() {
  // xorshift32: deterministic per seed, so headless runs repeat exactly.
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 17;
  rng_ ^= rng_ << 5;
  // The top 24 bits fit a float's precision exactly, so the result lies in [0, 1) and never rounds
  // up to 1. The largest value is 16777215 / 16777216.
  return static_cast<float>(rng_ >> 8) / static_cast<float>(1u << 24);
}

// Picks a start position and a unit-length direction from the shape in the emitter's own space,
// moves both to world space if asked, then evaluates the start settings at cycleT, the position in
// the cycle from 0 to 1. It does not check the cap; EmitAt does that before the call.
void ParticleSystem::Spawn(float cycleT) {
  Particle p;
  Vector3 pos, dir(0, 0, 1);
  // The angle and radius are drawn for every shape, also where one goes unused. Moving or removing
  // a draw shifts the sequence, so the same seed would give different particles.
  float a = Random01() * 2 * Mathf::PI;
  // The square root spreads points evenly over the disc's area. A draw of 0.25 gives half the
  // radius, matching the quarter of the area that lies within it; without the root, points would
  // crowd the centre.
  float r = std::sqrt(Random01()) * shapeRadius;
  switch (shapeType) {
    case ParticleSystemShapeType::Sphere: {
      // A height z drawn evenly from -1 to 1 with an even angle gives directions spread evenly
      // over the sphere. The max keeps rounding from handing sqrt a negative number near the
      // poles.
      float z = Random01() * 2 - 1, s = std::sqrt(std::max(0.0f, 1 - z * z));
      dir = Vector3(s * std::cos(a), s * std::sin(a), z);
      // The cube root does for the volume what the square root does for the disc: a draw of 0.125
      // gives half the radius, and the inner half-radius ball holds an eighth of the volume.
      // Particles fly outward from the centre.
      pos = dir * (std::cbrt(Random01()) * shapeRadius);
      break;
    }
    case ParticleSystemShapeType::Circle:
      // Particles start anywhere in the disc, not just on its rim, and move outward in its plane.
      dir = Vector3(std::cos(a), std::sin(a), 0);
      pos = dir * r;
      break;
    case ParticleSystemShapeType::Box: {
      // x and y are drawn in their own declarations because the order in which function arguments
      // are evaluated is unspecified; with the three draws in one call, the same seed could give
      // different boxes on different compilers. The direction stays the default +z.
      float x = Random01() - 0.5f, y = Random01() - 0.5f;
      pos = Vector3(x * shapeBoxSize.x, y * shapeBoxSize.y, (Random01() - 0.5f) * shapeBoxSize.z);
      break;
    }
    case ParticleSystemShapeType::Edge:
      // Reuses the angle as a position along the line: a runs from 0 to 2 pi, so a / pi - 1 runs
      // from -1 to 1. A draw of 0.25 gives a = pi / 2 and x = -0.5 * shapeRadius.
      pos = Vector3((a / Mathf::PI - 1) * shapeRadius, 0, 0);
      dir = Vector3(0, 1, 0);
      break;
    case ParticleSystemShapeType::Cone:
    // An unknown shape value behaves as a cone.
    default: {
      pos = Vector3(std::cos(a) * r, std::sin(a) * r, 0);
      // Directions spread with the distance from the axis, up to the cone's angle.
      float tilt = shapeAngle * Mathf::Deg2Rad * (shapeRadius > 0 ? r / shapeRadius : Random01());
      // Turns the tilt from the +z axis into a unit vector, leaning to the side the particle
      // starts on. With an angle of 25 degrees, a particle at half the radius leans 12.5 degrees
      // and one at the centre goes straight along z. A zero radius has no distance to go by, so
      // the lean is drawn at random.
      dir = Vector3(std::cos(a) * std::sin(tilt), std::sin(a) * std::sin(tilt), std::cos(tilt));
      break;
    }
  }
  // World particles are placed once, here, and do not follow the emitter afterwards. Local
  // particles stay in emitter space, and the renderer applies the transform when it measures and
  // draws them. Without a transform the values stay as they are.
  if (simulationSpace == ParticleSystemSimulationSpace::World && transform()) {
    pos = transform()->TransformPoint(pos);
    dir = transform()->TransformDirection(dir);
  }
  p.position = pos;
  // Speed, size, rotation, lifetime and colour take their draws in this order, one each, whatever
  // the mode of the setting. A new draw placed between them changes all later values for a given
  // seed.
  p.velocity = dir * startSpeed.Evaluate(cycleT, Random01());
  p.startSize = startSize.Evaluate(cycleT, Random01());
  p.rotation = startRotation.Evaluate(cycleT, Random01());
  // Both start equal; Simulate counts down remainingLifetime while startLifetime stays as the full
  // length.
  p.startLifetime = p.remainingLifetime = startLifetime.Evaluate(cycleT, Random01());
  p.startColor = startColor.Evaluate(cycleT, Random01());
  // The generator's state after this particle's draws becomes its own seed. Later random picks
  // hand it to ParticlePick with a different salt for each property, so they need no stored pick
  // and do not advance the system's sequence.
  p.randomSeed = rng_;
  particles_.push_back(p);
  // Each stream gets an entry for the new particle, which keeps the indices matched.
  for (auto& c : custom_) c.push_back(Vector4());
}

// Works whether or not the system is playing. Start settings that are curves over the cycle are
// read at the current clock, for example at 0.4 when 2 seconds of a 5 second cycle have passed; a
// duration of zero or less reads them at 0.
void ParticleSystem::Emit(int count) { EmitAt(count, duration > 0 ? Mathf::Clamp01(time_ / duration) : 0); }

// Stops at maxParticles and drops the rest of the count; nothing is kept for a later step. With 95
// of 100 alive, a request for 20 yields 5. A negative count does nothing.
void ParticleSystem::EmitAt(int count, float cycleT) {
  for (int i = 0; i < count && particles_.size() < static_cast<size_t>(maxParticles_); ++i) Spawn(cycleT);
}

// The index must belong to a living particle: on an empty system size() - 1 would wrap around. The
// cost does not depend on the number of particles, but the last one changes its index, so callers
// must not hold on to indices or references across a call.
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
  // A zero step, as when time stands still, changes nothing and draws no random number.
  if (dt <= 0) return;
  // Age and move first, so particles born this step start at their origin.
  const Vector3 gravity(0, -9.81f * gravityModifier, 0);
  const bool velocity = velocityOverLifetimeEnabled, rotation = rotationOverLifetimeEnabled;
  // The curves read through their key arrays, in line in the loop below.
  const CurveReader vx(velocityOverLifetimeX), vy(velocityOverLifetimeY), vz(velocityOverLifetimeZ),
      spin(rotationOverLifetime);
  // Runs backwards so that Kill fits in: the particle swapped into slot i comes from the end and
  // was already handled in this step. Going forwards, it would be skipped.
  for (size_t i = particles_.size(); i-- > 0;) {
    Particle& p = particles_[i];
    p.remainingLifetime -= dt;
    if (p.remainingLifetime <= 0) {
      // After this call p may refer to another particle or to a removed slot, hence the continue.
      Kill(i);
      continue;
    }
    // Velocity is updated before position, so this step's gravity already counts in the move. From
    // rest with dt 0.1 and a modifier of 1, velocity y becomes -0.981 and the particle moves
    // -0.0981. Gravity acts along -y of the simulation space, so in Local space it turns with the
    // emitter.
    p.velocity += gravity * dt;
    Vector3 step = p.velocity;
    if (velocity || rotation) {
      // Read after remainingLifetime was lowered, so the curves see the age at the end of this
      // step.
      const float age = ParticleAge(p);
      // Added to the motion, not stored: the particle's own velocity stays what gravity and scripts made it.
      if (velocity)
        step += Vector3(At(vx, age, p.randomSeed, kVelocityX), At(vy, age, p.randomSeed, kVelocityY),
                        At(vz, age, p.randomSeed, kVelocityZ));
      if (rotation) p.rotation += At(spin, age, p.randomSeed, kRotation) * dt;
    }
    p.position += step * dt;
  }
  // Ageing and moving are done by now, so a stopped or finished system still lets its particles
  // live out their time.
  if (!emitting_) return;
  float before = time_;
  time_ += dt;
  const float cycleT = duration > 0 ? Mathf::Clamp01(time_ / duration) : 0;
  // The rate seldom gives whole particles per step, so the fraction is carried over. At 10 per
  // second and steps of 0.016 the carry grows by 0.16; the seventh step reaches 1.12, emits one
  // and keeps 0.12. The max stops a negative rate from eating into the carry. The draw happens on
  // every emitting step, even for a constant rate, so the random sequence depends on the number of
  // steps.
  emitCarry_ += std::max(0.0f, emissionRate.Evaluate(cycleT, Random01())) * dt;
  int n = static_cast<int>(emitCarry_);
  emitCarry_ -= static_cast<float>(n);
  EmitAt(n, cycleT);
  // A burst of several cycles goes out at time, time + interval, ... within the cycle.
  auto burstsIn = [&](float from, float to) {
    for (const ParticleBurst& b : bursts) {
      // A cycle count below 1 still goes out once, and the interval has a small positive floor so
      // that a zero or negative one cannot put later repeats at or before the first.
      const int cycles = std::max(1, b.cycleCount);
      const float interval = std::max(b.repeatInterval, 1e-4f);
      for (int k = 0; k < cycles; ++k) {
        float at = b.time + static_cast<float>(k) * interval;
        // The range leaves out its start and includes its end, so steps that follow on from each
        // other do not send a burst twice. A burst at 1.0 goes out in the step from 0.98 to 1.0
        // and not in the one from 1.0 to 1.02. A time of exactly 0 never falls inside, which is
        // why Play and the loop below send those bursts themselves.
        if (at > from && at <= to) EmitAt(b.count, cycleT);
      }
    }
  };
  burstsIn(before, time_);
  if (time_ >= duration) {
    if (loop) {
      // Subtracting keeps the overshoot, so the cycle does not drift. With a duration of 5, a step
      // of 0.02 from 4.99 reaches 5.01 and wraps to 0.01; bursts at or before zero then go out,
      // followed by those in the first 0.01 seconds of the new cycle.
      time_ -= duration;
      for (const ParticleBurst& b : bursts)
        if (b.time <= 0) EmitAt(b.count, 0);
      burstsIn(0, time_);
    } else {
      // A cycle that does not loop ends here by itself. The next Play sees playing_ false and
      // starts over from time zero.
      emitting_ = false;
      playing_ = false;
    }
  }
}

// The pick for a random curve is worked out from the particle's seed on each call rather than
// stored. The result is in simulation units; the renderer multiplies the transform's scale in.
float ParticleSystem::GetCurrentSize(const Particle& p) const {
  if (!sizeOverLifetimeEnabled) return p.startSize;
  const CurveReader c(sizeOverLifetime);
  return p.startSize * c.At(ParticleAge(p), c.picks() ? ParticlePick(p.randomSeed, kSize) : 0);
}

// The gradient is a factor on the start colour, channel by channel, alpha included: a start alpha
// of 0.5 under a gradient alpha of 0.5 gives 0.25.
Color ParticleSystem::GetCurrentColor(const Particle& p) const {
  if (!colorOverLifetimeEnabled) return p.startColor;
  const GradientReader g(colorOverLifetime);
  Color c = g.At(ParticleAge(p), g.picks() ? ParticlePick(p.randomSeed, kColor) : 0);
  return Color(p.startColor.r * c.r, p.startColor.g * c.g, p.startColor.b * c.b, p.startColor.a * c.a);
}

Rect ParticleSystem::GetCurrentTile(const Particle& p) const {
  // Counts below 1 are treated as 1, which keeps the divisions further down away from zero. A
  // single tile returns the whole texture.
  const int tilesX = std::max(1, textureSheetAnimationNumTilesX), tilesY = std::max(1, textureSheetAnimationNumTilesY);
  if (!textureSheetAnimationEnabled || tilesX * tilesY == 1) return Rect(0, 0, 1, 1);
  const int frames = tilesX * tilesY;
  const float age = ParticleAge(p);
  float cycle = age * std::max(textureSheetAnimationCycleCount, 0.0f);
  // Keeps the fraction of the current run: with 2 cycles, age 0.75 gives 1.5 and so 0.5, the
  // middle of the second run.
  cycle -= std::floor(cycle);
  if (age >= 1 && textureSheetAnimationCycleCount > 0) cycle = 1;  // the last frame at death, not the first
  const CurveReader frameCurve(textureSheetAnimationFrameOverTime), startFrameCurve(textureSheetAnimationStartFrame);
  // The frame curve gives a fraction of the whole sheet, while the start frame counts in frames
  // and is read at time 0. On 8 tiles, a curve value of 0.5 and a start frame of 1 give frame 5.
  float frame =
      frameCurve.At(cycle, frameCurve.picks() ? ParticlePick(p.randomSeed, kFrame) : 0) * static_cast<float>(frames) +
      startFrameCurve.At(0, startFrameCurve.picks() ? ParticlePick(p.randomSeed, kStartFrame) : 0);
  int index = std::max(static_cast<int>(std::floor(frame)), 0);
  // A start frame can push the number past the last tile, in which case it wraps: frame 9.5 of 8
  // shows tile 1.
  if (index >= frames) index %= frames;
  // At the end of the last run the curve may reach 1, which makes frame 8 of 8. The wrap above
  // would show tile 0 for it, so the last tile is set instead.
  if (frame >= static_cast<float>(frames) && cycle >= 1) index = frames - 1;
  // Tiles count left to right, then down. On a sheet of 4 by 2, index 5 is row 1, column 1, and
  // its rectangle starts at u 0.25 and v 0 with size 0.25 by 0.5.
  const int row = index / tilesX, col = index - row * tilesX;
  const float w = 1.0f / static_cast<float>(tilesX), h = 1.0f / static_cast<float>(tilesY);
  // Row 0 is the top of the texture; v runs upwards.
  return Rect(static_cast<float>(col) * w, 1 - static_cast<float>(row + 1) * h, w, h);
}

// The getters' rules, step for step, with the per-system parts taken from the reader.
void ParticleSystem::LookReader::Read(const Particle& p, Look& out) const {
  // bounds measures particles with GetCurrentSize while Emit draws them with the values read here,
  // so a change to one side has to be made on the other too, or the box no longer fits what is
  // drawn.
  const float age = ParticleAge(p);
  out.size = size_ ? p.startSize * sizeCurve_.At(age, sizeCurve_.picks() ? ParticlePick(p.randomSeed, kSize) : 0)
                   : p.startSize;
  if (color_) {
    Color c = colorGradient_.At(age, colorGradient_.picks() ? ParticlePick(p.randomSeed, kColor) : 0);
    out.color = Color(p.startColor.r * c.r, p.startColor.g * c.g, p.startColor.b * c.b, p.startColor.a * c.a);
  } else {
    out.color = p.startColor;
  }
  if (!tiles_) {
    out.tile = Rect(0, 0, 1, 1);
    return;
  }
  float cycle = age * std::max(cycles_, 0.0f);
  cycle -= std::floor(cycle);
  if (age >= 1 && cycles_ > 0) cycle = 1;
  float frame = frameCurve_.At(cycle, frameCurve_.picks() ? ParticlePick(p.randomSeed, kFrame) : 0) *
                    static_cast<float>(frames_) +
                startFrameCurve_.At(0, startFrameCurve_.picks() ? ParticlePick(p.randomSeed, kStartFrame) : 0);
  int index = std::max(static_cast<int>(std::floor(frame)), 0);
  if (index >= frames_) index %= frames_;
  if (frame >= static_cast<float>(frames_) && cycle >= 1) index = frames_ - 1;
  const int row = index / tilesX_, col = index - row * tilesX_;
  out.tile = Rect(static_cast<float>(col) * tileW_, 1 - static_cast<float>(row + 1) * tileH_, tileW_, tileH_);
}

// Works out once what would otherwise be repeated for each particle: the curve readers, the tile
// counts and the tile size. Emit builds one per call, so changed settings take effect at the next
// draw.
ParticleSystem::LookReader::LookReader(const ParticleSystem& s)
    : size_(s.sizeOverLifetimeEnabled),
      color_(s.colorOverLifetimeEnabled),
      sizeCurve_(s.sizeOverLifetime),
      frameCurve_(s.textureSheetAnimationFrameOverTime),
      startFrameCurve_(s.textureSheetAnimationStartFrame),
      colorGradient_(s.colorOverLifetime),
      tilesX_(std::max(1, s.textureSheetAnimationNumTilesX)),
      cycles_(s.textureSheetAnimationCycleCount) {
  const int tilesY = std::max(1, s.textureSheetAnimationNumTilesY);
  frames_ = tilesX_ * tilesY;
  // A one-tile sheet counts as no animation, so Read can return the full texture early, as
  // GetCurrentTile does.
  tiles_ = s.textureSheetAnimationEnabled && frames_ != 1;
  tileW_ = 1.0f / static_cast<float>(tilesX_);
  tileH_ = 1.0f / static_cast<float>(tilesY);
}

void ParticleSystem::Update() { Simulate(Time::deltaTime); }

// Copies at most capacity particles in their current order and returns how many were written. A
// capacity of zero or less writes nothing and returns 0. Entry i matches entry i of the custom
// data as long as no step or kill comes between the two reads.
int ParticleSystem::GetParticles(Particle* out, int capacity) const {
  int n = std::min(capacity, particleCount());
  if (n > 0) std::copy_n(particles_.begin(), n, out);
  return std::max(n, 0);
}

// A count above maxParticles is cut to it and a negative one becomes 0; the input must hold that
// many particles. Custom data stays by index, so entries within the new count keep their values
// even when a different particle now sits there.
void ParticleSystem::SetParticles(const Particle* in, int count) {
  count = std::clamp(count, 0, maxParticles_);
  particles_.assign(in, in + count);
  for (auto& c : custom_) c.resize(static_cast<size_t>(count));
}

int ParticleSystem::GetCustomParticleData(std::vector<Vector4>& out, ParticleSystemCustomData stream) const {
  // A value other than Custom2 selects the first stream.
  const auto& c = custom_[stream == ParticleSystemCustomData::Custom2 ? 1 : 0];
  out.assign(c.begin(), c.end());
  return static_cast<int>(out.size());
}

void ParticleSystem::SetCustomParticleData(const std::vector<Vector4>& in, ParticleSystemCustomData stream) {
  auto& c = custom_[stream == ParticleSystemCustomData::Custom2 ? 1 : 0];
  // Copies the shorter of the two lengths: surplus input is ignored, and particles past the end of
  // a short input keep their old data. The stream's length must stay equal to the particle count,
  // so it is not resized here.
  std::copy_n(in.begin(), std::min(in.size(), c.size()), c.begin());
}

// Starts with the shared default material, so a new renderer can draw before a script assigns one.
ParticleSystemRenderer::ParticleSystemRenderer() { setSharedMaterial(defaultMaterial()); }

// Built at the first call and kept by the static reference, so later calls return the same
// texture. Callers share it, and a change to it shows for all of them.
Texture2D* ParticleSystemRenderer::defaultParticleTexture() {
  static Ref<Texture2D> texture;
  if (!texture) {
    // White with a smooth alpha fall-off to the rim; colour comes from the particle.
    constexpr int kSide = 64;
    gles::Image image(kSide, kSide, Color32(255, 255, 255, 0));
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        // Pixel centres are mapped to -1..1, hence the half pixel: x = 0 gives about -0.984 and x
        // = 63 about 0.984, which keeps the spot symmetric.
        float dx = (static_cast<float>(x) + 0.5f) / kSide * 2 - 1, dy = (static_cast<float>(y) + 0.5f) / kSide * 2 - 1;
        float d = Mathf::Clamp01(std::sqrt(dx * dx + dy * dy));
        // Falls from 1 at the centre to 0 at the rim and flattens out at both ends, so no edge
        // shows. Halfway out, 0.75 squared is 0.5625, stored as 143. The corners lie beyond
        // distance 1 and are clamped to alpha 0.
        float a = (1 - d * d) * (1 - d * d);
        image.SetPixel(x, y, Color32(255, 255, 255, static_cast<uint8_t>(std::lround(a * 255))));
      }
    texture = Asset::New<Texture2D>(std::move(image), "Default-Particle");
    texture->setMipmaps(true);
  }
  return texture.get();
}

// One material shared by the renderers that keep the default; setting a property on it affects
// them all.
Material* ParticleSystemRenderer::defaultMaterial() {
  static Ref<Material> m;
  if (!m) {
    m = Material::Create(Shader::Find("Particles/Default"));
    m->setName("Default-Particle");
    m->SetTexture("_MainTex", defaultParticleTexture());
  }
  return m.get();
}

Material* ParticleSystemRenderer::defaultAdditiveMaterial() {
  static Ref<Material> m;
  if (!m) {
    m = Material::Create(Shader::Find("Particles/Default"));
    m->setName("Default-ParticleAdditive");
    m->SetTexture("_MainTex", defaultParticleTexture());
    // The two blend settings are what sets this material apart from the default one, which has the
    // same shader and texture. It is a material of its own, so changing them here leaves the
    // default alone.
    m->SetInt("_SrcBlend", 5);
    m->SetInt("_DstBlend", 1);
  }
  return m.get();
}

Bounds ParticleSystemRenderer::bounds() const {
  ParticleSystem* ps = GetComponent<ParticleSystem>();
  Vector3 origin = transform()->position();
  // Without particles the box has no size and sits at the transform's position.
  if (!ps || ps->particleCount() == 0) return Bounds(origin, Vector3());
  const bool local = ps->simulationSpace == ParticleSystemSimulationSpace::Local;
  // Sizes scale by the x axis alone, since a quad has one size for both directions; the absolute
  // value keeps a mirrored transform from giving negative sizes. Emit uses the same factor, and it
  // applies in World space too.
  const float scale = std::fabs(transform()->lossyScale().x);
  Bounds b;
  bool first = true;
  for (const Particle& q : ps->particles()) {
    Vector3 w = local ? transform()->TransformPoint(q.position) : q.position;
    float size = ps->GetCurrentSize(q) * scale;
    Bounds one(w, Vector3(size, size, size));
    // The first box replaces the default-made Bounds; encapsulating into that one would pull its
    // initial extent into the result.
    if (first)
      b = one;
    else
      b.Encapsulate(one);
    first = false;
  }
  return b;
}

// Builds one quad per particle from the camera's right and up axes, in array order with no
// sorting. Without particles it returns before closing a slot, so nothing is added to the output.
void ParticleSystemRenderer::Emit(const RenderView& view, RenderGeometry& out) {
  ParticleSystem* ps = GetComponent<ParticleSystem>();
  if (!ps || ps->particleCount() == 0) return;
  const bool local = ps->simulationSpace == ParticleSystemSimulationSpace::Local;
  const Matrix4x4& m = transform()->localToWorldMatrix();
  const float scale = std::fabs(transform()->lossyScale().x);
  const ParticleSystem::LookReader reader(*ps);
  ParticleSystem::Look look;
  for (const Particle& q : ps->particles()) {
    Vector3 c = local ? m.MultiplyPoint3x4(q.position) : q.position;
    reader.Read(q, look);
    // Half the size, because the corners lie one half-extent to either side of the centre.
    float h = look.size * scale * 0.5f;
    float rad = q.rotation * Mathf::Deg2Rad, cs = std::cos(rad), sn = std::sin(rad);
    // Turns the camera's axes within the view plane, so a rotated particle still faces the camera.
    // At 90 degrees right becomes the camera's up and up becomes its negative right, a
    // counter-clockwise quarter turn.
    Vector3 right = (view.right * cs + view.up * sn) * h;
    Vector3 up = (view.up * cs - view.right * sn) * h;
    Color32 col = Color32::FromColor(look.color);
    const Rect& tile = look.tile;
    auto v = [&](const Vector3& pos, float u, float w) {
      // Takes corner coordinates of 0 or 1 and maps them into the particle's tile. For a tile at x
      // 0.25 with width 0.25, the corners get u 0.25 and 0.5.
      RenderVertex r;
      r.position = pos;
      r.uv = {tile.x + u * tile.width, tile.y + w * tile.height};
      r.color = col;
      r.normal = -view.forward;
      r.tangent = Vector4(view.right, -1);
      return r;
    };
    // Before rotation the corners go lower left, lower right, upper left, upper right, and the
    // texture coordinates follow the same order. Changing one without the other mirrors or twists
    // the image.
    out.AddQuad(v(c - right - up, 0, 0), v(c + right - up, 1, 0), v(c - right + up, 0, 1), v(c + right + up, 1, 1));
  }
  // The quads of all particles go into a single slot, closed once after the loop.
  out.EndSlot(0);
}

using namespace reflect;

void ParticleSystem::SetAlpha(float alpha) {
  // The constant colours' alpha; a gradient keeps its own keys, its living particles fade alike.
  startColor.colorMin.a = alpha;
  startColor.colorMax.a = alpha;
  // Living particles took their colour at birth, so changing the setting alone would not reach
  // them. The colour over lifetime multiplies startColor, so its fade still applies on top of the
  // new alpha.
  for (Particle& p : particles_) p.startColor.a = alpha;
}

namespace {

// A MinMaxCurve or MinMaxGradient member as a script sees it: a copy, as the
// value it is; assigning a changed copy back changes the system.
template <class V>
auto Copied(V ParticleSystem::*member) {
  return [member](const ParticleSystem& p) { return std::make_shared<V>(p.*member); };
}
template <class V>
auto Assigned(V ParticleSystem::*member) {
  return [member](ParticleSystem& p, const std::shared_ptr<V>& v) {
    // Thrown before the assignment, so a nil from a script leaves the setting as it was.
    if (!v) throw ArgumentException("a particle setting cannot be nil");
    p.*member = *v;
  };
}
// The plain number of a setting, for scripts that set constants: a range reads as its upper bound.
auto Number(MinMaxCurve ParticleSystem::*member) {
  // A random range of 1 to 3 reads as 3, and a curve reads as its multiplier. The number is a
  // summary: a script that reads it and writes it back turns the range or curve into a constant.
  return [member](const ParticleSystem& p) {
    const MinMaxCurve& c = p.*member;
    return c.mode == ParticleSystemCurveMode::Constant || c.mode == ParticleSystemCurveMode::TwoConstants
               ? c.constantMax
               : c.curveMultiplier;
  };
}
auto SetNumber(MinMaxCurve ParticleSystem::*member) {
  // Replaces the whole setting, including its mode and any curves.
  return [member](ParticleSystem& p, float v) { p.*member = MinMaxCurve(v); };
}

}  // namespace

// Registers the types under the names scripts use, so renaming a string here breaks scripts that
// use it. The names lists label the parameters of the entry just before them and must follow their
// order.
REELWICK_REFLECT(ParticleSystem) {
  Enum<ParticleSystemCurveMode>("Engine.ParticleSystemCurveMode", "How a MinMaxCurve makes its number")
      .value("Constant", ParticleSystemCurveMode::Constant)
      .value("Curve", ParticleSystemCurveMode::Curve)
      .value("TwoCurves", ParticleSystemCurveMode::TwoCurves)
      .value("TwoConstants", ParticleSystemCurveMode::TwoConstants);
  Enum<ParticleSystemGradientMode>("Engine.ParticleSystemGradientMode", "How a MinMaxGradient makes its colour")
      .value("Color", ParticleSystemGradientMode::Color)
      .value("Gradient", ParticleSystemGradientMode::Gradient)
      .value("TwoColors", ParticleSystemGradientMode::TwoColors)
      .value("TwoGradients", ParticleSystemGradientMode::TwoGradients);
  // Curves are handed out as copies. To edit one, a script reads the curve, changes it, assigns it
  // back to the MinMaxCurve, and assigns that back to the system. Writing constant sets both
  // bounds but leaves mode as it is.
  Class<MinMaxCurve>("Engine.MinMaxCurve", "A constant, a random range, a curve or a random pick between two curves")
      .constructor<>("The constant 0")
      .constructor<float>("A constant")
      .names({"constant"})
      .constructor<float, float>("A random number between min and max")
      .names({"min", "max"})
      .constructor(
          [](float multiplier, const std::shared_ptr<AnimationCurve>& curve) {
            // A nil curve becomes an empty one, so the script gets an object rather than an error;
            // the setters below treat nil the same way.
            return std::make_shared<MinMaxCurve>(multiplier, curve ? *curve : AnimationCurve());
          },
          "A curve times a multiplier")
      .names({"multiplier", "curve"})
      .constructor(
          [](float multiplier, const std::shared_ptr<AnimationCurve>& min, const std::shared_ptr<AnimationCurve>& max) {
            return std::make_shared<MinMaxCurve>(multiplier, min ? *min : AnimationCurve(),
                                                 max ? *max : AnimationCurve());
          },
          "A random pick between two curves, times a multiplier")
      .names({"multiplier", "min", "max"})
      .field("mode", &MinMaxCurve::mode, "Constant, TwoConstants, Curve or TwoCurves")
      .property(
          "constant", [](const MinMaxCurve& c) { return c.constantMax; },
          [](MinMaxCurve& c, float v) { c.constantMin = c.constantMax = v; }, "The constant (both bounds)")
      .field("constantMin", &MinMaxCurve::constantMin, "Lower bound of the random range")
      .field("constantMax", &MinMaxCurve::constantMax, "Upper bound of the random range")
      .field("curveMultiplier", &MinMaxCurve::curveMultiplier, "Multiplies the curves")
      .property(
          "curve", [](const MinMaxCurve& c) { return std::make_shared<AnimationCurve>(c.curveMax); },
          [](MinMaxCurve& c, const std::shared_ptr<AnimationCurve>& v) { c.curveMax = v ? *v : AnimationCurve(); },
          "The curve (a copy)")
      .property(
          "curveMin", [](const MinMaxCurve& c) { return std::make_shared<AnimationCurve>(c.curveMin); },
          [](MinMaxCurve& c, const std::shared_ptr<AnimationCurve>& v) { c.curveMin = v ? *v : AnimationCurve(); },
          "The lower curve (a copy)")
      .property(
          "curveMax", [](const MinMaxCurve& c) { return std::make_shared<AnimationCurve>(c.curveMax); },
          [](MinMaxCurve& c, const std::shared_ptr<AnimationCurve>& v) { c.curveMax = v ? *v : AnimationCurve(); },
          "The upper curve (a copy)")
      .method("Evaluate", &MinMaxCurve::Evaluate, "The number at time t (0..1) for a random pick (0..1)")
      .names({"t", "pick"});
  Class<MinMaxGradient>("Engine.MinMaxGradient", "A colour, a random pick between two, a gradient or two gradients")
      .constructor<>("Opaque white")
      .constructor<Color>("A colour")
      .names({"color"})
      .constructor<Color, Color>("A random colour between min and max")
      .names({"min", "max"})
      .constructor(
          [](const std::shared_ptr<Gradient>& g) { return std::make_shared<MinMaxGradient>(g ? *g : Gradient()); },
          "A gradient")
      .names({"gradient"})
      .constructor(
          [](const std::shared_ptr<Gradient>& min, const std::shared_ptr<Gradient>& max) {
            // As with the curves, nil stands for a default Gradient.
            return std::make_shared<MinMaxGradient>(min ? *min : Gradient(), max ? *max : Gradient());
          },
          "A random pick between two gradients")
      .names({"min", "max"})
      .field("mode", &MinMaxGradient::mode, "Color, TwoColors, Gradient or TwoGradients")
      .property(
          "color", [](const MinMaxGradient& g) { return g.colorMax; },
          [](MinMaxGradient& g, const Color& c) { g.colorMin = g.colorMax = c; }, "The colour (both bounds)")
      .field("colorMin", &MinMaxGradient::colorMin, "One end of the random colour")
      .field("colorMax", &MinMaxGradient::colorMax, "The other end")
      .property(
          "gradient", [](const MinMaxGradient& g) { return std::make_shared<Gradient>(g.gradientMax); },
          [](MinMaxGradient& g, const std::shared_ptr<Gradient>& v) { g.gradientMax = v ? *v : Gradient(); },
          "The gradient (a copy)")
      .property(
          "gradientMin", [](const MinMaxGradient& g) { return std::make_shared<Gradient>(g.gradientMin); },
          [](MinMaxGradient& g, const std::shared_ptr<Gradient>& v) { g.gradientMin = v ? *v : Gradient(); },
          "One gradient of the random pick (a copy)")
      .property(
          "gradientMax", [](const MinMaxGradient& g) { return std::make_shared<Gradient>(g.gradientMax); },
          [](MinMaxGradient& g, const std::shared_ptr<Gradient>& v) { g.gradientMax = v ? *v : Gradient(); },
          "The other gradient (a copy)")
      .method("Evaluate", &MinMaxGradient::Evaluate, "The colour at time t (0..1) for a random pick (0..1)")
      .names({"t", "pick"});
  Enum<ParticleSystemSimulationSpace>("Engine.ParticleSystemSimulationSpace", "Where particles live")
      .value("Local", ParticleSystemSimulationSpace::Local)
      .value("World", ParticleSystemSimulationSpace::World);
  Enum<ParticleSystemShapeType>("Engine.ParticleSystemShapeType", "The emitter's shape")
      .value("Sphere", ParticleSystemShapeType::Sphere)
      .value("Cone", ParticleSystemShapeType::Cone)
      .value("Box", ParticleSystemShapeType::Box)
      .value("Circle", ParticleSystemShapeType::Circle)
      .value("Edge", ParticleSystemShapeType::Edge);
  Enum<ParticleSystemCustomData>("Engine.ParticleSystemCustomData", "The custom data streams")
      .value("Custom1", ParticleSystemCustomData::Custom1)
      .value("Custom2", ParticleSystemCustomData::Custom2);
  // The particle's random seed is not offered as a field, but copying a particle carries it along.
  // A script that reads particles, changes them and writes them back therefore keeps their random
  // picks.
  Class<Particle>("Engine.Particle", "One particle's state")
      .constructor<>("A default particle")
      .field("position", &Particle::position, "Position in the simulation space")
      .field("velocity", &Particle::velocity, "Velocity in units per second")
      .field("startSize", &Particle::startSize, "Size in world units")
      .field("rotation", &Particle::rotation, "Rotation about the view axis in degrees")
      .field("remainingLifetime", &Particle::remainingLifetime, "Seconds left to live")
      .field("startLifetime", &Particle::startLifetime, "Lifetime at birth")
      .field("startColor", &Particle::startColor, "Colour");
  // With time 1, count 10, cycleCount 3 and repeatInterval 0.5, ten particles go out at 1, 1.5 and
  // 2 seconds, as far as the cycle lasts that long.
  Class<ParticleBurst>("Engine.ParticleBurst", "A number of particles emitted at a time of the cycle")
      .constructor<>("An empty burst")
      .field("time", &ParticleBurst::time, "Seconds into the cycle")
      .field("count", &ParticleBurst::count, "Particles emitted")
      .field("cycleCount", &ParticleBurst::cycleCount, "Times the burst goes out")
      .field("repeatInterval", &ParticleBurst::repeatInterval, "Seconds between its cycles");
  // Many settings appear twice, as a plain number and as a curve or gradient, and both names reach
  // the same member. Writing startSize after startSizeCurve therefore discards the curve.
  Class<ParticleSystem>("Engine.ParticleSystem", "Emits, moves and ages particles")
      .base<Behaviour>()
      .field("duration", &ParticleSystem::duration, "Seconds per cycle")
      .field("loop", &ParticleSystem::loop, "Repeats the cycle")
      .field("playOnAwake", &ParticleSystem::playOnAwake, "Starts when created")
      .property("startLifetime", Number(&ParticleSystem::startLifetime), SetNumber(&ParticleSystem::startLifetime),
                "Lifetime of new particles in seconds, as a constant")
      .property("startLifetimeCurve", Copied(&ParticleSystem::startLifetime), Assigned(&ParticleSystem::startLifetime),
                "Lifetime of new particles: constant, random range or curve over the cycle")
      .property("startSpeed", Number(&ParticleSystem::startSpeed), SetNumber(&ParticleSystem::startSpeed),
                "Speed of new particles, as a constant")
      .property("startSpeedCurve", Copied(&ParticleSystem::startSpeed), Assigned(&ParticleSystem::startSpeed),
                "Speed of new particles: constant, random range or curve over the cycle")
      .property("startSize", Number(&ParticleSystem::startSize), SetNumber(&ParticleSystem::startSize),
                "Size of new particles, as a constant")
      .property("startSizeCurve", Copied(&ParticleSystem::startSize), Assigned(&ParticleSystem::startSize),
                "Size of new particles: constant, random range or curve over the cycle")
      .property("startRotation", Number(&ParticleSystem::startRotation), SetNumber(&ParticleSystem::startRotation),
                "Rotation of new particles in degrees, as a constant")
      .property("startRotationCurve", Copied(&ParticleSystem::startRotation), Assigned(&ParticleSystem::startRotation),
                "Rotation of new particles: constant, random range or curve over the cycle")
      .property(
          "startColor", [](const ParticleSystem& p) { return p.startColor.colorMax; },
          [](ParticleSystem& p, const Color& c) { p.startColor = MinMaxGradient(c); }, "Colour of new particles")
      .property("startColorGradient", Copied(&ParticleSystem::startColor), Assigned(&ParticleSystem::startColor),
                "Colour of new particles: a colour, a random pick or a gradient over the cycle")
      .field("gravityModifier", &ParticleSystem::gravityModifier, "Multiplies the gravity of 9.81 downwards")
      .field("simulationSpace", &ParticleSystem::simulationSpace, "Local or World")
      .property("emissionRate", Number(&ParticleSystem::emissionRate), SetNumber(&ParticleSystem::emissionRate),
                "Particles per second, as a constant")
      .property("emissionRateCurve", Copied(&ParticleSystem::emissionRate), Assigned(&ParticleSystem::emissionRate),
                "Particles per second: constant, random range or curve over the cycle")
      .property(
          "bursts",
          [](const ParticleSystem& p) {
            std::vector<std::shared_ptr<ParticleBurst>> out;
            // Scripts get copies, so changing a burst in the list has no effect until the list is
            // assigned back.
            for (const ParticleBurst& b : p.bursts) out.push_back(std::make_shared<ParticleBurst>(b));
            return out;
          },
          [](ParticleSystem& p, const std::vector<std::shared_ptr<ParticleBurst>>& in) {
            // The old bursts go first, then the non-nil entries are copied in; an empty list
            // removes them all.
            p.bursts.clear();
            for (const auto& b : in)
              if (b) p.bursts.push_back(*b);
          },
          "Copies of the bursts; setting replaces them all")
      .field("shapeType", &ParticleSystem::shapeType, "Sphere, Cone, Box, Circle or Edge")
      .field("shapeAngle", &ParticleSystem::shapeAngle, "Cone half-angle in degrees")
      .field("shapeRadius", &ParticleSystem::shapeRadius, "Emitter radius; half the length of an edge")
      .field("shapeBoxSize", &ParticleSystem::shapeBoxSize, "Size of the box emitter")
      .field("randomSeed", &ParticleSystem::randomSeed, "Seed of the system's random numbers, read at the first Play")
      .field("velocityOverLifetimeEnabled", &ParticleSystem::velocityOverLifetimeEnabled,
             "Adds the velocity curves to each particle's motion")
      .property("velocityOverLifetimeX", Copied(&ParticleSystem::velocityOverLifetimeX),
                Assigned(&ParticleSystem::velocityOverLifetimeX), "Added x velocity over the lifetime")
      .property("velocityOverLifetimeY", Copied(&ParticleSystem::velocityOverLifetimeY),
                Assigned(&ParticleSystem::velocityOverLifetimeY), "Added y velocity over the lifetime")
      .property("velocityOverLifetimeZ", Copied(&ParticleSystem::velocityOverLifetimeZ),
                Assigned(&ParticleSystem::velocityOverLifetimeZ), "Added z velocity over the lifetime")
      .field("rotationOverLifetimeEnabled", &ParticleSystem::rotationOverLifetimeEnabled,
             "Turns each particle by the angular velocity curve")
      .property("rotationOverLifetime", Copied(&ParticleSystem::rotationOverLifetime),
                Assigned(&ParticleSystem::rotationOverLifetime), "Degrees per second over the lifetime")
      .field("sizeOverLifetimeEnabled", &ParticleSystem::sizeOverLifetimeEnabled,
             "Multiplies each particle's size by the size curve")
      .property("sizeOverLifetime", Copied(&ParticleSystem::sizeOverLifetime),
                Assigned(&ParticleSystem::sizeOverLifetime), "Size factor over the lifetime")
      .field("colorOverLifetimeEnabled", &ParticleSystem::colorOverLifetimeEnabled,
             "Multiplies each particle's colour by the colour gradient")
      .property("colorOverLifetime", Copied(&ParticleSystem::colorOverLifetime),
                Assigned(&ParticleSystem::colorOverLifetime), "Colour factor over the lifetime")
      .field("textureSheetAnimationEnabled", &ParticleSystem::textureSheetAnimationEnabled,
             "Draws each particle with one tile of its texture, changing over the lifetime")
      .field("textureSheetAnimationNumTilesX", &ParticleSystem::textureSheetAnimationNumTilesX, "Tile columns")
      .field("textureSheetAnimationNumTilesY", &ParticleSystem::textureSheetAnimationNumTilesY, "Tile rows")
      .property("textureSheetAnimationFrameOverTime", Copied(&ParticleSystem::textureSheetAnimationFrameOverTime),
                Assigned(&ParticleSystem::textureSheetAnimationFrameOverTime),
                "Fraction of the frames over one cycle (0 the first tile, 1 past the last)")
      .property("textureSheetAnimationStartFrame", Copied(&ParticleSystem::textureSheetAnimationStartFrame),
                Assigned(&ParticleSystem::textureSheetAnimationStartFrame), "Frames added at the start")
      .field("textureSheetAnimationCycleCount", &ParticleSystem::textureSheetAnimationCycleCount,
             "Times the frames run over the lifetime")
      .method(
          "GetCurrentSize",
          [](const ParticleSystem& s, const std::shared_ptr<Particle>& p) { return p ? s.GetCurrentSize(*p) : 0.0f; },
          "The size a particle is drawn at now")
      .names({"particle"})
      .method(
          "GetCurrentColor",
          [](const ParticleSystem& s, const std::shared_ptr<Particle>& p) {
            return p ? s.GetCurrentColor(*p) : Color();
          },
          "The colour a particle is drawn with now")
      .names({"particle"})
      .method(
          "AddBurst",
          [](ParticleSystem& p, float t, int n) {
            // The cycle count and interval keep their defaults; a repeating burst has to be set
            // through the bursts property.
            ParticleBurst b;
            b.time = t;
            b.count = n;
            p.bursts.push_back(b);
          },
          "Adds a burst of n particles at time t")
      .names({"time", "count"})
      .property("maxParticles", &ParticleSystem::maxParticles, &ParticleSystem::setMaxParticles,
                "Most particles alive at once")
      .method("Play", &ParticleSystem::Play, "Starts emitting")
      .method("Stop", &ParticleSystem::Stop, "Stops emitting; living particles run out")
      .method("Clear", &ParticleSystem::Clear, "Removes every particle")
      .method("Emit", &ParticleSystem::Emit, "Emits n particles now")
      .names({"count"})
      .method("Simulate", &ParticleSystem::Simulate, "Advances the simulation by seconds")
      .names({"seconds"})
      .readonly("isPlaying", &ParticleSystem::isPlaying, "True while playing")
      .readonly("isEmitting", &ParticleSystem::isEmitting, "True while emitting")
      .readonly("particleCount", &ParticleSystem::particleCount, "Living particles")
      .readonly("time", &ParticleSystem::time, "Seconds into the current cycle")
      .method(
          "GetParticles",
          [](ParticleSystem& p) {
            std::vector<std::shared_ptr<Particle>> out;
            // Sized to the living count first so that there is room for each of them, then copied
            // again into objects that scripts can hold.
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
            // Nil entries are dropped and later particles move up, so their indices may no longer
            // match the custom data read earlier.
            for (auto& q : in)
              if (q) all.push_back(*q);
            p.SetParticles(all, static_cast<int>(all.size()));
          },
          "Replaces the living particles")
      .names({"particles"})
      .method(
          "GetCustomParticleData",
          [](ParticleSystem& p, ParticleSystemCustomData s) {
            std::vector<Vector4> out;
            p.GetCustomParticleData(out, s);
            return out;
          },
          "One custom data stream, an entry per living particle")
      .names({"stream"})
      .method(
          "SetCustomParticleData",
          [](ParticleSystem& p, const std::vector<Vector4>& in, ParticleSystemCustomData s) {
            p.SetCustomParticleData(in, s);
          },
          "Writes a custom data stream")
      .names({"customData", "stream"});
  // The static getters return the shared objects themselves, not copies, so a script that changes
  // one changes it for every renderer using it.
  Class<ParticleSystemRenderer>("Engine.ParticleSystemRenderer", "Draws the particles as camera-facing quads")
      .base<Renderer>()
      .staticMethod("GetDefaultMaterial", &ParticleSystemRenderer::defaultMaterial,
                    "The shared soft round particle, alpha blended")
      .staticMethod("GetDefaultAdditiveMaterial", &ParticleSystemRenderer::defaultAdditiveMaterial,
                    "The shared soft round particle, additive")
      .staticMethod("GetDefaultParticleTexture", &ParticleSystemRenderer::defaultParticleTexture,
                    "The soft round particle texture");
}

}  // namespace engine
