#include "engine/render/RenderSystem.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/Errors.h"
#include "engine/core/Lifetime.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/gles/Buffer.h"
#include "engine/gles/Context.h"
#include "engine/gles/Program.h"
#include "engine/gles/RenderTarget.h"
#include "engine/gles/Texture.h"
#include "engine/gles/VertexArray.h"
#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/render/Screen.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture2D.h"

namespace engine {

namespace {

// The outcome of the first attempt to get a context is kept for the process: a failure is logged
// once and not tried again.
enum class Gpu { Unknown, Available, Unavailable };
Gpu g_gpu = Gpu::Unknown;

static_assert(sizeof(RenderVertex) == 60, "RenderVertex must match the standard layout with every channel");

// A vertex of a batched run: what the batching shaders read, the carried
// value in the tangent's place.
struct BatchVertex {
  // Field order and sizes must agree with BatchLayout: 12 bytes of position, 8 of uv, 4 of colour
  // and 16 carried make 40.
  Vector3 position;
  Vector2 uv;
  Color32 color;
  Vector4 carried;
};
static_assert(sizeof(BatchVertex) == 40, "BatchVertex must match BatchLayout");

// Add takes no offset, so the calls have to follow the order of BatchVertex's fields.
gles::VertexLayout BatchLayout() {
  gles::VertexLayout layout;
  layout.Add(gles::kAttributePosition, 3, gles::AttributeType::Float);
  layout.Add(gles::kAttributeUv, 2, gles::AttributeType::Float);
  layout.Add(gles::kAttributeColor, 4, gles::AttributeType::UnsignedByte, true);
  layout.Add(gles::kAttributeTangent, 4, gles::AttributeType::Float);
  return layout;
}

int MainTexId() {
  static const int id = PropertyToID("_MainTex");
  return id;
}

// True when the box lies wholly outside one side of the clip volume.
bool OutsideView(const Matrix4x4& viewProjection, bool orthographic, const Bounds& b) {
  if (orthographic) {
    // An affine map: the box's clip-space extents are the absolute matrix times its extents.
    const Matrix4x4& m = viewProjection;
    // On each axis the box covers c - e to c + e, and the view covers -1 to 1. With c = 1.5, an
    // extent of 0.4 starts at 1.1 and is outside, while 0.6 starts at 0.9 and is kept.
    for (int row = 0; row < 3; ++row) {
      float c = m(row, 0) * b.center.x + m(row, 1) * b.center.y + m(row, 2) * b.center.z + m(row, 3);
      float e =
          std::fabs(m(row, 0)) * b.extents.x + std::fabs(m(row, 1)) * b.extents.y + std::fabs(m(row, 2)) * b.extents.z;
      if (c - e > 1 || c + e < -1) return true;
    }
    return false;
  }
  // Counts, for each of the six planes, how many corners lie beyond it. Only a plane with all
  // eight beyond it rejects the box, so a box past a corner of the view may be kept although
  // nothing of it shows, but a visible one is not lost.
  int outside[6] = {0, 0, 0, 0, 0, 0};
  Vector3 mn = b.min(), mx = b.max();
  for (int c = 0; c < 8; ++c) {
    // The three bits of c pick the corner: c = 5 takes the maximum x, the minimum y and the
    // maximum z. The tests compare with w instead of dividing by it, because a negative w, behind
    // the camera, would flip the sides.
    Vector4 p = viewProjection * Vector4(c & 1 ? mx.x : mn.x, c & 2 ? mx.y : mn.y, c & 4 ? mx.z : mn.z, 1);
    outside[0] += p.x < -p.w;
    outside[1] += p.x > p.w;
    outside[2] += p.y < -p.w;
    outside[3] += p.y > p.w;
    outside[4] += p.z < -p.w;
    outside[5] += p.z > p.w;
  }
  for (int n : outside)
    if (n == 8) return true;
  return false;
}

gles::CullMode ToCull(int v) {
  return v == 1 ? gles::CullMode::Front : (v == 2 ? gles::CullMode::Back : gles::CullMode::Off);
}

}  // namespace

bool RenderSystem::available() {
  if (g_gpu == Gpu::Unknown) {
    try {
      gles::Context::Shared();
      g_gpu = Gpu::Available;
    } catch (const std::exception& e) {
      g_gpu = Gpu::Unavailable;
      Log::Warning(std::string("Rendering is unavailable (") + e.what() + "); frames are not drawn");
    }
  }
  return g_gpu == Gpu::Available;
}

// The handler captures this, so the destructor must remove it before the members go.
RenderSystem::RenderSystem(World& world) : world_(world) {
  phase_ = world_.AddPhaseHandler(
      Phase::Render, [this] { RenderFrame(); }, "render");
  width_ = Screen::width();
  height_ = Screen::height();
  visible_.reserve(256);
  items_.reserve(256);
}

RenderSystem::~RenderSystem() {
  world_.RemovePhaseHandler(phase_);
  // GL objects go only while their context lives.
  if (!gles::Context::Current()) {
    (void)vertexArray_.release();
    (void)vertices_.release();
    (void)indices_.release();
    (void)batchArray_.release();
    (void)quadArray_.release();
    (void)batchVertices_.release();
    (void)batchIndices_.release();
    (void)quadIndices_.release();
    (void)target_.release();
  }
}

// The target itself is resized by EnsureTarget at the next draw. Until then drewFrame_ is false,
// so ReadLastFrame returns nothing instead of a picture of the old size.
void RenderSystem::SetTargetSize(int width, int height) {
  Screen::SetSize(width, height);
  width_ = width;
  height_ = height;
  drewFrame_ = false;
}

void RenderSystem::EnsureTarget() {
  // A change of multisampling needs new storage; the buffers stay. The
  // request is remembered, as the driver may grant fewer samples.
  const int samples = std::max(1, Screen::antiAliasing());
  if (target_ && targetSamples_ != samples) target_.reset();
  if (!target_) {
    // The buffers are made once, with the first target, and must exist before the vertex arrays
    // that refer to them. batchArray_ and quadArray_ read the same batch vertices and differ only
    // in their indices: one has indices rewritten for the frame, the other the fixed quad pattern.
    target_ = std::make_unique<gles::RenderTarget>(width_, height_, samples);
    targetSamples_ = samples;
    if (vertices_) return;
    vertices_ = std::make_unique<gles::Buffer>(gles::BufferKind::Vertex, gles::BufferUsage::Stream);
    indices_ = std::make_unique<gles::Buffer>(gles::BufferKind::Index, gles::BufferUsage::Stream);
    vertexArray_ = std::make_unique<gles::VertexArray>(*vertices_, gles::VertexLayout::Standard(true, true, true),
                                                       indices_.get(), gles::IndexType::UInt32);
    batchVertices_ = std::make_unique<gles::Buffer>(gles::BufferKind::Vertex, gles::BufferUsage::Stream);
    batchIndices_ = std::make_unique<gles::Buffer>(gles::BufferKind::Index, gles::BufferUsage::Stream);
    quadIndices_ = std::make_unique<gles::Buffer>(gles::BufferKind::Index, gles::BufferUsage::Static);
    batchArray_ = std::make_unique<gles::VertexArray>(*batchVertices_, BatchLayout(), batchIndices_.get(),
                                                      gles::IndexType::UInt32);
    quadArray_ = std::make_unique<gles::VertexArray>(*batchVertices_, BatchLayout(), quadIndices_.get(),
                                                     gles::IndexType::UInt32);
  } else if (target_->width() != width_ || target_->height() != height_) {
    target_->Resize(width_, height_);
  }
}

void RenderSystem::RenderFrame() { Render(drawing_); }

// Draws a fresh frame even when the per-frame drawing_ switch is off, so it also runs the render
// hooks and resets the statistics.
std::optional<gles::Image> RenderSystem::RenderToImage() {
  if (!available()) return std::nullopt;
  Render(true);
  return target_->ReadPixels();
}

// Reads back what is already in the target without rendering. It tests g_gpu directly, since
// calling available() could create a context just to answer that there is no frame.
std::optional<gles::Image> RenderSystem::ReadLastFrame() {
  if (!drewFrame_ || g_gpu != Gpu::Available || !target_) return std::nullopt;
  return target_->ReadPixels();
}

bool RenderSystem::PresentLastFrame(unsigned framebuffer, int width, int height) {
  if (!drewFrame_ || g_gpu != Gpu::Available || !target_ || width < 1 || height < 1) return false;
  target_->Resolve();
  // The frame's rows are GL's, bottom up, as the surface's are: no flip.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, target_->framebuffer());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  glBlitFramebuffer(0, 0, target_->width(), target_->height(), 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  // Bindings changed behind the state cache.
  gles::Context::Shared().state().Reset();
  return true;
}

bool RenderSystem::SaveFrame(const std::string& path) {
  std::optional<gles::Image> image = RenderToImage();
  if (!image) {
    Log::Error("Cannot save frame '" + path + "': rendering is unavailable");
    return false;
  }
  try {
    image->SavePng(path);
  } catch (const std::exception& e) {
    Log::Error(std::string("Cannot save frame: ") + e.what());
    return false;
  }
  return true;
}

void RenderSystem::Render(bool draw) {
  Screen::SetSize(width_, height_);
  if (draw && !available()) draw = false;
  stats_ = {};
  cameras_.clear();
  for (Camera* c : Camera::all()) {
    SceneObject* so = c->sceneObject();
    if (so && so->scene() && so->scene()->world() == &world_ && c->isActiveAndEnabled()) cameras_.push_back(c);
  }
  std::sort(cameras_.begin(), cameras_.end(), [](Camera* a, Camera* b) { return a->depth() < b->depth(); });
  stats_.cameras = static_cast<int>(cameras_.size());
  if (draw) {
    EnsureTarget();
    gles::Context::Shared().state().Reset();
    target_->Bind();
    // Where no camera clears, the frame starts opaque black.
    if (cameras_.empty() || cameras_.front()->clearFlags() != CameraClearFlags::SolidColor)
      target_->Clear(Color(0, 0, 0, 1));
  }
  for (Camera* c : cameras_) RenderCamera(c, draw);
  RenderCamera(nullptr, draw);
  if (draw) drewFrame_ = true;
  if (!warnedBlind_ && stats_.visibleRenderers == 0) WarnIfBlind();
}

// A frame that stays empty is the commonest first surprise: say why once, naming the first
// renderer and what the first camera makes of it.
void RenderSystem::WarnIfBlind() {
  Renderer* first = nullptr;
  int count = 0;
  for (const Renderer::CullEntry& e : Renderer::all()) {
    Renderer* r = e.renderer;
    if (!r) continue;
    SceneObject* so = r->sceneObject();
    if (!r->isVisibleCandidate() || !so->scene() || so->scene()->world() != &world_) continue;
    if (!first) first = r;
    ++count;
  }
  if (!first) return;
  warnedBlind_ = true;
  const std::string what = std::to_string(count) + (count == 1 ? " renderer" : " renderers");
  auto number = [](float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return std::string(text);
  };
  if (cameras_.empty()) {
    Log::Warning("nothing will be drawn: the scene has " + what +
                 " but no active camera (add a SceneObject with an Engine.Camera)");
    return;
  }
  Camera& camera = *cameras_.front();
  Transform* ct = camera.transform();
  Vector3 centre = first->sceneObject()->transform()->position();
  try {
    centre = first->bounds().center;
  } catch (const std::exception&) {
  }
  const float depth = Vector3::Dot(centre - ct->position(), ct->forward());
  std::string why;
  const int layer = first->sceneObject()->layer();
  if (layer >= 0 && layer < 32 && !(camera.cullingMask() & (1 << layer)))
    why = "its layer " + std::to_string(layer) + " is not in the camera's culling mask";
  else if (depth < camera.nearClipPlane())
    why = "it is " + number(depth) + " units along the camera's view, in front of its near plane at " +
          number(camera.nearClipPlane()) + " (move the camera back, e.g. to z = -10)";
  else if (depth > camera.farClipPlane())
    why = "it is " + number(depth) + " units along the camera's view, beyond its far plane at " +
          number(camera.farClipPlane());
  else
    why = "it lies outside the camera's view";
  Log::Warning("nothing will be drawn: no camera sees any of the scene's " + what + "; for '" +
               first->sceneObject()->name() + "' and camera '" + camera.sceneObject()->name() + "', " + why);
}

namespace {

// The fields the cull reads lie across a few cache lines of each object.
// Every cache line of [p, p + bytes), wherever p falls in its line.
void PrefetchBlock(const void* p, size_t bytes) {
  if (!p) return;
  const char* c = static_cast<const char*>(p);
  for (size_t at = 0; at < bytes; at += 64) __builtin_prefetch(c + at);
  __builtin_prefetch(c + bytes - 1);
}
// The fields the cull notes of a renderer (destroy flags, object, enabled)
// and of its object (scene, transform, active flags, layer, behaviour count)
// lie in the first bytes of each.
constexpr size_t kRendererBytes = 112, kObjectBytes = 112;
// How far ahead of the cull its objects are fetched: far enough for a fetch
// from memory to land before the cull reaches them.
constexpr size_t kCullAhead = 16;

}  // namespace

// `camera` null is the screen pass: the renderers of screen-space overlay canvases, in
// screen pixels from the bottom-left, drawn over what the cameras drew.
void RenderSystem::RenderCamera(Camera* camera, bool draw) {
  DispatchScope dispatch;
  RenderView view;
  view.camera = camera;
  const int64_t frame = Time::frameCount;
  if (camera) {
    view.viewProjection = camera->viewProjectionMatrix();
    Transform* ct = camera->transform();
    view.position = ct->position();
    view.right = ct->right();
    view.up = ct->up();
    view.forward = ct->forward();
    view.orthographic = camera->orthographic();
  } else {
    // An eye 1000 units in front of z = 0 looking along +z, as a camera looks.
    const float w = static_cast<float>(width_), h = static_cast<float>(height_);
    view.position = Vector3(0, 0, -1000);
    view.viewProjection = Matrix4x4::Ortho(0, w, 0, h, 0, 2000) * Matrix4x4::Scale(Vector3(1, 1, -1)) *
                          Matrix4x4::Translate(Vector3(0, 0, 1000));
  }

  // Cull, over the contiguous list of renderers. What the cull needs of a
  // renderer and its object (enabled, active, not being destroyed, World,
  // layer, transform) is noted in the list and read from there while no such
  // state changed anywhere (cullStateKey); the bounds of a renderer that
  // keeps them are read from there while its transform and its settings are
  // as when they were computed. So a cull of still renderers reads the list
  // and each transform's change count. What it reads of the renderers ahead
  // is fetched early, straight from the list. Indexed, not iterated: a hook
  // may add renderers.
  visible_.clear();
  const int mask = camera ? camera->cullingMask() : ~0;
  Renderer::CullWalk walk;
  std::vector<Renderer::CullEntry>& all = Renderer::entries();
  const uint32_t epoch = Renderer::boundsEpoch();
  const uint64_t stateKey = Renderer::cullStateKey();
  const size_t count = all.size();
  for (size_t i = 0; i < count; ++i) {
    if (i + kCullAhead < count) {
      const Renderer::CullEntry& ahead = all[i + kCullAhead];
      if (ahead.stateKey != stateKey) {
        PrefetchBlock(ahead.renderer, kRendererBytes);
        PrefetchBlock(ahead.sceneObject, kObjectBytes);
      }
      if (const Transform* t = ahead.transform) __builtin_prefetch(&t->hasChanged);  // beside its change count
    }
    Renderer* r = all[i].renderer;
    if (!r) continue;
    if (all[i].stateKey != stateKey) {
      Renderer::CullEntry& note = all[i];
      SceneObject* so = r->sceneObject();
      note.stateKey = stateKey;
      note.candidate = r->isVisibleCandidate();
      note.sceneObject = so;
      note.transform = so ? so->transform() : nullptr;
      note.world = so && so->scene() ? so->scene()->world() : nullptr;
      note.layer = so ? so->layer() : 0;
      note.behaviours = so && so->behaviourCount() > 0;
    }
    const Renderer::CullEntry& e = all[i];
    if (!e.candidate || e.world != &world_) continue;
    if ((e.overlayFrame == frame) != !camera) continue;
    if (e.layer >= 0 && e.layer < 32 && !(mask & (1 << e.layer))) continue;
    const Transform* t = e.transform;
    const bool behaviours = e.behaviours;
    Bounds b;
    bool culled = true;
    if (e.keepsBounds && e.boundsKept && e.keptTransformChanges == t->changeCount() &&
        e.keptBoundsVersion == e.boundsVersion && e.keptBoundsEpoch == epoch) {
      b = e.bounds;
      culled = OutsideView(view.viewProjection, view.orthographic, b);
    } else {
      // What the bounds follow from, taken before they are read: a change
      // made meanwhile moves a count on and they are computed again.
      const uint32_t changes = t->changeCount(), version = e.boundsVersion;
      bool computed = false;
      world_.Guard(r, "bounds", [&] {
        b = r->bounds();
        computed = true;
        culled = OutsideView(view.viewProjection, view.orthographic, b);
      });
      Renderer::CullEntry& kept = all[i];  // the call may have added renderers
      if (computed && kept.keepsBounds) {
        kept.bounds = b;
        kept.keptTransformChanges = changes;
        kept.keptBoundsVersion = version;
        kept.keptBoundsEpoch = epoch;
        kept.boundsKept = true;
      }
    }
    if (culled) continue;
    visible_.push_back({r, b, behaviours});
  }
  if (!camera && visible_.empty()) return;

  // OnWillRenderObject, before any geometry is taken: hooks may rewrite meshes.
  // Objects that had no behaviours when culled are skipped without a look
  // while no behaviour was attached since (a hook may add one).
  const uint64_t attached = SceneObject::behavioursAttached();
  bool hooked = false;
  for (size_t i = 0; i < visible_.size(); ++i) {
    if (!visible_[i].behaviours && SceneObject::behavioursAttached() == attached) continue;
    Renderer* r = visible_[i].renderer;
    if (r->destroying()) continue;
    SceneObject* so = r->sceneObject();
    if (so->behaviourCount() == 0) continue;
    for (size_t c = 0; c < so->components().size(); ++c) {
      Component* component = so->components()[c].get();
      // The renderer and the transform are no behaviours; skipping them saves
      // the dynamic casts that dominate a plain sprite's hook pass.
      if (component == r || component == so->transform()) continue;
      auto* b = dynamic_cast<Behaviour*>(component);
      if (b && b->isActiveAndEnabled()) {
        hooked = true;
        world_.Guard(b, "OnWillRenderObject", [&] { b->OnWillRenderObject(); });
      }
    }
  }

  // Geometry and draw items, only for a frame that draws.
  geometry_.Clear();
  items_.clear();
  if (!draw) {
    // With no hook run nothing changed since the cull: every culled renderer still counts.
    if (!hooked) {
      stats_.visibleRenderers += static_cast<int>(visible_.size());
      return;
    }
    for (const Visible& v : visible_)
      if (!v.renderer->destroying() && v.renderer->isVisibleCandidate()) ++stats_.visibleRenderers;
    return;
  }
  const bool groups = SortingGroup::liveCount() > 0;
  uint32_t sequence = 0;
  for (const Visible& v : visible_) {
    Renderer* r = v.renderer;
    if (r->destroying() || !r->isVisibleCandidate()) continue;
    ++stats_.visibleRenderers;
    geometry_.BeginRenderer();
    const uint32_t firstVertex = geometry_.vertexBase();
    world_.Guard(r, "render", [&] { r->Emit(view, geometry_); });
    if (geometry_.slots.empty()) continue;
    DrawItem item{};
    item.layer = item.groupLayer = r->sortingLayerValue();
    item.order = item.groupOrder = r->sortingOrder();
    if (groups)
      if (SortingGroup* g = r->sceneObject()->GetComponentInParent<SortingGroup>(); g && g->isActiveAndEnabled()) {
        item.groupLayer = SortingLayer::GetLayerValueFromName(g->sortingLayerName());
        item.groupOrder = g->sortingOrder();
      }
    item.distance = Vector3::Dot(v.bounds.center - view.position, view.forward);
    // A NaN would break the sort's ordering; such a renderer sorts as at the camera.
    if (std::isnan(item.distance)) item.distance = 0;
    item.renderer = r;
    item.firstVertex = firstVertex;
    item.vertexCount = geometry_.vertexBase() - firstVertex;
    item.soleSlot = geometry_.slots.size() == 1;
    for (const RenderGeometry::Slot& slot : geometry_.slots) {
      item.material = r->GetMaterial(slot.slot);
      if (!item.material && slot.slot > 0) continue;  // extra submeshes without a material are not drawn
      item.queue = item.material ? item.material->renderQueue() : 2000;
      item.firstIndex = slot.firstIndex;
      item.indexCount = slot.indexCount;
      item.sequence = sequence++;
      items_.push_back(item);
    }
  }
  // The screen pass keeps its own last order, so neither pass resorts the other's items.
  if (!camera) lastOrder_.swap(lastScreenOrder_);
  SortItems();
  if (!camera) lastOrder_.swap(lastScreenOrder_);

  gles::RenderState& state = gles::Context::Shared().state();
  state.DisableScissor();
  state.SetViewport({0, 0, width_, height_});
  switch (camera ? camera->clearFlags() : CameraClearFlags::Depth) {
    case CameraClearFlags::SolidColor:
      target_->Clear(camera->backgroundColor());
      break;
    case CameraClearFlags::Depth:
      state.PrepareClear();
      glClearDepthf(1.0f);
      glClearStencil(0);
      glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      break;
    case CameraClearFlags::Nothing:
      break;
  }
  if (items_.empty()) return;
  PlanRuns();
  UploadRuns();
  DrawItems(view);
}

namespace {

// Drawing order: sorting group, sorting layer, order, render queue, distance
// back to front, then creation order, which makes it total.
bool DrawsBefore(const RenderSystem::DrawItem& a, const RenderSystem::DrawItem& b) {
  if (a.groupLayer != b.groupLayer) return a.groupLayer < b.groupLayer;
  if (a.groupOrder != b.groupOrder) return a.groupOrder < b.groupOrder;
  if (a.layer != b.layer) return a.layer < b.layer;
  if (a.order != b.order) return a.order < b.order;
  if (a.queue != b.queue) return a.queue < b.queue;
  if (a.distance != b.distance) return a.distance > b.distance;  // far first
  return a.sequence < b.sequence;
}

}  // namespace

// A scene that did not change sorts as it did last frame: the last order is
// tried first and kept when it is still sorted (one comparison an item);
// otherwise, a full sort. Both give the one total order.
void RenderSystem::SortItems() {
  // lastOrder_ holds each number from 0 to its size minus one exactly once, so with equal sizes
  // each lookup is in range and no item is missed or repeated. It comes from the last full sort,
  // which may have been another camera's; the is_sorted check decides whether it fits.
  if (lastOrder_.size() == items_.size()) {
    sorted_.clear();
    for (uint32_t sequence : lastOrder_) sorted_.push_back(items_[sequence]);
    if (std::is_sorted(sorted_.begin(), sorted_.end(), DrawsBefore)) {
      items_.swap(sorted_);
      return;
    }
  }
  std::sort(items_.begin(), items_.end(), DrawsBefore);
  lastOrder_.clear();
  for (const DrawItem& item : items_) lastOrder_.push_back(item.sequence);
}

namespace {

// What a shader property reads for a renderer: its block over its own
// texture (a sprite's own texture over its block) over the material over the
// default. One definition for drawing and
// for deciding that two draws read the same.
struct ResolvedValue {
  const PropertyValue* value = nullptr;
  Texture* texture = nullptr;  // textures only, never null
};

ResolvedValue ResolveProperty(const ShaderProperty& p, const Renderer& renderer, const PropertySheet* materialValues) {
  ResolvedValue r;
  r.value = renderer.propertyValues().Find(p.id);
  if ((!r.value || renderer.intrinsicMainTextureWins()) && p.type == PropertyType::Texture && p.id == MainTexId())
    if (Texture* intrinsic = renderer.intrinsicMainTexture()) {
      r.value = nullptr;
      r.texture = intrinsic;
      return r;
    }
  if (!r.value && materialValues) r.value = materialValues->Find(p.id);
  if (!r.value) r.value = &p.defaultValue;
  if (p.type == PropertyType::Texture) {
    r.texture = r.value->type == PropertyType::Texture ? r.value->texture.get() : nullptr;
    if (!r.texture) r.texture = p.defaultValue.texture.get();
    if (!r.texture) r.texture = Texture2D::whiteTexture();
  }
  return r;
}

bool SameBits(const void* a, const void* b, size_t size) { return std::memcmp(a, b, size) == 0; }

// Equal as the uniform would be sent: bit for bit.
bool SameResolved(const ShaderProperty& p, const ResolvedValue& a, const ResolvedValue& b) {
  switch (p.type) {
    case PropertyType::Texture:
      return a.texture == b.texture;
    case PropertyType::Float:
    case PropertyType::Int:
      return SameBits(&a.value->vector.x, &b.value->vector.x, sizeof(float));
    case PropertyType::Vector:
    case PropertyType::Color:
      return SameBits(&a.value->vector, &b.value->vector, sizeof(Vector4));
    case PropertyType::Matrix:
      return SameBits(&a.value->matrix, &b.value->matrix, sizeof(Matrix4x4));
    case PropertyType::VectorArray:
    case PropertyType::FloatArray: {
      // An empty array stands for the default, the same rule DrawPass uses when it sends the
      // uniform.
      const auto& x = a.value->array.empty() ? p.defaultValue.array : a.value->array;
      const auto& y = b.value->array.empty() ? p.defaultValue.array : b.value->array;
      return x.size() == y.size() && (x.empty() || SameBits(x.data(), y.data(), x.size() * sizeof(Vector4)));
    }
  }
  return false;
}

}  // namespace

// Batched runs are drawn in one pass with the material's own shader, so a substituted shader or a
// base pass rules the item out. The shader must also have a property to carry, and its variant
// must have the batched switch and read nothing beyond the batch vertex inputs.
bool RenderSystem::Batchable(const DrawItem& item) const {
  Material* material = item.material;
  if (!material || !item.soleSlot) return false;
  Shader* shader = material->effectiveShader();
  if (shader != material->shader() || shader->batchPropertyIndex() < 0 || shader->basePass()) return false;
  const Shader::Variant* variant = shader->GetVariant(material->keywordMask());
  return variant && variant->batched >= 0 && variant->batchInputsOnly;
}

// True when the item's indices are whole quads in AddQuad's pattern over its
// own vertices, in order: then the shared quad indices draw it.
bool RenderSystem::IsQuads(const DrawItem& item) const {
  // Each quad has 4 vertices and 6 indices, so 8 vertices must come with exactly 12 indices.
  if (item.vertexCount % 4 != 0 || item.indexCount != item.vertexCount / 4 * 6) return false;
  const uint32_t* index = geometry_.indices.data() + item.firstIndex;
  for (uint32_t base = item.firstVertex, end = item.firstVertex + item.vertexCount; base < end; base += 4, index += 6)
    for (int k = 0; k < 6; ++k)
      if (index[k] != base + RenderGeometry::kQuadPattern[k]) return false;
  return true;
}

// Groups the sorted items into runs. Unbatched runs write the frame's
// indices again in drawing order, so each reads one range; batched runs
// (several items) take places in the batch stream, whose vertices carry each
// renderer's value and are written once the frame's runs are known. A run
// extends while every uniform but the carried one reads the same as for its
// first item (the same material, so the same shader, variant and render state).
void RenderSystem::PlanRuns() {
  runs_.clear();
  drawIndices_.clear();
  batchDrawIndices_.clear();
  batchVertexCount_ = 0;
  // Bounds the array of the head's resolved values on the stack. A variant with more uniforms than
  // this is drawn item by item.
  constexpr size_t kMaxCompared = 16;
  ResolvedValue first[kMaxCompared];
  for (size_t i = 0; i < items_.size();) {
    size_t end = i + 1;
    const DrawItem& head = items_[i];
    if (batching_ && Batchable(head)) {
      Shader* shader = head.material->shader();
      const Shader::Variant* variant = shader->GetVariant(head.material->keywordMask());
      const PropertySheet* values = &head.material->values();
      if (variant->uniforms.size() <= kMaxCompared) {
        for (size_t u = 0; u < variant->uniforms.size(); ++u) {
          const ShaderProperty& p = shader->properties()[static_cast<size_t>(variant->uniforms[u].propertyIndex)];
          first[u] = ResolveProperty(p, *head.renderer, values);
        }
        auto sameAsFirst = [&](const DrawItem& item) {
          for (size_t u = 0; u < variant->uniforms.size(); ++u) {
            const int index = variant->uniforms[u].propertyIndex;
            // The carried property is the one allowed to differ, since WriteBatchVertices stores
            // it per renderer.
            if (index == shader->batchPropertyIndex()) continue;
            const ShaderProperty& p = shader->properties()[static_cast<size_t>(index)];
            if (!SameResolved(p, first[u], ResolveProperty(p, *item.renderer, values))) return false;
          }
          return true;
        };
        // With the head's material, only the item's own slots can keep it out.
        while (end < items_.size() && items_[end].material == head.material && items_[end].soleSlot &&
               sameAsFirst(items_[end]))
          ++end;
      }
    }
    // A lone item stays unbatched even if it could batch, and reads the frame's own vertices
    // without a copy.
    Run run{i, end, 0, 0, end - i > 1, Source::Frame, 0};
    if (run.batched) {
      bool quads = true;
      uint32_t vertexCount = 0;
      for (size_t k = i; k < end; ++k) {
        quads = quads && IsQuads(items_[k]);
        vertexCount += items_[k].vertexCount;
      }
      if (quads) {
        // Quads start on a multiple of four so the shared pattern lines up.
        batchVertexCount_ = (batchVertexCount_ + 3) & ~3u;
        run.source = Source::BatchQuads;
        run.firstIndex = batchVertexCount_ / 4 * 6;
        run.indexCount = vertexCount / 4 * 6;
      } else {
        run.source = Source::BatchIndexed;
        run.firstIndex = static_cast<uint32_t>(batchDrawIndices_.size());
        uint32_t base = batchVertexCount_;
        for (size_t k = i; k < end; ++k) {
          const DrawItem& item = items_[k];
          for (uint32_t n = 0; n < item.indexCount; ++n)
            batchDrawIndices_.push_back(geometry_.indices[item.firstIndex + n] - item.firstVertex + base);
          base += item.vertexCount;
        }
        run.indexCount = static_cast<uint32_t>(batchDrawIndices_.size()) - run.firstIndex;
      }
      // Taken after the rounding above, so WriteBatchVertices puts the vertices where the run's
      // indices expect them.
      run.batchBase = batchVertexCount_;
      batchVertexCount_ += vertexCount;
    } else {
      // Indices are copied unchanged because the frame's vertices are uploaded whole and in place.
      // Only their order changes, to drawing order.
      run.firstIndex = static_cast<uint32_t>(drawIndices_.size());
      for (size_t k = i; k < end; ++k) {
        const DrawItem& item = items_[k];
        drawIndices_.insert(drawIndices_.end(), geometry_.indices.begin() + item.firstIndex,
                            geometry_.indices.begin() + item.firstIndex + item.indexCount);
      }
      run.indexCount = static_cast<uint32_t>(drawIndices_.size()) - run.firstIndex;
    }
    runs_.push_back(run);
    i = end;
  }
}

// Each batched run's vertices, compacted, with each renderer's carried value.
void RenderSystem::WriteBatchVertices(void* out) {
  auto* written = static_cast<BatchVertex*>(out);
  for (const Run& run : runs_) {
    if (!run.batched) continue;
    Material* material = items_[run.begin].material;
    const ShaderProperty& carried =
        material->shader()->properties()[static_cast<size_t>(material->shader()->batchPropertyIndex())];
    BatchVertex* v = written + run.batchBase;
    for (size_t k = run.begin; k < run.end; ++k) {
      const DrawItem& item = items_[k];
      const Vector4 value = ResolveProperty(carried, *item.renderer, &material->values()).value->vector;
      const RenderVertex* from = geometry_.vertices.data() + item.firstVertex;
      for (uint32_t n = 0; n < item.vertexCount; ++n, ++v, ++from) {
        v->position = from->position;
        v->uv = from->uv;
        v->color = from->color;
        v->carried = value;
      }
    }
  }
}

void RenderSystem::EnsureQuadIndices(uint32_t quads) {
  if (quads <= quadIndexCount_) return;
  // At least doubles, so a slowly growing scene rarely rebuilds the buffer: from 1024 quads, a
  // need for 1500 makes 2048. The pattern never depends on the frame, so a buffer that is large
  // enough is left alone.
  const uint32_t count = std::max({quads, quadIndexCount_ * 2, 1024u});
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto* index = static_cast<uint32_t*>(quadIndices_->Map(static_cast<size_t>(count) * 6 * sizeof(uint32_t)));
    for (uint32_t q = 0; q < count; ++q)
      for (int k = 0; k < 6; ++k) *index++ = q * 4 + RenderGeometry::kQuadPattern[k];
    if (quadIndices_->Unmap()) break;
  }
  quadIndexCount_ = count;
}

