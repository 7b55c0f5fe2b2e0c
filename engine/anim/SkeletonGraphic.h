#pragma once
// The UI variant of the skeleton: a Graphic on a canvas that holds its own
// skeleton and animation state. The canvas orders and draws it like any
// graphic, and it takes part in raycasts over its rectangle. Its geometry is
// the skeleton's quads in the rect transform's local space (skeleton units
// times the data's scale, the skeleton origin at the pivot), a batch per run
// of slots sharing a material, chosen as for the world SkeletonRenderer
// (page material, then the slot map, then the override map). The Graphic
// colour tints every slot. The animation phase advances it (optionally on
// unscaled time, for menus that play while the game is paused); the geometry
// is rebuilt each LateUpdate from the pose.
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/AnimatedSkeleton.h"
#include "engine/anim/AnimationState.h"
#include "engine/anim/Skeleton.h"
#include "engine/anim/SkeletonDataAsset.h"
#include "engine/anim/SkeletonMeshBuilder.h"
#include "engine/ui/Graphic.h"

namespace engine {

class World;

class SkeletonGraphic : public Graphic, public AnimatedSkeleton {
 public:
  // Played on track 0 when the skeleton is made ("" for none).
  std::string startingAnimation;
  bool startingLoop = false;
  // Advance by the frame's unscaled delta instead of the scaled one.
  bool unscaledTime = false;
  // Multiplies the frame's delta before the state's own time scale.
  float timeScale = 1;

  SkeletonDataAsset* skeletonDataAsset() const { return dataAsset_.get(); }
  // Setting the data makes a new skeleton and animation state from it.
  void setSkeletonDataAsset(SkeletonDataAsset* asset);
  // Null until there is skeleton data.
  const std::shared_ptr<Skeleton>& skeleton() const { return skeleton_; }
  const std::shared_ptr<AnimationState>& state() const { return state_; }
  bool valid() const { return skeleton_ != nullptr; }

  MaterialOverrideMap& CustomMaterialOverride() { return builder_.materialOverride(); }
  SlotMaterialMap& CustomSlotMaterials() { return builder_.slotMaterials(); }
  // The material a slot draws with now, following both maps.
  Material* ResolveMaterial(const Slot& slot) const { return builder_.ResolveMaterial(dataAsset_.get(), slot); }

  // Makes the skeleton and state from the data (again, when `overwrite`).
  void Initialize(bool overwrite);
  // Advances, applies and poses by `deltaTime` seconds of frame time.
  void UpdateAnimation(float deltaTime);
  // Rebuilds the geometry from the current pose now.
  void UpdateMesh();

  // Raised after each frame's pose is applied.
  CallbackList<SkeletonGraphic*> UpdateComplete;

  void AdvanceAnimation(float deltaTime, float unscaledDeltaTime) override {
    UpdateAnimation(unscaledTime ? unscaledDeltaTime : deltaTime);
  }
  const Object* animatedComponent() const override { return this; }

  // None: each batch draws its own material's texture.
  Texture* mainTexture() const override { return nullptr; }

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void LateUpdate() override;

 protected:
  void OnPopulateMesh(VertexHelper& vh) override;
  void CollectMaterials(std::vector<Material*>& out) const override;

 private:
  World* world() const;

  Ref<SkeletonDataAsset> dataAsset_;
  std::shared_ptr<Skeleton> skeleton_;
  std::shared_ptr<AnimationState> state_;
  SkeletonMeshBuilder builder_;
  bool registered_ = false;
};

}  // namespace engine
