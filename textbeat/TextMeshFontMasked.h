#pragma once
// Texts clipped by the group rectangle of the nearest CustomerRectMaskGroup,
// and the plain text mesh drawn with the additive strength shader. The two
// mesh-text components share one material per class and carry their values
// in a property block (or, without it, a material copy of their own); the
// distance-field text clips its own material copy in local space.
#include "engine/math/Vector.h"
#include "engine/render/Material.h"
#include "engine/render/MaterialPropertyBlock.h"
#include "engine/render/MeshRenderer.h"
#include "engine/text/SdfText.h"
#include "engine/text/TextMesh.h"
#include "masking/CustomerRectMaskGroup.h"
#include "textbeat/CustomerTextMesh.h"

namespace TextBeat {

// A full copy of `source` on `shader` (the source's own when null), keywords
// included, named after the source with " (Instance)" appended.
engine::Material* CreateMaterialInstance(const engine::Material& source, engine::Shader* shader = nullptr);

}  // namespace TextBeat

// What the two mesh-text components share; TextT is the text component.
template <class TextT>
class MeshTextMaskedBase : public CustomerRectMaskGroupChildren {
 public:
  static constexpr const char* kShaderName = "Customer/TextMeshFontMasked";

  bool orUseMaterialBlock = true;
  engine::Vector4 mLastClipVector4;
  engine::Rect mLastTextRect;
  engine::Ref<TextT> mText;
  engine::Ref<engine::MeshRenderer> mMeshRenderer;
  engine::MaterialPropertyBlock mMaterialPropertyBlock;

  bool orInit() const override { return mText && (!orUseMaterialBlock || hasBlock_); }
  void UpdateMaskGroupClipRect() override {
    if (orInit()) UpdateClip();
  }
  void Init();
  void Start() override { Init(); }
  // A grown font atlas is a new texture; the block follows it (written only then).
  void LateUpdate() override;

 protected:
  virtual engine::Material* DefaultMaterial() = 0;
  void UpdateClip();
  bool hasBlock_ = false;
  bool toldNoText_ = false, toldNoRenderer_ = false;
};

class TextMeshFontMasked : public MeshTextMaskedBase<engine::TextMesh> {
 public:
  static engine::Material* GetDefaultMaterial();

 protected:
  engine::Material* DefaultMaterial() override { return GetDefaultMaterial(); }
  const char* maskClassName() const override { return "TextMeshFontMasked"; }
};

class CustomerTextMeshFontMasked : public MeshTextMaskedBase<CustomerTextMesh> {
 public:
  static engine::Material* GetDefaultMaterial();

 protected:
  engine::Material* DefaultMaterial() override { return GetDefaultMaterial(); }
  const char* maskClassName() const override { return "CustomerTextMeshFontMasked"; }
};

class CustomerSdfTextMasked : public CustomerRectMaskGroupChildren {
 public:
  engine::Vector4 mLastClipVector4;
  engine::Rect mLastTextRect;
  engine::Ref<engine::SdfText> mText;

  bool orInit() const override { return static_cast<bool>(mText); }
  void UpdateMaskGroupClipRect() override {
    if (orInit()) UpdateClip();
  }
  void Init();
  void Start() override { Init(); }
  void LateUpdate() override;
  void OnDestroy() override { CustomerRectMaskGroupChildren::OnDestroy(); }

 protected:
  const char* maskClassName() const override { return "CustomerSdfTextMasked"; }

 private:
  void UpdateClip();
  bool toldNoText_ = false;
};

class TextMeshFontMultuileAdditive : public engine::Behaviour {
 public:
  static constexpr const char* kShader = "Customer/CustomerSpriteMultuileAdditive";

  engine::Ref<engine::Material> m_Material;
  float m_Strength = 1;
  engine::Ref<engine::TextMesh> mTextMesh;
  int32_t m_StrengthId = 0;

  // True when the material, the text mesh and its font exist.
  bool Init();
  void UpdateMaterialProperty();

  void Start() override { Update(); }
  void Update() override;
  void OnDestroy() override;

 private:
  bool toldMissing_ = false;
};
