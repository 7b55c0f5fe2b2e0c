/*
 * Keeps the lists of curved items and spines that a mask clips and passes them the mask's corners
 * and sprite. Registering a child first switches it to its masked material, then feeds it if it
 * can already take values. After that UpdateChildren repeats the feed in every LateUpdate, and the
 * child decides whether anything changed. The corner arrays are borrowed from the mask item's own
 * pool and go back to it after use.
 */
#include "slots/CurveAlphaMask.h"

#include "engine/core/Errors.h"
#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "slots/CurveItem.h"
#include "slots/CurveSpine.h"

void CurveAlphaMask::Awake() { m_selfItem = sceneObject()->GetComponent<CurveItem>(); }

// Null and repeated registrations are ignored. An item registered before its Build is only listed
// and flagged here; its first values come with a later update.
void CurveAlphaMask::AddCurveChild(CurveItem* item) {
  if (!item) return;
  for (const auto& c : m_curveItemChildrenList)
    if (c.get() == item) return;
  m_curveItemChildrenList.emplace_back(item);
  item->JoinedMask();
  // Fed at once, so that a child registered in the frame it is first drawn
  // (before this mask's first update) is not drawn as outside the mask.
  if (CurveItem* self = m_selfItem.get(); self && item->built()) {
    // Needs only the mask's transform and size, so the mask's own item need not be built yet.
    ArrayGCPool<engine::Vector3>::Array c = self->worldCorners();
    item->SetMaskArea((*c)[0], (*c)[1], self->m_mainSprite.get());
    self->mVector3Pool->recycle(c);
  }
}

void CurveAlphaMask::AddCurveSpineChild(CurveSpine* item) {
  if (!item) return;
  for (const auto& c : m_curveSpineChildrenList)
    if (c.get() == item) return;
  m_curveSpineChildrenList.emplace_back(item);
  item->JoinedMask();
  // A spine without a material is not fed yet; the next UpdateChildren reaches it through the
  // list.
  if (CurveItem* self = m_selfItem.get(); self && item->m_material) {
    ArrayGCPool<engine::Vector3>::Array c = self->worldCorners();
    item->SetMaskArea((*c)[0], (*c)[1], self->m_mainSprite.get());
    self->mVector3Pool->recycle(c);
  }
}

void CurveAlphaMask::UpdateChildren() {
  // Looks again in case Awake found no item or the one it found is gone.
  if (!m_selfItem) m_selfItem = sceneObject()->GetComponent<CurveItem>();
  CurveItem* self = m_selfItem.get();
  if (!self) throw engine::NullReferenceException("CurveAlphaMask: '" + sceneObject()->name() + "' has no CurveItem");
  ArrayGCPool<engine::Vector3>::Array c = self->worldCorners();
  engine::Sprite* sprite = self->m_mainSprite.get();
  // Children destroyed since they registered are skipped, not dereferenced.
  for (const auto& item : m_curveItemChildrenList)
    if (CurveItem* i = item.get()) i->SetMaskArea((*c)[0], (*c)[1], sprite);
  for (const auto& spine : m_curveSpineChildrenList)
    if (CurveSpine* s = spine.get()) s->SetMaskArea((*c)[0], (*c)[1], sprite);
  // Returned only after the last child has read it, since the pool may hand the same array to the
  // next caller.
  self->mVector3Pool->recycle(c);
}

using engine::reflect::Class;

REELWICK_REFLECT(CurveAlphaMask) {
  Class<CurveAlphaMask>("CurveAlphaMask", "A CurveItem used as alpha mask for its curved children")
      .system("masks")
      .base<engine::Behaviour>()
      .method("AddCurveChild", &CurveAlphaMask::AddCurveChild, "Registers a CurveItem child (once)")
      .names({"item"})
      .method("AddCurveSpineChild", &CurveAlphaMask::AddCurveSpineChild, "Registers a CurveSpine child (once)")
      .names({"item"})
      .field("showMask", &CurveAlphaMask::showMask, "Whether the mask item itself is drawn")
      .field("m_selfItem", &CurveAlphaMask::m_selfItem, "The mask's own CurveItem")
      .field("m_curveItemChildrenList", &CurveAlphaMask::m_curveItemChildrenList, "Registered CurveItem children")
      .field("m_curveSpineChildrenList", &CurveAlphaMask::m_curveSpineChildrenList, "Registered CurveSpine children");
}
