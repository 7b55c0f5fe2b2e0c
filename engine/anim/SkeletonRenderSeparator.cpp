/*
 * Divides a skeleton's slots into consecutive ranges and draws each through a child object of its
 * own. SkeletonRenderer::UpdateMesh calls RenderParts while this component is active; that turns
 * the separator names into range ends, has EnsureParts add missing children, and fills one mesh
 * per range. Enabling and disabling both go back through UpdateMesh, which decides between the
 * parts and the single mesh.
 */
#include "engine/anim/SkeletonRenderSeparator.h"

#include <algorithm>

#include "engine/anim/SkeletonRenderer.h"
#include "engine/core/Transform.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshRenderer.h"

namespace engine {

// Only adds parts, never removes them. parts_ and meshes_ grow together, so one index serves both.
void SkeletonRenderSeparator::EnsureParts(SkeletonRenderer& renderer, size_t count) {
  MeshRenderer* main = renderer.meshRenderer();
  while (parts_.size() < count) {
    size_t i = parts_.size();
    SceneObject* part = SceneObject::Create(sceneObject()->name() + " Part " + std::to_string(i), transform());
    part->setLayer(sceneObject()->layer());
    auto* filter = part->AddComponent<MeshFilter>();
    auto* r = part->AddComponent<MeshRenderer>();
    if (main) {
      r->setSortingLayerName(main->sortingLayerName());
      // Copied once, at creation: with the main renderer at order 5, part 2 gets order 7.
      r->setSortingOrder(main->sortingOrder() + static_cast<int>(i));
    }
    Mesh* mesh = Asset::New<Mesh>();
    mesh->setName(part->name());
    filter->setSharedMesh(mesh);
    parts_.emplace_back(r);
    meshes_.emplace_back(mesh);
  }
}

// Needs a renderer with a skeleton, which UpdateMesh checks before calling. With 10 slots and
// separators at indices 6, 2 and 6, the ends become 3, 7 and 10, giving the ranges [0, 3), [3, 7)
// and [7, 10). Names the skeleton lacks are skipped.
void SkeletonRenderSeparator::RenderParts(SkeletonRenderer& renderer) {
  const Skeleton& sk = *renderer.skeleton();
  splits_.clear();
  for (const std::string& name : separatorSlotNames) {
    int index = sk.FindSlotIndex(name);
    if (index >= 0) splits_.push_back(static_cast<size_t>(index) + 1);
  }
  std::sort(splits_.begin(), splits_.end());
  splits_.erase(std::unique(splits_.begin(), splits_.end()), splits_.end());
  splits_.push_back(sk.slots().size());
  // A separator on the last slot already ends at the slot count; the repeated end would add an
  // empty part.
  if (splits_.size() > 1 && splits_[splits_.size() - 2] == splits_.back()) splits_.pop_back();
  EnsureParts(renderer, splits_.size());

  size_t first = 0;
  for (size_t i = 0; i < parts_.size(); ++i) {
    MeshRenderer* r = parts_[i].get();
    Mesh* mesh = meshes_[i].get();
    // `first` stays put here, so the next live part also takes the slots of the one that is gone.
    if (!r || !mesh) continue;
    if (i < splits_.size()) {
      renderer.BuildMesh(*mesh, first, splits_[i], scratchMaterials_);
      SkeletonRenderer::AssignMaterials(*r, scratchMaterials_);
      first = splits_[i];
    } else {
      // Parts beyond the current separators draw nothing.
      mesh->Clear();
    }
  }
}

void SkeletonRenderSeparator::OnEnable() {
  if (auto* r = GetComponent<SkeletonRenderer>(); r && r->valid()) r->UpdateMesh();
}

void SkeletonRenderSeparator::OnDisable() {
  for (auto& p : parts_)
    if (MeshRenderer* r = p.get()) {
      if (auto* f = r->GetComponent<MeshFilter>(); f && f->sharedMesh()) f->sharedMesh()->Clear();
    }
  // Needed because UpdateMesh switches the main renderer off for the parts but does not switch it
  // on again.
  if (auto* main = GetComponent<MeshRenderer>()) main->setEnabled(true);
  if (auto* r = GetComponent<SkeletonRenderer>(); r && r->valid()) r->UpdateMesh();
}

void SkeletonRenderSeparator::OnDestroy() {
  // The meshes were created in EnsureParts and belong to this component.
  for (auto& m : meshes_)
    if (Mesh* mesh = m.get()) Object::Destroy(mesh);
  meshes_.clear();
}

}  // namespace engine

// ---- script surface ---------------------------------------------------------------

#include "engine/core/Reflect.h"

namespace engine {

// Script changes to the names take effect at the next rebuild, since RenderParts looks them up
// each time.
REELWICK_REFLECT(SkeletonRenderSeparator) {
  reflect::Class<SkeletonRenderSeparator>("Engine.SkeletonRenderSeparator",
                                          "Splits a skeleton's drawing into parts at separator slots")
      .base<Behaviour>()
      .field("separatorSlotNames", &SkeletonRenderSeparator::separatorSlotNames, "Slots that each end a part")
      .readonly("partsRenderers", &SkeletonRenderSeparator::partsRenderers, "The part renderers made so far");
}

}  // namespace engine
