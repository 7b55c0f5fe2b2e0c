/*
 * Passes pointer and selection events of a scene object to callbacks that scripts assign. Events
 * arrive by two routes, the UI event system and the engine's mouse hooks for colliders, and both
 * end in the same argument-free handlers, which raise the matching callback. FedByEventSystem
 * decides whether the mouse route stays silent.
 */
#include "host/EventTriggerListener.h"

#include "engine/core/Reflect.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"

using namespace engine;

// Repeated calls for one object return the same listener, so callbacks set earlier are kept. A
// null object throws.
EventTriggerListener* EventTriggerListener::Get(SceneObject* go) {
  if (!go) throw NullReferenceException("EventTriggerListener.Get: the scene object is nil");
  if (auto* listener = go->GetComponent<EventTriggerListener>()) return listener;
  return go->AddComponent<EventTriggerListener>();
}

// An unassigned callback makes the handler do nothing.
void EventTriggerListener::OnPointerClick() { Raise(onClick); }
void EventTriggerListener::OnPointerDown() { Raise(onDown); }
void EventTriggerListener::OnPointerEnter() { Raise(onEnter); }
void EventTriggerListener::OnPointerExit() { Raise(onExit); }
void EventTriggerListener::OnPointerUp() { Raise(onUp); }
void EventTriggerListener::OnSelect() { Raise(onSelect); }
void EventTriggerListener::OnUpdateSelected() { Raise(onUpdateSelect); }

// All conditions must hold: a current event system, and on this very object a graphic that is a
// raycast target, active and under a canvas. A plain collider object has no graphic, so the result
// is false and its mouse hooks are used.
bool EventTriggerListener::FedByEventSystem() const {
  if (!EventSystem::current()) return false;
  const Graphic* g = GetComponent<Graphic>();
  return g && g->raycastTarget && g->isActiveAndEnabled() && g->canvas();
}

// Without this check, an object with both a collider and a UI graphic would raise onClick twice
// for one click.
void EventTriggerListener::OnMouseUpAsButton() {
  if (!FedByEventSystem()) OnPointerClick();
}
void EventTriggerListener::OnMouseDown() {
  if (!FedByEventSystem()) OnPointerDown();
}
void EventTriggerListener::OnMouseEnter() {
  if (!FedByEventSystem()) OnPointerEnter();
}
void EventTriggerListener::OnMouseExit() {
  if (!FedByEventSystem()) OnPointerExit();
}
void EventTriggerListener::OnMouseUp() {
  if (!FedByEventSystem()) OnPointerUp();
}

using namespace engine::reflect;

// The lambdas choose the argument-free overloads and ignore the event data, which defaults to nil,
// so a script may call a handler with or without it.
REELWICK_REFLECT(EventTriggerListener) {
  Class<EventTriggerListener>("EventTriggerListener", "Calls script functions on the object's pointer events")
      .base<Behaviour>()
      .staticMethod("Get", &EventTriggerListener::Get, "The object's listener, attached when missing")
      .names({"go"})
      .field("onClick", &EventTriggerListener::onClick, "Called on a click")
      .field("onDown", &EventTriggerListener::onDown, "Called on pointer down")
      .field("onEnter", &EventTriggerListener::onEnter, "Called when the pointer enters")
      .field("onExit", &EventTriggerListener::onExit, "Called when the pointer leaves")
      .field("onUp", &EventTriggerListener::onUp, "Called on pointer up")
      .field("onSelect", &EventTriggerListener::onSelect, "Called when selected")
      .field("onUpdateSelect", &EventTriggerListener::onUpdateSelect, "Called each update while selected")
      .method("OnPointerClick", [](EventTriggerListener& l, const Value&) { l.OnPointerClick(); }, "Click handler",
              {Value()})
      .names({"eventData"})
      .method("OnPointerDown", [](EventTriggerListener& l, const Value&) { l.OnPointerDown(); }, "Down handler",
              {Value()})
      .names({"eventData"})
      .method("OnPointerEnter", [](EventTriggerListener& l, const Value&) { l.OnPointerEnter(); }, "Enter handler",
              {Value()})
      .names({"eventData"})
      .method("OnPointerExit", [](EventTriggerListener& l, const Value&) { l.OnPointerExit(); }, "Exit handler",
              {Value()})
      .names({"eventData"})
      .method("OnPointerUp", [](EventTriggerListener& l, const Value&) { l.OnPointerUp(); }, "Up handler", {Value()})
      .names({"eventData"})
      .method("OnSelect", [](EventTriggerListener& l, const Value&) { l.OnSelect(); }, "Select handler", {Value()})
      .names({"eventData"})
      .method("OnUpdateSelected", [](EventTriggerListener& l, const Value&) { l.OnUpdateSelected(); },
              "Update-selected handler", {Value()})
      .names({"eventData"});
}
