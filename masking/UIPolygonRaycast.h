#pragma once
// Lets pointer hits reach its UI element only inside the 2D collider on the
// same object (a round button, a star), not anywhere in its rectangle.
#include "engine/core/Component.h"
#include "engine/physics/Physics2D.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/RectTransform.h"

class UIPolygonRaycast : public engine::Behaviour, public engine::ICanvasRaycastFilter {
 public:
  engine::Ref<engine::Collider2D> myCollider;
  engine::Ref<engine::RectTransform> rectTransform;

  void Awake() override;
  bool IsRaycastLocationValid(engine::Vector2 screenPos, engine::Camera* eventCamera) override;

 private:
  bool reportedMissing_ = false;
};
