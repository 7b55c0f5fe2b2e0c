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

  // The engine's pointer hooks, for objects with a collider. An object whose
  // own graphic takes UI hits under an event system hears of the same
  // pointer from the event system, so these stay quiet there.
  void OnMouseUpAsButton() override;
  void OnMouseDown() override;
  void OnMouseEnter() override;
  void OnMouseExit() override;
  void OnMouseUp() override;

  // Whether the UI event system delivers this object's pointer events.
  bool FedByEventSystem() const;

 private:
  // Called on a copy: the handler may replace itself (assign the field) while it runs.
  void Raise(const VoidDelegate& d) {
    if (!d) return;
    const VoidDelegate running = d;
    running(sceneObject());
  }
};
