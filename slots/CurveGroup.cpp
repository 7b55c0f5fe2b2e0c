/*
 * Finds the drum for a renderer and gives the point its shader bends around.
 */
#include "slots/CurveGroup.h"

#include "engine/core/Errors.h"
#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"

// The search starts at the object itself, and the throw means callers can use the result without a
// null test.
CurveGroup* CurveGroup::Require(const engine::Component& self, const char* who) {
  CurveGroup* group = self.sceneObject()->GetComponentInParent<CurveGroup>(true);
  if (!group)
    throw engine::NullReferenceException(std::string(who) + ".Build: '" + self.sceneObject()->name() +
                                         "' has no CurveGroup on itself or above it");
  return group;
}

// A group at (0, 2, 10) with radius 5 gives (0, 2, 15, w). The radius is added in world units,
// whatever the group's scale.
engine::Vector4 CurveGroup::AxisPoint(float w) const {
  const engine::Vector3 p = transform()->position();
  return {p.x, p.y, p.z + m_curveRadius, w};
}

using engine::reflect::Class;

REELWICK_REFLECT(CurveGroup) {
  Class<CurveGroup>("CurveGroup", "Marks a drum: its radius and visible band")
      .base<engine::Behaviour>()
      .field("m_curveRadius", &CurveGroup::m_curveRadius, "Drum radius, world units")
      .field("m_areaSize", &CurveGroup::m_areaSize, "Visible width and height of the band");
}
