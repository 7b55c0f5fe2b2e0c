/*
 * Holds vertex channels and one index list per submesh, and checks indices when they are set
 * through SetTriangles. Vertices must be in place before triangles, because indices are checked
 * against the current vertex count. Bounds are not updated by the setters, so call
 * RecalculateBounds after moving vertices.
 */
#include "engine/render/Mesh.h"

#include "engine/core/Errors.h"
#include "engine/core/Reflect.h"

namespace engine {

// Builds a new list on each call from the stored Color32 values, so editing the result does
// nothing until it is passed to setColors.
std::vector<Color> Mesh::colors() const {
  std::vector<Color> out;
  out.reserve(colors_.size());
  for (Color32 c : colors_) out.push_back(c.ToColor());
  return out;
}

void Mesh::setColors(const std::vector<Color>& v) {
  colors_.clear();
  for (const Color& c : v) colors_.push_back(Color32::FromColor(c));
}

// Growing adds empty submeshes; shrinking drops the last ones with their triangles. The test comes
// before the cast, where a negative count would turn into a huge size.
void Mesh::setSubMeshCount(int count) {
  if (count < 1) throw ArgumentException("a mesh has at least one submesh");
  submeshes_.resize(static_cast<size_t>(count));
}

// Submesh borders are lost: lists 0, 1, 2 and 2, 3, 0 come back as 0, 1, 2, 2, 3, 0, and setting
// that again makes one submesh.
std::vector<int> Mesh::triangles() const {
  std::vector<int> out;
  for (auto& s : submeshes_) out.insert(out.end(), s.begin(), s.end());
  return out;
}

void Mesh::setTriangles(std::vector<int> triangles) {
  submeshes_.resize(1);
  SetTriangles(std::move(triangles), 0);
}

void Mesh::CheckSubmesh(int submesh) const {
  if (submesh < 0 || submesh >= subMeshCount())
    throw IndexOutOfRangeException("submesh " + std::to_string(submesh) + " is out of range for a mesh of " +
                                   std::to_string(subMeshCount()));
}

// All checks run before the move, so a rejected list leaves the submesh as it was. With 4
// vertices, 0, 1, 3 passes and 0, 1, 4 throws. Replacing the vertices later does not repeat the
// check.
void Mesh::SetTriangles(std::vector<int> triangles, int submesh) {
  CheckSubmesh(submesh);
  if (triangles.size() % 3 != 0)
    throw ArgumentException("triangle indices come in threes, got " + std::to_string(triangles.size()));
  for (int i : triangles)
    if (i < 0 || i >= vertexCount())
      throw ArgumentException("triangle index " + std::to_string(i) + " is out of range for " +
                              std::to_string(vertexCount()) + " vertices");
  submeshes_[static_cast<size_t>(submesh)] = std::move(triangles);
}

const std::vector<int>& Mesh::GetTriangles(int submesh) const {
  CheckSubmesh(submesh);
  return submeshes_[static_cast<size_t>(submesh)];
}

// Writes through this reference skip the checks in SetTriangles, so the caller must keep indices
// in range and in threes. Changing the submesh count can invalidate the reference.
std::vector<int>& Mesh::trianglesForWrite(int submesh) {
  CheckSubmesh(submesh);
  return submeshes_[static_cast<size_t>(submesh)];
}

void Mesh::RecalculateBounds() {
  if (vertices_.empty()) {
    bounds_ = Bounds();
    return;
  }
  // Starting from the first vertex, not from zero, keeps the origin out of the box: x values 2 and
  // 4 give 2 to 4, not 0 to 4.
  Vector3 mn = vertices_[0], mx = vertices_[0];
  for (const Vector3& v : vertices_) {
    mn = Vector3::Min(mn, v);
    mx = Vector3::Max(mx, v);
  }
  bounds_.SetMinMax(mn, mx);
}

void Mesh::Clear() {
  vertices_.clear();
  uv_.clear();
  uv2_.clear();
  colors_.clear();
  normals_.clear();
  tangents_.clear();
  // Empties each list but keeps the submesh count.
  for (auto& s : submeshes_) s.clear();
  bounds_ = Bounds();
}

using namespace reflect;

// The channel getters here return copies, so an edited list has to be assigned back. The writable
// accessors are not registered.
REELWICK_REFLECT(Mesh) {
  Class<Mesh>("Engine.Mesh", "Vertices, per-vertex channels and triangles by submesh")
      .base<Object>()
      .constructor([] { return Asset::New<Mesh>(); }, "An empty mesh")
      .property(
          "vertices", [](Mesh& m) { return m.vertices(); },
          [](Mesh& m, std::vector<Vector3> v) { m.setVertices(std::move(v)); }, "Vertex positions")
      .property(
          "uv", [](Mesh& m) { return m.uv(); }, [](Mesh& m, std::vector<Vector2> v) { m.setUv(std::move(v)); },
          "First texture coordinates")
      .property(
          "uv2", [](Mesh& m) { return m.uv2(); }, [](Mesh& m, std::vector<Vector2> v) { m.setUv2(std::move(v)); },
          "Second texture coordinates")
      .property(
          "colors32", [](Mesh& m) { return m.colors32(); },
          [](Mesh& m, std::vector<Color32> v) { m.setColors32(std::move(v)); }, "Vertex colours as bytes")
      .property(
          "colors", &Mesh::colors, [](Mesh& m, std::vector<Color> v) { m.setColors(v); }, "Vertex colours")
      .property(
          "normals", [](Mesh& m) { return m.normals(); },
          [](Mesh& m, std::vector<Vector3> v) { m.setNormals(std::move(v)); }, "Vertex normals")
      .property(
          "tangents", [](Mesh& m) { return m.tangents(); },
          [](Mesh& m, std::vector<Vector4> v) { m.setTangents(std::move(v)); }, "Vertex tangents")
      .property(
          "triangles", &Mesh::triangles, [](Mesh& m, std::vector<int> t) { m.setTriangles(std::move(t)); },
          "Triangle indices of all submeshes")
      .readonly("vertexCount", &Mesh::vertexCount, "Number of vertices")
      .property("subMeshCount", &Mesh::subMeshCount, &Mesh::setSubMeshCount, "Number of submeshes")
      .method(
          "SetTriangles", [](Mesh& m, std::vector<int> t, int sub) { m.SetTriangles(std::move(t), sub); },
          "Sets a submesh's triangles")
      .names({"triangles", "submesh"})
      .method(
          "GetTriangles", [](Mesh& m, int sub) { return m.GetTriangles(sub); }, "A submesh's triangles")
      .names({"submesh"})
      .property("bounds", &Mesh::bounds, &Mesh::setBounds, "Local bounds")
      .method("RecalculateBounds", &Mesh::RecalculateBounds, "Fits the bounds to the vertices")
      .method("Clear", &Mesh::Clear, "Removes all vertex data and triangles");
}

}  // namespace engine
