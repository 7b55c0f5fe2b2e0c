#pragma once
// Simple soft masks, written every frame: a sprite, a UI image or a skeleton
// faded by the alpha of one simple mask sprite. No groups, no change checks.
#include <array>
#include <optional>

#include "engine/anim/SkeletonAnimation.h"
#include "engine/core/Component.h"
#include "engine/render/Material.h"
#include "engine/render/MaterialPropertyBlock.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/ui/Image.h"
#include "slots/BlendOption.h"

class SpriteSoftMasked : public engine::Behaviour {
 public:
  static constexpr const char* kShaderName = "Customer/SpriteSoftMasked";
  static engine::Material* GetDefaultMaterial(BlendOption blendOption);

  void Start() override;
  void LateUpdate() override;

  engine::Ref<engine::SpriteRenderer> m_mask;
  BlendOption m_blendOption = BlendOption::Normal;
  engine::Ref<engine::SpriteRenderer> m_spriteRenderer;
  engine::Ref<engine::Material> m_material;
  // Made on the first frame that has a mask.
  std::optional<engine::MaterialPropertyBlock> m_materialProperty;

 private:
  bool told_ = false;
};

class UISoftMasked : public engine::Behaviour {
 public:
  static constexpr const char* kShaderName = "Customer/UISoftMasked";

  // Makes the material, sets the inverse keyword and the mask values.
  void Build();
  // The mask image's rectangle in the masked image's canvas space.
  engine::Rect GetCanvasRect();

  void Start() override { Build(); }
  void LateUpdate() override { SetMask(); }
  void OnDestroy() override;

  engine::Ref<engine::Image> m_maskGraphic;
  engine::Ref<engine::Image> m_graphic;
  BlendOption blendOption = BlendOption::Normal;
  bool inverse = false;
  engine::Ref<engine::Material> mat;
  engine::Vector2 maskOffset{0, 0};
  engine::Vector2 maskScale{1, 1};
  std::array<engine::Vector3, 4> m_WorldCorners{};
  std::array<engine::Vector3, 4> m_CanvasCorners{};

 private:
  void SetMask();
  bool told_ = false;
};

class SpineSoftMasked : public engine::Behaviour {
 public:
  static constexpr const char* kShaderName = "Customer/SpineMaskElem";

  void Start() override;
  void LateUpdate() override;
  void OnDestroy() override;

  engine::Ref<engine::SpriteRenderer> m_mask;
  engine::Ref<engine::SkeletonStateComponent> m_skeletonAnimation;
  int m_stencilRef = 0;
  int m_stencilComp = 8;
  int m_stencilOp = 0;
  engine::Ref<engine::Material> m_material;

 private:
  std::vector<engine::Ref<engine::Material>> pages_;  // the atlas materials mapped to m_material
  bool told_ = false;
};
