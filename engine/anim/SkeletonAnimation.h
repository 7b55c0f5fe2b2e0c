#pragma once
// World skeleton components that play their own AnimationState (the UI
// variant, SkeletonGraphic, is a canvas graphic with the same timing). Each
// frame's Animation phase advances the state by the frame's delta times the
// component's timeScale, applies it to the skeleton, updates the bones' world
// transforms, then raises UpdateComplete (the pose is final for the frame;
// the mesh follows in LateUpdate).
#include <memory>
#include <string>

#include "engine/anim/AnimationState.h"
#include "engine/anim/SkeletonRenderer.h"

namespace engine {

class SkeletonStateComponent : public SkeletonRenderer {
 public:
  // Multiplies the frame's delta before the state's own time scale.
  float timeScale = 1;
  // Null until there is skeleton data.
  const std::shared_ptr<AnimationState>& state() const { return state_; }

  void Initialize(bool overwrite) override;
  // Advances, applies and poses by `deltaTime` seconds of frame time.
  void UpdateAnimation(float deltaTime);
  void OnDestroy() override;

  // Raised after each frame's pose is applied.
  CallbackList<SkeletonStateComponent*> UpdateComplete;

 protected:
  // The animation started on track 0 when the skeleton is made.
  virtual void PlayStartingAnimation() {}
  std::shared_ptr<AnimationState> state_;
};

class SkeletonAnimation : public SkeletonStateComponent {
 public:
  // Looping flag used when AnimationName starts an animation.
  bool loop = false;
  // The name of the animation on track 0 ("" when none). Setting it plays
  // that animation on track 0 (with `loop`) unless it plays there already;
  // setting "" clears track 0.
  std::string AnimationName() const;
  void setAnimationName(const std::string& name);

  void AdvanceAnimation(float deltaTime, float unscaledDeltaTime) override { UpdateAnimation(deltaTime); }

 protected:
  void PlayStartingAnimation() override;

 private:
  std::string startingName_;
};

}  // namespace engine
