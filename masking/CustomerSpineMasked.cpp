/*
 * Swaps a skeleton's atlas materials for masking ones and feeds these the soft mask, the group
 * rectangle and the tint. Init, run from Awake, picks the material mode once; afterwards the mask
 * values and the colour go through Write, which knows where they belong in that mode. Start writes
 * the full set. Later changes come by separate routes: LateUpdate follows the soft mask's bounds,
 * the group calls for its rectangle, and enabling or animation rewrites the colour.
 */
#include "masking/CustomerSpineMasked.h"

#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture2D.h"
#include "masking/MaskValues.h"

using engine::Vector4;
using masking::Ids;

// Callers pass generic lambdas because the target is either a property block or a material. Before
// Init has run, or when there are no atlas materials, nothing is written.
template <class F>
void CustomerSpineMaskedBase::Write(F&& write) {
  if (!orInit()) return;
  if (orOnlyUseOneMaterial) {
    write(m_materialProperty);
    if (m_MeshRenderer) m_MeshRenderer->SetPropertyBlock(m_materialProperty);
  } else {
    for (auto& material : mMaterialList)
      if (material) write(*material);
  }
}

engine::Material* CustomerSpineMaskedBase::GetMaterial() {
  engine::Shader* shader = engine::Shader::Find(kShaderName);
  if (!shader) return nullptr;
  // Needs orOnlyUseOneMaterial to be settled already. With several pages the values sit in the
  // material itself, so each call makes a new one for the caller to own; with one page they sit in
  // the block, and a single static material serves all components.
  if (!orOnlyUseOneMaterial) return engine::Material::Create(shader);
  static engine::Ref<engine::Material> shared;
  if (!shared) shared = engine::Ref<engine::Material>(engine::Material::Create(shader));
  return shared.get();
}

void CustomerSpineMaskedBase::Awake() { Init(); }

void CustomerSpineMaskedBase::Init() {
  if (orInit()) return;
  engine::SkeletonRenderer* skeleton = FindSkeleton();
  std::vector<engine::Material*> atlasMaterials;
  if (skeleton && skeleton->skeletonDataAsset()) atlasMaterials = skeleton->skeletonDataAsset()->AllMaterials();
  // One atlas material selects the block mode, none or several the list mode. orInit() reads a
  // different flag in each mode, and GetMaterial depends on the choice too.
  orOnlyUseOneMaterial = atlasMaterials.size() == 1;
  initialised_ = true;
  // No skeleton or no skeleton data: initialised, and every write does nothing.
  if (atlasMaterials.empty()) return;
  auto custom = [&](size_t i) -> engine::Material* {
    return i < m_CustomMaterialList.size() ? m_CustomMaterialList[i].get() : nullptr;
  };
  if (orOnlyUseOneMaterial) {
    hasBlock_ = true;
    m_MeshRenderer = GetComponent<engine::MeshRenderer>();
    engine::Material* atlas = atlasMaterials[0];
    engine::Material* replacement = custom(0) ? custom(0) : GetMaterial();
    if (replacement) skeleton->CustomMaterialOverride().Set(atlas, replacement);
    // The replacement may be shared between skeletons, so this skeleton's page texture goes into
    // its own block and not into the material.
    if (atlas && atlas->mainTexture()) m_materialProperty.SetTexture(Ids().mainTex, atlas->mainTexture());
    if (m_MeshRenderer) m_MeshRenderer->SetPropertyBlock(m_materialProperty);
    return;
  }
  mMaterialList.assign(atlasMaterials.size(), engine::Ref<engine::Material>());
  skeleton_ = engine::Ref<engine::SkeletonRenderer>(skeleton);
  atlasMaterials_.assign(atlasMaterials.begin(), atlasMaterials.end());
  ownsReplacement_.assign(atlasMaterials.size(), false);
  for (size_t i = 0; i < atlasMaterials.size(); ++i) {
    engine::Material* replacement = custom(i) ? custom(i) : GetMaterial();
    mMaterialList[i] = engine::Ref<engine::Material>(replacement);
    // Recorded before the skip below, so a material made for a page is destroyed later even if it
    // was never mapped. With three pages, a custom list of {none, M} and the shader found, the
    // flags become true, false, true.
    ownsReplacement_[i] = replacement && !custom(i);
    if (!replacement || !atlasMaterials[i]) continue;
    skeleton->CustomMaterialOverride().Set(atlasMaterials[i], replacement);
    replacement->SetTexture(Ids().mainTex, atlasMaterials[i]->mainTexture());
  }
}

void CustomerSpineMaskedBase::UpdateColorAni() {
  Write([&](auto& target) { target.SetColor(Ids().color, m_Color); });
}

void CustomerSpineMaskedBase::Start() {
  if (!orInit()) return;
  InitUpdateTexture();
  // Forced because both stored bounds start out equal: otherwise a skeleton without a soft mask
  // would return early and never get its flag of 0.
  CheckUpdateSelfSoftMaskClipRect(true);
  InitMaskGroup();
}

