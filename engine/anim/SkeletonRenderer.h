#pragma once
// Draws a Skeleton as one mesh on the object's MeshFilter and MeshRenderer
// (added when missing), built by SkeletonMeshBuilder: a quad per shown region
// attachment and a submesh per run of slots that share a material. The mesh
// is rebuilt in LateUpdate, after the animation phase has posed the
// skeleton; the rebuild allocates nothing once the mesh has grown to the
// skeleton's size.
//
// With an enabled SkeletonRenderSeparator on the object the slots are drawn
// by the separator's part renderers instead, and the own renderer is off.
#include <memory>
#include <vector>

#include "engine/anim/AnimatedSkeleton.h"
#include "engine/anim/Skeleton.h"
#include "engine/anim/SkeletonDataAsset.h"
#include "engine/anim/SkeletonMeshBuilder.h"
#include "engine/core/AlphaTarget.h"
#include "engine/core/Component.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"

namespace engine {

class Material;
class Mesh;
class MeshFilter;
class MeshRenderer;
class World;

class SkeletonRenderer : public Behaviour, public AnimatedSkeleton, public AlphaTarget {
 public:
  SkeletonRenderer();
  ~SkeletonRenderer() override;

  SkeletonDataAsset* skeletonDataAsset() const { return dataAsset_.get(); }
  // Setting the data makes a new skeleton (and animation state) from it.
  void setSkeletonDataAsset(SkeletonDataAsset* asset);
  // Null until there is skeleton data.
  const std::shared_ptr<Skeleton>& skeleton() const { return skeleton_; }
  bool valid() const { return skeleton_ != nullptr; }
  // The skeleton's tint alpha; 1 and ignored until skeleton data is set.
  float GetAlpha() const override { return skeleton_ ? skeleton_->color.a : 1.0f; }
  void SetAlpha(float alpha) override {
    if (skeleton_) skeleton_->color.a = alpha;
  }

  MaterialOverrideMap& CustomMaterialOverride() { return builder_.materialOverride(); }
  SlotMaterialMap& CustomSlotMaterials() { return builder_.slotMaterials(); }

  // Makes the skeleton from the data (again, when `overwrite`); called when
  // the component wakes and when its data changes.
  virtual void Initialize(bool overwrite);
  // Rebuilds the mesh (or the separator's part meshes) from the current pose.
  void UpdateMesh();
  // The material a slot draws with now, following both maps.
  Material* ResolveMaterial(const Slot& slot) const;
  Mesh* mesh() const { return mesh_.get(); }
  MeshRenderer* meshRenderer() const { return meshRenderer_.get(); }

  // Moves the animation by one frame; the animation phase calls it with
  // Time's scaled and unscaled delta. A bare renderer only draws.
  void AdvanceAnimation(float deltaTime, float unscaledDeltaTime) override {}
  const Object* animatedComponent() const override { return this; }

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate() override;
  void OnDestroy() override;

 protected:
  friend class SkeletonRenderSeparator;
  // Writes slots [first, end) of the draw order into `mesh`; `materials`
  // receives one material per submesh used.
  void BuildMesh(Mesh& mesh, size_t first, size_t end, std::vector<Material*>& materials) const;
  // Gives the renderer `materials` when they differ from what it has.
  static void AssignMaterials(MeshRenderer& renderer, const std::vector<Material*>& materials);
  World* world() const;

  Ref<SkeletonDataAsset> dataAsset_;
  std::shared_ptr<Skeleton> skeleton_;

 private:
  SkeletonMeshBuilder builder_;
  Ref<Mesh> mesh_;
  Ref<MeshRenderer> meshRenderer_;
  std::vector<Material*> scratchMaterials_;
  bool registered_ = false;
};

}  // namespace engine
