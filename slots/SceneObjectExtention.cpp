#include "slots/SceneObjectExtention.h"

#include <vector>

#include "engine/core/Reflect.h"

using engine::Transform;

Transform* SceneObjectExtention::FindDeepChild(Transform* aParent, std::string_view aName) {
  if (!aParent) throw engine::NullReferenceException("FindDeepChild: the parent is null");
  if (Transform* direct = aParent->Find(aName)) return direct;
  for (Transform* child : aParent->children())
    if (Transform* found = FindDeepChild(child, aName)) return found;
  return nullptr;
}

void SceneObjectExtention::DestroyAllChildren(Transform* aParent) {
  if (!aParent) throw engine::NullReferenceException("DestroyAllChildren: the parent is null");
  // A copy: without a running World, Destroy takes effect at once and edits the list.
  std::vector<Transform*> children = aParent->children();
  for (Transform* child : children) engine::Object::Destroy(child->sceneObject());
}

int32_t SceneObjectExtention::CountCornersVisible(const RectCornerSource& rectTransform,
                                                  const ScreenPointProjector& camera) {
  const float width = camera.screenWidth();
  const float height = camera.screenHeight();
  rectTransform.GetWorldCorners(objectCorners);
  int32_t visible = 0;
  for (const engine::Vector3& corner : objectCorners) {
    engine::Vector3 p = camera.WorldToScreenPoint(corner);
    if (p.x >= 0 && p.x < width && p.y >= 0 && p.y < height) ++visible;
  }
  return visible;
}

using engine::reflect::Class;
using engine::reflect::StaticClass;

REELWICK_REFLECT(SceneObjectExtention) {
  Class<SceneObjectExtention>("SceneObjectExtention", "Helper operations on scene objects",
                              engine::reflect::ClassKind::Static)
      .staticMethod(
          "FindDeepChild",
          [](Transform* parent, const std::string& name) { return SceneObjectExtention::FindDeepChild(parent, name); },
          "A descendant by name: direct children first, then each subtree in order")
      .staticMethod(
          "DestroyAllChildren", [](Transform* parent) { SceneObjectExtention::DestroyAllChildren(parent); },
          "Destroys every direct child at the end of the frame");
}
