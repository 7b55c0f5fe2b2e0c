#pragma once
// Runs the World's Animation phase: first every enabled Animator (its clips
// write animated members, then those components get
// OnDidApplyAnimationProperties), then every enabled skeleton component
// (world renderers and UI graphics alike) in the order they were enabled
// (they pose their skeletons; animator-driven skeletons read the state their
// Animator reached just before). Meshes are rebuilt later, in LateUpdate.
// Components join when enabled and leave when disabled; a walk in progress
// skips the leavers and sees joiners next frame.
#include <vector>

#include "engine/core/World.h"

namespace engine {

class AnimatedSkeleton;
class Animator;

class AnimationSystem : public WorldSystem {
 public:
  explicit AnimationSystem(World& world);
  ~AnimationSystem() override;

  void Add(Animator* animator);
  void Remove(Animator* animator);
  void Add(AnimatedSkeleton* skeleton);
  void Remove(AnimatedSkeleton* skeleton);

  // The phase handler: one frame of Time's deltas.
  void Step();
  size_t skeletonCount() const { return skeletons_.size() - skeletonHoles_; }

 private:
  template <class T>
  static void Remove(std::vector<T*>& list, size_t& holes, T* item, bool walking);
  template <class T>
  static void Compact(std::vector<T*>& list, size_t& holes);

  World& world_;
  World::PhaseId phase_ = 0;
  std::vector<Animator*> animators_;
  std::vector<AnimatedSkeleton*> skeletons_;
  size_t animatorHoles_ = 0, skeletonHoles_ = 0;
  bool walking_ = false;
};

}  // namespace engine
