/*
 * Fades a sprite, a UI image or a skeleton by the alpha of a mask sprite, by giving a shader the
 * mask's texture and the mapping onto it. The sprite uses a shared material with values in a
 * property block and a rectangle in world space. The image and the skeleton each own a material
 * and also pass a matrix, because their mapping is worked out in canvas or skeleton space. Sprite
 * and skeleton refresh in LateUpdate, the image whenever SetMask runs. While no usable mask is
 * present, the values written last stay in force.
 */
#include "masking/SpriteSoftMasked.h"

#include "engine/core/Errors.h"
#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture2D.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"
#include "masking/MaskValues.h"

using engine::Vector2;
using engine::Vector3;
using engine::Vector4;
using masking::Ids;

namespace {

// Scale and offset that map the local rectangle `r` onto the sprite's texture rectangle.
void MapRectOntoSprite(const engine::Rect& r, const engine::Sprite& sprite, Vector2& scale, Vector2& offset) {
  // The sprite must have a texture; callers check that first. Take r = (-50, -50, 100, 100) and
  // texture rectangle (64, 0, 128, 128) in a 256 by 256 texture: scale is 0.005 on both axes and
  // offset is (0.5, 0.25). Local x = -50 then gives 0.25, which is 64 / 256, and x = 50 gives
  // 0.75, which is 192 / 256.
  const engine::Texture2D& tex = *sprite.texture();
  const float wt = static_cast<float>(tex.width()), ht = static_cast<float>(tex.height());
  const engine::Rect& tr = sprite.textureRect();
  // A zero width or height gives scale 0 instead of a division by zero; every point then maps to
  // the low edge of the texture rectangle on that axis.
  scale = Vector2(r.width != 0 ? tr.width / wt / r.width : 0, r.height != 0 ? tr.height / ht / r.height : 0);
  offset = Vector2(-r.x * scale.x, -r.y * scale.y) + Vector2(tr.x / wt, tr.y / ht);
}

}  // namespace

// ---- sprite ------------------------------------------------------------------

engine::Material* SpriteSoftMasked::GetDefaultMaterial(BlendOption blendOption) {
  return SharedDefaultMaterial(kShaderName, blendOption);
}

void SpriteSoftMasked::Start() {
  m_spriteRenderer = GetComponent<engine::SpriteRenderer>();
  // m_blendOption is read once here. The material is shared, so this component neither changes it
  // nor destroys it.
  m_material = engine::Ref<engine::Material>(GetDefaultMaterial(m_blendOption));
  if (!m_spriteRenderer) {
    masking::WarnOnce(told_, "SpriteSoftMasked", *this, "no sprite renderer on the object; nothing is masked");
    return;
  }
  if (m_material) m_spriteRenderer->setSharedMaterial(m_material.get());
  // The block is created by the first LateUpdate that has a usable mask. Until then null is
  // passed.
  m_spriteRenderer->SetPropertyBlock(m_materialProperty ? &*m_materialProperty : nullptr);
}

void SpriteSoftMasked::LateUpdate() {
  engine::Sprite* mask = masking::UsableMaskSprite(m_mask.get());
  if (!m_spriteRenderer || !mask) {
    // Without a mask (or its sprite) the last values stay, as they should; a
    // sprite without its texture is a mistake.
    if (m_mask && m_mask->sprite())
      masking::WarnOnce(told_, "SpriteSoftMasked", *this, "the mask sprite has no texture; the last values stay");
    return;
  }
  // From here on the same block is reused, so values not rewritten in a frame carry over.
  if (!m_materialProperty) m_materialProperty.emplace();
  engine::MaterialPropertyBlock& block = *m_materialProperty;
  if (engine::Sprite* own = m_spriteRenderer->sprite(); own && own->texture())
    block.SetTexture(Ids().mainTex, own->texture());
  const engine::Rect& r = mask->rect();
  const engine::Rect& tr = mask->textureRect();
  const Vector2 d = mask->textureRectOffset();
  const Vector3 p3 = m_mask->transform()->position();
  const Vector3 z3 = m_mask->bounds().size();
  const Vector2 P(p3.x, p3.y), Z(z3.x, z3.y);
  // A trimmed sprite fills only part of its full rectangle, so the clip area is cut down by the
  // same shares. Take a full rectangle of 100 by 100, a texture rectangle of 50 by 80 at offset
  // (20, 10), and a mask of world size 2 by 2 at (5, 5). Then f is (0.2, 0.1), c is (0.5, 0.8),
  // min is (4.4, 4.2) and max is (5.4, 5.8).
  const Vector2 f(d.x / r.width, d.y / r.height), c(tr.width / r.width, tr.height / r.height);
  const Vector2 min = (P - Z * 0.5f) + Vector2(Z.x * f.x, Z.y * f.y);
  const Vector2 max = min + Vector2(Z.x * c.x, Z.y * c.y);
  // This rectangle holds two corners, unlike the x, y, width, height form used for the soft
  // rectangle in CustomerSpriteMasked.
  block.SetVector(Ids().clipRect, Vector4(min.x, min.y, max.x, max.y));
  block.SetVector(Ids().alphaMaskST, masking::SoftMaskScaleOffset(*mask));
  block.SetTexture(Ids().alphaMask, mask->texture());
  m_spriteRenderer->SetPropertyBlock(block);
}