// The frame's stream only when an unbatched run reads it; the batch stream
// only when a batched run does.
void RenderSystem::UploadRuns() {
  if (!drawIndices_.empty()) {
    vertices_->SetData(geometry_.vertices.data(), geometry_.vertices.size() * sizeof(RenderVertex));
    indices_->SetData(drawIndices_.data(), drawIndices_.size() * sizeof(uint32_t));
  }
  if (batchVertexCount_ == 0) return;
  uint32_t quads = 0;
  for (const Run& run : runs_)
    if (run.source == Source::BatchQuads) quads = std::max(quads, (run.firstIndex + run.indexCount) / 6);
  EnsureQuadIndices(quads);
  if (!batchDrawIndices_.empty())
    batchIndices_->SetData(batchDrawIndices_.data(), batchDrawIndices_.size() * sizeof(uint32_t));
  // An unmap that reports the contents lost gets them written once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    WriteBatchVertices(batchVertices_->Map(static_cast<size_t>(batchVertexCount_) * sizeof(BatchVertex)));
    if (batchVertices_->Unmap()) break;
  }
}

const gles::VertexArray& RenderSystem::ArrayOf(const Run& run) const {
  switch (run.source) {
    case Source::BatchQuads:
      return *quadArray_;
    case Source::BatchIndexed:
      return *batchArray_;
    case Source::Frame:
      break;
  }
  return *vertexArray_;
}

