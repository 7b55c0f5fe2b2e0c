/*
 * Produces uniform random numbers from a four-word state and exposes one shared generator to
 * scripts. Each accepted draw goes through NextUInt32, which advances state_; the float and
 * integer ranges only reshape its output. Seed and SetState both keep the state from being all
 * zero. The static Random functions forward to the generator held in Shared().
 */
#include "engine/core/Random.h"

#include <algorithm>
#include <random>

namespace engine {

namespace {

// Advances x through the reference, so two calls in a row give Seed two different words.
uint64_t SplitMix64(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// k must be 1 to 31: at 0 the right shift would be by 32, which is undefined.
inline uint32_t RotateLeft(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

// 2^24 - 1: the float draws use 24 random bits, every one a distinct float in [0, 1].
constexpr uint32_t kFloatSteps = (1u << 24) - 1;

}  // namespace

void RandomGenerator::Seed(uint64_t seed) {
  uint64_t x = seed;
  uint64_t a = SplitMix64(x);
  uint64_t b = SplitMix64(x);
  state_ = {static_cast<uint32_t>(a), static_cast<uint32_t>(a >> 32), static_cast<uint32_t>(b),
            static_cast<uint32_t>(b >> 32)};
  if ((state_[0] | state_[1] | state_[2] | state_[3]) == 0) state_[0] = 1;
}

void RandomGenerator::SetState(const State& state) {
  if ((state[0] | state[1] | state[2] | state[3]) == 0) {
    Seed(0);
    return;
  }
  state_ = state;
}

uint32_t RandomGenerator::NextUInt32() {
  // The output is taken from the state before the update. In the steps below each XOR uses words
  // already changed above it, so their order is part of the sequence.
  const uint32_t result = RotateLeft(state_[1] * 5, 7) * 9;
  const uint32_t t = state_[1] << 9;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = RotateLeft(state_[3], 11);
  return result;
}

float RandomGenerator::value() {
  // Divided in double so the top draw is exactly 1.
  uint32_t k = NextUInt32() >> 8;
  return static_cast<float>(static_cast<double>(k) / kFloatSteps);
}

float RandomGenerator::Range(float min, float max) {
  uint32_t k = NextUInt32() >> 8;
  // The ends are returned exactly; in between, rounding may not step outside them.
  if (k == 0) return min;
  if (k == kFloatSteps) return max;
  double t = static_cast<double>(k) / kFloatSteps;
  // The width is computed in double because max - min could overflow a float, as with -3e38 and
  // 3e38.
  float r = static_cast<float>(min + (static_cast<double>(max) - min) * t);
  return std::clamp(r, std::min(min, max), std::max(min, max));
}

int32_t RandomGenerator::Range(int32_t min, int32_t max) {
  // An empty range returns without drawing, so it leaves the sequence where it was.
  if (max <= min) return min;
  // Lemire's multiply-and-reject: uniform without a modulo bias.
  const uint32_t span = static_cast<uint32_t>(static_cast<int64_t>(max) - min);
  uint64_t m = static_cast<uint64_t>(NextUInt32()) * span;
  uint32_t low = static_cast<uint32_t>(m);
  // threshold is 2^32 mod span and thus below span, so the modulo is needed only when low < span.
  // For span 10 it is 6: lows 0 to 5 are redrawn.
  if (low < span) {
    const uint32_t threshold = (0u - span) % span;
    while (low < threshold) {
      m = static_cast<uint64_t>(NextUInt32()) * span;
      low = static_cast<uint32_t>(m);
    }
  }
  // For [-5, 5) a draw of 0x40000000 gives m = 2.5 * 2^32; the high half is 2, so the result is
  // -3.
  return static_cast<int32_t>(static_cast<int64_t>(min) + static_cast<int64_t>(m >> 32));
}

RandomGenerator& Random::Shared() {
  static RandomGenerator generator([] {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device();
  }());
  return generator;
}

// Going through uint32_t avoids sign extension: -1 seeds with 0xFFFFFFFF, not with 64 set bits.
void Random::InitState(int32_t seed) { Shared().Seed(static_cast<uint32_t>(seed)); }
float Random::value() { return Shared().value(); }
float Random::Range(float min, float max) { return Shared().Range(min, max); }
int32_t Random::Range(int32_t min, int32_t max) { return Shared().Range(min, max); }
RandomGenerator::State Random::state() { return Shared().state(); }
void Random::SetState(const RandomGenerator::State& state) { Shared().SetState(state); }

}  // namespace engine

#include "engine/core/Reflect.h"

namespace engine {
using namespace reflect;

REELWICK_REFLECT(Random) {
  Class<Random>("Engine.Random", "The shared random generator", ClassKind::Static)
      .staticMethod("Range", [](int32_t lo, int32_t hi) { return Random::Range(lo, hi); },
                    "An integer in [min, max): the maximum is never returned")
      .names({"min", "max"})
      .staticMethod("Range", [](float lo, float hi) { return Random::Range(lo, hi); },
                    "A number in [min, max], both ends included")
      .names({"min", "max"})
      .staticProperty("value", [] { return Random::value(); }, nullptr, "A number in [0, 1]")
      .staticMethod("InitState", [](int32_t seed) { Random::InitState(seed); }, "Seeds the generator")
      .names({"seed"});
}

}  // namespace engine
