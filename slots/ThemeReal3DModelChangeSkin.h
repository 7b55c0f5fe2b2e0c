#pragma once
// Makes one copy of a model per skin material: each copy is named after its
// material and draws every active skinned mesh with it.
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Material.h"

namespace Reelwick {

class ThemeReal3DModelChangeSkin : public engine::Behaviour {
 public:
  // For each material in order: a copy of model at the scene root, named after
  // the material and active, its active skinned-mesh renderers drawing with it.
  void Execute();

  engine::Ref<engine::SceneObject> model;
  std::vector<engine::Ref<engine::Material>> mSkinMaterialList;
};

}  // namespace Reelwick
