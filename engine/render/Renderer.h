#pragma once
// The base of everything drawn: materials, sorting, a property block and the
// world bounds. Subclasses write their geometry, in world space, into the
// frame's shared vertex stream when a camera draws them.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Matrix4x4.h"
#include "engine/render/PropertySheet.h"

namespace engine {

class Camera;
class Material;
class MaterialPropertyBlock;
class RenderSystem;
class Texture;
class Transform;
struct RendererRegistry;

// Sorting layers in drawing order; "Default" is always there.
class SortingLayer {
 public:
  // Replaces the list (names in drawing order); "Default" is added first when missing.
  static void SetLayers(std::vector<std::string> names);
  static const std::vector<std::string>& layers();
  // The drawing rank of a layer; unknown names rank as "Default".
  static int GetLayerValueFromName(std::string_view name);
};

// The frame's vertex layout: position, uv, colour, normal, tangent, uv2 (the
// engine's standard layout with every channel).
struct RenderVertex {
  Vector3 position;
  Vector2 uv;
  Color32 color;
  Vector3 normal;
  Vector4 tangent;
  Vector2 uv2;
};

// What a renderer needs to know about the camera drawing it.
struct RenderView {
  const Camera* camera = nullptr;
  Matrix4x4 viewProjection;
  Vector3 position, right{1, 0, 0}, up{0, 1, 0}, forward{0, 0, 1};
  bool orthographic = true;
};

// The frame's geometry stream. A renderer appends vertices and indices (with
// indices absolute in the stream) and closes each material slot it drew.
class RenderGeometry {
 public:
  struct Slot {
    int slot;
    uint32_t firstIndex, indexCount;
  };
  std::vector<RenderVertex> vertices;
  std::vector<uint32_t> indices;
  std::vector<Slot> slots;  // of the renderer being emitted

  uint32_t vertexBase() const { return static_cast<uint32_t>(vertices.size()); }
  // A quad's two triangles over its four vertices; the renderer draws runs of such
  // quads from one shared index buffer.
  static constexpr uint32_t kQuadPattern[6] = {0, 1, 2, 2, 1, 3};
  // Appends a quad of four vertices (bottom-left, bottom-right, top-left, top-right).
  void AddQuad(const RenderVertex& bl, const RenderVertex& br, const RenderVertex& tl, const RenderVertex& tr);
  // The same with the four vertices written in place: returns them, blank.
  RenderVertex* AppendQuad();
  // Appends `count` quads of four vertices each, in AppendQuad's order.
  void AppendQuads(const RenderVertex* quads, uint32_t count);
  // Closes material slot `slot` with the indices added since the last close.
  void EndSlot(int slot);
  void BeginRenderer() {
    slots.clear();
    slotStart_ = static_cast<uint32_t>(indices.size());
  }
  void Clear() {
    vertices.clear();
    indices.clear();
    slots.clear();
    slotStart_ = 0;
  }

 private:
  uint32_t slotStart_ = 0;
};

class Renderer : public Component {
 public:
  Renderer();
  ~Renderer() override;

  bool enabled() const { return enabled_; }
  void setEnabled(bool e);
  // Enabled, on an active object, and with something to draw.
  bool isVisibleCandidate() const;

  const std::string& sortingLayerName() const { return sortingLayerName_; }
  void setSortingLayerName(std::string name);
  int sortingLayerValue() const { return SortingLayer::GetLayerValueFromName(sortingLayerName_); }
  int sortingOrder() const { return sortingOrder_; }
  void setSortingOrder(int order) { sortingOrder_ = order; }

  Material* sharedMaterial() const;
  void setSharedMaterial(Material* m);
  std::vector<Material*> sharedMaterials() const;
  void setSharedMaterials(const std::vector<Material*>& materials);
  int materialCount() const { return static_cast<int>(materials_.size()); }
  // The material of a slot; slots past the list use none.
  Material* GetMaterial(int slot) const;
  // This renderer's own copy of its first material, made on first use and
  // named "<name> (Instance)"; later calls give the same copy.
  Material* material();
  void setMaterial(Material* m) { setSharedMaterial(m); }

  // Copies the block's values in; an empty or null block removes them.
  void SetPropertyBlock(const MaterialPropertyBlock* block);
  void SetPropertyBlock(const MaterialPropertyBlock& block) { SetPropertyBlock(&block); }
  // Copies this renderer's values into `block` (clearing it first).
  void GetPropertyBlock(MaterialPropertyBlock& block) const;
  bool HasPropertyBlock() const { return !block_.empty(); }
  const PropertySheet& propertyValues() const { return block_; }

