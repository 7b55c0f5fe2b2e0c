/*
 * Keeps lists of the enabled animators and skeletons and advances both once per Animation phase,
 * animators first. Components may join or leave from within a callback, so during the walk a
 * leaver's slot is only set to null, and Compact closes the gaps afterwards. The hole counters
 * keep skeletonCount right in between.
 */
#include "engine/anim/AnimationSystem.h"

#include <algorithm>

#include "engine/anim/AnimatedSkeleton.h"
#include "engine/anim/Animator.h"
#include "engine/core/Time.h"

namespace engine {

AnimationSystem::AnimationSystem(World& world) : world_(world) {
  animators_.reserve(16);
  skeletons_.reserve(32);
  phase_ = world_.AddPhaseHandler(
      Phase::Animation, [this] { Step(); }, "skeletons and animators");
}

// The handler captures this, so it must not outlive the system.
AnimationSystem::~AnimationSystem() { world_.RemovePhaseHandler(phase_); }

// Erasing during a walk would shift later items down and make the loop skip one. An item not in
// the list is ignored.
template <class T>
void AnimationSystem::Remove(std::vector<T*>& list, size_t& holes, T* item, bool walking) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it == list.end()) return;
  if (walking) {
    *it = nullptr;
    ++holes;
  } else {
    list.erase(it);
  }
}

template <class T>
void AnimationSystem::Compact(std::vector<T*>& list, size_t& holes) {
  if (holes == 0) return;
  std::erase(list, nullptr);
  holes = 0;
}

// Adding twice has no effect, so nothing is advanced twice in a frame.
void AnimationSystem::Add(Animator* animator) {
  if (std::find(animators_.begin(), animators_.end(), animator) == animators_.end()) animators_.push_back(animator);
}
void AnimationSystem::Remove(Animator* animator) { Remove(animators_, animatorHoles_, animator, walking_); }
void AnimationSystem::Add(AnimatedSkeleton* skeleton) {
  if (std::find(skeletons_.begin(), skeletons_.end(), skeleton) == skeletons_.end()) skeletons_.push_back(skeleton);
}
void AnimationSystem::Remove(AnimatedSkeleton* skeleton) { Remove(skeletons_, skeletonHoles_, skeleton, walking_); }

void AnimationSystem::Step() {
  const float dt = Time::deltaTime, unscaled = Time::unscaledDeltaTime;
  walking_ = true;
  // Joiners during the walk wait for the next frame.
  const size_t animators = animators_.size();
  for (size_t i = 0; i < animators; ++i)
    if (Animator* a = animators_[i]) world_.Guard(a, "Animator", [&] { a->Advance(dt); });
  // Read after the animators' walk, so a skeleton enabled by an animator is still advanced this
  // frame.
  const size_t skeletons = skeletons_.size();
  for (size_t i = 0; i < skeletons; ++i)
    if (AnimatedSkeleton* s = skeletons_[i])
      world_.Guard(s->animatedComponent(), "AdvanceAnimation", [&] { s->AdvanceAnimation(dt, unscaled); });
  walking_ = false;
  Compact(animators_, animatorHoles_);
  Compact(skeletons_, skeletonHoles_);
}

}  // namespace engine
