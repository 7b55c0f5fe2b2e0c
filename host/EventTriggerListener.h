#pragma once
// Forwards a scene object's pointer and selection events to script callbacks,
// each called with the listener's own object.
#include <functional>

#include "engine/core/SceneObject.h"
#include "engine/ui/EventSystem.h"

class EventTriggerListener : public engine::Behaviour,
                             public engine::IPointerClickHandler,
                             public engine::IPointerDownHandler,
                             public engine::IPointerEnterHandler,
                             public engine::IPointerExitHandler,
                             public engine::IPointerUpHandler,
                             public engine::ISelectHandler,
                             public engine::IUpdateSelectedHandler {
 public:
  using VoidDelegate = std::function<void(engine::SceneObject*)>;
  VoidDelegate onClick, onDown, onEnter, onExit, onUp, onSelect, onUpdateSelect;

  // The listener on go, attaching one when there is none.
  static EventTriggerListener* Get(engine::SceneObject* go);

  // The UI event handlers; the event data is not passed on.
  void OnPointerClick();
  void OnPointerDown();
  void OnPointerEnter();
  void OnPointerExit();
  void OnPointerUp();
  void OnSelect();
  void OnUpdateSelected();

  // The UI event system delivers these on UI objects.
  void OnPointerClick(engine::PointerEventData&) override { OnPointerClick(); }
  void OnPointerDown(engine::PointerEventData&) override { OnPointerDown(); }
  void OnPointerEnter(engine::PointerEventData&) override { OnPointerEnter(); }
  void OnPointerExit(engine::PointerEventData&) override { OnPointerExit(); }
  void OnPointerUp(engine::PointerEventData&) override { OnPointerUp(); }
  void OnSelect(engine::BaseEventData&) override { OnSelect(); }
  void OnUpdateSelected(engine::BaseEventData&) override { OnUpdateSelected(); }

  // Objects with a collider and no UI graphic get them from the engine's pointer hooks.
  void OnMouseUpAsButton() override { OnPointerClick(); }
  void OnMouseDown() override { OnPointerDown(); }
  void OnMouseEnter() override { OnPointerEnter(); }
  void OnMouseExit() override { OnPointerExit(); }
  void OnMouseUp() override { OnPointerUp(); }

 private:
  void Raise(const VoidDelegate& d) {
    if (d) d(sceneObject());
  }
};
