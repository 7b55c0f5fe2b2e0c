#pragma once
// The engine's uniform random numbers: xoshiro128** (32-bit output, period
// 2^128 - 1), seeded through splitmix64 so nearby seeds give unrelated streams.
//
// Random is the process-wide generator the game uses; RandomGenerator is the
// same generator as a value for code and tests that keep their own stream.
// The shared one starts from a seed taken from the system at first use, as a
// game expects; hosts and tests that need a fixed sequence call InitState.
#include <array>
#include <cstdint>

namespace engine {

class RandomGenerator {
 public:
  using State = std::array<uint32_t, 4>;

  explicit RandomGenerator(uint64_t seed = 0) { Seed(seed); }

  void Seed(uint64_t seed);
  uint32_t NextUInt32();

  // Uniform in [0, 1], both ends included.
  float value();
  // Uniform in [min, max], both ends included (the order of the two does not matter).
  float Range(float min, float max);
  // Uniform in [min, max); min when max <= min.
  int32_t Range(int32_t min, int32_t max);

  State state() const { return state_; }
  // An all-zero state is the generator's one fixed point; it is reseeded instead.
  void SetState(const State& state);

 private:
  State state_{};
};

class Random {
 public:
  static void InitState(int32_t seed);
  static float value();
  static float Range(float min, float max);
  static int32_t Range(int32_t min, int32_t max);

  static RandomGenerator::State state();
  static void SetState(const RandomGenerator::State& state);

  // The shared generator itself (main thread only).
  static RandomGenerator& Shared();
};

}  // namespace engine
