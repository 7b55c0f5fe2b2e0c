/*
 * Maps a tween's linear progress to eased progress. Ease first asks detail::EaseInline for the
 * linear and quadratic curves, then picks one of the formulas below by type. Most families are
 * built from a single "in" curve: the out form is 1 - in(1 - t), and InOut joins the two halves.
 * Everything is a pure function of its arguments with no shared state, and t is not clamped on
 * entry. The reflection block at the end registers the curves by name.
 */
#include "engine/anim/Ease.h"

#include <cmath>

#include "engine/core/Reflect.h"

namespace engine {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kBack = 1.70158f;  // about 10% overshoot
// The larger constant makes up for InOut halving its curve: the in curve dips by about 20%, which
// becomes about 10% once halved, the same as kBack gives alone.
constexpr float kBackInOut = kBack * 1.525f;

// Four parabolas of equal steepness, each shifted to its own low point. As n equals d * d, the
// first reaches 1 at t = 1 / d; the later arcs also start and end at 1, with low points at 0.75,
// 0.9375 and 0.984375. At t = 0.5, the second arc gives 7.5625 * (0.5 - 0.5455)^2 + 0.75, about
// 0.766.
float OutBounce(float t) {
  constexpr float n = 7.5625f, d = 2.75f;
  if (t < 1 / d) return n * t * t;
  if (t < 2 / d) {
    t -= 1.5f / d;
    return n * t * t + 0.75f;
  }
  if (t < 2.5f / d) {
    t -= 2.25f / d;
    return n * t * t + 0.9375f;
  }
  t -= 2.625f / d;
  return n * t * t + 0.984375f;
}

// The in-out forms run the in curve over the first half and its mirror over the second.
template <class In>
float InOut(float t, In in) {
  // Both branches meet at 0.5 because in(1) is 1. With a cubic, t = 0.25 gives 0.5^3 * 0.5 =
  // 0.0625 and t = 0.75 gives 1 - 0.0625 = 0.9375.
  return t < 0.5f ? in(2 * t) * 0.5f : 1 - in(2 - 2 * t) * 0.5f;
}

float InPow(float t, int n) { return std::pow(t, static_cast<float>(n)); }
float OutPow(float t, int n) { return 1 - std::pow(1 - t, static_cast<float>(n)); }
// The power alone would give 2^-10, about 0.001, at t = 0, so the start is pinned to exactly 0.
float InExpo(float t) { return t <= 0 ? 0 : std::pow(2.0f, 10 * t - 10); }
// The fmax keeps the root real when t lies slightly above 1; the result is then 1.
float InCirc(float t) { return 1 - std::sqrt(std::fmax(0.0f, 1 - t * t)); }
// Negative until t reaches kBack / (kBack + 1), about 0.63, then climbs to 1.
float InBack(float t) { return t * t * ((kBack + 1) * t - kBack); }
// A sine whose period is 0.3 in t, under an envelope that doubles every 0.1. The ends are pinned
// since the formula only comes close to 0 at the start.
float InElastic(float t) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  return -std::pow(2.0f, 10 * t - 10) * std::sin((t * 10 - 10.75f) * (2 * kPi / 3));
}

}  // namespace

