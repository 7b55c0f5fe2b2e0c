#include "engine/anim/SkeletonGraphic.h"

namespace engine {

void SkeletonGraphic::setColor(const Color& c) {
  color_ = c;
  if (skeleton_) skeleton_->color = c;
}

void SkeletonGraphic::Initialize(bool overwrite) {
  if (skeleton_ && !overwrite) return;
  SkeletonStateComponent::Initialize(true);
  if (skeleton_) {
    skeleton_->color = color_;
    UpdateMesh();
  }
}

void SkeletonGraphic::PlayStartingAnimation() {
  if (!startingAnimation.empty()) state_->SetAnimation(0, startingAnimation, startingLoop);
}

}  // namespace engine

// ---- script surface ---------------------------------------------------------------

#include "engine/core/Reflect.h"

namespace engine {

using namespace reflect;

REELWICK_REFLECT(SkeletonGraphic) {
  Class<SkeletonGraphic>("Engine.SkeletonGraphic", "A skeleton among UI elements playing its own animation state")
      .base<SkeletonStateComponent>()
      .field("startingAnimation", &SkeletonGraphic::startingAnimation, "Played on track 0 when the skeleton is made")
      .field("startingLoop", &SkeletonGraphic::startingLoop, "Whether the starting animation loops")
      .field("unscaledTime", &SkeletonGraphic::unscaledTime, "Advance by unscaled frame time")
      .property("color", &SkeletonGraphic::color, &SkeletonGraphic::setColor, "Tints the whole skeleton");
}

}  // namespace engine
