/*
 * Gives sprites and particle systems their mask values through a property block, so that objects
 * sharing one material can still be clipped differently. Awake finds the renderer and sets the
 * masked material, and Start sets up the group and writes the first values. After that the soft
 * mask's bounds are compared in LateUpdate, by MaskedSpritePass for all listed sprites and by each
 * particle component for itself, and the block is rewritten only on a change. Group changes come
 * in through UpdateMaskGroupClipRect. Writes wait for orInit() or its flag, so an object without
 * its renderer stays untouched.
 */
#include "masking/CustomerSpriteMasked.h"

#include <exception>

#include "engine/core/Lifetime.h"
#include "engine/core/Reflect.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Shader.h"
#include "masking/MaskValues.h"

using engine::Vector4;
using masking::Ids;

namespace {

// Scale 1 and offset 0, so a coordinate such as (0.3, 0.7) maps to itself.
const Vector4 kNoMaskST(1, 1, 0, 0);

// The soft mask's texture and mapping; false when there is no usable mask.
bool WriteSoftMaskTexture(engine::MaterialPropertyBlock& block, engine::Sprite* sprite) {
  const masking::MaskIds& ids = Ids();
  if (!sprite) {
    // The block keeps its values between updates, so a lost mask is overwritten with plain white
    // here rather than left bound. The caller turns the false result into a soft mask flag of 0.
    block.SetTexture(ids.alphaMask, engine::Texture2D::whiteTexture());
    block.SetVector(ids.alphaMaskST, kNoMaskST);
    return false;
  }
  block.SetTexture(ids.alphaMask, sprite->texture());
  block.SetVector(ids.alphaMaskST, masking::SoftMaskScaleOffset(*sprite));
  return true;
}

void WriteGroupValues(engine::MaterialPropertyBlock& block, const CustomerRectMaskGroupChildren& child) {
  const masking::MaskIds& ids = Ids();
  if (auto rect = child.GroupRectXYWH()) {
    block.SetVector(ids.clipGroupRect, *rect);
    block.SetFloat(ids.useGroupMask, 1);
  } else {
    // Only the flag is cleared. A rectangle written earlier stays in the block until a group
    // supplies a new one.
    block.SetFloat(ids.useGroupMask, 0);
  }
}

// A soft mask renderer whose sprite lost its texture masks nothing; say so once.
engine::Sprite* SoftMaskSprite(const engine::SpriteRenderer* mask, bool& told, const char* className,
                               const engine::Component& owner) {
  engine::Sprite* sprite = masking::UsableMaskSprite(mask);
  // UsableMaskSprite gives null for a missing renderer, sprite or texture alike. The first two are
  // ordinary setups and stay silent; only a sprite without a texture is reported.
  if (!sprite && mask && mask->sprite())
    masking::WarnOnce(told, className, owner, "the soft mask sprite has no texture; drawn without the soft mask");
  return sprite;
}

}  // namespace

// ---- sprite ------------------------------------------------------------------

engine::Material* CustomerSpriteMasked::GetDefaultMaterial(BlendOption blendOption) {
  return SharedDefaultMaterial(kShaderName, blendOption);
}

void CustomerSpriteMasked::Awake() { Init(); }

void CustomerSpriteMasked::Init() {
  // A second call must not get past this point, since the Clear below would drop values already
  // written.
  if (orInit()) return;
  m_spriteRenderer = GetComponent<engine::SpriteRenderer>();
  // hasBlock_ stays false on this path, which is what makes Start, the per-frame check and the
  // group updates return early later on.
  if (!m_spriteRenderer) {
    masking::WarnOnce(toldNoRenderer_, maskClassName(), *this, "no sprite renderer on the object; nothing is masked");
    return;
  }
  // A custom material wins over the shared default. If neither exists, the renderer keeps the
  // material it already had.
  engine::Material* material = m_CustomMaterial ? m_CustomMaterial.get() : GetDefaultMaterial(m_blendOption);
  if (material) m_spriteRenderer->setSharedMaterial(material);
  m_materialProperty.Clear();
  hasBlock_ = true;
  m_spriteRenderer->SetPropertyBlock(m_materialProperty);
}

void CustomerSpriteMasked::OnEnable() {
  engine::SceneObject* object = sceneObject();
  // The pass belongs to the World of the object's own scene, with the current World as the
  // fallback. With no World at all the sprite is not listed, and is then updated only by Start,
  // group changes and direct calls.
  engine::World* world = object && object->scene() ? object->scene()->world() : engine::World::current();
  if (!world) return;
  pass_ = &world->GetOrAddSystem<MaskedSpritePass>();
  pass_->Add(this);
}