// ---- UI image ----------------------------------------------------------------

engine::Rect UISoftMasked::GetCanvasRect() {
  // SetMask returns before calling this when the mask image is missing, so the exception reaches
  // only direct callers.
  if (!m_maskGraphic)
    throw engine::NullReferenceException("UISoftMasked on '" + sceneObject()->path() + "': m_maskGraphic is not set");
  // The canvas is the masked image's, not the mask's, since the mapping is applied to points of
  // the masked image. Without a canvas the corners stay in world space, which fits the identity
  // matrix SetMask then sends.
  engine::Canvas* canvas = m_graphic ? m_graphic->canvas() : nullptr;
  m_maskGraphic->rectTransform()->GetWorldCorners(m_WorldCorners.data());
  for (size_t i = 0; i < 4; ++i)
    m_CanvasCorners[i] = canvas ? canvas->transform()->InverseTransformPoint(m_WorldCorners[i]) : m_WorldCorners[i];
  // Corners 0 and 2 are diagonal opposites, so their difference gives both width and height.
  return engine::Rect(m_CanvasCorners[0].x, m_CanvasCorners[0].y, m_CanvasCorners[2].x - m_CanvasCorners[0].x,
                      m_CanvasCorners[2].y - m_CanvasCorners[0].y);
}

void UISoftMasked::Build() {
  m_graphic = GetComponent<engine::Image>();
  if (!m_graphic) {
    masking::WarnOnce(told_, "UISoftMasked", *this, "no UI image on the object; nothing is masked");
    return;
  }
  engine::Shader* shader = engine::Shader::Find(kShaderName);
  // mat stays null without the shader, and SetMask and OnDestroy both return on that.
  if (!shader) return;
  // A material of its own is needed because the mask values and the keyword are set on the
  // material itself and would otherwise show on other images.
  mat = engine::Ref<engine::Material>(engine::Material::Create(shader));
  m_graphic->setMaterial(mat.get());
  // The keyword is chosen only here, so changing inverse later has no effect until Build runs
  // again.
  if (inverse)
    mat->EnableKeyword("INVERSE_MASK");
  else
    mat->DisableKeyword("INVERSE_MASK");
  // Comes last, as it needs both the image and the material.
  SetMask();
}