float Ease(EaseType type, float t) {
  // out is written only when EaseInline returns true, so it must not be read otherwise.
  if (float out; detail::EaseInline(type, t, out)) return out;
  switch (type) {
    case EaseType::EaseInCubic:
      return InPow(t, 3);
    case EaseType::EaseOutCubic:
      return OutPow(t, 3);
    case EaseType::EaseInOutCubic:
      return InOut(t, [](float x) { return InPow(x, 3); });
    case EaseType::EaseInQuart:
      return InPow(t, 4);
    case EaseType::EaseOutQuart:
      return OutPow(t, 4);
    case EaseType::EaseInOutQuart:
      return InOut(t, [](float x) { return InPow(x, 4); });
    case EaseType::EaseInQuint:
      return InPow(t, 5);
    case EaseType::EaseOutQuint:
      return OutPow(t, 5);
    case EaseType::EaseInOutQuint:
      return InOut(t, [](float x) { return InPow(x, 5); });
    case EaseType::EaseInSine:
      return 1 - std::cos(t * kPi / 2);
    case EaseType::EaseOutSine:
      return std::sin(t * kPi / 2);
    case EaseType::EaseInOutSine:
      return -(std::cos(kPi * t) - 1) / 2;
    case EaseType::EaseInExpo:
      return InExpo(t);
    case EaseType::EaseOutExpo:
      // Pinned at the end for the same reason as InExpo at its start: the power would leave the
      // tween at about 0.999.
      return t >= 1 ? 1 : 1 - std::pow(2.0f, -10 * t);
    case EaseType::EaseInOutExpo:
      return InOut(t, InExpo);
    case EaseType::EaseInCirc:
      return InCirc(t);
    case EaseType::EaseOutCirc:
      return 1 - InCirc(1 - t);
    case EaseType::EaseInOutCirc:
      return InOut(t, InCirc);
    case EaseType::EaseInBack:
      return InBack(t);
    case EaseType::EaseOutBack:
      return 1 - InBack(1 - t);
    case EaseType::EaseInOutBack:
      return InOut(t, [](float x) { return x * x * ((kBackInOut + 1) * x - kBackInOut); });
    case EaseType::EaseInElastic:
      return InElastic(t);
    case EaseType::EaseOutElastic:
      return 1 - InElastic(1 - t);
    case EaseType::EaseInOutElastic:
      return InOut(t, InElastic);
    case EaseType::EaseInBounce:
      // Bounce is defined by its out form, so here the in form is the mirrored one.
      return 1 - OutBounce(1 - t);
    case EaseType::EaseOutBounce:
      return OutBounce(t);
    case EaseType::EaseInOutBounce:
      return InOut(t, [](float x) { return 1 - OutBounce(1 - x); });
    case EaseType::Linear:  // these four in line, above
    case EaseType::EaseInQuad:
    case EaseType::EaseOutQuad:
    case EaseType::EaseInOutQuad:
    case EaseType::Count:
      break;
  }
  // Count and values outside the enumeration end up here and ease linearly.
  return t;
}

// A new curve needs an entry here as well as a case in Ease. Count has no entry, as it is not a
// curve.
REELWICK_REFLECT(EaseType) {
  using reflect::Enum;
  Enum<EaseType>("Engine.EaseType", "Easing curves of tweens (Linear is the default)")
      .value("Linear", EaseType::Linear)
      .value("EaseInQuad", EaseType::EaseInQuad)
      .value("EaseOutQuad", EaseType::EaseOutQuad)
      .value("EaseInOutQuad", EaseType::EaseInOutQuad)
      .value("EaseInCubic", EaseType::EaseInCubic)
      .value("EaseOutCubic", EaseType::EaseOutCubic)
      .value("EaseInOutCubic", EaseType::EaseInOutCubic)
      .value("EaseInQuart", EaseType::EaseInQuart)
      .value("EaseOutQuart", EaseType::EaseOutQuart)
      .value("EaseInOutQuart", EaseType::EaseInOutQuart)
      .value("EaseInQuint", EaseType::EaseInQuint)
      .value("EaseOutQuint", EaseType::EaseOutQuint)
      .value("EaseInOutQuint", EaseType::EaseInOutQuint)
      .value("EaseInSine", EaseType::EaseInSine)
      .value("EaseOutSine", EaseType::EaseOutSine)
      .value("EaseInOutSine", EaseType::EaseInOutSine)
      .value("EaseInExpo", EaseType::EaseInExpo)
      .value("EaseOutExpo", EaseType::EaseOutExpo)
      .value("EaseInOutExpo", EaseType::EaseInOutExpo)
      .value("EaseInCirc", EaseType::EaseInCirc)
      .value("EaseOutCirc", EaseType::EaseOutCirc)
      .value("EaseInOutCirc", EaseType::EaseInOutCirc)
      .value("EaseInBack", EaseType::EaseInBack)
      .value("EaseOutBack", EaseType::EaseOutBack)
      .value("EaseInOutBack", EaseType::EaseInOutBack)
      .value("EaseInElastic", EaseType::EaseInElastic)
      .value("EaseOutElastic", EaseType::EaseOutElastic)
      .value("EaseInOutElastic", EaseType::EaseInOutElastic)
      .value("EaseInBounce", EaseType::EaseInBounce)
      .value("EaseOutBounce", EaseType::EaseOutBounce)
      .value("EaseInOutBounce", EaseType::EaseInOutBounce);
}

}  // namespace engine
