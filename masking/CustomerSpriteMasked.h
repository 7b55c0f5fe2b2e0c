#pragma once
// Masked renderers: a sprite or a particle system clipped by its own soft
// mask and by the group rectangle of the nearest CustomerRectMaskGroup. The
// materials are shared per shader (and blend option); per-object values
// travel in a property block and are rewritten only when the soft mask's
// world bounds or the group rectangle change.
#include <vector>

#include "engine/core/World.h"
#include "engine/render/Material.h"
#include "engine/render/MaterialPropertyBlock.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/render/Texture2D.h"
#include "masking/CustomerRectMaskGroup.h"
#include "slots/BlendOption.h"

class CustomerSpriteMasked;

// The enabled masked sprites of one World in enable order, checked in one pass
// in the LateUpdate phase: a thousand sprites cost no call each. A sprite that
// leaves during the pass leaves a hole, closed when the pass ends; one that
// joins during it is checked from the next frame.
class MaskedSpritePass : public engine::WorldSystem {
 public:
  explicit MaskedSpritePass(engine::World& world);
  ~MaskedSpritePass() override;
  void Add(CustomerSpriteMasked* sprite);
  void Remove(CustomerSpriteMasked* sprite);
  void Run();
  // Sprites listed, holes not counted.
  size_t size() const { return items_.size() - holes_; }

 private:
  void Compact();
  engine::World& world_;
  engine::World::PhaseId phase_ = 0;
  std::vector<CustomerSpriteMasked*> items_;
  size_t holes_ = 0;
  int running_ = 0;
};

class CustomerSpriteMasked : public CustomerRectMaskGroupChildren {
  friend class MaskedSpritePass;
  bool hasBlock_ = false;
  bool started_ = false;  // checked from the frame after its Start, as a LateUpdate would be
  bool toldNoRenderer_ = false, toldNoTexture_ = false, toldCheckFailed_ = false;
  int passSlot_ = -1;
  MaskedSpritePass* pass_ = nullptr;

 public:
  static constexpr const char* kShaderName = "Customer/CustomerSpriteMasked";
  static engine::Material* GetDefaultMaterial(BlendOption blendOption);

  bool orInit() const override { return hasBlock_; }
  void UpdateMaskGroupClipRect() override;
  // Texture, soft mask and group values into the block, then onto the renderer.
  void UpdateMaterial();

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Start() override;
  // The per-frame check, also run by the World's MaskedSpritePass for every enabled sprite.
  void CheckUpdateSelfSoftMaskClipRect();

  // What the per-frame check reads comes first, together, so a still sprite
  // costs the fewest cache lines.
  engine::Ref<engine::SpriteRenderer> m_SelfSoftMask;
  engine::Bounds mLastSelfSoftMaskRelativeRect;
  engine::Bounds mDefaultSelfSoftClipRect;
  BlendOption m_blendOption = BlendOption::Normal;
  engine::Ref<engine::SpriteRenderer> m_spriteRenderer;
  engine::Ref<engine::Material> m_CustomMaterial;
  engine::MaterialPropertyBlock m_materialProperty;

 protected:
  const char* maskClassName() const override { return "CustomerSpriteMasked"; }

 private:
  void Init();
  [[gnu::noinline]] void SoftMaskMoved(const engine::Bounds& bounds);
  [[gnu::noinline]] void SoftMaskGone();
  // `maskBounds`: the soft mask's world bounds when the caller has them.
  void UpdateMaterialWith(const engine::Bounds* maskBounds);
};

class CustomerParticleMasked : public CustomerRectMaskGroupChildren {
 public:
  static constexpr const char* kShaderName = "Customer/CustomerParticleMasked";
  // Class-wide, made once, with no name and the shader's own blend.
  static engine::Material* DefaultMaterial();

  bool orInit() const override { return hasBlock_ && m_ParticleRenderer; }
  void UpdateMaskGroupClipRect() override;

  void Awake() override;
  void Start() override;
  void LateUpdate() override;
  void OnDestroy() override;

  engine::Ref<engine::SpriteRenderer> m_SelfSoftMask;
  engine::Ref<engine::Material> m_CustomMaterial;
  engine::Ref<engine::Texture2D> m_Texture;
  engine::MaterialPropertyBlock m_materialProperty;
  engine::Ref<engine::ParticleSystemRenderer> m_ParticleRenderer;
  engine::Bounds mDefaultSelfSoftClipRect;
  engine::Bounds mLastSelfSoftMaskRelativeRect;

 protected:
  const char* maskClassName() const override { return "CustomerParticleMasked"; }

 private:
  void Init();
  void InitUpdateTexture();
  void CheckUpdateSelfSoftMaskClipRect(bool forced);
  void Apply();
  // What the renderer drew with before; it gets it back when this component goes.
  engine::Ref<engine::Material> previousMaterial_;
  bool hasBlock_ = false;
  bool toldNoRenderer_ = false, toldNoTexture_ = false;
};
