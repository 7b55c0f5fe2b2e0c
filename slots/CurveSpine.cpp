/*
 * Draws a skeleton through one material of its own that carries the drum's values, the tint and,
 * under a mask, the mask's mapping. Build makes that material, redirects the skeleton's atlas
 * materials to it and then registers with a mask on the parent. The mask feeds its rectangle
 * through SetMaskArea, which writes only when something has changed. The setters write both the
 * stored setting and the live material, and OnDestroy releases the material.
 */
#include "slots/CurveSpine.h"

#include "engine/anim/SkeletonRenderSeparator.h"
#include "engine/anim/SkeletonRenderer.h"
#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/render/Shader.h"
#include "slots/CurveAlphaMask.h"
#include "slots/CurveGroup.h"
#include "slots/CurveMaskMapping.h"

using engine::Material;
using engine::Vector2;
using engine::Vector3;
using engine::Vector4;

// The flag outlives the material: if the mask registers this skeleton before Build has run, or if
// Build runs again, Build reads the flag and turns the keyword on for the new material.
void CurveSpine::JoinedMask() {
  joinedMask_ = true;
  // Registered by a script rather than found on the parent: the mask's values need the keyword too.
  if (m_material) m_material->EnableKeyword("HAS_ALPHAMASK");
}

void CurveSpine::Build() {
  m_centerPropertyId = engine::PropertyToID("_Center");
  m_colorPropertyId = engine::PropertyToID("_Color");
  m_areaWidthPropertyId = engine::PropertyToID("_AreaWidth");
  m_areaHeightPropertyId = engine::PropertyToID("_AreaHeight");
  m_alphaMaskPropertyId = engine::PropertyToID("_AlphaMask");
  m_alphaAreaPropertyId = engine::PropertyToID("_AlphaArea");
  CurveGroup* group = CurveGroup::Require(*this, "CurveSpine");
  engine::Transform* parent = transform()->parent();
  // Only the direct parent is searched. A mask placed higher up has to register the skeleton
  // itself, which ends in JoinedMask.
  CurveAlphaMask* mask = parent ? parent->sceneObject()->GetComponent<CurveAlphaMask>() : nullptr;

  // A rebuild replaces the band material this component made before.
  if (m_material) engine::Object::Destroy(m_material.get());
  // One material per skeleton, as SetMaskArea stores this skeleton's own world-to-local matrix in
  // it.
  Material* material = Material::Create(engine::Shader::Find(kShaderName));
  material->setName(sceneObject()->name() + " (CurveSpine)");
  m_material = material;
  if (mask || joinedMask_)
    material->EnableKeyword("HAS_ALPHAMASK");
  else
    material->DisableKeyword("HAS_ALPHAMASK");

  auto* skeleton = sceneObject()->GetComponent<engine::SkeletonRenderer>();
  if (skeleton && skeleton->skeletonDataAsset() && skeleton->skeletonDataAsset()->skeletonData()) {
    // The atlas pages' materials are only read. The override sends each of them to the band
    // material for this renderer alone, so other users of the same atlas are not affected.
    for (Material* page : skeleton->skeletonDataAsset()->AllMaterials()) {
      if (!page) continue;
      material->setMainTexture(page->mainTexture());
      skeleton->CustomMaterialOverride().Set(page, material);
    }
    // With a separator, each slot is redirected as well. The slots belong to the live skeleton,
    // which may not exist yet, hence the second test.
    if (sceneObject()->GetComponent<engine::SkeletonRenderSeparator>() && skeleton->skeleton())
      for (const auto& slot : skeleton->skeleton()->slots()) skeleton->CustomSlotMaterials().Set(*slot, material);
  }

  material->SetFloat(m_areaWidthPropertyId, group->m_areaSize.x);
  material->SetFloat(m_areaHeightPropertyId, group->m_areaSize.y);
  material->SetColor(m_colorPropertyId, m_color);
  material->SetVector(m_centerPropertyId, group->AxisPoint(1));

  m_meshRenderer = sceneObject()->GetComponent<engine::MeshRenderer>();
  if (engine::MeshRenderer* r = m_meshRenderer.get()) {
    r->setSortingLayerName(m_sortingLayerName);
    r->setSortingOrder(m_sortingOrder);
  }
  // Registration comes last, so the material and the property ids are ready should the mask call
  // back at once.
  if (mask) mask->AddCurveSpineChild(this);
}

