/*
 * Turns one pointer sample per frame into handler calls. Update feeds Process, which raycasts into
 * hits_, copies the front hit into pointer_, then runs ProcessPress, ProcessDrag and
 * HandleEnterExit in that order before the update-selected call. The stages pass their findings on
 * through pointer_, wasPressed_ and selected_, which live from step to step: a drag, for instance,
 * needs the target that the press stage stored. Handlers run arbitrary code, so targets are held
 * by Ref and the stages test destroying() before they move on.
 */
#include "engine/ui/EventSystem.h"

#include <algorithm>

#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Physics.h"
#include "engine/render/Camera.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"

namespace engine {

namespace {
// A function-local static is built on first use, so the list exists whatever the order of static
// initialisation. OnEnable and OnDisable keep it in order of enabling.
std::vector<EventSystem*>& Enabled() {
  static std::vector<EventSystem*> r;
  return r;
}

// Every raycast filter from the graphic's object up to (and including) its canvas's object must accept.
bool FiltersAccept(SceneObject* object, const Canvas* canvas, Vector2 point, Camera* camera) {
  // The canvas test follows the component loop, so the canvas's own filters are asked before the
  // walk stops. With a null canvas the walk goes on to the root.
  for (SceneObject* o = object; o;) {
    for (const auto& c : o->components()) {
      auto* b = dynamic_cast<Behaviour*>(c.get());
      // A disabled behaviour has no veto. A component that is not a Behaviour has no enabled state
      // to test here and is asked regardless.
      if (b && !b->isActiveAndEnabled()) continue;
      if (auto* f = dynamic_cast<ICanvasRaycastFilter*>(c.get()))
        if (!f->IsRaycastLocationValid(point, camera)) return false;
    }
    if (canvas && o == canvas->sceneObject()) break;
    Transform* p = o->transform()->parent();
    o = p ? p->sceneObject() : nullptr;
  }
  return true;
}
}  // namespace

// The last one enabled wins. Enable A, then B, and this gives B; disable B and it gives A again.
EventSystem* EventSystem::current() {
  auto& e = Enabled();
  return e.empty() ? nullptr : e.back();
}

void EventSystem::OnEnable() { Enabled().push_back(this); }
void EventSystem::OnDisable() {
  auto& e = Enabled();
  e.erase(std::remove(e.begin(), e.end(), this), e.end());
}

void EventSystem::Update() {
  World* w = World::current();
  if (!w) return;
  PointerInput& input = w->GetOrAddSystem<PointerInput>();
  Process(input.position(), input.pressed());
}

// The output vector is cleared first, so a caller can pass the same one each time and reuse its
// capacity.
void EventSystem::RaycastAll(Vector2 point, std::vector<RaycastResult>& results) {
  results.clear();
  // Destroyed canvases stay listed until their memory goes; their graphics read null once destroyed.
  for (Canvas* canvas : Canvas::all()) {
    if (canvas->destroying() || !canvas->isActiveAndEnabled()) continue;
    Camera* camera = canvas->eventCamera();
    // Layer and order come from the root canvas, the camera from the canvas itself. Graphics of
    // two canvases under one root therefore tie on both keys and are decided by depth.
    Canvas* root = canvas->rootCanvas();
    int layer = SortingLayer::GetLayerValueFromName(root->sortingLayerName());
    int depth = 0;
    for (const Ref<Graphic>& ref : canvas->graphicsInOrder()) {
      // Counted before the tests, so a skipped graphic still uses up a number. The count restarts
      // for each canvas, and later drawn means higher.
      ++depth;
      Graphic* g = ref.get();
      if (!g || !g->isActiveAndEnabled() || !g->raycastTarget || g->destroyRequested()) continue;
      // The graphic's own test goes first, so the walk up the parents is made only for graphics
      // under the point.
      if (!g->Raycast(point, camera)) continue;
      if (!FiltersAccept(g->sceneObject(), canvas, point, camera)) continue;
      RaycastResult r;
      r.gameObject = g->sceneObject();
      r.graphic = g;
      r.screenPosition = point;
      RectTransformUtility::ScreenPointToWorldPointInRectangle(g->rectTransform(), point, camera, r.worldPosition);
      r.depth = depth;
      r.sortingLayer = layer;
      r.sortingOrder = root->sortingOrder();
      results.push_back(r);
    }
  }
  // All three keys sort downwards: order 5 with depth 1 comes before order 2 with depth 9 in the
  // same layer. The sort is stable, so full ties keep the order in which they were found.
  std::stable_sort(results.begin(), results.end(), [](const RaycastResult& a, const RaycastResult& b) {
    if (a.sortingLayer != b.sortingLayer) return a.sortingLayer > b.sortingLayer;
    if (a.sortingOrder != b.sortingOrder) return a.sortingOrder > b.sortingOrder;
    return a.depth > b.depth;
  });
}

void EventSystem::SetSelectedGameObject(SceneObject* object) {
  if (selected_.get() == object) return;
  // The deselect handler may destroy the new one.
  Ref<SceneObject> next = object;
  // During OnDeselect selected_ still names the old object and e.selectedObject is not set yet; by
  // OnSelect both name the new one. The same event object serves both calls.
  BaseEventData e;
  if (SceneObject* old = selected_.get()) Execute<IDeselectHandler>(old, [&](IDeselectHandler& h) { h.OnDeselect(e); });
  selected_ = next;
  e.selectedObject = next;
  if (next) Execute<ISelectHandler>(next.get(), [&](ISelectHandler& h) { h.OnSelect(e); });
}

// Objects on both chains get neither event. Moving from one button to its sibling exits the first
// and enters the second, while their common parent hears nothing.
void EventSystem::HandleEnterExit(SceneObject* newEnter) {
  SceneObject* old = pointer_.pointerEnter.get();
  if (old == newEnter) return;
  // By Ref: an exit or enter handler may destroy objects of either chain.
  auto chain = [](SceneObject* o, std::vector<Ref<SceneObject>>& out) {
    out.clear();
    for (; o;) {
      out.emplace_back(o);
      Transform* p = o->transform()->parent();
      o = p ? p->sceneObject() : nullptr;
    }
  };
  auto contains = [](const std::vector<Ref<SceneObject>>& list, const Ref<SceneObject>& o) {
    // Handles are compared, not get(), because objects that have been destroyed would all read as
    // null and seem equal.
    return std::find_if(list.begin(), list.end(),
                        [&](const Ref<SceneObject>& x) { return x.handleShared() == o.handleShared(); }) != list.end();
  };
  // Both chains are complete before the first handler runs, so reparenting inside a handler does
  // not change who is told. The buffers are members to save allocations, which works because
  // processing_ keeps out a nested step.
  chain(old, oldChain_);
  chain(newEnter, newChain_);
  // Exit the objects the pointer left, innermost first; enter the new ones, outermost first.
  for (const Ref<SceneObject>& o : oldChain_)
    if (o && !contains(newChain_, o)) {
      Execute<IPointerExitHandler>(o.get(), [&](IPointerExitHandler& h) { h.OnPointerExit(pointer_); });
      if (destroying()) return;
    }
  // Set between the two loops: exit handlers still see the old object here, enter handlers the new
  // one.
  pointer_.pointerEnter = newEnter;
  for (auto it = newChain_.rbegin(); it != newChain_.rend(); ++it)
    if (*it && !contains(oldChain_, *it)) {
      Execute<IPointerEnterHandler>(it->get(), [&](IPointerEnterHandler& h) { h.OnPointerEnter(pointer_); });
      if (destroying()) return;
    }
}

void EventSystem::Process(Vector2 point, bool pressed) {
  if (processing_ || destroying()) return;
  processing_ = true;
  // Clears the flag on every return path, including the early ones below; otherwise no later step
  // would run.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{processing_};
  // Handlers may destroy anything, this component too: its memory stays until this returns.
  DispatchScope dispatch;
  // Samples up, down, down, up give a press on the second and a release on the fourth. wasPressed_
  // is then updated at once, so ProcessDrag reads it as the current state.
  bool pressedNow = pressed && !wasPressed_, releasedNow = !pressed && wasPressed_;
  wasPressed_ = pressed;
  pointer_.delta = point - pointer_.position;
  pointer_.position = point;
  RaycastAll(point, hits_);
  pointer_.pointerCurrentRaycast = hits_.empty() ? RaycastResult() : hits_.front();
  if (!hits_.empty()) pointer_.enterEventCamera = hits_.front().graphic->canvas()->eventCamera();

  ProcessPress(pressedNow, releasedNow);
  if (destroying()) return;
  ProcessDrag();
  if (destroying()) return;
  HandleEnterExit(pointer_.pointerCurrentRaycast.gameObject.get());
  if (destroying()) return;

  // Read after the other stages, so an object selected by this step's press gets its first update
  // in the same step.
  if (SceneObject* s = selected_.get()) {
    BaseEventData e;
    e.selectedObject = s;
    Execute<IUpdateSelectedHandler>(s, [&](IUpdateSelectedHandler& h) { h.OnUpdateSelected(e); });
  }
}

void EventSystem::ProcessPress(bool pressedNow, bool releasedNow) {
  // Read again after every handler: any of them may destroy what was hit, or this event system.
  const Ref<SceneObject> hitRef = pointer_.pointerCurrentRaycast.gameObject;
  auto hit = [&] { return hitRef.get(); };
  if (pressedNow) {
    pointer_.eligibleForClick = true;
    // If the drag begins in this same step, as with a threshold of 0, the zero delta keeps
    // ProcessDrag from sending OnDrag for the jump to the press point.
    pointer_.delta = Vector2();
    pointer_.dragging = false;
    pointer_.pressPosition = pointer_.position;
    pointer_.pointerPressRaycast = pointer_.pointerCurrentRaycast;
    pointer_.pressEventCamera = pointer_.enterEventCamera;
    // Pressing selects what is pressed (or clears the selection on empty space).
    SceneObject* selectable = hit() ? GetEventHandler<ISelectHandler>(hit()) : nullptr;
    SetSelectedGameObject(selectable);
    if (destroying()) return;
    Ref<SceneObject> press = hit() ? GetEventHandler<IPointerDownHandler>(hit()) : nullptr;
    if (press) Execute<IPointerDownHandler>(press.get(), [&](IPointerDownHandler& h) { h.OnPointerDown(pointer_); });
    if (destroying()) return;
    // Without a down handler the click handler becomes the pressed object.
    if (!press && hit()) press = GetEventHandler<IPointerClickHandler>(hit());
    pointer_.pointerPress = press;
    pointer_.rawPointerPress = hitRef;
    pointer_.clickCount = 1;
    Ref<SceneObject> drag = hit() ? GetEventHandler<IDragHandler>(hit()) : nullptr;
    // Found separately from the press target: with a button inside a scrolling panel, the button
    // can take the press and the panel the drag.
    pointer_.pointerDrag = drag;
    if (drag)
      Execute<IInitializePotentialDragHandler>(
          drag.get(), [&](IInitializePotentialDragHandler& h) { h.OnInitializePotentialDrag(pointer_); });
    if (destroying()) return;
  }
  if (releasedNow) {
    // Copied first because handlers get pointer_ by reference and may change it. The fields
    // themselves are cleared only at the end, so OnDrop and OnEndDrag can still read pointerDrag.
    const Ref<SceneObject> press = pointer_.pointerPress;
    const bool wasDragging = pointer_.dragging;
    const Ref<SceneObject> drag = pointer_.pointerDrag;
    const bool eligible = pointer_.eligibleForClick;
    if (press) Execute<IPointerUpHandler>(press.get(), [&](IPointerUpHandler& h) { h.OnPointerUp(pointer_); });
    if (destroying()) return;
    // A click is a release over the object that took the press.
    SceneObject* clickHandler = hit() ? GetEventHandler<IPointerClickHandler>(hit()) : nullptr;
    if (press && press.get() == clickHandler && eligible)
      Execute<IPointerClickHandler>(press.get(), [&](IPointerClickHandler& h) { h.OnPointerClick(pointer_); });
    else if (hit() && wasDragging)
      if (SceneObject* drop = GetEventHandler<IDropHandler>(hit()))
        Execute<IDropHandler>(drop, [&](IDropHandler& h) { h.OnDrop(pointer_); });
    if (destroying()) return;
    pointer_.eligibleForClick = false;
    if (wasDragging && drag) Execute<IEndDragHandler>(drag.get(), [&](IEndDragHandler& h) { h.OnEndDrag(pointer_); });
    if (destroying()) return;
    pointer_.lastPress = press;
    pointer_.pointerPress = nullptr;
    pointer_.rawPointerPress = nullptr;
    pointer_.dragging = false;
    pointer_.pointerDrag = nullptr;
  }
}

void EventSystem::ProcessDrag() {
  const Ref<SceneObject> drag = pointer_.pointerDrag;
  if (!drag || !wasPressed_) return;
  if (!pointer_.dragging) {
    Vector2 moved = pointer_.position - pointer_.pressPosition;
    float threshold = static_cast<float>(pixelDragThreshold);
    // Compares squares to avoid a root. With a threshold of 10, a move of (6, 7) gives 85 < 100
    // and waits; (6, 8) gives 100 and begins the drag.
    if (pointer_.useDragThreshold && Vector2::Dot(moved, moved) < threshold * threshold) return;
    Execute<IBeginDragHandler>(drag.get(), [&](IBeginDragHandler& h) { h.OnBeginDrag(pointer_); });
    if (destroying()) return;
    pointer_.dragging = true;
    // A press that turned into a drag is no click.
    if (pointer_.pointerPress.get() != drag.get()) {
      // The pressed object gets its up call now and none at release, as pointerPress is null by
      // then. When one object takes both press and drag, this is skipped and it can still be
      // clicked.
      const Ref<SceneObject> press = pointer_.pointerPress;
      pointer_.eligibleForClick = false;
      pointer_.pointerPress = nullptr;
      if (press) Execute<IPointerUpHandler>(press.get(), [&](IPointerUpHandler& h) { h.OnPointerUp(pointer_); });
      if (destroying()) return;
    }
  }
  if (drag && (pointer_.delta.x != 0 || pointer_.delta.y != 0))
    Execute<IDragHandler>(drag.get(), [&](IDragHandler& h) { h.OnDrag(pointer_); });
}

using namespace reflect;

// The selection is exposed without a setter; changing it goes through SetSelectedGameObject, which
// also sends the deselect and select events.
REELWICK_REFLECT(EngineEventSystem) {
  Class<EventSystem>("Engine.EventSystem", "Delivers pointer and selection events to UI objects")
      .base<Behaviour>()
      .staticProperty("current", &EventSystem::current, nullptr, "The enabled event system")
      .field("pixelDragThreshold", &EventSystem::pixelDragThreshold, "Pixels moved before a drag begins")
      .property("currentSelectedGameObject", &EventSystem::currentSelectedGameObject, nullptr, "The selected object")
      .method("SetSelectedGameObject", &EventSystem::SetSelectedGameObject, "Selects an object (nil clears)")
      .names({"selected"})
      .method("IsPointerOverGameObject", &EventSystem::IsPointerOverGameObject,
              "Whether the pointer is over a graphic that takes hits");
}

}  // namespace engine
