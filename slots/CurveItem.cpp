/*
 * Builds a flat strip mesh for a sprite, chooses the material it draws with, and sends tint, band
 * and mask values to the renderer through one property block. Build must come first: it looks up
 * the property ids and creates the block, whose existence is what built() tests and the later
 * writers wait for. Each writer changes the block and ends with ApplyBlock. Under a mask, Build
 * registers the item, and from then on the mask's calls lead to WriteMaskArea whenever the cached
 * inputs or the tint differ.
 */
#include "slots/CurveItem.h"

#include <cmath>

#include "engine/core/Errors.h"
#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture2D.h"
#include "slots/CurveAlphaMask.h"
#include "slots/CurveGroup.h"
#include "slots/CurveMaskMapping.h"

using engine::Color;
using engine::Material;
using engine::Mesh;
using engine::Vector2;
using engine::Vector3;
using engine::Vector4;

// Unknown presets fall into the normal slot. Queue and keyword are set again on every call because
// the material is shared, and a change made elsewhere would show on every item using it. The
// static fields only record the result; the lookup itself happens in SharedDefaultMaterial.
Material* CurveItem::GetDefaultMaterial(BlendOption option) {
  option = NormalizeBlendOption(option);
  Material* m = SharedDefaultMaterial(kShaderName, option, kCurveItemBlendPresets);
  if (!m) return nullptr;
  m->setRenderQueue(kRenderQueue);
  m->DisableKeyword("HAS_ALPHAMASK");
  switch (option) {
    case BlendOption::Addictive:
      m_defaultAddictiveMaterial = m;
      break;
    case BlendOption::Lighten:
      m_defaultLightenMaterial = m;
      break;
    default:
      m_defaultNormalMaterial = m;
      break;
  }
  return m;
}

void CurveItem::LookUpIds() {
  m_mainTexPropertyId = engine::PropertyToID("_MainTex");
  m_centerPropertyId = engine::PropertyToID("_Center");
  m_colorPropertyId = engine::PropertyToID("_Color");
  m_areaWidthPropertyId = engine::PropertyToID("_AreaWidth");
  m_areaHeightPropertyId = engine::PropertyToID("_AreaHeight");
  m_alphaMaskPropertyId = engine::PropertyToID("_AlphaMask");
  m_alphaMaskSTPropertyId = engine::PropertyToID("_AlphaMask_ST");
  m_alphaAreaPropertyId = engine::PropertyToID("_AlphaArea");
}

// May run again: the mesh, block and owned material are replaced, not added to. On a first run, a
// missing group, an impossible segment count or a missing renderer throws before the block exists,
// so built() stays false.
void CurveItem::Build() {
  LookUpIds();
  CurveGroup* group = CurveGroup::Require(*this, "CurveItem");
  // Only the direct parent is searched for a mask. Items placed elsewhere join through
  // AddCurveChild, which sets joinedMask_.
  engine::Transform* parent = transform()->parent();
  CurveAlphaMask* mask = parent ? parent->sceneObject()->GetComponent<CurveAlphaMask>() : nullptr;

  // One segment per twentieth of the radius, rounded up: height 2 on radius 10 gives 2 / 0.5 = 4
  // segments. The result is at least 1, so the divisions by it below hold.
  m_segmentCount = CurveSegmentCount(m_size.y, group->m_curveRadius, *sceneObject());

  m_meshFilter = sceneObject()->GetComponent<engine::MeshFilter>();
  m_meshRenderer = sceneObject()->GetComponent<engine::MeshRenderer>();
  if (!m_meshFilter || !m_meshRenderer)
    throw engine::NullReferenceException("CurveItem.Build: '" + sceneObject()->name() +
                                         "' needs a MeshFilter and a MeshRenderer");
  m_meshRenderer->setSortingLayerName(m_sortingLayerName);
  m_meshRenderer->setSortingOrder(m_sortingOrder);
  BuildMesh();
  m_materialProperty = std::make_shared<engine::MaterialPropertyBlock>();
  // The new block holds no mask values, whatever the mask last sent.
  lastMask_.Invalidate();

  // Cleared as well as destroyed, because the last branch below assigns a shared or authored
  // material that this item must not own.
  if (ownedMaterial_) engine::Object::Destroy(ownedMaterial_.get());
  ownedMaterial_ = nullptr;
  if (m_material && mask) {
    // An authored material is kept as authored: copied, not masked.
    Material* own = Material::Create(*m_material);
    own->setRenderQueue(kRenderQueue);
    ownedMaterial_ = own;
    m_meshRenderer->setSharedMaterial(own);
  } else if (!m_material && (mask || joinedMask_)) {
    // The masked material comes before registration: JoinedMask then finds the keyword and does
    // not make a second one. On a rebuild joinedMask_ keeps an item masked even when the mask is
    // not its parent.
    UseMaskedMaterial();
    if (mask) mask->AddCurveChild(this);
  } else {
    m_meshRenderer->setSharedMaterial(m_material ? m_material.get() : GetDefaultMaterial(blendOption));
  }

  // This item is itself the mask, so showMask decides whether it is drawn. The flag is read during
  // Build; a later change waits for the next one.
  if (auto* self = sceneObject()->GetComponent<CurveAlphaMask>()) m_meshRenderer->setEnabled(self->showMask);

  // Registration above may already have put mask values into this block; these writes add to them.
  engine::MaterialPropertyBlock& block = *m_materialProperty;
  if (m_mainSprite) block.SetTexture(m_mainTexPropertyId, m_mainSprite->texture());
  block.SetColor(m_colorPropertyId, m_color);
  block.SetFloat(m_areaWidthPropertyId, group->m_areaSize.x);
  block.SetFloat(m_areaHeightPropertyId, group->m_areaSize.y);
  block.SetVector(m_centerPropertyId, group->AxisPoint(1));
  ApplyBlock();
}

