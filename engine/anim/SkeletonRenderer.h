#pragma once
// Draws a Skeleton as one mesh on the object's MeshFilter and MeshRenderer
// (added when missing): one quad per shown region attachment, in draw order,
// in the object's local space, and a submesh per run of slots that share a
// material. A slot's material is its page's material, replaced by the slot
// material map when the slot is in it, then by the material override map
// when that material is a key there. The mesh is rebuilt in LateUpdate, after
// the animation phase has posed the skeleton; the rebuild allocates nothing
// once the mesh has grown to the skeleton's size.
//
// With an enabled SkeletonRenderSeparator on the object the slots are drawn
// by the separator's part renderers instead, and the own renderer is off.
#include <memory>
#include <utility>
#include <vector>

#include "engine/anim/Skeleton.h"
#include "engine/anim/SkeletonDataAsset.h"
#include "engine/core/Component.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"

namespace engine {

class Material;
class Mesh;
class MeshFilter;
class MeshRenderer;
class World;

// Atlas material -> replacement.
class MaterialOverrideMap {
 public:
  // Maps `original` to `replacement` (replacing an earlier mapping of it).
  void Set(Material* original, Material* replacement);
  bool Remove(const Material* original);
  void Clear() { entries_.clear(); }
  bool Contains(const Material* original) const;
  // The replacement of `original`, or null when it is not mapped.
  Material* Find(const Material* original) const;
  size_t count() const { return entries_.size(); }

 private:
  std::vector<std::pair<Ref<Material>, Ref<Material>>> entries_;
};

// Slot -> material; a slot mapped to null draws with no material.
class SlotMaterialMap {
 public:
  void Set(const Slot& slot, Material* material) { Set(slot.index(), material); }
  void Set(int slotIndex, Material* material);
  bool Remove(int slotIndex);
  void Clear() { entries_.clear(); }
  bool Contains(int slotIndex) const;
  // The material of the slot; `mapped` tells whether the slot is in the map.
  Material* Find(int slotIndex, bool& mapped) const;
  size_t count() const { return entries_.size(); }

 private:
  std::vector<std::pair<int, Ref<Material>>> entries_;
};

class SkeletonRenderer : public Behaviour {
 public:
  SkeletonRenderer();
  ~SkeletonRenderer() override;

  SkeletonDataAsset* skeletonDataAsset() const { return dataAsset_.get(); }
  // Setting the data makes a new skeleton (and animation state) from it.
  void setSkeletonDataAsset(SkeletonDataAsset* asset);
  // Null until there is skeleton data.
  const std::shared_ptr<Skeleton>& skeleton() const { return skeleton_; }
  bool valid() const { return skeleton_ != nullptr; }

  MaterialOverrideMap& CustomMaterialOverride() { return materialOverride_; }
  SlotMaterialMap& CustomSlotMaterials() { return slotMaterials_; }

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
  // Time's scaled and unscaled delta.
  virtual void AdvanceAnimation(float deltaTime, float unscaledDeltaTime) {}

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
  MaterialOverrideMap materialOverride_;
  SlotMaterialMap slotMaterials_;
  Ref<Mesh> mesh_;
  Ref<MeshRenderer> meshRenderer_;
  std::vector<Material*> scratchMaterials_;
  bool registered_ = false;
};

}  // namespace engine
