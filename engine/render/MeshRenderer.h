#pragma once
// Meshes in the scene: a MeshFilter holds the mesh, a MeshRenderer draws it
// (submesh i with material i). A SkinnedMeshRenderer holds its own mesh and
// draws it from its root bone (or its own transform), unskinned: the
// library's skeletons build their meshes on the CPU each frame.
#include "engine/core/Transform.h"
#include "engine/render/Mesh.h"
#include "engine/render/Renderer.h"

namespace engine {

class Mesh;

class MeshFilter : public Component {
 public:
  Mesh* sharedMesh() const { return mesh_.get(); }
  void setSharedMesh(Mesh* mesh) { mesh_ = mesh; }
  // The filter's mesh, made (empty) when there is none.
  Mesh* mesh();
  void setMesh(Mesh* m) { mesh_ = m; }

 private:
  Ref<Mesh> mesh_;
};

// Writes `mesh` placed by `localToWorld`: one slot per submesh.
void EmitMesh(const Mesh& mesh, const Matrix4x4& localToWorld, RenderGeometry& out);

class MeshRenderer : public Renderer {
 public:
  Bounds bounds() const override;
  void Emit(const RenderView& view, RenderGeometry& out) override;
};

class SkinnedMeshRenderer : public Renderer {
 public:
  Mesh* sharedMesh() const { return mesh_.get(); }
  void setSharedMesh(Mesh* mesh) { mesh_ = mesh; }
  Transform* rootBone() const { return rootBone_.get(); }
  void setRootBone(Transform* t) { rootBone_ = t; }
  Bounds bounds() const override;
  void Emit(const RenderView& view, RenderGeometry& out) override;

 private:
  const Transform* placement() const;
  Ref<Mesh> mesh_;
  Ref<Transform> rootBone_;
};

}  // namespace engine
