#pragma once
// Forwards a scene object's pointer and selection events to script callbacks,
// each called with the listener's own object.
#include <functional>

#include "engine/core/SceneObject.h"

class EventTriggerListener : public engine::Behaviour {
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

  // Until a UI event system delivers them, the engine's pointer hooks do.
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
