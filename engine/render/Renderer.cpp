/*
 * Keeps the process-wide list of renderers that a cull reads, and carries out the quad stream,
 * material slots, property block and bounds maths behind drawn components. A renderer adds its
 * entry when constructed and turns it into a hole when destroyed; registryIndex_ ties the two
 * together, so whatever moves an entry must rewrite that index. Changes either write straight into
 * the entry or move a counter on, which tells the cull that its notes are out of date. Code that
 * walks the list holds a CullWalk, so that no entry shifts under it.
 */
#include "engine/render/Renderer.h"

#include <algorithm>

#include "engine/core/Reflect.h"
#include "engine/core/Transform.h"
#include "engine/render/Material.h"
#include "engine/render/MaterialPropertyBlock.h"
#include "engine/render/Texture2D.h"

namespace engine {

namespace {
// Never deleted, so code that runs during static destruction can still read the list.
std::vector<std::string>& Layers() {
  static auto* layers = new std::vector<std::string>{"Default"};
  return *layers;
}
int g_sortingGroups = 0;
}  // namespace

// Beside Renderer, whose registry index it keeps.
struct RendererRegistry {
  // A new renderer can reallocate this vector, even during a walk: CullWalk holds off compaction,
  // not growth. Do not keep a reference to an entry across a construction.
  std::vector<Renderer::CullEntry> entries;
  size_t holes = 0;
  int walks = 0;
  uint32_t boundsEpoch = 0;
  uint64_t enabledChanges = 0;

  // Stable, so creation order (which breaks sorting ties) holds.
  void compact() {
    size_t out = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      Renderer* r = entries[i].renderer;
      if (!r) continue;
      // With A, a hole and C, the entry of C moves from 2 to 1 and C is told so; without that its
      // entry() would reach the wrong record.
      entries[out] = entries[i];
      r->registryIndex_ = out++;
    }
    entries.resize(out);
    holes = 0;
  }
};
static RendererRegistry& Registry() {
  static auto* registry = new RendererRegistry();
  return *registry;
}

// Names "Back" and "Front" alone become Default, Back, Front with ranks 0, 1, 2. A "Default" that
// is already in the list keeps its place, so layers can rank below it.
void SortingLayer::SetLayers(std::vector<std::string> names) {
  if (std::find(names.begin(), names.end(), "Default") == names.end()) names.insert(names.begin(), "Default");
  Layers() = std::move(names);
}

const std::vector<std::string>& SortingLayer::layers() { return Layers(); }

int SortingLayer::GetLayerValueFromName(std::string_view name) {
  const auto& l = Layers();
  // The common case first: almost everything sits on "Default".
  for (size_t i = 0; i < l.size(); ++i)
    if (l[i] == name) return static_cast<int>(i);
  // SetLayers guarantees a "Default", so d is not the end. With Back, Default, Front the unknown
  // name "Fog" ranks 1.
  auto d = std::find(l.begin(), l.end(), "Default");
  return static_cast<int>(d - l.begin());
}

// The arguments must not refer into this stream's own vertices, since AppendQuad may reallocate
// them before they are read here.
void RenderGeometry::AddQuad(const RenderVertex& bl, const RenderVertex& br, const RenderVertex& tl,
                             const RenderVertex& tr) {
  RenderVertex* v = AppendQuad();
  v[0] = bl;
  v[1] = br;
  v[2] = tl;
  v[3] = tr;
}

namespace {
// For base 8 the indices are 8, 9, 10, 10, 9, 11: both triangles share the edge from 9 to 10.
void WriteQuadIndices(uint32_t* index, uint32_t base) {
  for (int k = 0; k < 6; ++k) index[k] = base + RenderGeometry::kQuadPattern[k];
}
}  // namespace

// The pointer is good only until the next append, which may reallocate. The base is read before
// the resize, while it is still the index of the first new vertex.
RenderVertex* RenderGeometry::AppendQuad() {
  const uint32_t b = vertexBase();
  vertices.resize(vertices.size() + 4);
  const size_t at = indices.size();
  indices.resize(at + 6);
  WriteQuadIndices(indices.data() + at, b);
  return vertices.data() + b;
}

// Grows each vector once for the whole run. The source must lie outside this stream, and a count
// of 0 changes nothing.
void RenderGeometry::AppendQuads(const RenderVertex* quads, uint32_t count) {
  const uint32_t b = vertexBase();
  vertices.insert(vertices.end(), quads, quads + static_cast<size_t>(count) * 4);
  const size_t at = indices.size();
  indices.resize(at + static_cast<size_t>(count) * 6);
  uint32_t* index = indices.data() + at;
  for (uint32_t q = 0, base = b; q < count; ++q, base += 4, index += 6) WriteQuadIndices(index, base);
}

