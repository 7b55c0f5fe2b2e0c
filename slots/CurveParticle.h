#pragma once
// Gives a particle system's renderer a band material, so its particles bend
// onto the drum of the nearest CurveGroup and are cut to its band.
#include <memory>

#include "engine/core/Component.h"
#include "engine/render/Material.h"
#include "engine/render/MaterialPropertyBlock.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/Sprite.h"
#include "slots/BlendOption.h"

class CurveGroup;

// "Customer/CurveParticle": (5, 10), (5, 1), (2, 1).
inline constexpr BlendPresets kCurveParticleBlendPresets{{5, 10}, {5, 1}, {2, 1}};

class CurveParticle : public engine::Behaviour {
 public:
  static constexpr const char* kShaderName = "Customer/CurveParticle";

  std::shared_ptr<engine::MaterialPropertyBlock> m_materialProperty;
  engine::Ref<engine::ParticleSystemRenderer> m_particleSystemRenderer;
  engine::Ref<engine::Sprite> m_sprite;
  engine::Color m_color = engine::Color::white();
  BlendOption blendOption = BlendOption::Normal;
  engine::Ref<engine::Material> m_material;
  engine::Ref<CurveGroup> m_curveGroup;
  int m_mainTexPropertyId = -1, m_centerPropertyId = -1, m_tintColorPropertyId = -1, m_areaWidthPropertyId = -1,
      m_areaHeightPropertyId = -1;

  void Build();
  static engine::Material* GetDefaultMaterial(BlendOption option);

  void Start() override { Build(); }
  void OnDidApplyAnimationProperties() override;
};
