/*
 * Narrows pointer hits on a UI element to the shape of a 2D collider: Awake caches the collider
 * and rect transform, the filter projects the screen point onto the element's plane and asks the
 * collider, and the reflection block exposes both by name.
 */
#include "masking/UIPolygonRaycast.h"

#include "engine/core/Log.h"
#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Camera.h"

void UIPolygonRaycast::Awake() {
  myCollider = GetComponent<engine::Collider2D>();
  // The cast gives null when the object has a plain transform; the filter then refuses every hit.
  rectTransform = dynamic_cast<engine::RectTransform*>(transform());
}

bool UIPolygonRaycast::IsRaycastLocationValid(engine::Vector2 screenPos, engine::Camera* eventCamera) {
  engine::Collider2D* collider = myCollider.get();
  engine::RectTransform* rect = rectTransform.get();
  if (!collider || !rect) {
    // Without a shape nothing can be inside it.
    if (!reportedMissing_)
      engine::Log::Warning("UIPolygonRaycast: '" + sceneObject()->path() + "' has no 2D collider or rect transform");
    reportedMissing_ = true;
    return false;
  }
  // OverlapPoint takes world coordinates, so the screen point is converted first and its z
  // dropped.
  engine::Vector3 world;
  if (!engine::RectTransformUtility::ScreenPointToWorldPointInRectangle(rect, screenPos, eventCamera, world))
    return false;
  return collider->OverlapPoint(engine::Vector2(world.x, world.y));
}

using namespace engine::reflect;

REELWICK_REFLECT(UIPolygonRaycast) {
  Class<UIPolygonRaycast>("UIPolygonRaycast", "Lets pointer hits through only inside the 2D collider")
      .base<engine::Behaviour>()
      .field("myCollider", &UIPolygonRaycast::myCollider, "The shape that accepts hits")
      .field("rectTransform", &UIPolygonRaycast::rectTransform, "The element's rect transform")
      .method("IsRaycastLocationValid", &UIPolygonRaycast::IsRaycastLocationValid,
              "Whether a screen point seen through the camera lies in the shape")
      .names({"screenPos", "eventCamera"});
}
