#pragma once
// Draws, in the editor's scene view, the screen rectangle in which a swipe
// starts a spin, as the scripts define it.
#include <memory>

#include "engine/core/Component.h"
#include "engine/core/Gizmos.h"
#include "slots/ScriptTable.h"

class GizmosShowSpinZone : public engine::Behaviour {
 public:
  void Awake() override;
  void OnDestroy() override;
  // One scene-view draw: reads the zone from the scripts when it can, then draws its four edges.
  void OnDrawGizmos();

  std::shared_ptr<Reelwick::ScriptEnvironment> scriptEnv;
  engine::Rect mZone;

 private:
  engine::Gizmos::DrawerId drawer_ = 0;
};
