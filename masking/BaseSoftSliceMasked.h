#pragma once
// Soft masks for simple, sliced and tiled mask sprites. Each frame, after all
// frame updates, the area the mask sprite covers is cut into at most nine
// world rectangles (regions), each with the part of the mask texture that
// covers it; the regions go to the masked renderer's shader through a
// property block, which does the per-pixel clipping.
#include <array>

#include "engine/core/Component.h"
#include "engine/render/Material.h"
#include "engine/render/MaterialPropertyBlock.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/SpriteRenderer.h"
#include "slots/BlendOption.h"

class BaseSoftSliceMasked : public engine::Behaviour {
 public:
  static constexpr int nArrayLength = 9;

  engine::Ref<engine::SpriteRenderer> m_mask;
  engine::MaterialPropertyBlock m_materialProperty;
  int nSliceCount = 0;
  int nTiledSliceCount = 0;

  // Class-wide scratch: filled and uploaded within one call, so no instance
  // keeps data in them between frames.
  static std::array<engine::Vector4, nArrayLength> uvScaleOffsetList;
  static std::array<engine::Vector4, nArrayLength> _ClipRectList;
  static std::array<engine::Vector4, nArrayLength> _TiledCountList;

 protected:
  // Abstract: only the sprite and particle variants are attached.
  BaseSoftSliceMasked() = default;

  enum class SlicePosition {
    Center = 0,
    TopLeft = 1,
    TopCenter = 2,
    TopRight = 3,
    LeftCenter = 4,
    RightCenter = 5,
    BottomLeft = 6,
    BottomCenter = 7,
    BottomRight = 8,
    Size = 9
  };

  // Recomputes the regions and writes them, the counts and the mask texture into the block.
  void UpdateMask();
  // Once per object: a missing mask renderer or a mask sprite without texture.
  void WarnUnmasked(const char* className);
  bool toldNoRenderer_ = false;

 private:
  void UpdateSimpleSprite();
  void UpdateSliceSprite();
  void UpdateTiledSprite();
  bool HasSliceBorder() const;
  void UpdateSliceQuard(SlicePosition align);
  void UpdateSimpleTiled();
  void UpdateTiledQuard(engine::Vector2 maskAreaMin, engine::Vector2 maskAreaMax, engine::Vector2 uvScale,
                        engine::Vector2 uvOffset, float fTiledWith, float fTiledHeight);
  bool told_ = false;
};

class SpriteSoftSliceMasked : public BaseSoftSliceMasked {
 public:
  static constexpr const char* kShaderName = "Customer/SpriteSoftSliceMasked";
  static engine::Material* GetDefaultMaterial(BlendOption blendOption);

  void Start() override;
  void LateUpdate() override;

  BlendOption m_blendOption = BlendOption::Normal;
  engine::Ref<engine::SpriteRenderer> m_spriteRenderer;
  engine::Ref<engine::Material> m_material;
};

class CustomerParticleForSliceMask : public BaseSoftSliceMasked {
 public:
  void Start() override;
  void LateUpdate() override;

  engine::Ref<engine::ParticleSystemRenderer> m_ParticleRenderer;
  engine::Ref<engine::Material> m_OriginalMmaterial;
};
