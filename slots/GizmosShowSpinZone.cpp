/*
 * Outlines the swipe zone through a gizmo drawer that is registered in Awake and removed in
 * OnDestroy. Each draw first refreshes mZone from the SceneSlotGame script table, then draws it.
 */
#include "slots/GizmosShowSpinZone.h"

#include "engine/core/Reflect.h"

using engine::Gizmos;
using engine::Vector3;

void GizmosShowSpinZone::Awake() {
  drawer_ = Gizmos::AddDrawer(this, [this] { OnDrawGizmos(); });
}

// The drawer's callback captures this, so it must not outlast the component.
void GizmosShowSpinZone::OnDestroy() { Gizmos::RemoveDrawer(drawer_); }

void GizmosShowSpinZone::OnDrawGizmos() {
  scriptEnv = Reelwick::ScriptEnvironment::Current();
  if (scriptEnv) {
    if (std::shared_ptr<Reelwick::ScriptTable> scene = scriptEnv->GetGlobalTable("SceneSlotGame")) {
      engine::reflect::Value zone = scene->GetValue("mDefaultScreenSpinZoneRect");
      // When the table is absent or the value is not a Rect, mZone keeps its last contents and is
      // still drawn.
      if (const engine::Rect* rect = zone.tryAs<engine::Rect>()) mZone = *rect;
    }
  }
  // A zone at x 10, y 20 with width 100 and height 50 gives edges at x 10 and 110, y 20 and 70.
  const float xMin = mZone.x, yMin = mZone.y, xMax = mZone.x + mZone.width, yMax = mZone.y + mZone.height;
  Gizmos::DrawLine(Vector3(xMin, yMin, 0), Vector3(xMax, yMin, 0));
  Gizmos::DrawLine(Vector3(xMin, yMax, 0), Vector3(xMax, yMax, 0));
  Gizmos::DrawLine(Vector3(xMin, yMin, 0), Vector3(xMin, yMax, 0));
  Gizmos::DrawLine(Vector3(xMax, yMin, 0), Vector3(xMax, yMax, 0));
}

using engine::reflect::Class;

REELWICK_REFLECT(GizmosShowSpinZone) {
  Class<GizmosShowSpinZone>("GizmosShowSpinZone", "Draws the swipe-to-spin zone in the scene view")
      .base<engine::Behaviour>()
      .field("scriptEnv", &GizmosShowSpinZone::scriptEnv, "The boot component's script environment")
      .field("mZone", &GizmosShowSpinZone::mZone, "The zone, screen pixels")
      .method("OnDrawGizmos", &GizmosShowSpinZone::OnDrawGizmos, "Draws the zone");
}
