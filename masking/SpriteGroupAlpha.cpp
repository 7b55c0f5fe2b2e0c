/*
 * Fades a tree of objects by one factor while each object keeps its own alpha. The group's Start
 * walks down from its children and attaches a SpriteGroupAlphaChildren to each object it can fade.
 * Each of those reads its object's alpha once in Init and then, in LateUpdate, writes own alpha
 * times group factor if the product changed. Particle systems take their colour from a material,
 * so they draw with a private copy while faded. Destroying a child component writes the own alpha
 * back and restores the original material.
 */
#include "masking/SpriteGroupAlpha.h"

#include <vector>

#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/render/Mesh.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/text/SdfFontAsset.h"
#include "engine/text/SdfText.h"
#include "engine/text/TextMesh.h"

using engine::Color;
using engine::Material;
using engine::ParticleSystemRenderer;
using engine::SceneObject;
using engine::SpriteRenderer;
using engine::TextMesh;
using engine::Transform;

namespace {

struct ColorIds {
  int color = engine::PropertyToID("_Color");
  int tintColor = engine::PropertyToID("_TintColor");
};

// Built on the first call and kept, so the property names are not looked up every frame.
const ColorIds& Ids() {
  static const ColorIds ids;
  return ids;
}

Color WithAlpha(Color c, float a) {
  c.a = a;
  return c;
}

}  // namespace

// The kinds tested here are the ones Init reads and UpdateAlpha writes; a new kind has to be added
// in all three places.
bool SpriteGroupAlpha::HasFadedRenderer(const SceneObject* object) {
  return object->GetComponent<SpriteRenderer>() || engine::SdfTextBase::Find(object) ||
         object->GetComponent<TextMesh>() || object->GetComponent<ParticleSystemRenderer>();
}

// The walk starts at the children, so a renderer on the group's own object is not faded. It runs
// once, so objects added below later are not picked up by it.
void SpriteGroupAlpha::Start() { CollectChildren(transform()); }

void SpriteGroupAlpha::CollectChildren(Transform* t) {
  // Indexing: adding a component never reorders children, but a child's hooks may.
  for (int i = 0; i < t->childCount(); ++i) {
    Transform* child = t->GetChild(i);
    SceneObject* so = child->sceneObject();
    // An object without a faded renderer ends the walk down that branch.
    if (!HasFadedRenderer(so)) continue;
    // An object that already has the component keeps it, so one object never gets two writers from
    // this walk.
    if (!so->GetComponent<SpriteGroupAlphaChildren>()) so->AddComponent<SpriteGroupAlphaChildren>()->m_Parent = this;
    CollectChildren(child);
  }
}

void SpriteGroupAlpha::OnDestroy() {
  // When the whole tree goes, every child gets its own OnDestroy; destroying
  // them from here would disturb the tree's teardown.
  if (sceneObject()->destroyRequested()) return;
  // The components are gathered first, so destroying them does not disturb the search. Each one's
  // OnDestroy puts its object back.
  std::vector<SpriteGroupAlphaChildren*> children;
  sceneObject()->GetComponentsInChildren(children, true);
  for (SpriteGroupAlphaChildren* c : children) engine::Object::DestroyImmediate(c);
}

void SpriteGroupAlphaChildren::Start() {
  Init();
  // With own alpha 0.8 and a group factor of 0.5 this writes 0.4. With a factor of 1 the result
  // equals m_lastAlpha and nothing is written.
  UpdateAlpha(false);
}

void SpriteGroupAlphaChildren::Init() {
  // The hierarchy decides which group applies: this lookup replaces the link set by
  // CollectChildren.
  m_Parent = sceneObject()->GetComponentInParent<SpriteGroupAlpha>(true);
  // The last of these found gives the own alpha.
  if (auto* s = GetComponent<SpriteRenderer>()) m_AlphaValue = s->color().a;
  if (auto* t = engine::SdfTextBase::Find(sceneObject())) m_AlphaValue = t->color().a;
  if (auto* t = GetComponent<TextMesh>()) m_AlphaValue = t->color().a;
  auto* particles = GetComponent<ParticleSystemRenderer>();
  if (particles && (particles->sharedMaterial() || m_OriMaterial)) {
    // Kept if already set, so calling Init again reads the original's colour and not that of the
    // faded copy.
    if (!m_OriMaterial) m_OriMaterial = particles->sharedMaterial();
    const ColorIds& ids = Ids();
    // If the material has both properties, the tint colour's alpha is read last and wins.
    if (m_OriMaterial->HasProperty(ids.color)) m_AlphaValue = m_OriMaterial->GetColor(ids.color).a;
    if (m_OriMaterial->HasProperty(ids.tintColor)) m_AlphaValue = m_OriMaterial->GetColor(ids.tintColor).a;
    CreateParticleMat();
  }
  // The object already shows its own alpha, so this value counts as written.
  m_lastAlpha = m_AlphaValue;
}

