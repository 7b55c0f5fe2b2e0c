/*
 * Turns meshes into world-space vertices and indices for drawing. Both renderers find a mesh and a
 * matrix and hand them to EmitMesh, which appends to the shared RenderGeometry. MeshRenderer takes
 * its mesh from the MeshFilter on the same object, while SkinnedMeshRenderer holds its own and is
 * placed by its root bone. Drawing reads sharedMesh, so it never creates a mesh.
 */
#include "engine/render/MeshRenderer.h"

#include "engine/core/Reflect.h"
#include "engine/core/Transform.h"
#include "engine/render/Mesh.h"

namespace engine {

// Creates an empty mesh on first use and keeps it, so this never hands back the null that an unset
// sharedMesh can.
Mesh* MeshFilter::mesh() {
  if (!mesh_) mesh_ = Asset::New<Mesh>();
  return mesh_.get();
}

void EmitMesh(const Mesh& mesh, const Matrix4x4& m, RenderGeometry& out) {
  const auto& pos = mesh.vertices();
  const size_t n = pos.size();
  if (n == 0) return;
  // A channel whose length does not match the vertices is left out.
  const auto& uv = mesh.uv();
  const auto& uv2 = mesh.uv2();
  const auto& colors = mesh.colors32();
  const auto& normals = mesh.normals();
  const auto& tangents = mesh.tangents();
  const bool hasUv = uv.size() == n, hasUv2 = uv2.size() == n, hasColor = colors.size() == n;
  const bool hasNormal = normals.size() == n, hasTangent = tangents.size() == n;
  // Read before any vertex is appended, because mesh indices count from 0 while the output may
  // already hold other vertices. With a base of 10, mesh index 2 is written as 12.
  const uint32_t base = out.vertexBase();
  const Vector3 defaultNormal = m.MultiplyVector(Vector3(0, 0, -1)).normalized();
  for (size_t i = 0; i < n; ++i) {
    RenderVertex v;
    v.position = m.MultiplyPoint3x4(pos[i]);
    if (hasUv) v.uv = uv[i];
    if (hasUv2) v.uv2 = uv2[i];
    v.color = hasColor ? colors[i] : Color32(255, 255, 255, 255);
    // Normals are renormalized because a scaled matrix changes their length.
    v.normal = hasNormal ? m.MultiplyVector(normals[i]).normalized() : defaultNormal;
    if (hasTangent) {
      Vector3 t = m.MultiplyVector(Vector3(tangents[i].x, tangents[i].y, tangents[i].z)).normalized();
      // Only xyz is a direction to transform; w is carried over unchanged.
      v.tangent = Vector4(t, tangents[i].w);
    } else {
      v.tangent = Vector4(1, 0, 0, -1);
    }
    out.vertices.push_back(v);
  }
  for (int s = 0; s < mesh.subMeshCount(); ++s) {
    const std::vector<int>& tris = mesh.GetTriangles(s);
    // Whole triangles only: one whose index no longer fits (the vertices were
    // replaced by fewer) is dropped, and later triangles keep their shape.
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
      int a = tris[t], b = tris[t + 1], c = tris[t + 2];
      if (a < 0 || b < 0 || c < 0 || static_cast<size_t>(a) >= n || static_cast<size_t>(b) >= n ||
          static_cast<size_t>(c) >= n)
        continue;
      out.indices.push_back(base + static_cast<uint32_t>(a));
      out.indices.push_back(base + static_cast<uint32_t>(b));
      out.indices.push_back(base + static_cast<uint32_t>(c));
    }
    // Runs even for a submesh that added no triangles, so slot numbers stay equal to submesh
    // numbers.
    out.EndSlot(s);
  }
}

// Without a filter or mesh, the result is a zero-size box at the object's position.
Bounds MeshRenderer::bounds() const {
  MeshFilter* f = GetComponent<MeshFilter>();
  Mesh* mesh = f ? f->sharedMesh() : nullptr;
  return mesh ? TransformBounds(mesh->bounds()) : Bounds(transform()->position(), Vector3());
}

void MeshRenderer::Emit(const RenderView&, RenderGeometry& out) {
  MeshFilter* f = GetComponent<MeshFilter>();
  if (Mesh* mesh = f ? f->sharedMesh() : nullptr) EmitMesh(*mesh, transform()->localToWorldMatrix(), out);
}

// Emit and bounds both go through here, so the drawn mesh and its box use the same transform.
const Transform* SkinnedMeshRenderer::placement() const {
  Transform* root = rootBone_.get();
  return root ? root : transform();
}

Bounds SkinnedMeshRenderer::bounds() const {
  Mesh* mesh = mesh_.get();
  if (!mesh) return Bounds(placement()->position(), Vector3());
  const Matrix4x4& m = placement()->localToWorldMatrix();
  Bounds local = mesh->bounds();
  // Starts as a point at the transformed centre and grows over the eight transformed corners,
  // since rotation can make any corner the extreme one. Bits of c choose the signs: c = 5 gives
  // +x, -y, +z.
  Bounds b(m.MultiplyPoint3x4(local.center), Vector3());
  for (int c = 0; c < 8; ++c)
    b.Encapsulate(m.MultiplyPoint3x4(local.center + Vector3(c & 1 ? local.extents.x : -local.extents.x,
                                                            c & 2 ? local.extents.y : -local.extents.y,
                                                            c & 4 ? local.extents.z : -local.extents.z)));
  return b;
}

void SkinnedMeshRenderer::Emit(const RenderView&, RenderGeometry& out) {
  if (Mesh* mesh = mesh_.get()) EmitMesh(*mesh, placement()->localToWorldMatrix(), out);
}

using namespace reflect;

REELWICK_REFLECT(MeshRenderer) {
  Class<MeshFilter>("Engine.MeshFilter", "Holds the mesh a mesh renderer draws")
      .base<Component>()
      .property("sharedMesh", &MeshFilter::sharedMesh, &MeshFilter::setSharedMesh, "The mesh")
      .property("mesh", &MeshFilter::mesh, &MeshFilter::setMesh, "The mesh, made empty when there is none")
      .notCopied();
  Class<MeshRenderer>("Engine.MeshRenderer", "Draws the mesh of the object's mesh filter").base<Renderer>();
  Class<SkinnedMeshRenderer>("Engine.SkinnedMeshRenderer", "Draws its own mesh from its root bone")
      .base<Renderer>()
      .property("sharedMesh", &SkinnedMeshRenderer::sharedMesh, &SkinnedMeshRenderer::setSharedMesh, "The mesh")
      .property("rootBone", &SkinnedMeshRenderer::rootBone, &SkinnedMeshRenderer::setRootBone,
                "The transform that places the mesh");
}

}  // namespace engine
