#pragma once
// The UI variant of the skeleton with its own animation state, for skeletons
// placed among UI elements: it can run on unscaled time (menus that play
// while the game is paused) and tints the whole skeleton with `color`.
#include <string>

#include "engine/anim/SkeletonAnimation.h"

namespace engine {

class SkeletonGraphic : public SkeletonStateComponent {
 public:
  // Played on track 0 when the skeleton is made ("" for none).
  std::string startingAnimation;
  bool startingLoop = false;
  // Advance by the frame's unscaled delta instead of the scaled one.
  bool unscaledTime = false;
  // Multiplies every slot's colour.
  Color color() const { return skeleton_ ? skeleton_->color : color_; }
  void setColor(const Color& c);

  void Initialize(bool overwrite) override;
  void AdvanceAnimation(float deltaTime, float unscaledDeltaTime) override {
    UpdateAnimation(unscaledTime ? unscaledDeltaTime : deltaTime);
  }

 protected:
  void PlayStartingAnimation() override;

 private:
  Color color_ = Color::white();
};

}  // namespace engine