void SpriteGroupAlphaChildren::CreateParticleMat() {
  Material* original = m_OriMaterial.get();
  if (!original) return;
  auto* particles = GetComponent<ParticleSystemRenderer>();
  if (!particles) return;
  Material* shared = particles->sharedMaterial();
  // Only a renderer with the original material, or with none, gets a copy. This makes repeated
  // calls harmless: an existing copy is not copied again.
  if (shared && shared != original) return;
  Material* copy = Material::Create(*original);
  copy->setName(original->name() + "(SpriteGroupAlpha)");
  particles->setSharedMaterial(copy);
}

void SpriteGroupAlphaChildren::UpdateAlpha(bool bDestroy) {
  float a = m_AlphaValue;
  // Without a live group the factor is left out, so the own alpha returns.
  if (!bDestroy)
    if (SpriteGroupAlpha* parent = m_Parent.get()) a = parent->m_fAlpha * m_AlphaValue;
  // An exact comparison is enough, since unchanged inputs give the same product.
  if (a == m_lastAlpha) return;
  m_lastAlpha = a;
  if (auto* s = GetComponent<SpriteRenderer>()) s->setColor(WithAlpha(s->color(), a));
  if (auto* t = engine::SdfTextBase::Find(sceneObject())) t->setColor(WithAlpha(t->color(), a));
  if (auto* t = GetComponent<TextMesh>()) t->setColor(WithAlpha(t->color(), a));
  auto* particles = GetComponent<ParticleSystemRenderer>();
  if (!particles || !particles->sharedMaterial() || !m_OriMaterial) return;
  // Makes a new copy if the renderer was set back to the original in the meantime.
  CreateParticleMat();
  Material* copy = particles->sharedMaterial();
  // The original may be shared with other renderers, so it is never written to.
  if (copy == m_OriMaterial.get()) return;
  const ColorIds& ids = Ids();
  if (copy->HasProperty(ids.color)) copy->SetColor(ids.color, WithAlpha(copy->GetColor(ids.color), a));
  if (copy->HasProperty(ids.tintColor)) copy->SetColor(ids.tintColor, WithAlpha(copy->GetColor(ids.tintColor), a));
}

void SpriteGroupAlphaChildren::OnDestroy() {
  // Runs first, while the group link and the particle copy are still in place.
  UpdateAlpha(true);
  auto* particles = GetComponent<ParticleSystemRenderer>();
  if (!particles) return;
  Material* shared = particles->sharedMaterial();
  // Equal means no copy was put in place, or that both are null; there is nothing to restore.
  if (shared == m_OriMaterial.get()) return;
  if (shared) engine::Object::DestroyImmediate(shared);
  particles->setSharedMaterial(m_OriMaterial.get());
}

using namespace engine::reflect;

REELWICK_REFLECT(SpriteGroupAlpha) {
  Class<SpriteGroupAlpha>("SpriteGroupAlpha", "Fades every sprite, text and particle system below it")
      .base<engine::Behaviour>()
      .field("m_fAlpha", &SpriteGroupAlpha::m_fAlpha, "The group's alpha factor");
  Class<SpriteGroupAlphaChildren>("SpriteGroupAlphaChildren", "Applies its group's alpha to one object")
      .base<engine::Behaviour>()
      .field("m_Parent", &SpriteGroupAlphaChildren::m_Parent, "The group whose factor applies")
      .field("m_AlphaValue", &SpriteGroupAlphaChildren::m_AlphaValue, "The object's own alpha")
      .field("m_OriMaterial", &SpriteGroupAlphaChildren::m_OriMaterial, "The particle material before the copy")
      .field("m_lastAlpha", &SpriteGroupAlphaChildren::m_lastAlpha, "The alpha last written")
      .method("Init", &SpriteGroupAlphaChildren::Init, "Reads the own alpha and makes the particle copy")
      .method("UpdateAlpha", &SpriteGroupAlphaChildren::UpdateAlpha, "Writes the effective alpha when it changed")
      .names({"destroy"})
      .method("CreateParticleMat", &SpriteGroupAlphaChildren::CreateParticleMat, "Makes the particle material copy");
}
