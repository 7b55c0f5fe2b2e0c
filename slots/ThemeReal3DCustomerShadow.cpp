/*
 * Gives a drum symbol a projected shadow by swapping materials once and then feeding the shadow
 * shader frame by frame. Start finds the matching renderers, assigns them new materials and keeps
 * a property block per renderer in mMatList. LateUpdate reads the CurvePos placement and writes it
 * into those blocks, so it depends on Start having filled the map. OnDestroy releases the
 * materials that Start created.
 */
#include "slots/ThemeReal3DCustomerShadow.h"

#include <cmath>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture2D.h"
#include "slots/SceneObjectExtention.h"

using engine::Material;
using engine::MaterialPropertyBlock;
using engine::Renderer;
using engine::Shader;
using engine::Transform;
using engine::Vector3;
using engine::Vector4;

namespace {

// Looked up once for the process; the frame loop uses the ids only.
struct ShadowIds {
  int mainTex = engine::PropertyToID("_MainTex");
  int cullMode = engine::PropertyToID("_CullMode");
  int maskUp = engine::PropertyToID("_WorldPosMaskPosUp");
  int maskDown = engine::PropertyToID("_WorldPosMaskPosDown");
  int worldPos = engine::PropertyToID("_WorldPos");
  int projDir = engine::PropertyToID("_ShadowProjDir");
  int plane = engine::PropertyToID("_ShadowPlane");
  int fadeParams = engine::PropertyToID("_ShadowFadeParams");
  int falloff = engine::PropertyToID("_ShadowFalloff");
  int invLen = engine::PropertyToID("_ShadowInvLen");
};

const ShadowIds& Ids() {
  // As a function-local static, the ids are looked up on the first call and not while the program
  // is still initialising its globals.
  static const ShadowIds ids;
  return ids;
}

bool UsesShader(const Material* material, const char* name) {
  // A missing material or shader counts as no match, so such renderers are passed over without an
  // error.
  return material && material->shader() && material->shader()->name() == name;
}

}  // namespace

// A height of 69 gives -0.2 and a height of -345 gives 1. Heights within about 3.45 of zero, on
// either side, get the fixed -0.2.
float ThemeReal3DCustomerShadow::ProjectionSlope(float y) {
  float d = y / -345.0f;
  // Near the axis the slope would vanish and the shadow fall straight behind the symbol.
  return std::fabs(d) < 0.01f ? -0.2f : d;
}

void ThemeReal3DCustomerShadow::Start() {
  const ShadowIds& ids = Ids();
  // Switched off before the renderers are collected: the search below takes active objects only,
  // so anything under ShadowCenter keeps its material.
  if (Transform* centre = SceneObjectExtention::FindDeepChild(transform(), "ShadowCenter"))
    centre->sceneObject()->SetActive(false);
  std::vector<Renderer*> renderers;
  sceneObject()->GetComponentsInChildren(renderers, false);
  Shader* shadowShader = nullptr;
  for (Renderer* renderer : renderers) {
    Material* old = renderer->sharedMaterial();
    if (!UsesShader(old, kSymbolShader)) continue;
    // The shader is looked up at the first match and then reused, so a symbol without matching
    // renderers needs no lookup.
    if (!shadowShader) shadowShader = Shader::Find(kShadowShader);
    Material* shadow = Material::Create(shadowShader);
    ownedMaterials_.emplace_back(shadow);
    auto block = std::make_shared<MaterialPropertyBlock>();
    // The new material is made from the shader alone, so the old one's settings have to be carried
    // over in the block. They are copied once: a later change to the old material's window bounds
    // does not reach this block.
    block->SetTexture(ids.mainTex, old->GetTexture(ids.mainTex));
    block->SetFloat(ids.cullMode, old->GetFloat(ids.cullMode));
    block->SetVector(ids.maskUp, old->GetVector(ids.maskUp));
    block->SetVector(ids.maskDown, old->GetVector(ids.maskDown));
    renderer->setSharedMaterial(shadow);
    mMatList[engine::Ref<Renderer>(renderer)] = std::move(block);
  }
}

void ThemeReal3DCustomerShadow::LateUpdate() {
  // Read in the late update so that a bend done during this frame's updates is already included. A
  // symbol without CurvePos throws here even when no renderer was matched.
  Transform* curve = SceneObjectExtention::FindDeepChild(transform(), "CurvePos");
  if (!curve)
    throw engine::NullReferenceException("ThemeReal3DCustomerShadow: '" + sceneObject()->name() +
                                         "' has no CurvePos child");
  const ShadowIds& ids = Ids();
  const Vector3 p = curve->position();
  const Vector3 f = curve->forward();
  const Vector4 worldPos(p.x, p.y, p.z, 0);
  const Vector4 projDir(0, ProjectionSlope(p.y), 1, 0);
  // The plane's normal is the forward direction of CurvePos, so the plane tilts with the symbol,
  // and fDistance goes into the fourth component.
  const Vector4 plane(f.x, f.y, f.z, fDistance);
  for (auto& [renderer, block] : mMatList) {
    // A renderer destroyed since the start has nothing left to shade.
    Renderer* r = renderer.get();
    if (!r || !block) continue;
    block->SetVector(ids.worldPos, worldPos);
    block->SetVector(ids.projDir, projDir);
    block->SetVector(ids.plane, plane);
    // The fade settings are written again each frame, so changes to these public fields take
    // effect while the game runs.
    block->SetVector(ids.fadeParams, _ShadowFadeParams);
    block->SetFloat(ids.falloff, _ShadowFalloff);
    block->SetFloat(ids.invLen, _ShadowInvLen);
    r->SetPropertyBlock(*block);
  }
}

void ThemeReal3DCustomerShadow::OnDestroy() {
  // The component created these materials and must destroy them itself; handles that are already
  // null are skipped. The materials that Start replaced are not touched.
  for (engine::Ref<Material>& m : ownedMaterials_)
    if (m) engine::Object::Destroy(m.get());
  ownedMaterials_.clear();
}

using engine::reflect::Class;

REELWICK_REFLECT(ThemeReal3DCustomerShadow) {
  Class<ThemeReal3DCustomerShadow>("ThemeReal3DCustomerShadow", "Projects a drum symbol's shadow")
      .base<engine::Behaviour>()
      .field("fDistance", &ThemeReal3DCustomerShadow::fDistance, "Offset of the shadow plane along its normal")
      .field("_ShadowFalloff", &ThemeReal3DCustomerShadow::_ShadowFalloff, "How fast the shadow fades with distance")
      .field("_ShadowInvLen", &ThemeReal3DCustomerShadow::_ShadowInvLen, "Scale of the fading distance")
      .field("_ShadowFadeParams", &ThemeReal3DCustomerShadow::_ShadowFadeParams,
             "Fade length, fade start, strongest opacity, unused")
      .field("mMatList", &ThemeReal3DCustomerShadow::mMatList, "Shadowed renderers and their property blocks");
}
