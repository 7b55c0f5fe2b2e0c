/*
 * Keeps a list of child renderers and makes them refresh their clip values when the outline
 * sprite's bounds change. The group caches the world rectangle and the children pull it through
 * their reference to the group, so a refresh call passes no data. Membership lives on both sides,
 * in the group's list and in the child's m_RectMaskGroup, and SwitchMaskGroup changes the two
 * together. Awake measures the rectangle before Start registers and refreshes the children.
 */
#include "masking/CustomerRectMaskGroup.h"

#include <algorithm>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "masking/MaskValues.h"

namespace {

// Children whose component or object is gone; one function for the whole class.
bool IsLostChild(const engine::Ref<CustomerRectMaskGroupChildren>& child) {
  // The tests run left to right, so an empty reference or a missing object is caught before
  // anything is read through it.
  return !child || !child->sceneObject() || child->destroyRequested() || child->sceneObject()->destroyRequested();
}

}  // namespace

void CustomerRectMaskGroup::Awake() {
  if (!m_SpriteMask) m_SpriteMask = GetComponent<engine::SpriteRenderer>();
  SetWorldRect();
  if (engine::Application::isPlaying()) {
    HideMask();
    if (mChildrenList) mChildrenList->clear();
  }
}

void CustomerRectMaskGroup::HideMask() {
  // Remembering the hidden renderer makes this a one-time step for it: Update can call it every
  // frame, and a script that later enables the same renderer is not overruled.
  if (!m_SpriteMask || m_SpriteMask.get() == hiddenMask_.get()) return;
  m_SpriteMask->setEnabled(false);
  hiddenMask_ = m_SpriteMask;
}

void CustomerRectMaskGroup::Start() {
  InitAllMaskChild();
  UpdateAllMaskChild();
}

void CustomerRectMaskGroup::Update() {
  ClearLostChildren();
  if (!m_SpriteMask) return;
  // A mask given after creation (by a script) is not drawn either.
  if (engine::Application::isPlaying()) HideMask();
  // While the sprite stays still, no child is touched. SetWorldRect has to come first, because the
  // children read the cached rectangle during their refresh.
  if (m_SpriteMask->bounds() != mLastMaskBounds) {
    SetWorldRect();
    UpdateAllMaskChild();
  }
}

void CustomerRectMaskGroup::OnDestroy() {
  if (!mChildrenList) return;
  // Drop the list first so that children leaving now change nothing.
  auto children = std::move(*mChildrenList);
  // With the list gone, AddMaskChild and RemoveMaskChild have nothing to change, so the loop below
  // runs over a vector that only it can reach.
  mChildrenList.reset();
  for (auto& child : children)
    if (!IsLostChild(child)) child->OnGroupDestroyed(this);
}

void CustomerRectMaskGroup::SetWorldRect() {
  if (!m_SpriteMask) return;
  mLastMaskBounds = m_SpriteMask->bounds();
  const engine::Vector4 r = masking::CenteredWorldRect(*m_SpriteMask);
  mMaskRect = engine::Rect(r.x, r.y, r.z, r.w);
}

void CustomerRectMaskGroup::ClearLostChildren() {
  // RemoveMaskChild raises the flag, so the scan is skipped in frames where no child has left.
  if (!bChildrenLost || !mChildrenList) return;
  std::erase_if(*mChildrenList, IsLostChild);
  bChildrenLost = false;
}

void CustomerRectMaskGroup::InitAllMaskChild() {
  std::vector<CustomerRectMaskGroupChildren*> found;
  sceneObject()->GetComponentsInChildren(found, false);
  for (CustomerRectMaskGroupChildren* child : found)
    if (child->m_ValidParentMaskGroup) AddMaskChild(child);
}

void CustomerRectMaskGroup::UpdateAllMaskChild() {
  if (!mChildrenList) return;
  ClearLostChildren();
  // By index: a child may join or leave while it refreshes.
  for (size_t i = 0; mChildrenList && i < mChildrenList->size(); ++i) {
    CustomerRectMaskGroupChildren* child = (*mChildrenList)[i].get();
    if (child) child->UpdateMaskGroupClipRect();
  }
}

void CustomerRectMaskGroup::AddMaskChild(CustomerRectMaskGroupChildren* child) {
  if (!child || !mChildrenList) return;
  // A child can arrive through its own SwitchMaskGroup and again through the scan in Start; the
  // search keeps it listed once.
  for (auto& c : *mChildrenList)
    if (c.get() == child) return;
  mChildrenList->emplace_back(child);
}

void CustomerRectMaskGroup::RemoveMaskChild(CustomerRectMaskGroupChildren* child) {
  if (mChildrenList && child)
    std::erase_if(*mChildrenList, [child](const auto& c) { return c.get() == child; });
  // Raised even when no entry matched, so the next purge also drops entries that no longer lead to
  // a living child.
  bChildrenLost = true;
}

std::vector<CustomerRectMaskGroupChildren*> CustomerRectMaskGroup::children() const {
  std::vector<CustomerRectMaskGroupChildren*> out;
  if (mChildrenList)
    for (auto& c : *mChildrenList)
      if (c) out.push_back(c.get());
  return out;
}

// ---- children ----------------------------------------------------------------

void CustomerRectMaskGroupChildren::InitMaskGroup() {
  if (m_ValidParentMaskGroup) SwitchParent();
  else SetGroupMask(m_RectMaskGroup.get());
}