void UISoftMasked::SetMask() {
  if (!mat || !m_graphic) return;
  engine::Sprite* sprite = m_maskGraphic ? m_maskGraphic->sprite() : nullptr;
  if (!sprite || !sprite->texture()) {
    if (sprite)
      masking::WarnOnce(told_, "UISoftMasked", *this, "the mask image's sprite has no texture; the last values stay");
    return;
  }
  // Worked out anew on each call, so a mask that has moved or been resized is followed.
  const engine::Rect r = GetCanvasRect();
  MapRectOntoSprite(r, *sprite, maskScale, maskOffset);
  // The texture scale and offset of "_AlphaMask", by id: no name is built per frame.
  mat->SetVector(Ids().alphaMaskST, Vector4(maskScale.x, maskScale.y, maskOffset.x, maskOffset.y));
  mat->SetTexture(Ids().alphaMask, m_maskGraphic->mainTexture());
  // The sprite's limits inside its texture. A rectangle of (64, 0, 128, 128) in a 256 by 256
  // texture gives (0.25, 0, 0.75, 0.5).
  mat->SetVector(Ids().alphaArea, masking::TextureArea(*sprite));
  // The shader gets world positions; this takes them into canvas space.
  engine::Canvas* canvas = m_graphic->canvas();
  // Must be the same canvas that GetCanvasRect used, because scale and offset are only valid in
  // that canvas's space.
  mat->SetMatrix(Ids().worldToLocal,
                 canvas ? canvas->transform()->worldToLocalMatrix() : engine::Matrix4x4::identity());
  switch (blendOption) {
    case BlendOption::Normal:
      mat->SetInt(Ids().srcBlend, 5);
      mat->SetInt(Ids().dstBlend, 10);
      break;
    case BlendOption::Addictive:
    case BlendOption::Lighten:
      mat->SetInt(Ids().srcBlend, 5);
      mat->SetInt(Ids().dstBlend, 1);
      break;
    // Other blend options leave the material's blend values as they are.
    default:
      break;
  }
}

// The material is this component's own: the image goes back to its default.
void UISoftMasked::OnDestroy() {
  if (!mat) return;
  // The image is reset only if it still draws with this material; one assigned by other code
  // stays. This happens before the material is destroyed, so the image is not left holding it.
  if (m_graphic && m_graphic->material() == mat.get()) m_graphic->setMaterial(nullptr);
  engine::Object::Destroy(mat.get());
}

// ---- skeleton ----------------------------------------------------------------

void SpineSoftMasked::Start() {
  engine::Shader* shader = engine::Shader::Find(kShaderName);
  // Without the shader the material is null, and LateUpdate and OnDestroy then do nothing with the
  // skeleton.
  m_material = engine::Ref<engine::Material>(shader ? engine::Material::Create(shader) : nullptr);
  m_skeletonAnimation = GetComponent<engine::SkeletonStateComponent>();
  if (!m_material) return;
  engine::SkeletonStateComponent* skeleton = m_skeletonAnimation.get();
  std::vector<engine::Material*> atlas;
  if (skeleton && skeleton->skeletonDataAsset()) atlas = skeleton->skeletonDataAsset()->AllMaterials();
  // A missing skeleton (or one without data) leaves nothing to mask and is
  // said nowhere. Every page shares the one material, whose texture ends up
  // the last page's.
  for (engine::Material* page : atlas) {
    if (!page) continue;
    m_material->setMainTexture(page->mainTexture());
    // A page in the list means the skeleton was found, so the pointer is valid here. The override
    // is keyed by the atlas material, which itself stays unchanged.
    skeleton->CustomMaterialOverride().Set(page, m_material.get());
    // Remembered so that OnDestroy can take back the overrides made here.
    pages_.emplace_back(page);
  }
  m_material->EnableKeyword("HAS_ALPHAMASK");
}

void SpineSoftMasked::LateUpdate() {
  engine::Sprite* mask = masking::UsableMaskSprite(m_mask.get());
  if (!m_skeletonAnimation || !m_material || !mask) {
    if (m_mask && m_mask->sprite())
      masking::WarnOnce(told_, "SpineSoftMasked", *this, "the mask sprite has no texture; the last values stay");
    return;
  }
  const Vector3 p = m_mask->transform()->position();
  const Vector3 size = m_mask->bounds().size();
  engine::Transform* local = m_skeletonAnimation->transform();
  // The mask's opposite world corners are taken into the skeleton's space. A mask at (3, 2) of
  // size 4 by 2 has corners (1, 1) and (5, 3); for an unrotated, unscaled skeleton at (1, 1) they
  // become (0, 0) and (4, 2), so r is (0, 0, 4, 2).
  const Vector3 a = local->InverseTransformPoint(Vector3(p.x - size.x * 0.5f, p.y - size.y * 0.5f, p.z));
  const Vector3 b = local->InverseTransformPoint(Vector3(p.x + size.x * 0.5f, p.y + size.y * 0.5f, p.z));
  // A mirrored skeleton gives a negative width. The mapping still holds, because the scale turns
  // negative too and both corners land on the matching edges of the texture rectangle.
  const engine::Rect r(a.x, a.y, b.x - a.x, b.y - a.y);
  Vector2 scale, offset;
  MapRectOntoSprite(r, *mask, scale, offset);
  // The stencil values are written every frame, so changes to the fields take effect while a
  // usable mask is present.
  m_material->SetInt(Ids().stencil, m_stencilRef);
  m_material->SetInt(Ids().stencilComp, m_stencilComp);
  m_material->SetInt(Ids().stencilOp, m_stencilOp);
  m_material->SetVector(Ids().alphaMaskST, Vector4(scale.x, scale.y, offset.x, offset.y));
  m_material->SetVector(Ids().alphaArea, masking::TextureArea(*mask));
  m_material->SetTexture(Ids().alphaMask, mask->texture());
  // Has to come from the same transform that converted the corners above, or the mapping would be
  // applied in the wrong space.
  m_material->SetMatrix(Ids().worldToLocal, local->worldToLocalMatrix());
}