  // World-space bounds of what is drawn.
  virtual Bounds bounds() const = 0;
  // Writes the geometry for one camera; the default writes nothing.
  virtual void Emit(const RenderView& view, RenderGeometry& out) {}
  // A texture the renderer itself supplies as "_MainTex" (a sprite's).
  virtual Texture* intrinsicMainTexture() const { return nullptr; }
  // True when that texture wins over a property block's "_MainTex": a sprite
  // renderer always draws its sprite, so a block written for an earlier sprite
  // cannot pin the old texture.
  virtual bool intrinsicMainTextureWins() const { return false; }

  // A screen-space overlay canvas marks the renderers under it at each layout:
  // they are drawn once over every camera's picture, in screen pixels, and no
  // camera draws them. The mark holds for the frame it was made in.
  void MarkScreenOverlay(int64_t frame);
  bool isScreenOverlay(int64_t frame) const { return overlayFrame_ == frame; }

  // The cull's record of a renderer, one contiguous list of them in creation
  // order, so that a cull of still renderers reads the list and their
  // transforms' change counts, and neither the renderers nor their objects.
  struct CullEntry {
    Renderer* renderer;  // null: a hole, the renderer is gone
    // Noted from the renderer and its object, and good while the sum of the
    // counts they follow from (cullStateKey) is still stateKey.
    uint64_t stateKey;
    SceneObject* sceneObject;
    const Transform* transform;
    const World* world;
    int layer;
    bool candidate;   // enabled, on an object active in the hierarchy, not being destroyed
    bool behaviours;  // its object had some
    // Kept up to date by the renderer.
    bool keepsBounds;
    uint32_t boundsVersion;
    int64_t overlayFrame;
    // The world bounds last computed, and the counts they followed from.
    bool boundsKept;
    uint32_t keptTransformChanges, keptBoundsVersion, keptBoundsEpoch;
    Bounds bounds;
  };
  // Every renderer of the process in creation order (the render system
  // filters by World), with holes where renderers went. Holes are compacted
  // away only while no walk holds the list (see CullWalk).
  static const std::vector<CullEntry>& all();

  // Held while walking all(): removals leave holes meanwhile.
  class CullWalk {
   public:
    CullWalk();
    ~CullWalk();
    CullWalk(const CullWalk&) = delete;
    CullWalk& operator=(const CullWalk&) = delete;
  };

  // Forgets every kept bound, for a change the versions do not count (a sprite destroyed).
  static void ForgetKeptBounds();

 protected:
  // The bounds of a local box after the transform.
  Bounds TransformBounds(const Bounds& local) const;
  // For a subclass whose world bounds follow from its transform and its own
  // settings alone: it calls KeepBounds once, and BoundsChanged at every change
  // of those settings; the cull then keeps its bounds beside its list.
  void KeepBounds();
  void BoundsChanged();

 private:
  friend class RenderSystem;
  friend struct RendererRegistry;
  // The list all() shows, for the cull to keep its notes in; the count of
  // ForgetKeptBounds calls; the sum of the counts the notes of renderers and
  // objects follow from (any change of one moves it on).
  static std::vector<CullEntry>& entries();
  static uint32_t boundsEpoch();
  static uint64_t cullStateKey();
  CullEntry& entry() const;
  // The fields the cull reads when it notes a renderer, first, so they share its first lines.
  bool enabled_ = true;
  int64_t overlayFrame_ = -1;
  size_t registryIndex_ = 0;
  std::string sortingLayerName_ = "Default";
  int sortingOrder_ = 0;
  std::vector<Ref<Material>> materials_;
  Ref<Material> instance_;
  PropertySheet block_;
};

// Sorts every renderer below it as one unit: by the group's layer and order
// first, then by each renderer's own.
class SortingGroup : public Behaviour {
 public:
  SortingGroup();
  ~SortingGroup() override;
  const std::string& sortingLayerName() const { return sortingLayerName_; }
  void setSortingLayerName(std::string name) { sortingLayerName_ = std::move(name); }
  int sortingOrder() const { return sortingOrder_; }
  void setSortingOrder(int order) { sortingOrder_ = order; }
  // Live groups in the process; the render system skips the lookup when none.
  static int liveCount();

 private:
  std::string sortingLayerName_ = "Default";
  int sortingOrder_ = 0;
};

}  // namespace engine
