#pragma once
// Something drawn on a canvas. A graphic builds its geometry in its rect
// transform's local space when it is dirty (or its rectangle changed) and its
// CanvasRenderer places it in the world when a camera draws. The canvas gives
// each renderer its draw order; graphics also take part in raycasts.
#include <cstdint>
#include <vector>

#include "engine/core/AlphaTarget.h"
#include "engine/core/Component.h"
#include "engine/render/Renderer.h"

namespace engine {

class Canvas;
class Material;
class RectTransform;
class Texture;

// Geometry of one graphic, one batch per material slot, in local space.
class VertexHelper {
 public:
  struct Batch {
    std::vector<RenderVertex> vertices;
    std::vector<uint32_t> indices;
  };
  // Empties every batch, keeping capacity.
  void Clear(int batchCount = 1);
  int batchCount() const { return used_; }
  Batch& batch(int i) { return batches_[i]; }
  const Batch& batch(int i) const { return batches_[i]; }
  // A quad in batch 0: corners bottom-left, top-left, top-right, bottom-right.
  void AddQuad(const Vector3 pos[4], const Vector2 uv[4], Color32 color, int batchIndex = 0);
  // One vertex; returns its index in the batch, for AddTriangle.
  uint32_t AddVert(const Vector3& pos, Vector2 uv, Color32 color, int batchIndex = 0);
  void AddTriangle(uint32_t a, uint32_t b, uint32_t c, int batchIndex = 0);
  int currentVertCount() const { return used_ ? static_cast<int>(batches_[0].vertices.size()) : 0; }

 private:
  std::vector<Batch> batches_;
  int used_ = 0;
};

// Draws its graphic's geometry; added by the graphic.
class CanvasRenderer : public Renderer {
 public:
  Bounds bounds() const override;
  void Emit(const RenderView& view, RenderGeometry& out) override;
  Texture* intrinsicMainTexture() const override;
  const VertexHelper& geometry() const { return geometry_; }
  VertexHelper& geometryForWrite() { return geometry_; }
  void SetLocalBounds(const Bounds& b, bool empty) {
    localBounds_ = b;
    empty_ = empty;
  }

 private:
  friend class Graphic;
  class Graphic* graphic_ = nullptr;
  VertexHelper geometry_;
  Bounds localBounds_;
  bool empty_ = true;
};

class Graphic : public Behaviour, public AlphaTarget {
 public:
  Graphic();
  ~Graphic() override;

  const Color& color() const { return color_; }
  void setColor(const Color& c);
  float GetAlpha() const override { return color_.a; }
  void SetAlpha(float alpha) override {
    Color c = color_;
    c.a = alpha;
    setColor(c);
  }
  // The material set on it, or the class default ("UI/Default").
  Material* material() const;
  void setMaterial(Material* m);
  static Material* defaultGraphicMaterial();
  bool raycastTarget = true;

  RectTransform* rectTransform() const;
  Canvas* canvas() const;
  CanvasRenderer* canvasRenderer() const { return renderer_.get(); }
  // The texture drawn as "_MainTex" (white when there is none).
  virtual Texture* mainTexture() const;

  void SetAllDirty() {
    SetVerticesDirty();
    SetMaterialDirty();
  }
  void SetVerticesDirty() { verticesDirty_ = true; }
  void SetMaterialDirty() { materialDirty_ = true; }
  void SetLayoutDirty() { verticesDirty_ = true; }
  // Rebuilds now when dirty or when the rectangle changed.
  void RebuildIfNeeded();
  // Rebuilds now.
  void Rebuild();

  // Whether the graphic accepts a hit at the screen point (its rectangle; the
  // filters are asked by the raycaster).
  virtual bool Raycast(Vector2 screenPoint, const Camera* eventCamera) const;

  // Live graphics of the process, for raycasters.
  static const std::vector<Graphic*>& all();

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate() override;
  void OnWillRenderObject() override;

 protected:
  // Fills the geometry in local space; the default is a quad over the rectangle.
  virtual void OnPopulateMesh(VertexHelper& vh);
  // The materials of the batches; the default is one: material().
  virtual void CollectMaterials(std::vector<Material*>& out) const;
  Color color_ = Color::white();

 private:
  void EnsureRenderer();
  Ref<Material> material_;
  Ref<CanvasRenderer> renderer_;
  Rect lastRect_{0, 0, -1, -1};
  bool verticesDirty_ = true;
  bool materialDirty_ = true;
  size_t registryIndex_ = SIZE_MAX;
  std::vector<Material*> materialScratch_;
};

}  // namespace engine
