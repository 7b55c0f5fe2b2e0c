#pragma once
// Draws the sprite renderer of its object with its own additive material,
// whose "_Strength" the scripts set; the sprite's texture is taken every
// frame, so a sprite swap shows on the next one.
#include <string>

#include "engine/core/Component.h"
#include "engine/render/Material.h"
#include "engine/render/SpriteRenderer.h"

class SpriteRendererMultuileAdditive : public engine::Behaviour {
 public:
  static constexpr const char* kShader = "Customer/CustomerSpriteMultuileAdditive";

  engine::Ref<engine::Material> m_Material;
  float m_Strength = 1;
  engine::Ref<engine::SpriteRenderer> mSpriteRenderer;
  int32_t m_StrengthId = 0;

  // True when the material and the sprite renderer exist.
  bool Init();
  void UpdateMaterial();

  void Start() override { Update(); }
  void Update() override;
  void OnDestroy() override;

 private:
  bool reportedMissing_ = false;
};

// Draws one slot of its object's skeleton with a given material.
class CustomSpineScript : public engine::Behaviour {
 public:
  std::string slotName;
  engine::Ref<engine::Material> material;

  void Start() override;
};