void RenderGeometry::EndSlot(int slot) {
  uint32_t end = static_cast<uint32_t>(indices.size());
  // A slot that added no indices gets no record. With slotStart_ at 12 and 30 indices now, the
  // record covers 18 indices from 12.
  if (end > slotStart_) slots.push_back({slot, slotStart_, end - slotStart_});
  slotStart_ = end;
}

Renderer::Renderer() {
  auto& r = Registry();
  // Taken before the push, so it is the position the new entry gets.
  registryIndex_ = r.entries.size();
  CullEntry e{};
  e.renderer = this;
  e.stateKey = UINT64_MAX;  // noted at its first cull
  e.overlayFrame = -1;
  r.entries.push_back(e);
}

Renderer::~Renderer() {
  auto& r = Registry();
  // The entry must still name this renderer before it is cleared, so a stale index cannot erase
  // another one's record.
  if (registryIndex_ < r.entries.size() && r.entries[registryIndex_].renderer == this) {
    // A hole, compacted once holes are half the list: many renderers going
    // in a row (a scene torn down) is linear, not quadratic.
    r.entries[registryIndex_].renderer = nullptr;
    ++r.holes;
    // With 10 entries, 5 holes stay and the sixth compacts. During a walk this is left to the
    // destructor of the last CullWalk.
    if (r.walks == 0 && r.holes * 2 > r.entries.size()) r.compact();
  }
}

const std::vector<Renderer::CullEntry>& Renderer::all() { return Registry().entries; }

Renderer::CullWalk::CullWalk() { ++Registry().walks; }

Renderer::CullWalk::~CullWalk() {
  auto& r = Registry();
  if (--r.walks == 0 && r.holes * 2 > r.entries.size()) r.compact();
}

// Kept bounds carry the epoch they were computed in, so one increment outdates them all without
// visiting an entry.
void Renderer::ForgetKeptBounds() { ++Registry().boundsEpoch; }

std::vector<Renderer::CullEntry>& Renderer::entries() { return Registry().entries; }

uint32_t Renderer::boundsEpoch() { return Registry().boundsEpoch; }

// The sum works as a key because its counts only move on; a count that could fall might cancel a
// rise in another and make old notes look current.
uint64_t Renderer::cullStateKey() {
  return Registry().enabledChanges + SceneObject::stateChanges() + SceneObject::behavioursAttached() +
         Object::destroyRequests();
}

Renderer::CullEntry& Renderer::entry() const { return Registry().entries[registryIndex_]; }

void Renderer::setEnabled(bool e) {
  // Setting the same value again must not move the count, or the notes of every entry would be
  // taken afresh for nothing.
  if (e == enabled_) return;
  enabled_ = e;
  ++Registry().enabledChanges;
}

// Stored twice: isScreenOverlay reads the field, while the cull reads the entry without touching
// the renderer. Both must change together.
void Renderer::MarkScreenOverlay(int64_t frame) {
  overlayFrame_ = frame;
  entry().overlayFrame = frame;
}

void Renderer::KeepBounds() { entry().keepsBounds = true; }

void Renderer::BoundsChanged() { ++entry().boundsVersion; }

bool Renderer::isVisibleCandidate() const {
  SceneObject* so = sceneObject();
  return enabled_ && so && so->activeInHierarchy() && !destroyRequested();
}

void Renderer::setSortingLayerName(std::string name) { sortingLayerName_ = std::move(name); }

Material* Renderer::sharedMaterial() const { return materials_.empty() ? nullptr : materials_[0].get(); }

void Renderer::setSharedMaterial(Material* m) {
  if (materials_.empty()) materials_.emplace_back();
  materials_[0] = m;
}

std::vector<Material*> Renderer::sharedMaterials() const {
  std::vector<Material*> out;
  for (auto& m : materials_) out.push_back(m.get());
  return out;
}

void Renderer::setSharedMaterials(const std::vector<Material*>& materials) {
  materials_.clear();
  for (Material* m : materials) materials_.emplace_back(m);
}

Material* Renderer::GetMaterial(int slot) const {
  return slot >= 0 && static_cast<size_t>(slot) < materials_.size() ? materials_[static_cast<size_t>(slot)].get()
                                                                    : nullptr;
}