void CurveSpine::SetMaskArea(const Vector3& areaMin, const Vector3& areaMax, engine::Sprite* sprite) {
  Material* material = m_material.get();
  if (!material) return;
  // The material's id is compared as well as the inputs. After a rebuild under a still mask the
  // inputs would still match, and the new material would never receive its mask values.
  if (lastMask_.Current(areaMin, areaMax, sprite) && lastMaskMaterial_ == material->GetInstanceID()) return;
  lastMask_ = CurveMaskInputs::Of(*transform(), areaMin, areaMax, sprite);
  lastMaskMaterial_ = material->GetInstanceID();
  const CurveMaskMapping map = CurveMaskMapping::Compute(*transform(), areaMin, areaMax, sprite);
  // The texture scale and offset of "_AlphaMask", written at once by id.
  static const int stId = engine::PropertyToID("_AlphaMask_ST");
  // Scale goes in xy and offset in zw, the usual layout of a texture's "_ST" vector.
  material->SetVector(stId, Vector4(map.scale.x, map.scale.y, map.offset.x, map.offset.y));
  material->SetTexture(m_alphaMaskPropertyId, map.texture);
  material->SetVector(m_alphaAreaPropertyId, map.area);
  material->SetMatrix(CurveMaskMapping::WorldToLocalId(), map.worldToLocal);
}

// Without a mesh renderer the order is still stored, and the next Build applies it if a renderer
// is there by then.
void CurveSpine::setSortingOrder(int32_t order) {
  if (!m_material) return;
  m_sortingOrder = order;
  if (engine::MeshRenderer* r = m_meshRenderer.get()) r->setSortingOrder(order);
}

void CurveSpine::setColor(const engine::Color& color) {
  if (!m_material) return;
  m_color = color;
  m_material->SetColor(m_colorPropertyId, m_color);
}

// Changes only the alpha of the stored tint; red, green and blue stay as they were.
void CurveSpine::setAlpha(float alpha) {
  if (!m_material) return;
  m_color.a = alpha;
  m_material->SetColor(m_colorPropertyId, m_color);
}

// The point is not stored, so another Build puts the group's own axis point back. The w is 1,
// where CurveParticle writes 0 to turn the sideways cut off.
void CurveSpine::setCenter(const Vector3& center) {
  if (m_material) m_material->SetVector(m_centerPropertyId, Vector4(center.x, center.y, center.z, 1));
}

// The material was created by Build for this component alone, so it is destroyed along with it.
void CurveSpine::OnDestroy() {
  if (m_material) engine::Object::Destroy(m_material.get());
}

using engine::reflect::Class;

REELWICK_REFLECT(CurveSpine) {
  Class<CurveSpine>("CurveSpine", "A skeleton bent onto the drum")
      .base<engine::Behaviour>()
      .method("Build", &CurveSpine::Build, "Makes the band material and redirects the skeleton to it")
      .method("SetMaskArea", &CurveSpine::SetMaskArea, "Applies an alpha mask given in world corners")
      .names({"areaMin", "areaMax", "sprite"})
      .property("sortingOrder", &CurveSpine::sortingOrder, &CurveSpine::setSortingOrder,
                "Sorting order of the mesh renderer (after Build)")
      .property("color", &CurveSpine::color, &CurveSpine::setColor, "Tint (written after Build)")
      .property("alpha", &CurveSpine::alpha, &CurveSpine::setAlpha, "Alpha of the tint (written after Build)")
      .writeonly("center", &CurveSpine::setCenter, "The drum axis point")
      .field("m_material", &CurveSpine::m_material, "The band material made by Build")
      .field("m_sortingLayerName", &CurveSpine::m_sortingLayerName, "Sorting layer")
      .field("m_sortingOrder", &CurveSpine::m_sortingOrder, "Sorting order setting")
      .field("m_color", &CurveSpine::m_color, "Tint setting");
}