// The material is this component's own: a skeleton that stays draws with its atlas materials again.
void SpineSoftMasked::OnDestroy() {
  if (!m_material) return;
  // An override is removed only if it still points to this material, so one replaced by other code
  // since Start is kept. All this comes before the Destroy, so that the skeleton is not left with
  // a destroyed material.
  if (m_skeletonAnimation)
    for (auto& page : pages_)
      if (page && m_skeletonAnimation->CustomMaterialOverride().Find(page.get()) == m_material.get())
        m_skeletonAnimation->CustomMaterialOverride().Remove(page.get());
  engine::Object::Destroy(m_material.get());
}

using engine::reflect::Class;

// The block registers all three components, although the macro names only the first.
REELWICK_REFLECT(SpriteSoftMasked) {
  Class<SpriteSoftMasked>("SpriteSoftMasked", "A sprite faded by a simple mask sprite")
      .base<engine::Behaviour>()
      .field("m_mask", &SpriteSoftMasked::m_mask, "The mask sprite renderer")
      .field("m_blendOption", &SpriteSoftMasked::m_blendOption, "Picks the shared default material");
  Class<UISoftMasked>("UISoftMasked", "A UI image faded by another UI image")
      .base<engine::Behaviour>()
      .method("Build", &UISoftMasked::Build, "Makes the material and sets the mask values")
      .method("GetCanvasRect", &UISoftMasked::GetCanvasRect, "The mask image's rectangle in canvas space")
      .field("m_maskGraphic", &UISoftMasked::m_maskGraphic, "The mask image")
      .field("blendOption", &UISoftMasked::blendOption, "Normal blends 5, 10; the others 5, 1")
      .field("inverse", &UISoftMasked::inverse, "Inverts the mask, read at Build")
      .field("maskOffset", &UISoftMasked::maskOffset, "Last texture offset of the mask")
      .field("maskScale", &UISoftMasked::maskScale, "Last texture scale of the mask")
      .field("m_graphic", &UISoftMasked::m_graphic, "The masked image on the same object")
      .readonly(
          "mat", [](UISoftMasked& m) { return m.mat.get(); }, "The component's own material, made at Build");
  // The material is readable but not assignable, as for the UI image: the component destroys
  // whatever this member holds, so it must remain the one it created.
  Class<SpineSoftMasked>("SpineSoftMasked", "A skeleton faded by a simple mask sprite")
      .base<engine::Behaviour>()
      .field("m_mask", &SpineSoftMasked::m_mask, "The mask sprite renderer")
      .field("m_stencilRef", &SpineSoftMasked::m_stencilRef, "Stencil reference value")
      .field("m_stencilComp", &SpineSoftMasked::m_stencilComp, "Stencil comparison, 8 always")
      .field("m_stencilOp", &SpineSoftMasked::m_stencilOp, "Stencil operation, 0 keep")
      .field("m_skeletonAnimation", &SpineSoftMasked::m_skeletonAnimation, "The skeleton on the same object")
      .readonly(
          "m_material", [](SpineSoftMasked& m) { return m.m_material.get(); },
          "The component's own material, shared by every atlas page");
}
