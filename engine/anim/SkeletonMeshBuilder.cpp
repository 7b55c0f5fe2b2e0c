/*
 * Chooses the material of each slot and writes a posed skeleton into a Mesh. Two small maps,
 * searched linearly, hold the replacements: one keyed by atlas material, the other by slot index.
 * ResolveMaterial consults them in a fixed order, and BuildMesh receives the resolved quads from
 * ForEachQuad, opening a submesh wherever the material changes.
 */
#include "engine/anim/SkeletonMeshBuilder.h"

#include <algorithm>

#include "engine/render/Mesh.h"

namespace engine {

// ---- maps ---------------------------------------------------------------------

void MaterialOverrideMap::Set(Material* original, Material* replacement) {
  for (auto& e : entries_)
    if (e.first.get() == original && original) {
      e.second = replacement;
      return;
    }
  entries_.emplace_back(original, replacement);
}

bool MaterialOverrideMap::Remove(const Material* original) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first.get() == original; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

bool MaterialOverrideMap::Contains(const Material* original) const {
  if (!original) return false;
  for (const auto& e : entries_)
    if (e.first.get() == original) return true;
  return false;
}

// Returns null both for an unmapped material and for one mapped to null, so ResolveMaterial keeps
// its current choice in either case. Contains tells the two apart.
Material* MaterialOverrideMap::Find(const Material* original) const {
  if (!original) return nullptr;
  for (const auto& e : entries_)
    if (e.first.get() == original) return e.second.get();
  return nullptr;
}

void SlotMaterialMap::Set(int slotIndex, Material* material) {
  for (auto& e : entries_)
    if (e.first == slotIndex) {
      e.second = material;
      return;
    }
  entries_.emplace_back(slotIndex, material);
}

bool SlotMaterialMap::Remove(int slotIndex) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == slotIndex; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

bool SlotMaterialMap::Contains(int slotIndex) const {
  for (const auto& e : entries_)
    if (e.first == slotIndex) return true;
  return false;
}

// Null is a valid value here, so presence is reported through `mapped` and not through the result.
Material* SlotMaterialMap::Find(int slotIndex, bool& mapped) const {
  for (const auto& e : entries_)
    if (e.first == slotIndex) {
      mapped = true;
      return e.second.get();
    }
  mapped = false;
  return nullptr;
}

// ---- builder ------------------------------------------------------------------

Material* SkeletonMeshBuilder::ResolveMaterial(const SkeletonDataAsset* asset, const Slot& slot) const {
  // Page material first, then the slot map, then the override map, which is looked up with the
  // outcome of the first two. With page P, slot entry S and overrides P to X and S to Y, the slot
  // draws with Y. The override is applied once and not followed further.
  const RegionAttachment* att = slot.attachment();
  Material* m = att && asset ? asset->PageMaterial(att->atlas, att->page) : nullptr;
  bool mapped = false;
  // Tests `mapped` instead of the pointer, so a slot mapped to null loses its page material.
  if (Material* s = slotMaterials_.Find(slot.index(), mapped); mapped) m = s;
  if (Material* o = materialOverride_.Find(m)) m = o;
  return m;
}

void SkeletonMeshBuilder::BuildMesh(const Skeleton& sk, const SkeletonDataAsset* asset, Mesh& mesh, size_t first,
                                    size_t end, std::vector<Material*>& materials) const {
  auto& vertices = mesh.verticesForWrite();
  auto& uvs = mesh.uvForWrite();
  auto& colors = mesh.colors32ForWrite();
  // Clearing a vector keeps its capacity, which lets later rebuilds reuse the storage.
  vertices.clear();
  uvs.clear();
  colors.clear();
  materials.clear();
  const int used =
      ForEachQuad(sk, asset, first, end, Color::white(),
                  [&](int submesh, Material* m, bool starts, const Vector3* pos, const Vector2* uv, Color32 c) {
                    if (starts) {
                      // Submesh numbers rise by one from 0, so growing to submesh + 1 is enough.
                      // The count is never lowered here.
                      if (mesh.subMeshCount() <= submesh) mesh.setSubMeshCount(submesh + 1);
                      // The indices of the previous build are still in the list and would point at
                      // the wrong vertices.
                      mesh.trianglesForWrite(submesh).clear();
                      materials.push_back(m);
                    }
                    // Index of the quad's first corner, taken before its four vertices are added.
                    // The third quad has base 8 and gets the triangles 8, 9, 10 and 8, 10, 11.
                    const int base = static_cast<int>(vertices.size());
                    for (int k = 0; k < 4; ++k) {
                      vertices.push_back(pos[k]);
                      uvs.push_back(uv[k]);
                      colors.push_back(c);
                    }
                    auto& tris = mesh.trianglesForWrite(submesh);
                    for (int t : {0, 1, 2, 0, 2, 3}) tris.push_back(base + t);
                  });
  // Submeshes past those used stay (keeping their capacity) but draw nothing.
  for (int s = used; s < mesh.subMeshCount(); ++s) mesh.trianglesForWrite(s).clear();
  // Comes last because the bounds depend on the vertices just written.
  mesh.RecalculateBounds();
}

}  // namespace engine
