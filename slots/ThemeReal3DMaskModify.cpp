/*
 * Copies the world positions of the visible window's two edge transforms into a list of symbol
 * materials when ModifyMaterialInfo is called.
 */
#include "slots/ThemeReal3DMaskModify.h"

#include "engine/core/Errors.h"
#include "engine/core/Reflect.h"

using engine::Vector3;
using engine::Vector4;

namespace {

struct MaskIds {
  int up = engine::PropertyToID("_WorldPosMaskPosUp");
  int down = engine::PropertyToID("_WorldPosMaskPosDown");
};

const MaskIds& Ids() {
  static const MaskIds ids;
  return ids;
}

// Throws with the field's name when the edge is unset, so the message tells which of the two is
// missing.
Vector4 EdgeOf(const engine::Ref<engine::Transform>& edge, const char* which) {
  if (!edge) throw engine::NullReferenceException(std::string("ThemeReal3DMaskModify: ") + which + " is not set");
  const Vector3 p = edge->position();
  return Vector4(p.x, p.y, p.z, 1);
}

}  // namespace

void ThemeReal3DMaskModify::ModifyMaterialInfo() {
  const MaskIds& ids = Ids();
  // The bounds are a snapshot, so the method has to be called again after an edge moves. A null
  // entry stops the loop: materials before it already have the new bounds and those after it keep
  // the old ones.
  for (size_t i = 0; i < mOriMaterialList.size(); ++i) {
    engine::Material* material = mOriMaterialList[i].get();
    if (!material)
      throw engine::NullReferenceException("ThemeReal3DMaskModify: mOriMaterialList[" + std::to_string(i) +
                                           "] is null");
    // The edges are read inside the loop, so an empty list succeeds even when neither edge is set.
    material->SetVector(ids.up, EdgeOf(_WorldPosMaskPosUp, "_WorldPosMaskPosUp"));
    material->SetVector(ids.down, EdgeOf(_WorldPosMaskPosDown, "_WorldPosMaskPosDown"));
  }
}

using engine::reflect::Class;

REELWICK_REFLECT(ThemeReal3DMaskModify) {
  Class<ThemeReal3DMaskModify>("ThemeReal3DMaskModify", "Gives the drum's symbol materials the window edges")
      .base<engine::Behaviour>()
      .method("ModifyMaterialInfo", &ThemeReal3DMaskModify::ModifyMaterialInfo,
              "Writes the window edges' world positions into every listed material")
      .field("_WorldPosMaskPosUp", &ThemeReal3DMaskModify::_WorldPosMaskPosUp, "Upper edge of the visible window")
      .field("_WorldPosMaskPosDown", &ThemeReal3DMaskModify::_WorldPosMaskPosDown, "Lower edge of the visible window")
      .field("mOriMaterialList", &ThemeReal3DMaskModify::mOriMaterialList, "The symbol materials to update");
}