// A keyword belongs to the material and cannot travel in the property block, so a masked item
// cannot use the shared defaults. The caller must have destroyed the previous ownedMaterial_,
// which is overwritten here.
void CurveItem::UseMaskedMaterial() {
  Material* own = Material::Create(engine::Shader::Find(kShaderName));
  own->setName(sceneObject()->name() + " (CurveItem)");
  own->setRenderQueue(kRenderQueue);
  const BlendPair pair = BlendFactors(blendOption, kCurveItemBlendPresets);
  own->SetInt("_SrcBlend", pair.src);
  own->SetInt("_DstBlend", pair.dst);
  own->EnableKeyword("HAS_ALPHAMASK");
  ownedMaterial_ = own;
  m_meshRenderer->setSharedMaterial(own);
}

// The flag is set before any check, so an item that is not built yet still gets its masked
// material when Build runs.
void CurveItem::JoinedMask() {
  joinedMask_ = true;
  // A script may register an item that is not the mask's child (a drum symbol
  // under its own parent): without the mask's material the mask would feed
  // values nothing reads. An authored material stays as authored.
  if (!built() || m_material || !m_meshRenderer) return;
  if (ownedMaterial_ && ownedMaterial_->IsKeywordEnabled("HAS_ALPHAMASK")) return;
  if (ownedMaterial_) engine::Object::Destroy(ownedMaterial_.get());
  UseMaskedMaterial();
}

// Lays out n + 1 rows of two vertices, left at even indices and right at odd ones, centred on the
// origin. Height 4 with 4 segments gives rows at y = -2, -1, 0, 1, 2: 10 vertices and 24 triangle
// indices.
void CurveItem::BuildMesh() {
  const float w = m_size.x, h = m_size.y;
  const int n = m_segmentCount;
  std::vector<Vector3> vertices(static_cast<size_t>(2 * (n + 1)));
  for (int i = 0; i <= n; ++i) {
    const float y = -h / 2 + static_cast<float>(i) * h / static_cast<float>(n);
    vertices[2 * i] = Vector3(-w / 2, y, 0);
    vertices[2 * i + 1] = Vector3(w / 2, y, 0);
  }
  std::vector<int> triangles;
  triangles.reserve(static_cast<size_t>(6 * n));
  for (int i = 1; i <= n; ++i) {
    const int a = 2 * (i - 1);
    // The first quad, a = 0, becomes triangles 0, 2, 1 and 1, 2, 3; they share the edge from 1 to
    // 2.
    triangles.insert(triangles.end(), {a, a + 2, a + 1, a + 1, a + 2, a + 3});
  }
  Mesh* mesh = engine::Asset::New<Mesh>();
  mesh->setName(sceneObject()->name() + " (CurveItem)");
  mesh->setVertices(std::move(vertices));
  // Remembered so that the animation callback rewrites the UVs only for a different sprite.
  m_lastFrameSprite = m_mainSprite;
  if (m_mainSprite) WriteUvs(*mesh);
  mesh->setTriangles(std::move(triangles));
  mesh->RecalculateBounds();
  if (ownedMesh_) engine::Object::Destroy(ownedMesh_.get());
  ownedMesh_ = mesh;
  m_meshFilter->setSharedMesh(mesh);
}

