#pragma once
// A skeleton clipped by its own soft mask and by its group. Every atlas
// material is replaced through the skeleton's material override table: with
// one page by a shared default plus a property block on the mesh renderer;
// with several pages by one material per page, the values written into each.
#include <vector>

#include "engine/anim/SkeletonAnimation.h"
#include "engine/anim/SkeletonAnimator.h"
#include "engine/render/Material.h"
#include "engine/render/MaterialPropertyBlock.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/SpriteRenderer.h"
#include "masking/CustomerRectMaskGroup.h"

class CustomerSpineMaskedBase : public CustomerRectMaskGroupChildren {
 public:
  static constexpr const char* kShaderName = "Customer/CustomerSpineMasked";

  bool orInit() const override { return orOnlyUseOneMaterial ? hasBlock_ : initialised_; }
  void UpdateMaskGroupClipRect() override;
  // "_Color" = m_Color.
  void UpdateColorAni();

  void Awake() override;
  void OnEnable() override { UpdateColorAni(); }
  void OnDidApplyAnimationProperties() override { UpdateColorAni(); }
  void Start() override;
  void LateUpdate() override { CheckUpdateSelfSoftMaskClipRect(false); }
  void OnDestroy() override;

  engine::Ref<engine::SpriteRenderer> m_SelfSoftMask;
  std::vector<engine::Ref<engine::Material>> m_CustomMaterialList;
  engine::Color m_Color = engine::Color::white();
  engine::MaterialPropertyBlock m_materialProperty;
  engine::Bounds mDefaultSelfSoftClipRect;
  engine::Bounds mLastSelfSoftMaskRelativeRect;
  engine::Ref<engine::MeshRenderer> m_MeshRenderer;
  std::vector<engine::Ref<engine::Material>> mMaterialList;
  bool orOnlyUseOneMaterial = false;

 protected:
  // The skeleton component of this class's kind on the object, or null.
  virtual engine::SkeletonRenderer* FindSkeleton() const = 0;

 private:
  void Init();
  engine::Material* GetMaterial();
  void InitUpdateTexture();
  void CheckUpdateSelfSoftMaskClipRect(bool forced);
  // Runs `write` on the block (then applies it) or on every page material.
  template <class F>
  void Write(F&& write);
  // The skeleton and the page materials this component mapped, and which
  // replacements it made itself (destroyed with it).
  engine::Ref<engine::SkeletonRenderer> skeleton_;
  std::vector<engine::Ref<engine::Material>> atlasMaterials_;
  std::vector<bool> ownsReplacement_;
  bool hasBlock_ = false, initialised_ = false;
  bool toldNoTexture_ = false;
};

// The skeleton that the runtime's own animation state drives.
class CustomerSpineMasked : public CustomerSpineMaskedBase {
 protected:
  engine::SkeletonRenderer* FindSkeleton() const override;
  const char* maskClassName() const override { return "CustomerSpineMasked"; }
};

// The skeleton that the engine's animator drives.
class CustomerSpineAnimatorMasked : public CustomerSpineMaskedBase {
 protected:
  engine::SkeletonRenderer* FindSkeleton() const override;
  const char* maskClassName() const override { return "CustomerSpineAnimatorMasked"; }
};
