#pragma once
// Turns a posed Skeleton into quads: one per shown region attachment, in draw
// order, in the drawing object's local space (skeleton units times the data's
// scale), grouped into a submesh per run of slots that share a material. A
// slot's material is its page's material, replaced by the slot material map
// when the slot is in it, then by the material override map when that
// material is a key there. Shared by the world renderer (a Mesh) and the UI
// graphic (a canvas VertexHelper).
#include <algorithm>
#include <utility>
#include <vector>

#include "engine/anim/Skeleton.h"
#include "engine/anim/SkeletonDataAsset.h"
#include "engine/render/Material.h"

namespace engine {

class Material;
class Mesh;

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

class SkeletonMeshBuilder {
 public:
  MaterialOverrideMap& materialOverride() { return materialOverride_; }
  SlotMaterialMap& slotMaterials() { return slotMaterials_; }
  const MaterialOverrideMap& materialOverride() const { return materialOverride_; }
  const SlotMaterialMap& slotMaterials() const { return slotMaterials_; }

  // The material a slot draws with now, following both maps.
  Material* ResolveMaterial(const SkeletonDataAsset* asset, const Slot& slot) const;

  // Calls quad(submesh, material, startsSubmesh, positions[4], uvs[4], colour)
  // for each shown slot of draw order [first, end), every colour multiplied
  // by `tint`; returns the number of submeshes used.
  template <class Quad>
  int ForEachQuad(const Skeleton& sk, const SkeletonDataAsset* asset, size_t first, size_t end, const Color& tint,
                  Quad&& quad) const {
    const float scale = sk.data().scale();
    const auto& slots = sk.slots();
    end = std::min(end, slots.size());
    int submesh = -1;
    Material* current = nullptr;
    Vector3 pos[4];
    for (size_t i = first; i < end; ++i) {
      const Slot& slot = *slots[i];
      const RegionAttachment* att = slot.attachment();
      if (!att) continue;
      Color c = tint * sk.color * slot.color * att->color;
      if (c.a <= 0) continue;
      Material* m = ResolveMaterial(asset, slot);
      const bool starts = submesh < 0 || m != current;
      if (starts) {
        ++submesh;
        current = m;
      }
      const Bone& bone = slot.bone();
      for (int k = 0; k < 4; ++k) {
        Vector2 p = bone.LocalToWorld(att->corners[k]);
        pos[k] = Vector3(p.x * scale, p.y * scale, 0.0f);
      }
      quad(submesh, m, starts, pos, att->uvs, Color32::FromColor(c));
    }
    return submesh + 1;
  }

  // Writes slots [first, end) of the draw order into `mesh`; `materials`
  // receives one material per submesh used. Allocates nothing once the mesh
  // has grown to the skeleton's size.
  void BuildMesh(const Skeleton& sk, const SkeletonDataAsset* asset, Mesh& mesh, size_t first, size_t end,
                 std::vector<Material*>& materials) const;

 private:
  MaterialOverrideMap materialOverride_;
  SlotMaterialMap slotMaterials_;
};

}  // namespace engine
