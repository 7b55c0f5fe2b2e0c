#pragma once
// A skeleton posed by the Animator on its object: it plays the skeleton
// animation named like the clip of the Animator's current state, at the
// state's time (wrapped into the animation when the clip loops, held at its
// end otherwise). Switching states puts what the previous animation keyed
// back to the setup pose first. Without an Animator, or for a clip name the
// skeleton lacks, the pose stays as it is.
#include <memory>

#include "engine/anim/AnimationState.h"
#include "engine/anim/SkeletonRenderer.h"

namespace engine {

class Animation;
class Animator;

class SkeletonAnimator : public SkeletonRenderer {
 public:
  // The skeleton animation playing now, or null.
  const std::shared_ptr<Animation>& currentAnimation() const { return current_; }

  void Initialize(bool overwrite) override;
  void AdvanceAnimation(float deltaTime, float unscaledDeltaTime) override;

  // Raised after each frame's pose is applied.
  CallbackList<SkeletonAnimator*> UpdateComplete;

 private:
  std::shared_ptr<Animation> current_;
  int64_t clipId_ = 0;
};

}  // namespace engine
