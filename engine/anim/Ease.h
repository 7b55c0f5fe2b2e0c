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

}  // namespace engine
