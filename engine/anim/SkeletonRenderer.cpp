/*
 * Turns a skeleton's current pose into mesh data on each LateUpdate and gives the scene object a
 * filter and a renderer to show it. The data asset supplies the skeleton, the builder turns its
 * slots into a mesh and a material list, and the list goes to the renderer when it has changed.
 * Awake has to run first: until the mesh exists, UpdateMesh returns without drawing. The last part
 * offers the same calls to scripts and adds material overrides by slot name.
 */
#include "engine/anim/SkeletonRenderer.h"

#include <algorithm>

#include "engine/anim/AnimationSystem.h"
#include "engine/anim/SkeletonRenderSeparator.h"
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshRenderer.h"

namespace engine {

// ---- renderer -----------------------------------------------------------------

SkeletonRenderer::SkeletonRenderer() { scratchMaterials_.reserve(8); }
SkeletonRenderer::~SkeletonRenderer() = default;

// Null while the component has no scene object or the object is in no scene, so callers test the
// result.
World* SkeletonRenderer::world() const {
  Scene* scene = sceneObject() ? sceneObject()->scene() : nullptr;
  return scene ? scene->world() : nullptr;
}

void SkeletonRenderer::setSkeletonDataAsset(SkeletonDataAsset* asset) {
  dataAsset_ = asset;
  // Setting the same asset again also drops the old skeleton and its pose. A null asset leaves no
  // skeleton, and the next UpdateMesh then empties the mesh.
  Initialize(true);
}

void SkeletonRenderer::Awake() {
  MeshFilter* filter = GetComponent<MeshFilter>();
  if (!filter) filter = sceneObject()->AddComponent<MeshFilter>();
  MeshRenderer* renderer = GetComponent<MeshRenderer>();
  if (!renderer) renderer = sceneObject()->AddComponent<MeshRenderer>();
  meshRenderer_ = renderer;
  if (!mesh_) {
    Mesh* m = Asset::New<Mesh>();
    m->setName(sceneObject()->name() + " skeleton mesh");
    mesh_ = m;
  }
  filter->setSharedMesh(mesh_.get());
  // Does not overwrite, so a skeleton made by setSkeletonDataAsset before waking is kept.
  Initialize(false);
}

void SkeletonRenderer::Initialize(bool overwrite) {
  if (skeleton_ && !overwrite) return;
  // Drops just this reference; a script still holding the shared skeleton keeps the old one alive,
  // though it is no longer drawn here.
  skeleton_.reset();
  SkeletonDataAsset* asset = dataAsset_.get();
  if (!asset || !asset->skeletonData()) return;
  skeleton_ = std::make_shared<Skeleton>(asset->skeletonData());
  // There is no mesh yet when the data is set before Awake.
  if (mesh_) UpdateMesh();
}

void SkeletonRenderer::OnEnable() {
  if (World* w = world(); w && !registered_) {
    w->GetOrAddSystem<AnimationSystem>().Add(this);
    registered_ = true;
  }
}

void SkeletonRenderer::OnDisable() {
  if (World* w = world(); w && registered_) w->GetOrAddSystem<AnimationSystem>().Remove(this);
  // Cleared even without a world, so that the next OnEnable adds the component again.
  registered_ = false;
}

void SkeletonRenderer::LateUpdate() { UpdateMesh(); }

void SkeletonRenderer::OnDestroy() {
  // Awake made this mesh for this component alone, so it is destroyed here too.
  if (Mesh* m = mesh_.get()) Object::Destroy(m);
  mesh_.reset();
}

Material* SkeletonRenderer::ResolveMaterial(const Slot& slot) const {
  return builder_.ResolveMaterial(dataAsset_.get(), slot);
}

// Dereferences the skeleton unchecked, so it needs valid() to be true; UpdateMesh tests that
// first.
void SkeletonRenderer::BuildMesh(Mesh& mesh, size_t first, size_t end, std::vector<Material*>& materials) const {
  builder_.BuildMesh(*skeleton_, dataAsset_.get(), mesh, first, end, materials);
}

void SkeletonRenderer::AssignMaterials(MeshRenderer& renderer, const std::vector<Material*>& materials) {
  // The count is compared first, so GetMaterial is not asked for an index past the renderer's
  // list. Order matters as well: {A, B} against {B, A} is a change, since material i belongs to
  // submesh i.
  bool same = renderer.materialCount() == static_cast<int>(materials.size());
  for (size_t i = 0; same && i < materials.size(); ++i)
    same = renderer.GetMaterial(static_cast<int>(i)) == materials[i];
  if (!same) renderer.setSharedMaterials(materials);
}

void SkeletonRenderer::UpdateMesh() {
  MeshRenderer* renderer = meshRenderer_.get();
  Mesh* mesh = mesh_.get();
  // Scripts can call this before Awake or after OnDestroy, when there is no mesh.
  if (!renderer || !mesh) return;
  SkeletonRenderSeparator* separator = GetComponent<SkeletonRenderSeparator>();
  if (!skeleton_) {
    mesh->Clear();
    return;
  }
  if (separator && separator->isActiveAndEnabled()) {
    mesh->Clear();
    renderer->setEnabled(false);
    separator->RenderParts(*this);
    return;
  }
  BuildMesh(*mesh, 0, skeleton_->slots().size(), scratchMaterials_);
  AssignMaterials(*renderer, scratchMaterials_);
}

}  // namespace engine