// Needs a sprite with a texture, and m_segmentCount as it was when the mesh was built. A sprite
// rectangle at y 64 with height 128 in a 256-pixel texture, cut into 4, gives v = 0.25, 0.375,
// 0.5, 0.625, 0.75.
void CurveItem::WriteUvs(Mesh& mesh) const {
  const engine::Sprite& sprite = *m_mainSprite;
  const engine::Rect r = sprite.textureRect();
  const float W = static_cast<float>(sprite.texture()->width());
  const float H = static_cast<float>(sprite.texture()->height());
  const int n = m_segmentCount;
  std::vector<Vector2>& uv = mesh.uvForWrite();
  // Only the first build without a sprite leaves the mesh without UVs.
  uv.resize(static_cast<size_t>(2 * (n + 1)));
  for (int i = 0; i <= n; ++i) {
    const float v = r.y / H + static_cast<float>(i) * (r.height / H) / static_cast<float>(n);
    uv[2 * i] = Vector2(r.x / W, v);
    uv[2 * i + 1] = Vector2(r.xMax() / W, v);
  }
}

void CurveItem::ApplyBlock() {
  if (engine::MeshRenderer* r = m_meshRenderer.get()) r->SetPropertyBlock(*m_materialProperty);
}

// Animation writes the fields directly, past the setters, so sprite and tint are sent from here. A
// changed m_size is not picked up; that takes another Build.
void CurveItem::OnDidApplyAnimationProperties() {
  if (!built()) return;
  if (m_mainSprite.get() != m_lastFrameSprite.get()) {
    m_materialProperty->SetTexture(m_mainTexPropertyId, m_mainSprite ? m_mainSprite->texture() : nullptr);
    Mesh* mesh = m_meshFilter ? m_meshFilter->sharedMesh() : nullptr;
    // Without a sprite the old UVs stay, since there is no rectangle to compute new ones from.
    if (mesh && m_mainSprite) WriteUvs(*mesh);
    m_lastFrameSprite = m_mainSprite;
  }
  m_materialProperty->SetColor(m_colorPropertyId, m_color);
  ApplyBlock();
}

// Returns before recording anything while unbuilt, so the first feed after Build is not mistaken
// for an unchanged one. The tint goes along because m_color may have been written as a plain
// field.
void CurveItem::WriteMaskArea(const Vector3& areaMin, const Vector3& areaMax, engine::Sprite* sprite) {
  if (!built()) return;
  lastMask_ = CurveMaskInputs::Of(*transform(), areaMin, areaMax, sprite);
  lastMaskColor_ = m_color;
  engine::MaterialPropertyBlock& block = *m_materialProperty;
  block.SetColor(m_colorPropertyId, m_color);
  const CurveMaskMapping map = CurveMaskMapping::Compute(*transform(), areaMin, areaMax, sprite);
  // Scale in xy, offset in zw. For local corners (-2, -1) and (2, 1) and no sprite, the scale is
  // (0.25, 0.5) and the offset (0.5, 0.5), so x = -2 maps to 0 and x = 2 to 1.
  block.SetVector(m_alphaMaskSTPropertyId, Vector4(map.scale.x, map.scale.y, map.offset.x, map.offset.y));
  block.SetTexture(m_alphaMaskPropertyId, map.texture);
  block.SetVector(m_alphaAreaPropertyId, map.area);
  block.SetMatrix(CurveMaskMapping::WorldToLocalId(), map.worldToLocal);
  ApplyBlock();
}

// Without a renderer even the field stays unchanged; to choose an order before Build, write
// m_sortingOrder itself.
void CurveItem::setSortingOrder(int32_t order) {
  if (!m_meshRenderer) return;
  m_sortingOrder = order;
  m_meshRenderer->setSortingOrder(order);
}