void CustomerSpriteMasked::OnDisable() {
  // pass_ is also null when the pass was destroyed first, because its destructor clears the
  // pointer in each listed sprite.
  if (pass_) pass_->Remove(this);
  pass_ = nullptr;
}

void CustomerSpriteMasked::Start() {
  started_ = true;
  if (!orInit()) return;
  // UpdateMaterial reads the group rectangle through WriteGroupValues, so the group is set up
  // before it. The soft mask's bounds are not recorded here; the first check therefore writes once
  // more unless they equal the field's starting value.
  InitMaskGroup();
  UpdateMaterial();
}

// Runs for every masked sprite every frame: a still mask costs its bounds and
// one comparison (bit for bit, a few wide compares); the rest is out of line.
void CustomerSpriteMasked::CheckUpdateSelfSoftMaskClipRect() {
  if (!hasBlock_) return;
  engine::SpriteRenderer* mask = m_SelfSoftMask.get();
  if (!mask) return SoftMaskGone();
  const engine::Bounds bounds = mask->bounds();
  // Comparing bytes differs from comparing floats in two cases: 0 and -0 count as a change and
  // cost one extra rewrite, while a NaN that stays the same counts as still instead of forcing a
  // rewrite every frame.
  if (!engine::SameBytes(bounds, mLastSelfSoftMaskRelativeRect)) SoftMaskMoved(bounds);
}

void CustomerSpriteMasked::SoftMaskMoved(const engine::Bounds& bounds) {
  mLastSelfSoftMaskRelativeRect = bounds;
  UpdateMaterialWith(&bounds);
}

void CustomerSpriteMasked::SoftMaskGone() {
  // The default rectangle doubles as the mark for "no mask, already written". If the mask goes in
  // frame 10, that frame stores the mark and writes the block; frame 11 finds the mark and
  // returns.
  if (engine::SameBytes(mLastSelfSoftMaskRelativeRect, mDefaultSelfSoftClipRect)) return;
  mLastSelfSoftMaskRelativeRect = mDefaultSelfSoftClipRect;
  UpdateMaterial();
}

void CustomerSpriteMasked::UpdateMaskGroupClipRect() {
  if (!orInit()) return;
  UpdateMaterial();
}

void CustomerSpriteMasked::UpdateMaterial() { UpdateMaterialWith(nullptr); }

// Runs for every sprite whenever its soft mask moves: each handle is read once.
void CustomerSpriteMasked::UpdateMaterialWith(const engine::Bounds* maskBounds) {
  engine::SpriteRenderer* renderer = m_spriteRenderer.get();
  // Both tests are needed: hasBlock_ stays true after Init even if the renderer is destroyed
  // later.
  if (!hasBlock_ || !renderer) return;
  const masking::MaskIds& ids = Ids();
  if (engine::Sprite* own = renderer->sprite(); own && own->texture())
    m_materialProperty.SetTexture(ids.mainTex, own->texture());
  engine::SpriteRenderer* maskRenderer = m_SelfSoftMask.get();
  engine::Sprite* mask = SoftMaskSprite(maskRenderer, toldNoTexture_, maskClassName(), *this);
  if (WriteSoftMaskTexture(m_materialProperty, mask)) {
    // A usable mask sprite implies a live maskRenderer, so it can be dereferenced here. For a mask
    // of world size 4 by 2 at position (10, 5) the rectangle is (8, 4, 4, 2).
    m_materialProperty.SetVector(
        ids.clipSoftRect, masking::CenteredWorldRect(*maskRenderer, maskBounds ? *maskBounds : maskRenderer->bounds()));
    m_materialProperty.SetFloat(ids.useSoftMask, 1);
  } else {
    m_materialProperty.SetFloat(ids.useSoftMask, 0);
  }
  WriteGroupValues(m_materialProperty, *this);
  renderer->SetPropertyBlock(m_materialProperty);
}

// ---- the pass ----------------------------------------------------------------

MaskedSpritePass::MaskedSpritePass(engine::World& world) : world_(world) {
  // The handler captures this, so it must be removed before the pass goes away; the destructor
  // does that first.
  phase_ = world.AddPhaseHandler(
      engine::Phase::LateUpdate, [this] { Run(); }, "masked sprites");
}

MaskedSpritePass::~MaskedSpritePass() {
  world_.RemovePhaseHandler(phase_);
  // Sprites can outlive the pass. Clearing their links keeps a later OnDisable from calling into a
  // destroyed object, and slot -1 lets them join another pass.
  for (CustomerSpriteMasked* sprite : items_) {
    if (!sprite) continue;
    sprite->pass_ = nullptr;
    sprite->passSlot_ = -1;
  }
}

