/*
 * Builds and draws the mesh behind each canvas graphic. Setters only raise dirty flags; a later
 * rebuild collects materials, refills the renderer's vertex batches in local space and records
 * their bounds. When a camera draws, the renderer moves those vertices into world space and closes
 * one slot per batch, so batch index and material index must stay matched. Subclasses change the
 * look by overriding the mesh, material and texture hooks. A process-wide list of live graphics,
 * kept by constructor and destructor, serves raycasts.
 */
#include "engine/ui/Graphic.h"

#include <algorithm>
#include <cfloat>

#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture2D.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"

namespace engine {

namespace {
// The list is a function-local static, so it is built on first use and is ready even for a graphic
// constructed during static initialisation.
std::vector<Graphic*>& Registry() {
  static std::vector<Graphic*> r;
  return r;
}
}  // namespace

// Batches are only ever added, so shrinking from 3 to 1 leaves two spare batches allocated. Those
// are emptied as well, and used_ keeps them out of batchCount().
void VertexHelper::Clear(int batchCount) {
  if (static_cast<int>(batches_.size()) < batchCount) batches_.resize(batchCount);
  for (int i = 0; i < static_cast<int>(batches_.size()); ++i) {
    batches_[i].vertices.clear();
    batches_[i].indices.clear();
  }
  used_ = batchCount;
}

// batchIndex must be below the count last passed to Clear, since nothing here grows the batch
// list.
uint32_t VertexHelper::AddVert(const Vector3& pos, Vector2 uv, Color32 color, int batchIndex) {
  Batch& b = batches_[batchIndex];
  RenderVertex v;
  v.position = pos;
  v.uv = uv;
  v.color = color;
  v.normal = Vector3(0, 0, -1);
  v.tangent = Vector4(1, 0, 0, -1);
  b.vertices.push_back(v);
  return static_cast<uint32_t>(b.vertices.size() - 1);
}

void VertexHelper::AddTriangle(uint32_t a, uint32_t b, uint32_t c, int batchIndex) {
  auto& indices = batches_[batchIndex].indices;
  indices.push_back(a);
  indices.push_back(b);
  indices.push_back(c);
}

void VertexHelper::AddQuad(const Vector3 pos[4], const Vector2 uv[4], Color32 color, int batchIndex) {
  // The base is read before the corners are added. With 4 vertices already in the batch it is 4,
  // giving triangles 4,5,6 and 6,7,4.
  uint32_t base = static_cast<uint32_t>(batches_[batchIndex].vertices.size());
  for (int i = 0; i < 4; ++i) AddVert(pos[i], uv[i], color, batchIndex);
  AddTriangle(base, base + 1, base + 2, batchIndex);
  AddTriangle(base + 2, base + 3, base, batchIndex);
}

Bounds CanvasRenderer::bounds() const {
  // An empty mesh has no meaningful local box, so the bounds sit at the transform's position
  // instead.
  if (empty_) {
    Bounds b;
    b.center = transform()->position();
    return b;
  }
  return TransformBounds(localBounds_);
}

void CanvasRenderer::Emit(const RenderView&, RenderGeometry& out) {
  const Matrix4x4& m = transform()->localToWorldMatrix();
  for (int s = 0; s < geometry_.batchCount(); ++s) {
    const VertexHelper::Batch& b = geometry_.batch(s);
    // Batch indices start at 0 for each batch, so the output's vertex base is taken before pushing
    // and added to every index below.
    uint32_t base = out.vertexBase();
    for (const RenderVertex& v : b.vertices) {
      RenderVertex w = v;
      w.position = m.MultiplyPoint3x4(v.position);
      out.vertices.push_back(w);
    }
    for (uint32_t i : b.indices) out.indices.push_back(base + i);
    // The slot is closed even when its batch is empty, which keeps later batches on their own
    // materials.
    out.EndSlot(s);
  }
}

Texture* CanvasRenderer::intrinsicMainTexture() const { return graphic_ ? graphic_->mainTexture() : nullptr; }

Graphic::Graphic() {
  auto& r = Registry();
  registryIndex_ = r.size();
  r.push_back(this);
}

Graphic::~Graphic() {
  auto& r = Registry();
  // Removal keeps the remaining graphics in construction order. It shifts elements, so code
  // looping over all() must not destroy graphics on the way.
  r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

const std::vector<Graphic*>& Graphic::all() { return Registry(); }

void Graphic::setColor(const Color& c) {
  // An unchanged colour leaves the mesh clean, so assigning the same value every frame costs no
  // rebuild. SetAlpha gets this too, as it goes through here.
  if (c == color_) return;
  color_ = c;
  SetVerticesDirty();
}

Material* Graphic::defaultGraphicMaterial() {
  static Ref<Material> m;
  // One material is shared by every graphic without its own, so editing it changes them all. It is
  // created on first request.
  if (!m.get()) {
    Material* made = Material::Create(Shader::Find("UI/Default"));
    made->setName("Default UI Material");
    m = made;
  }
  return m.get();
}

Material* Graphic::material() const {
  if (Material* m = material_.get()) return m;
  return defaultGraphicMaterial();
}

void Graphic::setMaterial(Material* m) {
  // Null is a valid argument: material() then falls back to the shared default.
  material_ = m;
  SetMaterialDirty();
}

RectTransform* Graphic::rectTransform() const { return dynamic_cast<RectTransform*>(transform()); }

Canvas* Graphic::canvas() const { return sceneObject() ? sceneObject()->GetComponentInParent<Canvas>(true) : nullptr; }

Texture* Graphic::mainTexture() const { return Texture2D::whiteTexture(); }

void Graphic::EnsureRenderer() {
  // Runs from Awake, OnEnable and Rebuild, so a missing renderer reference is restored before it
  // is used. A CanvasRenderer already on the object is reused, and the back pointer lets it ask
  // this graphic for its texture.
  if (renderer_.get()) return;
  CanvasRenderer* r = sceneObject()->GetComponent<CanvasRenderer>();
  if (!r) r = sceneObject()->AddComponent<CanvasRenderer>();
  r->graphic_ = this;
  renderer_ = r;
}

void Graphic::Awake() {
  RectTransform::Ensure(sceneObject());
  EnsureRenderer();
}

void Graphic::OnEnable() {
  EnsureRenderer();
  renderer_->setEnabled(true);
  // Everything is marked dirty so that changes made while disabled show up at the next rebuild.
  SetAllDirty();
}

void Graphic::OnDisable() {
  if (CanvasRenderer* r = renderer_.get()) r->setEnabled(false);
}

void Graphic::LateUpdate() { RebuildIfNeeded(); }
// A second chance just before drawing catches changes made after LateUpdate. If nothing changed
// since, the check returns at once.
void Graphic::OnWillRenderObject() { RebuildIfNeeded(); }

void Graphic::RebuildIfNeeded() {
  RectTransform* rt = rectTransform();
  Rect r = rt ? rt->rect() : Rect();
  // Resizes raise no flag, so the rectangle is compared with the one last built. lastRect_ starts
  // with size -1 by -1, which no ordinary rectangle matches.
  if (!verticesDirty_ && !materialDirty_ && r == lastRect_) return;
  Rebuild();
}

void Graphic::Rebuild() {
  EnsureRenderer();
  RectTransform* rt = rectTransform();
  lastRect_ = rt ? rt->rect() : Rect();
  CanvasRenderer* cr = renderer_.get();
  // A change of rectangle alone skips this block. materialScratch_ then still holds the previous
  // collection, and its size sets the batch count below.
  if (materialDirty_ || verticesDirty_) {
    materialScratch_.clear();
    CollectMaterials(materialScratch_);
    // The renderer's list is replaced only when the count or some entry differs, so an ordinary
    // colour change leaves it alone.
    if (cr->materialCount() != static_cast<int>(materialScratch_.size())) {
      cr->setSharedMaterials(materialScratch_);
    } else {
      for (int i = 0; i < cr->materialCount(); ++i)
        if (cr->GetMaterial(i) != materialScratch_[i]) {
          cr->setSharedMaterials(materialScratch_);
          break;
        }
    }
    materialDirty_ = false;
  }
  VertexHelper& vh = cr->geometryForWrite();
  // At least one batch exists even if no material was collected, because OnPopulateMesh writes to
  // batch 0 by default.
  vh.Clear(static_cast<int>(std::max<size_t>(1, materialScratch_.size())));
  OnPopulateMesh(vh);
  // The limits start inverted so the first vertex replaces both. Vertices from x = -50 to 50 give
  // centre 0 and extent 50.
  Vector3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
  bool any = false;
  for (int s = 0; s < vh.batchCount(); ++s)
    for (const RenderVertex& v : vh.batch(s).vertices) {
      any = true;
      lo = Vector3::Min(lo, v.position);
      hi = Vector3::Max(hi, v.position);
    }
  Bounds b;
  if (any) {
    b.center = (lo + hi) * 0.5f;
    b.extents = (hi - lo) * 0.5f;
  }
  cr->SetLocalBounds(b, !any);
  verticesDirty_ = false;
}

void Graphic::OnPopulateMesh(VertexHelper& vh) {
  RectTransform* rt = rectTransform();
  if (!rt) return;
  Rect r = rt->rect();
  // The rectangle is in local space with the pivot at the origin; Emit applies the world transform
  // later.
  Vector3 pos[4] = {{r.xMin(), r.yMin(), 0}, {r.xMin(), r.yMax(), 0}, {r.xMax(), r.yMax(), 0}, {r.xMax(), r.yMin(), 0}};
  Vector2 uv[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  vh.AddQuad(pos, uv, Color32::FromColor(color_));
}

void Graphic::CollectMaterials(std::vector<Material*>& out) const { out.push_back(material()); }

bool Graphic::Raycast(Vector2 screenPoint, const Camera* eventCamera) const {
  // The cheap flags are tested first. A missing rect transform also yields false, as the rectangle
  // test rejects null.
  if (!raycastTarget || !isActiveAndEnabled()) return false;
  return RectTransformUtility::RectangleContainsScreenPoint(rectTransform(), screenPoint, eventCamera);
}

using namespace reflect;

// Properties registered with nullptr in place of a setter have no way to be written through
// reflection.
REELWICK_REFLECT(EngineGraphic) {
  Class<CanvasRenderer>("Engine.CanvasRenderer", "Draws a UI graphic's geometry").base<Renderer>();
  Class<Graphic>("Engine.Graphic", "Something drawn on a canvas")
      .base<Behaviour>()
      .property("color", &Graphic::color, &Graphic::setColor, "Colour of the vertices")
      .property("material", &Graphic::material, &Graphic::setMaterial, "Material it draws with")
      .field("raycastTarget", &Graphic::raycastTarget, "Whether pointer hits can land on it")
      .property("rectTransform", &Graphic::rectTransform, nullptr, "Its rect transform")
      .property("canvas", &Graphic::canvas, nullptr, "The canvas it belongs to")
      .property("mainTexture", &Graphic::mainTexture, nullptr, "The texture it draws")
      .method("SetAllDirty", &Graphic::SetAllDirty, "Marks geometry and material for rebuilding")
      .method("SetVerticesDirty", &Graphic::SetVerticesDirty, "Marks the geometry for rebuilding")
      .method("SetMaterialDirty", &Graphic::SetMaterialDirty, "Marks the material for rebuilding")
      .method("Rebuild", &Graphic::Rebuild, "Rebuilds the geometry now");
}

}  // namespace engine
