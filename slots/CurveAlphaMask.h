#pragma once
// Turns the CurveItem on its object into an alpha mask: after all updates,
// every frame, it hands its world rectangle and sprite to the curved children
// that registered while building.
#include <vector>

#include "engine/core/Component.h"

class CurveItem;
class CurveSpine;

class CurveAlphaMask : public engine::Behaviour {
 public:
  // Whether the mask item itself is drawn.
  bool showMask = false;
  engine::Ref<CurveItem> m_selfItem;
  std::vector<engine::Ref<CurveItem>> m_curveItemChildrenList;
  std::vector<engine::Ref<CurveSpine>> m_curveSpineChildrenList;

  // Each child is kept once.
  void AddCurveChild(CurveItem* item);
  void AddCurveSpineChild(CurveSpine* item);
  // Feeds every registered child the mask's current rectangle.
  void UpdateChildren();

  void Awake() override;
  void LateUpdate() override { UpdateChildren(); }
};
