#pragma once
// The drum that band renderers bend onto: its radius and the visible band.
#include <string>

#include "engine/core/Component.h"
#include "engine/math/Vector.h"

class CurveGroup : public engine::Behaviour {
 public:
  float m_curveRadius = 0;
  // Visible width and height of the band.
  engine::Vector2 m_areaSize;

  // The nearest group on `self` or its ancestors. Band renderers cannot work
  // without one: NullReferenceException naming `who` and the object.
  static CurveGroup* Require(const engine::Component& self, const char* who);
  // "_Center": the drum's axis point, `m_curveRadius` behind the group's plane.
  engine::Vector4 AxisPoint(float w) const;
};
