/*
 * Adds an animation state to the skeleton renderer and drives it. Initialize rebuilds the
 * skeleton, creates a state over the same data and starts the first animation; UpdateAnimation
 * then advances and poses by scaled frame time. SkeletonAnimation supplies the starting animation
 * and exposes track 0 by name, remembering the name while no state exists.
 */
#include "engine/anim/SkeletonAnimation.h"

namespace engine {

void SkeletonStateComponent::Initialize(bool overwrite) {
  if (skeleton_ && !overwrite) return;
  // The old state goes before the skeleton is rebuilt, so if no skeleton results, state_ stays
  // null.
  state_.reset();
  SkeletonRenderer::Initialize(true);
  if (!skeleton_) return;
  state_ = std::make_shared<AnimationState>(skeleton_->dataShared());
  // Needs state_ to exist, as the override calls SetAnimation on it.
  PlayStartingAnimation();
  // Show the first frame before any update.
  UpdateAnimation(0);
  UpdateMesh();
}

// timeScale applies first: at 0.5, a frame of 0.02 s passes 0.01 s on.
void SkeletonStateComponent::UpdateAnimation(float deltaTime) {
  if (UpdateAndPose(*this, state_, skeleton_, deltaTime * timeScale)) UpdateComplete.Invoke(this);
}

// The state is shared and may outlive this component, so its events are dropped before the base
// class cleans up.
void SkeletonStateComponent::OnDestroy() {
  if (state_) state_->DropEvents();
  SkeletonRenderer::OnDestroy();
}

// Before a state exists this is the name due to start; afterwards it is whatever track 0 holds, or
// empty.
std::string SkeletonAnimation::AnimationName() const {
  if (!state_) return startingName_;
  std::shared_ptr<TrackEntry> e = state_->GetCurrent(0);
  return e ? e->animation()->name() : std::string();
}

// The name is stored even without a state, so a later Initialize starts it. Setting the name
// already on track 0 does not restart it, nor apply a changed loop flag.
void SkeletonAnimation::setAnimationName(const std::string& name) {
  startingName_ = name;
  if (!state_) return;
  std::shared_ptr<TrackEntry> e = state_->GetCurrent(0);
  if (e && e->animation()->name() == name) return;
  if (name.empty())
    state_->ClearTrack(0);
  else
    state_->SetAnimation(0, name, loop);
}

void SkeletonAnimation::PlayStartingAnimation() {
  if (!startingName_.empty()) state_->SetAnimation(0, startingName_, loop);
}

}  // namespace engine

// ---- script surface ---------------------------------------------------------------

#include "engine/core/Reflect.h"

namespace engine {

using namespace reflect;

REELWICK_REFLECT(SkeletonAnimation) {
  Class<SkeletonStateComponent>("Engine.SkeletonStateComponent", "A skeleton that plays its own animation state")
      .base<SkeletonRenderer>()
      .field("timeScale", &SkeletonStateComponent::timeScale, "Multiplies the frame time before the state's time scale")
      .readonly("AnimationState", &SkeletonStateComponent::state, "The animation state, nil without data")
      .readonly("state", &SkeletonStateComponent::state, "The animation state, nil without data")
      .method("UpdateAnimation", &SkeletonStateComponent::UpdateAnimation,
              "Advances, applies and poses by seconds of frame time now")
      .names({"deltaTime"});
  // Set loop before AnimationName, since the flag is read when the animation starts.
  Class<SkeletonAnimation>("Engine.SkeletonAnimation", "A skeleton in the world playing its own animation state")
      .base<SkeletonStateComponent>()
      .field("loop", &SkeletonAnimation::loop, "Looping flag used when AnimationName starts an animation")
      .property("AnimationName", &SkeletonAnimation::AnimationName, &SkeletonAnimation::setAnimationName,
                "The animation on track 0; setting it plays that one (\"\" clears the track)");
}

}  // namespace engine
