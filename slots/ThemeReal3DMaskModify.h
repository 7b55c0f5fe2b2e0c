#pragma once
// Tells the drum's symbol materials where the visible window ends: the world
// positions of two edge transforms go into each material's window bounds.
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Transform.h"
#include "engine/render/Material.h"

class ThemeReal3DMaskModify : public engine::Behaviour {
 public:
  // Writes "_WorldPosMaskPosUp" and "_WorldPosMaskPosDown" (world position, w = 1)
  // into every material of mOriMaterialList, in order.
  void ModifyMaterialInfo();

  engine::Ref<engine::Transform> _WorldPosMaskPosUp;
  engine::Ref<engine::Transform> _WorldPosMaskPosDown;
  std::vector<engine::Ref<engine::Material>> mOriMaterialList;
};