void RenderSystem::DrawItems(const RenderView& view) {
  for (const Run& run : runs_) {
    const DrawItem& item = items_[run.begin];
    if (run.batched) {
      // Batchable has ruled out a null material, a substituted shader and a base pass, so this
      // single call is enough.
      DrawPass(item, view, item.material->shader(), item.material, run);
      continue;
    }
    Material* material = item.material;
    Shader* shader = material ? material->effectiveShader() : Shader::errorShader();
    // The base pass goes first over the same indices, so the shader's own pass lands on top of it.
    if (Shader* base = shader->basePass()) DrawPass(item, view, base, material, run);
    DrawPass(item, view, shader, material, run);
  }
}

void RenderSystem::DrawPass(const DrawItem& item, const RenderView& view, Shader* shader, Material* material,
                            const Run& run) {
  // Keywords are numbered per shader: a base pass of another shader draws its plain variant.
  const bool ownShader = material && material->shader() == shader;
  const Shader::Variant* variant = shader->GetVariant(ownShader ? material->keywordMask() : 0);
  if (!variant) {
    // A shader that does not compile draws as the error shader.
    shader = Shader::errorShader();
    material = nullptr;
    variant = shader->GetVariant(0);
    if (!variant) return;
  }
  gles::RenderState& state = gles::Context::Shared().state();
  const PropertySheet* values = material ? &material->values() : nullptr;
  if (shader->blend()) {
    int src = shader->srcBlend().Resolve(*shader, values), dst = shader->dstBlend().Resolve(*shader, values);
    // A factor outside the numbering (or saturate as destination) falls back to
    // plain alpha blending rather than losing the draw.
    if (src < 0 || src > 10) src = gles::blend::SrcAlpha;
    if (dst < 0 || dst > 10 || dst == gles::blend::SrcAlphaSaturate) dst = gles::blend::OneMinusSrcAlpha;
    state.SetBlend(true, src, dst);
  } else {
    state.SetBlend(false);
  }
  state.SetCullMode(ToCull(shader->cull().Resolve(*shader, values)));
  int zTest = shader->zTest().Resolve(*shader, values);
  if (zTest <= 0 || zTest > 8)
    state.SetDepthTest(false);
  else
    state.SetDepthTest(true, static_cast<gles::CompareFunction>(zTest - 1));
  state.SetDepthWrite(shader->zWrite().Resolve(*shader, values) != 0);
  // A frame without a stencil buffer passes every stencil test, as GL has it.
  gles::StencilState stencil;
  if (shader->hasStencil()) {
    const int comp = shader->stencilComp().Resolve(*shader, values);
    const int op = shader->stencilOp().Resolve(*shader, values);
    if (comp >= 1 && comp <= 8 && op >= 0 && op <= 7 && !(comp == 8 && op == 0)) {
      stencil.enabled = true;
      stencil.ref = std::clamp(shader->stencilRef().Resolve(*shader, values), 0, 255);
      stencil.compare = static_cast<gles::CompareFunction>(comp - 1);
      stencil.pass = static_cast<gles::StencilOp>(op);
    }
  }
  state.SetStencil(stencil);

  const gles::Program& program = *variant->program;
  program.Use();
  if (variant->matrixVP >= 0) program.SetMatrix(variant->matrixVP, view.viewProjection);
  if (variant->screenParams >= 0) {
    const float w = static_cast<float>(view.camera ? view.camera->pixelWidth() : width_),
                h = static_cast<float>(view.camera ? view.camera->pixelHeight() : height_);
    program.SetVector(variant->screenParams, Vector4(w, h, 1 / w, 1 / h));
  }
  if (variant->time >= 0) {
    float t = static_cast<float>(Time::time);
    program.SetVector(variant->time, Vector4(t / 20, t, t * 2, t * 3));
  }
  if (variant->batched >= 0) program.SetFloat(variant->batched, run.batched ? 1.0f : 0.0f);
  const int carried = run.batched ? shader->batchPropertyIndex() : -1;
  for (const Shader::UniformBinding& u : variant->uniforms) {
    // A run carries this value in its vertices; the shader does not read the uniform.
    if (u.propertyIndex == carried) continue;
    const ShaderProperty& p = shader->properties()[static_cast<size_t>(u.propertyIndex)];
    const ResolvedValue resolved = ResolveProperty(p, *item.renderer, values);
    const PropertyValue* v = resolved.value;
    switch (p.type) {
      case PropertyType::Float:
        program.SetFloat(u.location, v->vector.x);
        break;
      case PropertyType::Int:
        program.SetInt(u.location, static_cast<int>(v->vector.x));
        break;
      case PropertyType::Vector:
      case PropertyType::Color:
        program.SetVector(u.location, v->vector);
        break;
      case PropertyType::Matrix:
        program.SetMatrix(u.location, v->matrix);
        break;
      case PropertyType::VectorArray:
      case PropertyType::FloatArray: {
        const std::vector<Vector4>& a = v->array.empty() ? p.defaultValue.array : v->array;
        int count = std::min(static_cast<int>(a.size()), p.arraySize);
        if (count <= 0) break;
        if (p.type == PropertyType::VectorArray) {
          program.SetVectorArray(u.location, a.data(), count);
        } else {
          float floats[256];
          count = std::min(count, 256);
          for (int i = 0; i < count; ++i) floats[i] = a[static_cast<size_t>(i)].x;
          program.SetFloatArray(u.location, floats, count);
        }
        break;
      }
      case PropertyType::Texture:
        program.SetTexture(u.location, u.textureUnit, resolved.texture->gpuTexture());
        break;
    }
  }
  ArrayOf(run).DrawIndexed(gles::Primitive::Triangles, static_cast<int>(run.firstIndex),
                           static_cast<int>(run.indexCount));
  ++stats_.drawCalls;
}

}  // namespace engine
