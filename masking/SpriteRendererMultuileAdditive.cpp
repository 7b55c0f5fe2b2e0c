/*
 * Puts a chosen material on a sprite or on one skeleton slot. SpriteRendererMultuileAdditive makes
 * its material from a shader when none is set, hands it over when it finds the renderer, and then
 * writes the current texture and strength into it on each Update. Init runs at the start of each
 * Update, so a missing part is looked for again. CustomSpineScript does its work once, at Start.
 */
#include "masking/SpriteRendererMultuileAdditive.h"

#include "engine/anim/SkeletonAnimation.h"
#include "engine/core/Log.h"
#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture2D.h"

using engine::Log;
using engine::Material;
using engine::Shader;

// The material is dealt with before the renderer because it is handed over in the step that finds
// the renderer. That step, which also looks up the strength id, is passed over once
// mSpriteRenderer is set.
bool SpriteRendererMultuileAdditive::Init() {
  if (!m_Material) {
    if (Shader* shader = Shader::Find(kShader)) m_Material = Material::Create(shader);
  }
  if (!mSpriteRenderer) {
    mSpriteRenderer = GetComponent<engine::SpriteRenderer>();
    if (engine::SpriteRenderer* r = mSpriteRenderer.get()) {
      r->setSharedMaterial(m_Material.get());
      m_StrengthId = engine::PropertyToID("_Strength");
    } else if (!reportedMissing_) {
      // Init runs every frame, so the flag keeps this to one warning per component.
      reportedMissing_ = true;
      Log::Warning("SpriteRendererMultuileAdditive: '" + sceneObject()->path() + "' has no sprite renderer");
    }
  }
  return m_Material && mSpriteRenderer;
}

void SpriteRendererMultuileAdditive::UpdateMaterial() {
  Material* m = m_Material.get();
  engine::SpriteRenderer* r = mSpriteRenderer.get();
  // Checked here as well, since this method is public and can be called without Init.
  if (!m || !r) return;
  engine::Sprite* sprite = r->sprite();
  // A renderer without a sprite clears the texture, so the material does not hold on to the
  // previous sprite's.
  m->setMainTexture(sprite ? sprite->texture() : nullptr);
  m->SetFloat(m_StrengthId, m_Strength);
}

void SpriteRendererMultuileAdditive::Update() {
  if (Init()) UpdateMaterial();
}

void SpriteRendererMultuileAdditive::OnDestroy() {
  // Whatever m_Material holds is destroyed, made by Init or set beforehand, so a material given to
  // this component should not be shared with others.
  if (Material* m = m_Material.get()) engine::Object::DestroyImmediate(m);
  m_Material = nullptr;
}

void CustomSpineScript::Start() {
  // A missing material is only reported; the slot is still looked up and set with null.
  if (!material)
    Log::Warning(
        "Warning!! A null material will cause the attachment to be rendered with the default Ostrel pink material.");
  auto* skeleton = GetComponent<engine::SkeletonAnimation>();
  if (!skeleton || !skeleton->skeleton()) {
    Log::Warning("CustomSpineScript: '" + sceneObject()->path() + "' has no skeleton");
    return;
  }
  std::shared_ptr<engine::Slot> slot = skeleton->skeleton()->FindSlot(slotName);
  if (!slot) {
    Log::Warning("CustomSpineScript: '" + sceneObject()->path() + "' has no slot '" + slotName + "'");
    return;
  }
  // The entry is keyed by the slot and made once, so later changes to slotName or material have no
  // effect on it.
  skeleton->CustomSlotMaterials().Set(*slot, material.get());
}

using namespace engine::reflect;

REELWICK_REFLECT(SpriteRendererMultuileAdditive) {
  Class<SpriteRendererMultuileAdditive>("SpriteRendererMultuileAdditive",
                                        "Draws the object's sprite with its own additive material")
      .base<engine::Behaviour>()
      .field("m_Material", &SpriteRendererMultuileAdditive::m_Material, "The additive material; made when missing")
      .field("m_Strength", &SpriteRendererMultuileAdditive::m_Strength, "Written to _Strength")
      .field("mSpriteRenderer", &SpriteRendererMultuileAdditive::mSpriteRenderer, "The renderer on the same object")
      .field("m_StrengthId", &SpriteRendererMultuileAdditive::m_StrengthId, "Property id of _Strength")
      .method("Init", &SpriteRendererMultuileAdditive::Init, "Finds or makes what it draws with")
      .method("Update", &SpriteRendererMultuileAdditive::Update, "Refreshes the texture and strength");
  Class<CustomSpineScript>("CustomSpineScript", "Draws one skeleton slot with its own material")
      .base<engine::Behaviour>()
      .field("slotName", &CustomSpineScript::slotName, "Name of the skeleton slot")
      .field("material", &CustomSpineScript::material, "The material for that slot");
}
