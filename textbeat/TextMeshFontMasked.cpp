/*
 * Clips texts to the rectangle of their mask group by writing it to a material property, and keeps
 * the material of an additive text up to date. For a masked text, Init finds the components, sets
 * up the material or property block and only then calls InitMaskGroup; from there on UpdateClip
 * turns the group's rectangle into the clip vector. UpdateMaskGroupClipRect does nothing until
 * Init has succeeded. The additive text has no group: its Update repeats Init and then copies the
 * font's texture and the strength.
 */
#include "textbeat/TextMeshFontMasked.h"

#include <algorithm>

#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture2D.h"
#include "engine/text/SdfFontAsset.h"
#include "engine/ui/RectTransform.h"
#include "masking/MaskValues.h"

using engine::Material;
using engine::Vector4;
using masking::Ids;

namespace {

// Used when there is no group rectangle. A clip vector holds the lower corner in x and y, the
// upper one in z and w.
constexpr float kNoClip = 32767;
const Vector4 kUnclipped(-kNoClip, -kNoClip, kNoClip, kNoClip);

// Makes the material on the first call that finds the shader. While the shader is missing the slot
// stays empty, the result is null and the next call tries again.
Material* SharedMaterialOf(engine::Ref<Material>& slot, const char* shaderName) {
  if (!slot) {
    if (engine::Shader* shader = engine::Shader::Find(shaderName)) slot = Material::Create(shader);
  }
  return slot.get();
}

// Overloaded on the text type so that MeshTextMaskedBase can make the same call for both, though
// one offers activeFont() and the other font().
engine::Material* FontMaterial(engine::TextMesh& text) {
  engine::Font* f = text.activeFont();
  return f ? f->material() : nullptr;
}
engine::Material* FontMaterial(CustomerTextMesh& text) {
  engine::Font* f = text.font();
  return f ? f->material() : nullptr;
}

}  // namespace

Material* TextBeat::CreateMaterialInstance(const Material& source, engine::Shader* shader) {
  Material* copy = Material::Create(source);
  if (shader) copy->setShader(shader);
  copy->setName(source.name() + " (Instance)");
  return copy;
}

// ---- mesh texts ----------------------------------------------------------------

template <class TextT>
void MeshTextMaskedBase<TextT>::Init() {
  if (orInit()) return;
  mText = GetComponent<TextT>();
  if (!mText) {
    masking::WarnOnce(toldNoText_, maskClassName(), *this, "no text component on the object; nothing is masked");
    return;
  }
  mMeshRenderer = GetComponent<engine::MeshRenderer>();
  engine::MeshRenderer* renderer = mMeshRenderer.get();
  if (!renderer)
    masking::WarnOnce(toldNoRenderer_, maskClassName(), *this, "no mesh renderer on the object; nothing is masked");
  Material* source = FontMaterial(*mText);
  mLastClipVector4 = Vector4();
  mLastTextRect = engine::Rect();
  // With a block, the texts of a class share one material, and texture, colour and clip rectangle
  // travel in the block. It is only filled here; UpdateClip and LateUpdate hand it to the
  // renderer.
  if (orUseMaterialBlock) {
    mMaterialPropertyBlock.Clear();
    if (source) {
      if (engine::Texture* t = source->mainTexture()) mMaterialPropertyBlock.SetTexture(Ids().mainTex, t);
      mMaterialPropertyBlock.SetColor(Ids().color, source->color());
    }
    // Set before InitMaskGroup, because orInit() is false without it and a clip update would be
    // dropped.
    hasBlock_ = true;
    if (renderer) {
      if (Material* shared = DefaultMaterial()) renderer->setSharedMaterial(shared);
    }
  } else if (renderer && source) {
    renderer->setSharedMaterial(
        TextBeat::CreateMaterialInstance(*source, engine::Shader::Find(kShaderName)));
  }
  InitMaskGroup();
}

template <class TextT>
void MeshTextMaskedBase<TextT>::LateUpdate() {
  if (!orUseMaterialBlock || !orInit()) return;
  Material* source = FontMaterial(*mText);
  engine::Texture* atlas = source ? source->mainTexture() : nullptr;
  if (!atlas || atlas == mMaterialPropertyBlock.GetTexture(Ids().mainTex)) return;
  mMaterialPropertyBlock.SetTexture(Ids().mainTex, atlas);
  if (engine::MeshRenderer* renderer = mMeshRenderer.get()) renderer->SetPropertyBlock(mMaterialPropertyBlock);
}