void CustomerRectMaskGroupChildren::SwitchParent() {
  if (!m_ValidParentMaskGroup) return;
  SwitchMaskGroup(sceneObject()->GetComponentInParent<CustomerRectMaskGroup>());
}

void CustomerRectMaskGroupChildren::SwitchMaskGroup(CustomerRectMaskGroup* newGroup) {
  // Leaving comes before joining, so switching to the same group still ends with one entry, now
  // last in the list. The reference must be set before the refresh, which reads the rectangle
  // through it; a null group refreshes the child as having none.
  if (CustomerRectMaskGroup* current = m_RectMaskGroup.get()) current->RemoveMaskChild(this);
  if (newGroup) newGroup->AddMaskChild(this);
  m_RectMaskGroup = engine::Ref<CustomerRectMaskGroup>(newGroup);
  UpdateMaskGroupClipRect();
}

void CustomerRectMaskGroupChildren::SetGroupMask(CustomerRectMaskGroup* group) {
  if (m_ValidParentMaskGroup) {
    engine::Log::Error("自定义 GroupMask，请设置 m_ValidParentMaskGroup 字段 为 false");
    return;
  }
  // Before initialisation there is nothing to write the rectangle into, so only the reference is
  // kept, and InitMaskGroup joins the group later.
  if (orInit()) SwitchMaskGroup(group);
  else m_RectMaskGroup = engine::Ref<CustomerRectMaskGroup>(group);
}

void CustomerRectMaskGroupChildren::setValidParentMaskGroup(bool value) {
  if (value == m_ValidParentMaskGroup) return;
  m_ValidParentMaskGroup = value;
  // Turning automatic mode off keeps the current group until SetGroupMask replaces it.
  if (value) SwitchParent();
}

std::optional<engine::Vector4> CustomerRectMaskGroupChildren::GroupRectXYWH() const {
  const CustomerRectMaskGroup* g = m_RectMaskGroup.get();
  if (!g) return std::nullopt;
  const engine::Rect r = g->GetWorldRect();
  return engine::Vector4(r.x, r.y, r.width, r.height);
}

std::optional<engine::Vector4> CustomerRectMaskGroupChildren::GroupRectMinMax() const {
  const CustomerRectMaskGroup* g = m_RectMaskGroup.get();
  if (!g) return std::nullopt;
  const engine::Rect r = g->GetWorldRect();
  // A rectangle at x 2, y 1 with width 4 and height 3 gives (2, 1, 6, 4) here and (2, 1, 4, 3)
  // from GroupRectXYWH.
  return engine::Vector4(r.xMin(), r.yMin(), r.xMax(), r.yMax());
}

void CustomerRectMaskGroupChildren::OnGroupDestroyed(CustomerRectMaskGroup* group) {
  // A child that has since moved to another group keeps it. Otherwise the reference is cleared
  // before the refresh, so the refresh finds no rectangle.
  if (m_RectMaskGroup.get() != group) return;
  m_RectMaskGroup = engine::Ref<CustomerRectMaskGroup>();
  masking::WarnOnce(toldGroupLost_, maskClassName(), *this, "its mask group was destroyed; drawn without the group mask");
  UpdateMaskGroupClipRect();
}

void CustomerRectMaskGroupChildren::OnDestroy() {
  if (CustomerRectMaskGroup* g = m_RectMaskGroup.get()) g->RemoveMaskChild(this);
}

using engine::reflect::Class;

REELWICK_REFLECT(CustomerRectMaskGroup) {
  Class<CustomerRectMaskGroup>("CustomerRectMaskGroup", "Clips the maskable renderers below it to a rectangle")
      .base<engine::Behaviour>()
      .method("UpdateAllMaskChild", &CustomerRectMaskGroup::UpdateAllMaskChild,
              "Purges lost children and refreshes every registered child")
      .method("GetWorldRect", &CustomerRectMaskGroup::GetWorldRect, "The clip rectangle in world units")
      .method("AddMaskChild", &CustomerRectMaskGroup::AddMaskChild, "Registers a child (once)")
      .names({"child"})
      .method("RemoveMaskChild", &CustomerRectMaskGroup::RemoveMaskChild, "Unregisters a child")
      .names({"child"})
      .field("m_SpriteMask", &CustomerRectMaskGroup::m_SpriteMask, "The sprite renderer outlining the rectangle");
  // The property runs the setter, which finds the group again when switched on; the field writes
  // the bare flag and does not.
  Class<CustomerRectMaskGroupChildren>("CustomerRectMaskGroupChildren", "Base of the renderers a group can clip")
      .base<engine::Behaviour>()
      .method("SetGroupMask", &CustomerRectMaskGroupChildren::SetGroupMask,
              "Gives the child a group (explicit mode only)")
      .names({"group"})
      .method("UpdateMaskGroupClipRect", &CustomerRectMaskGroupChildren::UpdateMaskGroupClipRect,
              "Writes the group rectangle, or its absence, into the clip values")
      .property("ValidParentMaskGroup", &CustomerRectMaskGroupChildren::ValidParentMaskGroup,
                &CustomerRectMaskGroupChildren::setValidParentMaskGroup,
                "True: the group is found from the hierarchy; false: it is given")
      .field("m_RectMaskGroup", &CustomerRectMaskGroupChildren::m_RectMaskGroup, "The group this child belongs to")
      .field("m_ValidParentMaskGroup", &CustomerRectMaskGroupChildren::m_ValidParentMaskGroup,
             "Scene value of the automatic mode");
}
