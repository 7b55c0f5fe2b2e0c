#pragma once
// One alpha on a parent object fades every sprite, text and particle system
// below it; each keeps its own alpha as a factor. The group hands out a
// SpriteGroupAlphaChildren per renderer object, and each child writes
// parent alpha x own alpha after all frame updates, only when it changed.
#include "engine/core/Component.h"
#include "engine/render/Material.h"

class SpriteGroupAlpha : public engine::Behaviour {
 public:
  float m_fAlpha = 1;

  void Start() override;
  // Destroys the children at once, each restoring its object first.
  void OnDestroy() override;

  // Whether an object holds something the group fades.
  static bool HasFadedRenderer(const engine::SceneObject* object);

 private:
  void CollectChildren(engine::Transform* t);
};

class SpriteGroupAlphaChildren : public engine::Behaviour {
 public:
  engine::Ref<SpriteGroupAlpha> m_Parent;
  float m_AlphaValue = 1;
  engine::Ref<engine::Material> m_OriMaterial;
  float m_lastAlpha = -1;

  void Init();
  // bDestroy writes the object's own alpha back, ignoring the group.
  void UpdateAlpha(bool bDestroy);
  // Gives the particle renderer its own copy of m_OriMaterial when it still draws with the original.
  void CreateParticleMat();

  void Start() override;
  void LateUpdate() override { UpdateAlpha(false); }
  void OnDestroy() override;
};
