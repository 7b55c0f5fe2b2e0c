/*
 * Delivers pointer input to listeners and to scrolled content. A click on an enabled, interactable
 * button invokes its event's listeners in turn; a drag is converted to the content's parent space
 * and added to the content's position. The drag keeps no state between events, since each one
 * carries its own delta.
 */
#include "engine/ui/Button.h"

#include "engine/core/Reflect.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"

namespace engine {

void UIEvent::Invoke() {
  // The count is fixed first so that additions wait, and the live size is checked too: if the
  // first of three listeners clears the list, the loop ends after it.
  size_t n = listeners_.size();
  for (size_t i = 0; i < n && i < listeners_.size(); ++i) {
    std::function<void()> f = listeners_[i];  // a listener may clear the list
    if (f) f();
  }
}

Graphic* Button::targetGraphic() const { return sceneObject()->GetComponent<Graphic>(); }

void Button::OnPointerClick(PointerEventData& e) {
  if (!interactable || !isActiveAndEnabled()) return;
  // The local copy keeps the event alive if a listener replaces onClick; a null event is ignored.
  if (auto event = onClick) event->Invoke();
}

void ScrollRect::OnDrag(PointerEventData& e) {
  RectTransform* c = content_.get();
  if (!c) return;
  // The pointer's motion in the content's parent space.
  Canvas* canvas = sceneObject()->GetComponentInParent<Canvas>();
  Camera* camera = canvas ? canvas->eventCamera() : nullptr;
  auto* parent = dynamic_cast<RectTransform*>(c->parent());
  if (!parent) return;
  Vector2 now, before;
  if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(parent, e.position, camera, now)) return;
  if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(parent, e.position - e.delta, camera, before)) return;
  // Subtracting two converted points cancels the parent's origin and leaves its scale: under an
  // overlay canvas with scale factor 2, a motion of 20 pixels moves the content 10 units.
  Vector2 d = now - before;
  if (!horizontal) d.x = 0;
  if (!vertical) d.y = 0;
  c->setAnchoredPosition(c->anchoredPosition() + d);
}

using namespace reflect;

REELWICK_REFLECT(EngineButton) {
  Class<UIEvent>("Engine.UIEvent", "A list of listeners")
      .method("AddListener", &UIEvent::AddListener, "Adds a listener")
      .names({"listener"})
      .method("RemoveAllListeners", &UIEvent::RemoveAllListeners, "Removes every listener")
      .method("Invoke", &UIEvent::Invoke, "Calls the listeners");
  Class<Button>("Engine.Button", "A clickable UI element")
      .base<Behaviour>()
      .field("interactable", &Button::interactable, "Whether clicks are taken")
      .field("onClick", &Button::onClick, "Raised on a click")
      .property("targetGraphic", &Button::targetGraphic, nullptr, "The graphic on its object");
  Class<ScrollRect>("Engine.ScrollRect", "Moves its content by dragging")
      .base<Behaviour>()
      .field("horizontal", &ScrollRect::horizontal, "Whether it scrolls along x")
      .field("vertical", &ScrollRect::vertical, "Whether it scrolls along y")
      .property("content", &ScrollRect::content, &ScrollRect::setContent, "The moved rectangle");
}

}  // namespace engine
