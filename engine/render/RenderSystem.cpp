#include "engine/render/RenderSystem.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>

#include "engine/core/Errors.h"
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

enum class Gpu { Unknown, Available, Unavailable };
Gpu g_gpu = Gpu::Unknown;

static_assert(sizeof(RenderVertex) == 60, "RenderVertex must match the standard layout with every channel");

int MainTexId() {
  static const int id = PropertyToID("_MainTex");
  return id;
}

// True when the box lies wholly outside one side of the clip volume.
bool OutsideView(const Matrix4x4& viewProjection, bool orthographic, const Bounds& b) {
  if (orthographic) {
    // An affine map: the box's clip-space extents are the absolute matrix times its extents.
    const Matrix4x4& m = viewProjection;
    for (int row = 0; row < 3; ++row) {
      float c = m(row, 0) * b.center.x + m(row, 1) * b.center.y + m(row, 2) * b.center.z + m(row, 3);
      float e =
          std::fabs(m(row, 0)) * b.extents.x + std::fabs(m(row, 1)) * b.extents.y + std::fabs(m(row, 2)) * b.extents.z;
      if (c - e > 1 || c + e < -1) return true;
    }
    return false;
  }
  int outside[6] = {0, 0, 0, 0, 0, 0};
  Vector3 mn = b.min(), mx = b.max();
  for (int c = 0; c < 8; ++c) {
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
    (void)target_.release();
  }
}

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
    target_ = std::make_unique<gles::RenderTarget>(width_, height_, samples);
    targetSamples_ = samples;
    if (vertices_) return;
    vertices_ = std::make_unique<gles::Buffer>(gles::BufferKind::Vertex, gles::BufferUsage::Stream);
    indices_ = std::make_unique<gles::Buffer>(gles::BufferKind::Index, gles::BufferUsage::Stream);
    vertexArray_ = std::make_unique<gles::VertexArray>(*vertices_, gles::VertexLayout::Standard(true, true, true),
                                                       indices_.get(), gles::IndexType::UInt32);
  } else if (target_->width() != width_ || target_->height() != height_) {
    target_->Resize(width_, height_);
  }
}

void RenderSystem::RenderFrame() { Render(drawing_); }

std::optional<gles::Image> RenderSystem::RenderToImage() {
  if (!available()) return std::nullopt;
  Render(true);
  return target_->ReadPixels();
}

std::optional<gles::Image> RenderSystem::ReadLastFrame() {
  if (!drewFrame_ || g_gpu != Gpu::Available || !target_) return std::nullopt;
  return target_->ReadPixels();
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
  for (Camera* c : cameras_) RenderCamera(*c, draw);
  if (draw) drewFrame_ = true;
}