Material* Renderer::material() {
  Material* shared = sharedMaterial();
  // Slot 0 holds the copy after the first call. If another material is set there later, the next
  // call copies that one and instance_ moves to it.
  if (instance_ && shared == instance_.get()) return shared;
  if (!shared) return nullptr;
  Material* copy = Material::Create(*shared);
  copy->setName(shared->name() + " (Instance)");
  instance_ = copy;
  setSharedMaterial(copy);
  return copy;
}

void Renderer::SetPropertyBlock(const MaterialPropertyBlock* block) {
  if (!block)
    block_.Clear();
  else
    block_.CopyFrom(block->values());
}

void Renderer::GetPropertyBlock(MaterialPropertyBlock& block) const { block.values().CopyFrom(block_); }

Bounds Renderer::TransformBounds(const Bounds& local) const {
  const Matrix4x4& m = transform()->localToWorldMatrix();
  Vector3 c = m.MultiplyPoint3x4(local.center);
  // The extents of a box after a linear map: the sum of the absolute columns.
  Vector3 e;
  // Absolute values keep extents positive under a mirroring scale. Extents (1, 1, 0) turned 45
  // degrees about z give about 1.41 in x and y.
  for (int row = 0; row < 3; ++row)
    e[row] = std::fabs(m(row, 0)) * local.extents.x + std::fabs(m(row, 1)) * local.extents.y +
             std::fabs(m(row, 2)) * local.extents.z;
  Bounds b;
  b.center = c;
  b.extents = e;
  return b;
}

SortingGroup::SortingGroup() { ++g_sortingGroups; }
SortingGroup::~SortingGroup() { --g_sortingGroups; }
int SortingGroup::liveCount() { return g_sortingGroups; }

using namespace reflect;

REELWICK_REFLECT(Renderer) {
  Class<SortingLayer>("Engine.SortingLayer", "The sorting layers in drawing order")
      .staticMethod(
          "GetLayerValueFromName", [](const std::string& n) { return SortingLayer::GetLayerValueFromName(n); },
          "The drawing rank of a layer name")
      .names({"layerName"})
      .staticProperty(
          "layers", [] { return SortingLayer::layers(); },
          [](std::vector<std::string> l) { SortingLayer::SetLayers(std::move(l)); }, "Layer names in drawing order");
  // Reading "material" calls material(), so a mere read can make the copy and put it in slot 0;
  // "sharedMaterial" reads without that effect.
  Class<Renderer>("Engine.Renderer", "Base of everything drawn: materials, sorting and a property block")
      .base<Component>()
      .property("enabled", &Renderer::enabled, &Renderer::setEnabled, "Whether it is drawn")
      .property(
          "sortingLayerName", &Renderer::sortingLayerName,
          [](Renderer& r, const std::string& n) { r.setSortingLayerName(n); }, "Name of the sorting layer")
      .property("sortingOrder", &Renderer::sortingOrder, &Renderer::setSortingOrder, "Order within the sorting layer")
      .property("sharedMaterial", &Renderer::sharedMaterial, &Renderer::setSharedMaterial, "The first shared material")
      .property("sharedMaterials", &Renderer::sharedMaterials, &Renderer::setSharedMaterials,
                "All shared materials, one per slot")
      .property("material", &Renderer::material, &Renderer::setMaterial, "This renderer's own copy of its material")
      .notCopied()
      .readonly("bounds", &Renderer::bounds, "World-space bounds")
      .method(
          "SetPropertyBlock",
          [](Renderer& r, std::shared_ptr<MaterialPropertyBlock> b) { r.SetPropertyBlock(b.get()); },
          "Copies a block's values in (nil removes them)")
      .names({"properties"})
      .method(
          "GetPropertyBlock",
          [](Renderer& r, std::shared_ptr<MaterialPropertyBlock> b) {
            // A nil block is ignored here, whereas passing nil to SetPropertyBlock clears the
            // values.
            if (b) r.GetPropertyBlock(*b);
          },
          "Copies this renderer's values into the block")
      .names({"properties"})
      .method("HasPropertyBlock", &Renderer::HasPropertyBlock, "True when values from a block are set");
  Class<SortingGroup>("Engine.SortingGroup", "Sorts every renderer below it as one unit")
      .base<Behaviour>()
      .property(
          "sortingLayerName", &SortingGroup::sortingLayerName,
          [](SortingGroup& g, const std::string& n) { g.setSortingLayerName(n); }, "The group's sorting layer")
      .property("sortingOrder", &SortingGroup::sortingOrder, &SortingGroup::setSortingOrder,
                "The group's order in its layer");
}

}  // namespace engine
