#pragma once
// Easing curves of the tween library: each maps the linear progress t of a
// tween in [0, 1] to the eased progress, 0 at t = 0 and 1 at t = 1. The "back"
// and "elastic" curves overshoot in between. Tweens use Linear unless told otherwise.

namespace engine {

enum class EaseType {
  Linear = 0,
  EaseInQuad,
  EaseOutQuad,
  EaseInOutQuad,
  EaseInCubic,
  EaseOutCubic,
  EaseInOutCubic,
  EaseInQuart,
  EaseOutQuart,
  EaseInOutQuart,
  EaseInQuint,
  EaseOutQuint,
  EaseInOutQuint,
  EaseInSine,
  EaseOutSine,
  EaseInOutSine,
  EaseInExpo,
  EaseOutExpo,
  EaseInOutExpo,
  EaseInCirc,
  EaseOutCirc,
  EaseInOutCirc,
  EaseInBack,
  EaseOutBack,
  EaseInOutBack,
  EaseInElastic,
  EaseOutElastic,
  EaseInOutElastic,
  EaseInBounce,
  EaseOutBounce,
  EaseInOutBounce,
  Count
};

// The eased progress for t in [0, 1]; an unknown type eases linearly.
float Ease(EaseType type, float t);

namespace detail {
// The curves tweens mostly use, in line on their per-frame path; Ease gives the same values.
inline bool EaseInline(EaseType type, float t, float& out) {
  switch (type) {
    case EaseType::Linear:
      out = t;
      return true;
    case EaseType::EaseInQuad:
      out = t * t;
      return true;
    case EaseType::EaseOutQuad:
      out = -t * (t - 2);
      return true;
    case EaseType::EaseInOutQuad:
      out = t < 0.5f ? 2 * t * t : -1 + (4 - 2 * t) * t;
      return true;
    default:
      return false;
  }
}
}  // namespace detail

}  // namespace engine