void CustomerSpineMaskedBase::InitUpdateTexture() {
  engine::Sprite* sprite = masking::UsableMaskSprite(m_SelfSoftMask.get());
  if (!sprite && m_SelfSoftMask && m_SelfSoftMask->sprite())
    masking::WarnOnce(toldNoTexture_, maskClassName(), *this,
                      "the soft mask sprite has no texture; drawn without the soft mask");
  Write([&](auto& target) {
    if (sprite) {
      target.SetTexture(Ids().alphaMask, sprite->texture());
      target.SetVector(Ids().alphaMaskST, masking::SoftMaskScaleOffset(*sprite));
    } else {
      target.SetTexture(Ids().alphaMask, engine::Texture2D::whiteTexture());
      target.SetVector(Ids().alphaMaskST, Vector4(1, 1, 0, 0));
    }
    target.SetColor(Ids().color, m_Color);
  });
}

void CustomerSpineMaskedBase::CheckUpdateSelfSoftMaskClipRect(bool forced) {
  if (!orInit()) return;
  if (m_SelfSoftMask && masking::UsableMaskSprite(m_SelfSoftMask.get())) {
    const engine::Bounds bounds = m_SelfSoftMask->bounds();
    if (bounds == mLastSelfSoftMaskRelativeRect && !forced) return;
    mLastSelfSoftMaskRelativeRect = bounds;
    const Vector4 rect = masking::CenteredWorldRect(*m_SelfSoftMask, bounds);
    Write([&](auto& target) {
      target.SetVector(Ids().clipSoftRect, rect);
      target.SetFloat(Ids().useSoftMask, 1);
    });
  } else {
    if (mLastSelfSoftMaskRelativeRect == mDefaultSelfSoftClipRect && !forced) return;
    // Storing the default bounds makes the following frames return early. A usable mask that turns
    // up later with other bounds sets the flag back to 1.
    mLastSelfSoftMaskRelativeRect = mDefaultSelfSoftClipRect;
    Write([&](auto& target) { target.SetFloat(Ids().useSoftMask, 0); });
  }
}

void CustomerSpineMaskedBase::UpdateMaskGroupClipRect() {
  const auto rect = GroupRectXYWH();
  Write([&](auto& target) {
    // Without a group the last rectangle stays in the target and only the flag changes.
    if (rect) target.SetVector(Ids().clipGroupRect, *rect);
    target.SetFloat(Ids().useGroupMask, rect ? 1.0f : 0.0f);
  });
}

void CustomerSpineMaskedBase::OnDestroy() {
  CustomerRectMaskGroupChildren::OnDestroy();
  // The per-page materials are this component's: unmap and destroy them, so
  // a skeleton that stays draws with its atlas materials and nothing leaks.
  for (size_t i = 0; i < mMaterialList.size() && i < ownsReplacement_.size(); ++i) {
    if (!ownsReplacement_[i] || !mMaterialList[i]) continue;
    // The entry is removed only while it still points at this component's material, so an override
    // set by other code survives. This has to happen before the material is destroyed.
    if (skeleton_ && atlasMaterials_[i] &&
        skeleton_->CustomMaterialOverride().Find(atlasMaterials_[i].get()) == mMaterialList[i].get())
      skeleton_->CustomMaterialOverride().Remove(atlasMaterials_[i].get());
    engine::Object::Destroy(mMaterialList[i].get());
  }
  mMaterialList.clear();
  atlasMaterials_.clear();
  ownsReplacement_.clear();
}

// Null is a valid result: Init then finishes without materials.
engine::SkeletonRenderer* CustomerSpineMasked::FindSkeleton() const {
  return GetComponent<engine::SkeletonStateComponent>();
}

engine::SkeletonRenderer* CustomerSpineAnimatorMasked::FindSkeleton() const {
  return GetComponent<engine::SkeletonAnimator>();
}

using engine::reflect::Class;

// Assigning m_Color through the field writes nothing by itself; the value reaches the material or
// block at the next UpdateColorAni, which enabling and animation trigger.
REELWICK_REFLECT(CustomerSpineMasked) {
  Class<CustomerSpineMaskedBase>("CustomerSpineMaskedBase", "What both masked skeleton kinds share")
      .base<CustomerRectMaskGroupChildren>()
      .method("UpdateMaskGroupClipRect", &CustomerSpineMaskedBase::UpdateMaskGroupClipRect, "Rewrites the group values")
      .field("m_SelfSoftMask", &CustomerSpineMaskedBase::m_SelfSoftMask,
             "Sprite renderer whose alpha fades the skeleton")
      .field("m_CustomMaterialList", &CustomerSpineMaskedBase::m_CustomMaterialList,
             "Entry i replaces atlas material i when set")
      .field("m_Color", &CustomerSpineMaskedBase::m_Color, "Tint; animation clips may animate it");
  Class<CustomerSpineMasked>("CustomerSpineMasked", "A skeleton (own animation state) clipped by soft mask and group")
      .base<CustomerSpineMaskedBase>();
  Class<CustomerSpineAnimatorMasked>("CustomerSpineAnimatorMasked",
                                     "A skeleton (engine animator) clipped by soft mask and group")
      .base<CustomerSpineMaskedBase>();
}
