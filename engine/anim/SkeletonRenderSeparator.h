#pragma once
// Splits a skeleton's drawing into parts at separator slots, so other
// renderers can sort between them. Each separator slot ends a part (it is
// drawn in that part); the slots after the last separator form the last
// part. Every part is a child object with its own MeshFilter and
// MeshRenderer ("<object> Part <i>", sorted at the skeleton renderer's layer
// and order + i when made). While the separator is enabled the skeleton's own
// mesh renderer is off and the parts draw; the skeleton's material maps apply
// to them as to the single mesh.
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/render/MeshRenderer.h"

namespace engine {

class Material;
class Mesh;
class MeshRenderer;
class SkeletonRenderer;

class SkeletonRenderSeparator : public Behaviour {
 public:
  std::vector<std::string> separatorSlotNames;

  // The part renderers made so far (made at the first rebuild that needs them).
  const std::vector<Ref<MeshRenderer>>& partsRenderers() const { return parts_; }
  // Rebuilds every part's mesh from the skeleton's pose.
  void RenderParts(SkeletonRenderer& renderer);

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  void EnsureParts(SkeletonRenderer& renderer, size_t count);

  std::vector<Ref<MeshRenderer>> parts_;
  std::vector<Ref<Mesh>> meshes_;
  std::vector<size_t> splits_;  // draw-order index after each part's last slot
  std::vector<Material*> scratchMaterials_;
};

}  // namespace engine