void MaskedSpritePass::Add(CustomerSpriteMasked* sprite) {
  // A slot of 0 or more means the sprite is already listed, so enabling it twice does not have it
  // checked twice.
  if (sprite->passSlot_ >= 0) return;
  sprite->passSlot_ = static_cast<int>(items_.size());
  items_.push_back(sprite);
}

void MaskedSpritePass::Remove(CustomerSpriteMasked* sprite) {
  const int slot = sprite->passSlot_;
  if (slot < 0 || static_cast<size_t>(slot) >= items_.size() || items_[static_cast<size_t>(slot)] != sprite) return;
  // Leaving a null instead of erasing keeps the other sprites' passSlot_ values valid and does not
  // shift entries under a running loop.
  items_[static_cast<size_t>(slot)] = nullptr;
  sprite->passSlot_ = -1;
  ++holes_;
  // Closing holes only when they are more than half the list spreads the cost over many removals.
  // With 10 entries the fifth hole gives 10 > 10 and waits; the sixth gives 12 > 10 and compacts.
  // During Run it is left to the end of the pass.
  if (running_ == 0 && holes_ * 2 > items_.size()) Compact();
}

// Keeps the enable order and works in place, since out never passes the entry being read. [A,
// null, B, null, C] becomes [A, B, C], and C's slot goes from 4 to 2.
void MaskedSpritePass::Compact() {
  size_t out = 0;
  for (CustomerSpriteMasked* sprite : items_) {
    if (!sprite) continue;
    sprite->passSlot_ = static_cast<int>(out);
    items_[out++] = sprite;
  }
  items_.resize(out);
  holes_ = 0;
}

void MaskedSpritePass::Run() {
  // A sprite destroyed by another's check keeps its memory until the pass
  // ends; its slot reads null from then on.
  engine::DispatchScope dispatch;
  ++running_;
  // Indexed: a check may enable more sprites, which append.
  const size_t n = items_.size();
  // The list can grow but not shrink while running_ is above 0, so every i below n stays in range.
  // Reading items_[i] afresh matters because an append may move the storage.
  for (size_t i = 0; i < n; ++i) {
    CustomerSpriteMasked* sprite = items_[i];
    if (!sprite || !sprite->started_) continue;
    try {
      sprite->CheckUpdateSelfSoftMaskClipRect();
    } catch (const std::exception& e) {
      // One sprite's failure leaves the others checked, as separate hooks would.
      masking::WarnOnce(sprite->toldCheckFailed_, sprite->maskClassName(), *sprite, e.what());
    }
  }
  // The count drops before the test, so with nested runs only the outermost one compacts. Here
  // even a single hole is closed.
  if (--running_ == 0 && holes_ > 0) Compact();
}

// ---- particles ---------------------------------------------------------------

engine::Material* CustomerParticleMasked::DefaultMaterial() {
  static engine::Ref<engine::Material> material;
  if (!material) {
    engine::Shader* shader = engine::Shader::Find(kShaderName);
    // Nothing is stored on failure, so the next call looks for the shader again.
    if (!shader) return nullptr;
    material = engine::Ref<engine::Material>(engine::Material::Create(shader));
  }
  return material.get();
}

void CustomerParticleMasked::Awake() { Init(); }

void CustomerParticleMasked::Init() {
  if (orInit()) return;
  m_ParticleRenderer = GetComponent<engine::ParticleSystemRenderer>();
  if (!m_ParticleRenderer) {
    masking::WarnOnce(toldNoRenderer_, maskClassName(), *this,
                      "no particle system renderer on the object; nothing is masked");
    return;
  }
  hasBlock_ = true;
  // Must be read before setSharedMaterial replaces it, because OnDestroy hands this material back.
  previousMaterial_ = engine::Ref<engine::Material>(m_ParticleRenderer->sharedMaterial());
  engine::Material* material = m_CustomMaterial ? m_CustomMaterial.get() : DefaultMaterial();
  if (material) m_ParticleRenderer->setSharedMaterial(material);
}

void CustomerParticleMasked::Start() {
  if (!orInit()) return;
  InitUpdateTexture();
  // Forced because without a mask the last and default rectangles may already be equal, and an
  // unforced check would return without ever writing the flag.
  CheckUpdateSelfSoftMaskClipRect(true);
  InitMaskGroup();
}

void CustomerParticleMasked::LateUpdate() { CheckUpdateSelfSoftMaskClipRect(false); }

