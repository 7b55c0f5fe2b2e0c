#pragma once
// Editor drawing aids. While the scene view draws, registered drawers append
// lines in the current colour; the editor (or a test) reads them afterwards.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Matrix4x4.h"

namespace engine {

struct GizmoLine {
  Vector3 from;
  Vector3 to;
  Color color;
};

class Gizmos {
 public:
  // The colour of the lines drawn next; white again before each drawer runs.
  static Color color;

  static void DrawLine(const Vector3& from, const Vector3& to);
  // Lines of the last scene-view draw, in drawing order.
  static const std::vector<GizmoLine>& lines();
  static void ClearLines();

  // A component draws while it is enabled and its object active; the entry goes with the component.
  using DrawerId = uint64_t;
  static DrawerId AddDrawer(Behaviour* owner, std::function<void()> draw);
  static void RemoveDrawer(DrawerId id);

  // One scene-view draw: clears the lines, then runs every live, enabled drawer in registration order.
  static void DrawAll();
};

}  // namespace engine