template <class TextT>
void MeshTextMaskedBase<TextT>::UpdateClip() {
  // With no group the wide rectangle is written rather than nothing, so a clip left by an earlier
  // group goes away.
  const Vector4 v = GroupRectMinMax().value_or(kUnclipped);
  engine::MeshRenderer* renderer = mMeshRenderer.get();
  if (orUseMaterialBlock) {
    mMaterialPropertyBlock.SetVector(Ids().clipRect, v);
    if (renderer) renderer->SetPropertyBlock(mMaterialPropertyBlock);
  } else if (renderer) {
    if (Material* own = renderer->sharedMaterial()) own->SetVector(Ids().clipRect, v);
  }
}

// The template's member functions are defined in this source file, so each text type must be
// instantiated here; a new one without its line would fail to link.
template class MeshTextMaskedBase<engine::TextMesh>;
template class MeshTextMaskedBase<CustomerTextMesh>;

// The static belongs to this function, so the two mesh-text classes hold separate materials
// although they use the same shader name.
Material* TextMeshFontMasked::GetDefaultMaterial() {
  static engine::Ref<Material> mDefaultMat;
  return SharedMaterialOf(mDefaultMat, kShaderName);
}

Material* CustomerTextMeshFontMasked::GetDefaultMaterial() {
  static engine::Ref<Material> mDefaultMat;
  return SharedMaterialOf(mDefaultMat, kShaderName);
}

// ---- distance-field text -------------------------------------------------------

void CustomerSdfTextMasked::Init() {
  if (mText) return;
  mLastTextRect = engine::Rect();
  mLastClipVector4 = Vector4();
  mText = GetComponent<engine::SdfText>();
  engine::SdfText* text = mText.get();
  if (!text) {
    masking::WarnOnce(toldNoText_, maskClassName(), *this, "no distance-field text on the object; nothing is masked");
    return;
  }
  // The copy comes before InitMaskGroup, so that clip rectangles go to this text's own material
  // and not to one that other texts may share.
  if (Material* shared = text->fontSharedMaterial()) text->setFontMaterial(TextBeat::CreateMaterialInstance(*shared));
  InitMaskGroup();
}

void CustomerSdfTextMasked::LateUpdate() {
  engine::SdfText* text = mText.get();
  if (!text) return;
  engine::RectTransform* rt = text->rectTransform();
  const engine::Rect rect = text->textRect();
  // The clip rectangle is in local space, so it goes stale when the text moves or its rectangle
  // changes, even if the group stands still. hasChanged has to be cleared by hand below, and other
  // readers of the flag on this transform then find it false.
  if (rt && !rt->hasChanged && rect == mLastTextRect) return;
  if (!rt && !transform()->hasChanged && rect == mLastTextRect) return;
  if (rt) rt->hasChanged = false;
  else transform()->hasChanged = false;
  mLastTextRect = rect;
  UpdateClip();
}

void CustomerSdfTextMasked::UpdateClip() {
  engine::SdfText* text = mText.get();
  if (!text) return;
  Vector4 v = kUnclipped;
  if (auto group = GroupRectMinMax()) {
    // Example for an unrotated, unscaled text at (4, 2): a group from (2, 1) to (6, 3) becomes
    // (-2, -1, 2, 1). A text rectangle from (-1, -1) to (3, 1) then narrows it to (-1, -1, 2, 1),
    // the overlap of both.
    const engine::Vector3 a = transform()->InverseTransformPoint(engine::Vector3(group->x, group->y, 0));
    const engine::Vector3 b = transform()->InverseTransformPoint(engine::Vector3(group->z, group->w, 0));
    v = Vector4(a.x, a.y, b.x, b.y);
    // Without a rect transform there is no text rectangle to narrow by.
    if (text->rectTransform()) {
      const engine::Rect r2 = text->textRect();
      v = Vector4(std::max(v.x, r2.xMin()), std::max(v.y, r2.yMin()), std::min(v.z, r2.xMax()),
                  std::min(v.w, r2.yMax()));
    }
  }
  const Vector4 d(v.x - mLastClipVector4.x, v.y - mLastClipVector4.y, v.z - mLastClipVector4.z,
                  v.w - mLastClipVector4.w);
  // Skips the write when the vector moved by less than 0.00001. The comparison is with the last
  // vector written, so small steps add up until they count.
  if (d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w < 1e-10f) return;
  mLastClipVector4 = v;
  // The copy made at initialisation is the shared one now; fontMaterial() would copy it again.
  if (Material* m = text->fontSharedMaterial()) m->SetVector(Ids().clipRect, v);
}

