#pragma once
// A sprite drawn as a vertical strip of quads fine enough for the band shader
// to bend onto the drum of the nearest CurveGroup, clipped to its band.
// Per-item values travel in a property block, so unmasked items share the
// three default materials; an item under a CurveAlphaMask gets its own
// material with the mask keyword and is fed by the mask every frame.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Vector.h"
#include "engine/render/Material.h"
#include "engine/render/MaterialPropertyBlock.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Sprite.h"
#include "slots/ArrayGCPool.h"
#include "slots/BlendOption.h"
#include "slots/CurveMaskMapping.h"

class CurveGroup;

// "Customer/CurveItem": (1, 10), (1, 1), (2, 1).
inline constexpr BlendPresets kCurveItemBlendPresets{{1, 10}, {1, 1}, {2, 1}};

class CurveItem : public engine::Behaviour {
 public:
  static constexpr const char* kShaderName = "Customer/CurveItem";
  static constexpr int kRenderQueue = 3000;

  // Class-wide, made on first request.
  static inline engine::Ref<engine::Material> m_defaultNormalMaterial, m_defaultAddictiveMaterial,
      m_defaultLightenMaterial;

  std::shared_ptr<engine::MaterialPropertyBlock> m_materialProperty;
  int32_t m_segmentCount = 0;
  engine::Ref<engine::MeshFilter> m_meshFilter;
  engine::Ref<engine::MeshRenderer> m_meshRenderer;
  int m_mainTexPropertyId = -1, m_centerPropertyId = -1, m_colorPropertyId = -1, m_areaWidthPropertyId = -1,
      m_areaHeightPropertyId = -1, m_alphaMaskPropertyId = -1, m_alphaMaskSTPropertyId = -1, m_alphaAreaPropertyId = -1;
  engine::Ref<engine::Material> m_material;
  engine::Color m_color = engine::Color::white();

 private:
  // What the mask values in the block were computed from, and the tint sent
  // with them: beside m_color, so the per-frame check reads one place.
  CurveMaskInputs lastMask_;
  engine::Color lastMaskColor_;

 public:
  engine::Ref<engine::Sprite> m_mainSprite;
  engine::Vector2 m_size{1, 1};
  std::string m_sortingLayerName = "Default";
  int32_t m_sortingOrder = 0;
  BlendOption blendOption = BlendOption::Normal;
  engine::Ref<engine::Sprite> m_lastFrameSprite;
  std::shared_ptr<ArrayGCPool<engine::Vector3>> mVector3Pool = std::make_shared<ArrayGCPool<engine::Vector3>>();

  // Prepares mesh and material; runs before the first frame and may run again.
  void Build();
  // The mask calls this for every child every frame: an unchanged item under
  // an unchanged mask returns at once.
  void SetMaskArea(const engine::Vector3& areaMin, const engine::Vector3& areaMax, engine::Sprite* sprite) {
    if (lastMask_.Current(areaMin, areaMax, sprite) && engine::SameBytes(lastMaskColor_, m_color)) return;
    WriteMaskArea(areaMin, areaMax, sprite);
  }

  int32_t sortingOrder() const { return m_sortingOrder; }
  // Ignored until Build has found the renderer.
  void setSortingOrder(int32_t order);
  void setAlpha(float alpha);
  void setColor(const engine::Color& color);
  void setCenter(const engine::Vector3& center);
  engine::Rect worldRect() const;
  // Two corners popped from mVector3Pool; the reader gives them back.
  ArrayGCPool<engine::Vector3>::Array worldCorners() const;

  static engine::Material* GetDefaultMaterial(BlendOption option);

  // Whether Build has run (the refresh and the writes wait for it).
  bool built() const { return m_materialProperty != nullptr; }

  void Start() override { Build(); }
  void OnDidApplyAnimationProperties() override;
  void OnDestroy() override;
  // Called by the mask the item registers with: the item draws with its own
  // masked material from then on, unless it has an authored one.
  void JoinedMask();

 private:
  void LookUpIds();
  void BuildMesh();
  void WriteUvs(engine::Mesh& mesh) const;
  void ApplyBlock();
  void UseMaskedMaterial();
  void WriteMaskArea(const engine::Vector3& areaMin, const engine::Vector3& areaMax, engine::Sprite* sprite);
  bool joinedMask_ = false;

  // What this item made and must destroy: its mesh and, under a mask, its material.
  engine::Ref<engine::Mesh> ownedMesh_;
  engine::Ref<engine::Material> ownedMaterial_;
};
