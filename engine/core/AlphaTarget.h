#pragma once

namespace engine {

// Something whose opacity a tween can drive: every component with a colour
// (sprite renderers, UI graphics, texts, skeletons, particle systems)
// implements it on its class, so Tween::Alpha finds it by a cast. It sits in
// core because those classes live in several libraries below the tweens.
class AlphaTarget {
 public:
  virtual ~AlphaTarget() = default;
  virtual float GetAlpha() const = 0;
  // Keeps red, green and blue; only the alpha changes.
  virtual void SetAlpha(float alpha) = 0;
};

}  // namespace engine