void RenderSystem::RenderCamera(Camera& camera, bool draw) {
  RenderView view;
  view.camera = &camera;
  view.viewProjection = camera.viewProjectionMatrix();
  Transform* ct = camera.transform();
  view.position = ct->position();
  view.right = ct->right();
  view.up = ct->up();
  view.forward = ct->forward();
  view.orthographic = camera.orthographic();

  // Cull.
  visible_.clear();
  const int mask = camera.cullingMask();
  for (Renderer* r : Renderer::all()) {
    if (!r->isVisibleCandidate()) continue;
    SceneObject* so = r->sceneObject();
    if (!so->scene() || so->scene()->world() != &world_) continue;
    int layer = so->layer();
    if (layer >= 0 && layer < 32 && !(mask & (1 << layer))) continue;
    Bounds b;
    bool culled = true;
    world_.Guard(r, "bounds", [&] {
      b = r->bounds();
      culled = OutsideView(view.viewProjection, view.orthographic, b);
    });
    if (culled) continue;
    visible_.push_back({Ref<Renderer>(r), b});
  }

  // OnWillRenderObject, before any geometry is taken: hooks may rewrite meshes.
  for (const Visible& v : visible_) {
    Renderer* r = v.renderer.get();
    if (!r) continue;
    SceneObject* so = r->sceneObject();
    for (size_t i = 0; i < so->components().size(); ++i) {
      Component* c = so->components()[i].get();
      // The renderer and the transform are no behaviours; skipping them saves
      // the dynamic casts that dominate a plain sprite's hook pass.
      if (c == r || c == so->transform()) continue;
      auto* b = dynamic_cast<Behaviour*>(c);
      if (b && b->isActiveAndEnabled()) world_.Guard(b, "OnWillRenderObject", [&] { b->OnWillRenderObject(); });
    }
  }

  // Geometry and draw items.
  geometry_.Clear();
  items_.clear();
  const bool groups = SortingGroup::liveCount() > 0;
  uint32_t sequence = 0;
  for (const Visible& v : visible_) {
    Renderer* r = v.renderer.get();
    if (!r || !r->isVisibleCandidate()) continue;
    ++stats_.visibleRenderers;
    geometry_.BeginRenderer();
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
    item.renderer = r;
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
  std::sort(items_.begin(), items_.end(), [](const DrawItem& a, const DrawItem& b) {
    if (a.groupLayer != b.groupLayer) return a.groupLayer < b.groupLayer;
    if (a.groupOrder != b.groupOrder) return a.groupOrder < b.groupOrder;
    if (a.layer != b.layer) return a.layer < b.layer;
    if (a.order != b.order) return a.order < b.order;
    if (a.queue != b.queue) return a.queue < b.queue;
    if (a.distance != b.distance) return a.distance > b.distance;  // far first
    return a.sequence < b.sequence;
  });
  if (!draw) return;

  gles::RenderState& state = gles::Context::Shared().state();
  state.DisableScissor();
  state.SetViewport({0, 0, width_, height_});
  switch (camera.clearFlags()) {
    case CameraClearFlags::SolidColor:
      target_->Clear(camera.backgroundColor());
      break;
    case CameraClearFlags::Depth:
      state.PrepareClear();
      glClearDepthf(1.0f);
      glClear(GL_DEPTH_BUFFER_BIT);
      break;
    case CameraClearFlags::Nothing:
      break;
  }
  if (items_.empty()) return;
  vertices_->SetData(geometry_.vertices.data(), geometry_.vertices.size() * sizeof(RenderVertex));
  indices_->SetData(geometry_.indices.data(), geometry_.indices.size() * sizeof(uint32_t));
  DrawItems(view);
}

void RenderSystem::DrawItems(const RenderView& view) {
  vertexArray_->Bind();
  for (const DrawItem& item : items_) DrawOne(item, view);
}

void RenderSystem::DrawOne(const DrawItem& item, const RenderView& view) {
  Material* material = item.material;
  Shader* shader = material ? material->effectiveShader() : Shader::errorShader();
  if (Shader* base = shader->basePass()) DrawPass(item, view, base, material);
  DrawPass(item, view, shader, material);
}

void RenderSystem::DrawPass(const DrawItem& item, const RenderView& view, Shader* shader, Material* material) {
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

  const gles::Program& program = *variant->program;
  program.Use();
  if (variant->matrixVP >= 0) program.SetMatrix(variant->matrixVP, view.viewProjection);
  if (variant->screenParams >= 0) {
    const float w = static_cast<float>(view.camera->pixelWidth()), h = static_cast<float>(view.camera->pixelHeight());
    program.SetVector(variant->screenParams, Vector4(w, h, 1 / w, 1 / h));
  }
  if (variant->time >= 0) {
    float t = static_cast<float>(Time::time);
    program.SetVector(variant->time, Vector4(t / 20, t, t * 2, t * 3));
  }
  const PropertySheet& block = item.renderer->propertyValues();
  Texture* intrinsic = item.renderer->intrinsicMainTexture();
  for (const Shader::UniformBinding& u : variant->uniforms) {
    const ShaderProperty& p = shader->properties()[static_cast<size_t>(u.propertyIndex)];
    // Block over the renderer's own texture over the material over the default.
    const PropertyValue* v = block.Find(p.id);
    Texture* texture = nullptr;
    if (!v && p.type == PropertyType::Texture && p.id == MainTexId() && intrinsic)
      texture = intrinsic;
    else {
      if (!v && values) v = values->Find(p.id);
      if (!v) v = &p.defaultValue;
    }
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
          for (int i = 0; i < count; ++i) floats[i] = a[static_cast<size_t>(i)].x;
          program.Use();
          glUniform1fv(u.location, count, floats);
        }
        break;
      }
      case PropertyType::Texture: {
        if (!texture) texture = v->type == PropertyType::Texture ? v->texture.get() : nullptr;
        if (!texture) texture = p.defaultValue.texture.get();
        if (!texture) texture = Texture2D::whiteTexture();
        program.SetTexture(u.location, u.textureUnit, texture->gpuTexture());
        break;
      }
    }
  }
  vertexArray_->DrawIndexed(gles::Primitive::Triangles, static_cast<int>(item.firstIndex),
                            static_cast<int>(item.indexCount));
  ++stats_.drawCalls;
}

}  // namespace engine
