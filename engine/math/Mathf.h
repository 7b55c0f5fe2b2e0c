#pragma once
#include <algorithm>
#include <cmath>
#include <limits>

namespace engine::Mathf {

inline constexpr float PI = 3.14159265358979f;
inline constexpr float Deg2Rad = PI / 180.0f;
inline constexpr float Rad2Deg = 180.0f / PI;
inline constexpr float Epsilon = 1.17549435e-38f;

inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }
inline float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
inline float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
inline float InverseLerp(float a, float b, float v) { return a != b ? Clamp01((v - a) / (b - a)) : 0.0f; }
inline float MoveTowards(float cur, float target, float maxDelta) {
  return std::fabs(target - cur) <= maxDelta ? target : cur + (target > cur ? maxDelta : -maxDelta);
}
inline bool Approximately(float a, float b) {
  return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), Epsilon * 8);
}
inline float Repeat(float t, float length) { return Clamp(t - std::floor(t / length) * length, 0.0f, length); }
inline float PingPong(float t, float length) {
  t = Repeat(t, length * 2);
  return length - std::fabs(t - length);
}
inline float Sign(float v) { return v >= 0 ? 1.0f : -1.0f; }
inline float SmoothStep(float from, float to, float t) {
  t = Clamp01(t);
  t = -2.0f * t * t * t + 3.0f * t * t;
  return to * t + from * (1 - t);
}
// A whole float to int as the platform converts it: NaN, infinities and
// values outside the int range give int's minimum (what x86 gives, and what
// these calls returned here before the conversion was made defined).
inline int WholeToInt(float whole) {
  if (!(whole >= -2147483648.0f && whole < 2147483648.0f)) return std::numeric_limits<int>::min();
  return static_cast<int>(whole);
}
// Rounds half to even, as the platform's rounding of floats to integers does.
inline int RoundToInt(float v) { return WholeToInt(std::nearbyint(v)); }
inline int FloorToInt(float v) { return WholeToInt(std::floor(v)); }
inline int CeilToInt(float v) { return WholeToInt(std::ceil(v)); }

}  // namespace engine::Mathf
