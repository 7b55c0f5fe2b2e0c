#pragma once

namespace engine {

class Object;

// What the animation phase drives: the world skeleton renderers and the UI
// SkeletonGraphic both implement it on their component class.
class AnimatedSkeleton {
 public:
  virtual ~AnimatedSkeleton() = default;
  // Moves the animation by one frame of Time's scaled and unscaled delta.
  virtual void AdvanceAnimation(float deltaTime, float unscaledDeltaTime) = 0;
  // The component, named when the advance throws.
  virtual const Object* animatedComponent() const = 0;
};

}  // namespace engine
