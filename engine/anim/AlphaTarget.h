#pragma once

namespace engine {

// Something whose opacity a tween can drive: sprite renderers and UI graphics
// implement it on their component class, so Tween::Alpha finds it by a cast.
class AlphaTarget {
 public:
  virtual ~AlphaTarget() = default;
  virtual float GetAlpha() const = 0;
  // Keeps red, green and blue; only the alpha changes.
  virtual void SetAlpha(float alpha) = 0;
};

}  // namespace engine