void CustomerParticleMasked::InitUpdateTexture() {
  if (!m_ParticleRenderer || !m_ParticleRenderer->sharedMaterial()) return;
  engine::Texture* customTexture = m_CustomMaterial ? m_CustomMaterial->mainTexture() : nullptr;
  // The texture is chosen in order: the custom material's own, then m_Texture, then plain white.
  if (customTexture) {
    m_materialProperty.SetTexture(Ids().mainTex, customTexture);
    m_materialProperty.SetVector(Ids().mainTexST, kNoMaskST);
  } else if (m_Texture) {
    m_materialProperty.SetTexture(Ids().mainTex, m_Texture.get());
    m_materialProperty.SetVector(Ids().mainTexST, kNoMaskST);
  } else {
    m_materialProperty.SetTexture(Ids().mainTex, engine::Texture2D::whiteTexture());
  }
  // The result is not needed here: the forced check that follows in Start writes the soft mask
  // flag.
  WriteSoftMaskTexture(m_materialProperty,
                       SoftMaskSprite(m_SelfSoftMask.get(), toldNoTexture_, maskClassName(), *this));
  Apply();
}

void CustomerParticleMasked::CheckUpdateSelfSoftMaskClipRect(bool forced) {
  if (!orInit() || !m_ParticleRenderer->sharedMaterial()) return;
  // orInit() above has already shown the renderer to be alive. A mask whose sprite has lost its
  // texture takes the same path as no mask at all.
  if (m_SelfSoftMask && masking::UsableMaskSprite(m_SelfSoftMask.get())) {
    const engine::Bounds bounds = m_SelfSoftMask->bounds();
    if (bounds == mLastSelfSoftMaskRelativeRect && !forced) return;
    mLastSelfSoftMaskRelativeRect = bounds;
    m_materialProperty.SetVector(Ids().clipSoftRect, masking::CenteredWorldRect(*m_SelfSoftMask, bounds));
    m_materialProperty.SetFloat(Ids().useSoftMask, 1);
  } else {
    if (mLastSelfSoftMaskRelativeRect == mDefaultSelfSoftClipRect && !forced) return;
    mLastSelfSoftMaskRelativeRect = mDefaultSelfSoftClipRect;
    m_materialProperty.SetFloat(Ids().useSoftMask, 0);
  }
  Apply();
}

void CustomerParticleMasked::UpdateMaskGroupClipRect() {
  if (!orInit()) return;
  // Only the group values are rewritten; texture and soft mask values remain in the block from
  // earlier calls.
  WriteGroupValues(m_materialProperty, *this);
  Apply();
}

void CustomerParticleMasked::Apply() {
  if (m_ParticleRenderer) m_ParticleRenderer->SetPropertyBlock(m_materialProperty);
}

// The masked material is let go; a renderer left without any material would
// draw with the error shader, so it gets back the one it had.
void CustomerParticleMasked::OnDestroy() {
  CustomerRectMaskGroupChildren::OnDestroy();
  if (m_ParticleRenderer) m_ParticleRenderer->setSharedMaterial(previousMaterial_.get());
}

using engine::reflect::Class;

// One block registers both classes, although the macro names only the sprite.
REELWICK_REFLECT(CustomerSpriteMasked) {
  Class<CustomerSpriteMasked>("CustomerSpriteMasked", "A sprite clipped by its own soft mask and by its group")
      .base<CustomerRectMaskGroupChildren>()
      .method("UpdateMaskGroupClipRect", &CustomerSpriteMasked::UpdateMaskGroupClipRect,
              "Rewrites the texture, soft mask and group values")
      .field("m_SelfSoftMask", &CustomerSpriteMasked::m_SelfSoftMask, "Sprite renderer whose alpha fades the sprite")
      .field("m_blendOption", &CustomerSpriteMasked::m_blendOption, "Picks the shared default material")
      .field("m_CustomMaterial", &CustomerSpriteMasked::m_CustomMaterial, "Used instead of the default when set");
  Class<CustomerParticleMasked>("CustomerParticleMasked",
                                "A particle system clipped by its own soft mask and by its group")
      .base<CustomerRectMaskGroupChildren>()
      .method("UpdateMaskGroupClipRect", &CustomerParticleMasked::UpdateMaskGroupClipRect, "Rewrites the group values")
      .field("m_SelfSoftMask", &CustomerParticleMasked::m_SelfSoftMask,
             "Sprite renderer whose alpha fades the particles")
      .field("m_Texture", &CustomerParticleMasked::m_Texture, "Particle texture when the custom material has none")
      .field("m_CustomMaterial", &CustomerParticleMasked::m_CustomMaterial, "Used instead of the default when set");
}
