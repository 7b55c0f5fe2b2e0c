/*
 * Sets up a particle renderer to draw with a band material, and passes the drum's axis point, the
 * band size, the sprite's texture rectangle and the tint through a property block. Build runs from
 * Start and does all the lookups. The animation callback reuses the block and property ids Build
 * left behind, so it does nothing until Build has made them.
 */
#include "slots/CurveParticle.h"

#include "engine/core/Errors.h"
#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/render/Texture2D.h"
#include "slots/CurveGroup.h"

using engine::Vector4;

engine::Material* CurveParticle::GetDefaultMaterial(BlendOption option) {
  return SharedDefaultMaterial(kShaderName, option, kCurveParticleBlendPresets);
}

void CurveParticle::Build() {
  m_mainTexPropertyId = engine::PropertyToID("_MainTex");
  m_centerPropertyId = engine::PropertyToID("_Center");
  m_tintColorPropertyId = engine::PropertyToID("_TintColor");
  m_areaWidthPropertyId = engine::PropertyToID("_AreaWidth");
  m_areaHeightPropertyId = engine::PropertyToID("_AreaHeight");
  m_materialProperty = std::make_shared<engine::MaterialPropertyBlock>();
  // Stored before the check below; the animation callback tests the same reference again.
  m_particleSystemRenderer = sceneObject()->GetComponent<engine::ParticleSystemRenderer>();
  engine::ParticleSystemRenderer* renderer = m_particleSystemRenderer.get();
  if (!renderer)
    throw engine::NullReferenceException("CurveParticle.Build: '" + sceneObject()->name() +
                                         "' has no ParticleSystemRenderer");
  // An authored material wins over the preset's default. The default is shared between components,
  // so this component's own values go into the property block and not into the material.
  renderer->setSharedMaterial(m_material ? m_material.get() : GetDefaultMaterial(blendOption));
  // A drum set beforehand is kept. One found here stays in the field, so a later Build uses it
  // again without a search.
  if (!m_curveGroup) m_curveGroup = CurveGroup::Require(*this, "CurveParticle");
  const CurveGroup& group = *m_curveGroup;

  engine::MaterialPropertyBlock& block = *m_materialProperty;
  // Particles carry no x of their own on the drum: x 0, and w 0 tells the
  // shader not to cut them sideways.
  const engine::Vector4 axis = group.AxisPoint(0);
  block.SetVector(m_centerPropertyId, Vector4(0, axis.y, axis.z, 0));
  if (m_sprite && m_sprite->texture()) {
    const engine::Rect r = m_sprite->textureRect();
    const float W = static_cast<float>(m_sprite->texture()->width());
    const float H = static_cast<float>(m_sprite->texture()->height());
    block.SetTexture(m_mainTexPropertyId, m_sprite->texture());
    // Scale in xy and offset in zw, as fractions of the texture. A 64 x 64 sprite at (128, 0) in a
    // 256 x 256 texture gives (0.25, 0.25, 0.5, 0).
    block.SetVector(engine::PropertyToID("_MainTex_ST"), Vector4(r.width / W, r.height / H, r.x / W, r.y / H));
  }
  block.SetColor(m_tintColorPropertyId, m_color);
  block.SetFloat(m_areaWidthPropertyId, group.m_areaSize.x);
  block.SetFloat(m_areaHeightPropertyId, group.m_areaSize.y);
  renderer->SetPropertyBlock(block);
}

// Animation writes m_color directly, past any setter, so the tint is copied to the block here. The
// other values in the block stay as Build wrote them.
void CurveParticle::OnDidApplyAnimationProperties() {
  engine::ParticleSystemRenderer* renderer = m_particleSystemRenderer.get();
  if (!m_materialProperty || !renderer) return;
  m_materialProperty->SetColor(m_tintColorPropertyId, m_color);
  renderer->SetPropertyBlock(*m_materialProperty);
}

using engine::reflect::Class;

REELWICK_REFLECT(CurveParticle) {
  Class<CurveParticle>("CurveParticle", "A particle system bent onto the drum")
      .base<engine::Behaviour>()
      .method("Build", &CurveParticle::Build, "Gives the particle renderer its band material and values")
      .staticMethod("GetDefaultMaterial", &CurveParticle::GetDefaultMaterial, "The shared material of a preset")
      .names({"preset"})
      .field("m_sprite", &CurveParticle::m_sprite, "Sprite of the particles")
      .field("m_color", &CurveParticle::m_color, "Tint")
      .field("blendOption", &CurveParticle::blendOption, "Blend preset")
      .field("m_material", &CurveParticle::m_material, "Authored material, optional")
      .field("m_curveGroup", &CurveParticle::m_curveGroup, "The drum; found when empty");
}