// The field is kept even before Build, which sends m_color itself.
void CurveItem::setAlpha(float alpha) {
  m_color.a = alpha;
  if (!built()) return;
  m_materialProperty->SetColor(m_colorPropertyId, m_color);
  ApplyBlock();
}

void CurveItem::setColor(const Color& color) {
  m_color = color;
  if (!built()) return;
  m_materialProperty->SetColor(m_colorPropertyId, m_color);
  ApplyBlock();
}

// Unlike the tint, the centre is not stored in a field: a call before Build is lost, and a rebuild
// puts the group's axis point back.
void CurveItem::setCenter(const Vector3& center) {
  if (!built()) return;
  m_materialProperty->SetVector(m_centerPropertyId, Vector4(center.x, center.y, center.z, 1));
  ApplyBlock();
}

// Treats the position as the centre and ignores rotation. Size (3, 1) at (10, 0) with scale 2
// gives x 7, y -1, width 6, height 2; a negative scale gives a negative extent.
engine::Rect CurveItem::worldRect() const {
  const Vector3 p = transform()->position();
  const Vector3 s = transform()->lossyScale();
  const float w = m_size.x, h = m_size.y;
  return {p.x - s.x * w / 2, p.y - s.y * h / 2, w * s.x, h * s.y};
}

// Entry 0 is the minimum and entry 1 the maximum as long as the scale is positive. Both are
// overwritten, as pooled arrays keep their old contents.
ArrayGCPool<Vector3>::Array CurveItem::worldCorners() const {
  const Vector3 p = transform()->position();
  const Vector3 s = transform()->lossyScale();
  const float w = m_size.x, h = m_size.y;
  ArrayGCPool<Vector3>::Array corners = mVector3Pool->Pop(2);
  (*corners)[0] = Vector3(p.x - s.x * w / 2, p.y - s.y * h / 2, p.z);
  (*corners)[1] = Vector3(p.x + s.x * w / 2, p.y + s.y * h / 2, p.z);
  return corners;
}

// Shared defaults and authored materials are never held in ownedMaterial_, so other items keep
// theirs.
void CurveItem::OnDestroy() {
  if (ownedMesh_) engine::Object::Destroy(ownedMesh_.get());
  if (ownedMaterial_) engine::Object::Destroy(ownedMaterial_.get());
}

using engine::reflect::Class;

// Reading worldCorners pops an array each time, so a script should hand it back through
// mVector3Pool.
REELWICK_REFLECT(CurveItem) {
  Class<CurveItem>("CurveItem", "A sprite bent onto the drum as a strip of quads")
      .base<engine::Behaviour>()
      .method("Build", &CurveItem::Build, "Prepares mesh and material")
      .method("SetMaskArea", &CurveItem::SetMaskArea, "Applies an alpha mask given in world corners")
      .names({"areaMin", "areaMax", "sprite"})
      .staticMethod("GetDefaultMaterial", &CurveItem::GetDefaultMaterial, "The shared material of a preset")
      .names({"preset"})
      .property("sortingOrder", &CurveItem::sortingOrder, &CurveItem::setSortingOrder,
                "Sorting order; written to the renderer once built")
      .readonly("worldRect", &CurveItem::worldRect, "World rectangle of the item")
      .readonly("worldCorners", &CurveItem::worldCorners, "Min and max world corners, from mVector3Pool")
      .writeonly("alpha", &CurveItem::setAlpha, "Alpha of m_color")
      .writeonly("color", &CurveItem::setColor, "m_color")
      .writeonly("center", &CurveItem::setCenter, "The drum axis point")
      .field("m_segmentCount", &CurveItem::m_segmentCount, "Strip segments")
      .field("m_material", &CurveItem::m_material, "Authored material, optional")
      .field("m_color", &CurveItem::m_color, "Tint")
      .field("m_mainSprite", &CurveItem::m_mainSprite, "The sprite drawn")
      .field("m_size", &CurveItem::m_size, "Size in local units")
      .field("m_sortingLayerName", &CurveItem::m_sortingLayerName, "Sorting layer")
      .field("m_sortingOrder", &CurveItem::m_sortingOrder, "Sorting order setting")
      .field("blendOption", &CurveItem::blendOption, "Blend preset")
      .field("mVector3Pool", &CurveItem::mVector3Pool, "Pool of the corner arrays");
}
