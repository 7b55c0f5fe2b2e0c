#pragma once
#include <cstdint>

namespace engine {

// The clock of the running World, read as static values like scripts expect.
struct Time {
  static inline float deltaTime = 0;
  static inline float unscaledDeltaTime = 0;
  static inline double time = 0;
  static inline double unscaledTime = 0;
  static inline double fixedTime = 0;
  static inline double realtimeSinceStartup = 0;
  static inline float fixedDeltaTime = 0.02f;
  static inline float timeScale = 1;
  static inline int64_t frameCount = 0;
  static inline float maximumDeltaTime = 1.0f / 3.0f;
};

}  // namespace engine
