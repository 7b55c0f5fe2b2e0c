/*
 * Creates a row of model copies, one per skin material, and assigns that material to the skinned
 * meshes of its copy.
 */
#include "slots/ThemeReal3DModelChangeSkin.h"

#include "engine/core/Errors.h"
#include "engine/core/Instantiate.h"
#include "engine/core/Reflect.h"
#include "engine/core/Transform.h"
#include "engine/render/MeshRenderer.h"

namespace Reelwick {

void ThemeReal3DModelChangeSkin::Execute() {
  std::vector<engine::SkinnedMeshRenderer*> skins;
  // Copies from an earlier call are not removed, so running it twice gives two sets. A null
  // material throws after the copies for the entries before it have been made.
  for (size_t i = 0; i < mSkinMaterialList.size(); ++i) {
    engine::Material* material = mSkinMaterialList[i].get();
    if (!material)
      throw engine::NullReferenceException("ThemeReal3DModelChangeSkin: mSkinMaterialList[" + std::to_string(i) +
                                           "] is null");
    engine::SceneObject* copy = engine::Instantiate(model.get());
    copy->setName(material->name());
    // Must come before the renderer search, which skips inactive objects; a model kept inactive as
    // a template would otherwise yield no renderers.
    copy->SetActive(true);
    // Emptied for each copy so that the previous copy's renderers cannot be given this material.
    skins.clear();
    copy->GetComponentsInChildren(skins, false);
    for (engine::SkinnedMeshRenderer* skin : skins) skin->setSharedMaterial(material);
  }
}

}  // namespace Reelwick

using engine::reflect::Class;
using Reelwick::ThemeReal3DModelChangeSkin;

REELWICK_REFLECT(ThemeReal3DModelChangeSkin) {
  Class<ThemeReal3DModelChangeSkin>("Reelwick.ThemeReal3DModelChangeSkin", "One copy of a model per skin material")
      .base<engine::Behaviour>()
      .method("Execute", &ThemeReal3DModelChangeSkin::Execute, "Makes a copy of the model for every skin material")
      .field("model", &ThemeReal3DModelChangeSkin::model, "The model to copy")
      .field("mSkinMaterialList", &ThemeReal3DModelChangeSkin::mSkinMaterialList, "The skin materials, in order");
}
