#pragma once
// Vertex data with per-submesh triangle lists. Renderers read it each frame
// and place it in world space, so a mesh needs no GPU copy of its own and
// edits are seen on the next draw.
#include <cstdint>
#include <vector>

#include "engine/math/Vector.h"
#include "engine/render/Asset.h"

namespace engine {

class Mesh : public Asset {
 public:
  Mesh() : Asset("") {}

  const std::vector<Vector3>& vertices() const { return vertices_; }
  // Replacing the vertices keeps the other channels; they must match the
  // count again before the mesh is drawn (a mismatched channel is ignored).
  void setVertices(std::vector<Vector3> v) { vertices_ = std::move(v); }
  const std::vector<Vector2>& uv() const { return uv_; }
  void setUv(std::vector<Vector2> v) { uv_ = std::move(v); }
  const std::vector<Vector2>& uv2() const { return uv2_; }
  void setUv2(std::vector<Vector2> v) { uv2_ = std::move(v); }
  const std::vector<Color32>& colors32() const { return colors_; }
  void setColors32(std::vector<Color32> v) { colors_ = std::move(v); }
  std::vector<Color> colors() const;
  void setColors(const std::vector<Color>& v);
  const std::vector<Vector3>& normals() const { return normals_; }
  void setNormals(std::vector<Vector3> v) { normals_ = std::move(v); }
  const std::vector<Vector4>& tangents() const { return tangents_; }
  void setTangents(std::vector<Vector4> v) { tangents_ = std::move(v); }

  // Writable channels for code that refills a mesh each frame without allocating.
  std::vector<Vector3>& verticesForWrite() { return vertices_; }
  std::vector<Vector2>& uvForWrite() { return uv_; }
  std::vector<Color32>& colors32ForWrite() { return colors_; }
  std::vector<Vector2>& uv2ForWrite() { return uv2_; }
  std::vector<Vector3>& normalsForWrite() { return normals_; }
  std::vector<Vector4>& tangentsForWrite() { return tangents_; }

  int vertexCount() const { return static_cast<int>(vertices_.size()); }
  int subMeshCount() const { return static_cast<int>(submeshes_.size()); }
  void setSubMeshCount(int count);
  // All submeshes' triangles in order; setting it makes one submesh.
  std::vector<int> triangles() const;
  void setTriangles(std::vector<int> triangles);
  // Indices must be in range and come in threes; ArgumentException otherwise.
  void SetTriangles(std::vector<int> triangles, int submesh);
  const std::vector<int>& GetTriangles(int submesh) const;
  std::vector<int>& trianglesForWrite(int submesh);

  const Bounds& bounds() const { return bounds_; }
  void setBounds(const Bounds& b) { bounds_ = b; }
  void RecalculateBounds();
  void Clear();

 private:
  void CheckSubmesh(int submesh) const;

  std::vector<Vector3> vertices_;
  std::vector<Vector2> uv_, uv2_;
  std::vector<Color32> colors_;
  std::vector<Vector3> normals_;
  std::vector<Vector4> tangents_;
  std::vector<std::vector<int>> submeshes_{1};
  Bounds bounds_;
};

}  // namespace engine
