/*
 * Drives a skeleton's pose from the object's Animator: the current clip's name picks the skeleton
 * animation and the state's time picks the moment in it. The pose is applied first, then the world
 * transforms, and only then do UpdateComplete listeners run.
 */
#include "engine/anim/SkeletonAnimator.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/Animation.h"
#include "engine/anim/Animator.h"

namespace engine {

void SkeletonAnimator::Initialize(bool overwrite) {
  if (skeleton_ && !overwrite) return;
  current_.reset();
  clipId_ = 0;
  SkeletonRenderer::Initialize(true);
}

void SkeletonAnimator::AdvanceAnimation(float, float) {
  if (!skeleton_) return;
  Animator* animator = GetComponent<Animator>();
  const AnimationClip* clip = animator ? animator->currentClip() : nullptr;
  if (!clip) return;
  // The name is looked up only when the clip's ID changes, so an unmatched name leaves current_
  // null without a new search each frame.
  if (clip->GetInstanceID() != clipId_) {
    if (current_) current_->ResetKeyed(*skeleton_);
    current_ = skeleton_->data().FindAnimation(clip->name());
    clipId_ = clip->GetInstanceID();
  }
  if (!current_) return;
  double t = std::max(animator->stateTime(), 0.0);
  double duration = current_->duration();
  // With a duration of 2, time 5 becomes 1 when looping and 2 otherwise.
  if (duration > 0) t = clip->isLooping ? std::fmod(t, duration) : std::min(t, duration);
  current_->Apply(*skeleton_, static_cast<float>(t));
  skeleton_->UpdateWorldTransform();
  UpdateComplete.Invoke(this);
}

}  // namespace engine

// ---- script surface ---------------------------------------------------------------

#include "engine/core/Reflect.h"

namespace engine {

REELWICK_REFLECT(SkeletonAnimator) {
  reflect::Class<SkeletonAnimator>("Engine.SkeletonAnimator", "A skeleton posed by the Animator on its object")
      .base<SkeletonRenderer>()
      .readonly("currentAnimation", &SkeletonAnimator::currentAnimation, "The skeleton animation playing, or nil");
}

}  // namespace engine