// ---- additive text -------------------------------------------------------------

bool TextMeshFontMultuileAdditive::Init() {
  // The material comes first because the renderer is given it only in the call that finds the text
  // mesh.
  if (!m_Material) {
    if (engine::Shader* shader = engine::Shader::Find(kShader)) m_Material = Material::Create(shader);
  }
  if (!mTextMesh) {
    m_StrengthId = engine::PropertyToID("_Strength");
    mTextMesh = GetComponent<engine::TextMesh>();
    if (mTextMesh) {
      if (auto* r = GetComponent<engine::MeshRenderer>()) r->setSharedMaterial(m_Material.get());
      else masking::WarnOnce(toldMissing_, "TextMeshFontMultuileAdditive", *this, "no mesh renderer on the object");
    } else {
      masking::WarnOnce(toldMissing_, "TextMeshFontMultuileAdditive", *this, "no text mesh on the object");
    }
  }
  return m_Material && mTextMesh && mTextMesh->activeFont();
}

// m_Strength is a plain field without a setter, so writing it on each Update is what makes a
// change show. The texture is read again too, as the font may have a new one.
void TextMeshFontMultuileAdditive::UpdateMaterialProperty() {
  Material* m = m_Material.get();
  engine::TextMesh* t = mTextMesh.get();
  if (!m || !t) return;
  Material* fontMat = FontMaterial(*t);
  m->setMainTexture(fontMat ? fontMat->mainTexture() : nullptr);
  m->SetFloat(m_StrengthId, m_Strength);
}

void TextMeshFontMultuileAdditive::Update() {
  if (Init()) UpdateMaterialProperty();
}

// The component owns whatever m_Material holds: a material assigned through the field is destroyed
// too, so it must not be in use elsewhere.
void TextMeshFontMultuileAdditive::OnDestroy() {
  if (Material* m = m_Material.get()) engine::Object::DestroyImmediate(m);
  m_Material = nullptr;
}

using engine::reflect::Class;

// MeshTextMaskedBase has no entry of its own, so each class derived from it lists
// orUseMaterialBlock and the method itself.
REELWICK_REFLECT(TextMeshFontMasked) {
  Class<TextMeshFontMasked>("TextMeshFontMasked", "Clips the object's text mesh to its mask group")
      .base<CustomerRectMaskGroupChildren>()
      .field("orUseMaterialBlock", &TextMeshFontMasked::orUseMaterialBlock,
             "Shared material and a property block (true) or a material copy (false)")
      .method("UpdateMaskGroupClipRect", &TextMeshFontMasked::UpdateMaskGroupClipRect, "Rewrites _ClipRect");
  Class<CustomerTextMeshFontMasked>("CustomerTextMeshFontMasked",
                                    "Clips the object's CustomerTextMesh to its mask group")
      .base<CustomerRectMaskGroupChildren>()
      .field("orUseMaterialBlock", &CustomerTextMeshFontMasked::orUseMaterialBlock,
             "Shared material and a property block (true) or a material copy (false)")
      .method("UpdateMaskGroupClipRect", &CustomerTextMeshFontMasked::UpdateMaskGroupClipRect, "Rewrites _ClipRect");
  Class<CustomerSdfTextMasked>("CustomerSdfTextMasked", "Clips the object's distance-field text to its mask group")
      .base<CustomerRectMaskGroupChildren>()
      .method("UpdateMaskGroupClipRect", &CustomerSdfTextMasked::UpdateMaskGroupClipRect, "Rewrites _ClipRect");
  Class<TextMeshFontMultuileAdditive>("TextMeshFontMultuileAdditive",
                                      "Draws the object's text mesh with its own additive material")
      .base<engine::Behaviour>()
      .field("m_Material", &TextMeshFontMultuileAdditive::m_Material, "The additive material; made when missing")
      .field("m_Strength", &TextMeshFontMultuileAdditive::m_Strength, "Written to _Strength")
      .method("Update", &TextMeshFontMultuileAdditive::Update, "Refreshes the texture and strength");
}