// ---- script surface ---------------------------------------------------------------

#include "engine/core/Reflect.h"

namespace engine {

using namespace reflect;

namespace {
int SlotIndexOf(SkeletonRenderer& r, const std::string& slotName) {
  int i = r.valid() ? r.skeleton()->FindSlotIndex(slotName) : -1;
  // A negative index stands for a missing skeleton as well as an unknown name, so slot materials
  // can be set once the data is there, not before.
  if (i < 0) throw ArgumentException("the skeleton has no slot \"" + slotName + "\"");
  return i;
}
}  // namespace

REELWICK_REFLECT(SkeletonRenderer) {
  Class<SkeletonRenderer>("Engine.SkeletonRenderer", "Draws a skeleton as one mesh with a submesh per material")
      .base<Behaviour>()
      .property("skeletonDataAsset", &SkeletonRenderer::skeletonDataAsset, &SkeletonRenderer::setSkeletonDataAsset,
                "The skeleton file drawn; setting it makes a new skeleton")
      .readonly("skeleton", &SkeletonRenderer::skeleton, "The posed skeleton, nil without data")
      .readonly("Skeleton", &SkeletonRenderer::skeleton, "The posed skeleton, nil without data")
      .readonly("valid", &SkeletonRenderer::valid, "Has a skeleton")
      .method("Initialize", &SkeletonRenderer::Initialize, "Makes the skeleton from the data (again when overwrite)")
      .names({"overwrite"})
      .method("UpdateMesh", &SkeletonRenderer::UpdateMesh, "Rebuilds the mesh from the current pose now")
      .method(
          "SetMaterialOverride",
          [](SkeletonRenderer& r, Material* original, Material* replacement) {
            r.CustomMaterialOverride().Set(original, replacement);
          },
          "Draws with replacement wherever the atlas material original would be used")
      .names({"original", "replacement"})
      .method(
          "RemoveMaterialOverride",
          [](SkeletonRenderer& r, Material* original) { return r.CustomMaterialOverride().Remove(original); },
          "Draws with the atlas material original again")
      .names({"original"})
      .method(
          "ClearMaterialOverrides", [](SkeletonRenderer& r) { r.CustomMaterialOverride().Clear(); },
          "Removes every material override")
      .method(
          "SetSlotMaterial",
          [](SkeletonRenderer& r, const std::string& slot, Material* m) {
            // The key is the slot's index. The map belongs to the builder and Initialize does not
            // clear it, so entries carry over to a new skeleton by number, not by name.
            r.CustomSlotMaterials().Set(SlotIndexOf(r, slot), m);
          },
          "Draws the named slot with the material")
      .names({"slotName", "material"})
      .method(
          "RemoveSlotMaterial",
          [](SkeletonRenderer& r, const std::string& slot) {
            return r.CustomSlotMaterials().Remove(SlotIndexOf(r, slot));
          },
          "Draws the named slot with its page material again")
      .names({"slotName"});
}

}  // namespace engine
