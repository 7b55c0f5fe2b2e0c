#pragma once
// A group rectangle that clips every maskable renderer below it. The group's
// mask sprite outlines the rectangle and is hidden while the game runs; the
// group pushes the rectangle to its children only when the sprite's world
// bounds change.
#include <optional>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Vector.h"
#include "engine/render/SpriteRenderer.h"

class CustomerRectMaskGroupChildren;

class CustomerRectMaskGroup : public engine::Behaviour {
 public:
  // Purges lost children, then refreshes every registered child.
  void UpdateAllMaskChild();
  // The clip rectangle (x min, y min, width, height) in world units.
  engine::Rect GetWorldRect() const { return mMaskRect; }
  void AddMaskChild(CustomerRectMaskGroupChildren* child);
  void RemoveMaskChild(CustomerRectMaskGroupChildren* child);
  // The registered children in order of registration; empty once destroyed.
  std::vector<CustomerRectMaskGroupChildren*> children() const;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  engine::Ref<engine::SpriteRenderer> m_SpriteMask;

 private:
  void SetWorldRect();
  void HideMask();
  void InitAllMaskChild();
  void ClearLostChildren();

  // Dropped (nullopt) when the group is destroyed.
  std::optional<std::vector<engine::Ref<CustomerRectMaskGroupChildren>>> mChildrenList{std::in_place};
  engine::Rect mMaskRect;
  engine::Bounds mLastMaskBounds;
  bool bChildrenLost = false;
  engine::Ref<engine::SpriteRenderer> hiddenMask_;
};

// The base of every renderer a group can clip. In automatic mode the child
// belongs to the nearest group on its own object or above it; in explicit
// mode to the group it is given.
class CustomerRectMaskGroupChildren : public engine::Behaviour {
 public:
  // Initialisation complete: the derived class's block or materials exist.
  virtual bool orInit() const { return false; }
  // Joins the group: found from the hierarchy, or the one stored.
  virtual void InitMaskGroup();
  // Writes the group rectangle, or its absence, into the clip values.
  virtual void UpdateMaskGroupClipRect() {}
  // Re-finds the group (automatic mode only).
  void SwitchParent();
  // Leaves the current group, joins `newGroup` (may be null), refreshes.
  void SwitchMaskGroup(CustomerRectMaskGroup* newGroup);
  // Explicit mode only: gives the child a group.
  void SetGroupMask(CustomerRectMaskGroup* group);

  bool ValidParentMaskGroup() const { return m_ValidParentMaskGroup; }
  void setValidParentMaskGroup(bool value);

  CustomerRectMaskGroup* group() const { return m_RectMaskGroup.get(); }
  // The group's rectangle as (x min, y min, width, height), or nullopt without a group.
  std::optional<engine::Vector4> GroupRectXYWH() const;
  // The same as (x min, y min, x max, y max), the form texts read as "_ClipRect".
  std::optional<engine::Vector4> GroupRectMinMax() const;

  // Called by a group that is being destroyed: the child goes on unclipped.
  void OnGroupDestroyed(CustomerRectMaskGroup* group);

  void OnDestroy() override;
  void OnTransformParentChanged() override { SwitchParent(); }

  engine::Ref<CustomerRectMaskGroup> m_RectMaskGroup;
  bool m_ValidParentMaskGroup = true;

 protected:
  // The class name used in this child's log lines.
  virtual const char* maskClassName() const { return "CustomerRectMaskGroupChildren"; }
  bool toldGroupLost_ = false;
};
