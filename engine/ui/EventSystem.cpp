/*
 * Turns a pointer position and a pressed flag into events on UI objects. Each step raycasts the
 * canvases, takes the topmost hit, and then handles press or release, dragging, and enter and
 * exit, in that order. The state between steps lives in pointer_, which is also the event data
 * handed to the pointer handlers. GetEventHandler picks the receiving object by climbing from the
 * hit, and Execute calls the handlers on it.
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
std::vector<EventSystem*>& Enabled() {
  static std::vector<EventSystem*> r;
  return r;
}

// Every raycast filter from the graphic's object up to (and including) its canvas's object must accept.
bool FiltersAccept(SceneObject* object, const Canvas* canvas, Vector2 point, Camera* camera) {
  // Disabled behaviours are passed over, so switching a filter off lifts its veto. The canvas's
  // own object is asked before the loop stops; objects above it are not.
  for (SceneObject* o = object; o;) {
    for (const auto& c : o->components()) {
      auto* b = dynamic_cast<Behaviour*>(c.get());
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

// The most recently enabled system wins; when it is disabled, the one enabled before it takes over
// again.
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

// Works on the lists of each canvas's last layout, so a graphic added since then is not hit until
// the next one.
void EventSystem::RaycastAll(Vector2 point, std::vector<RaycastResult>& results) {
  results.clear();
  for (Canvas* canvas : Canvas::all()) {
    if (!canvas->isActiveAndEnabled()) continue;
    Camera* camera = canvas->eventCamera();
    // A nested canvas is ranked by its root's layer and order, since the whole tree sorts as one
    // unit.
    Canvas* root = canvas->rootCanvas();
    int layer = SortingLayer::GetLayerValueFromName(root->sortingLayerName());
    int depth = 0;
    for (Graphic* g : canvas->graphicsInOrder()) {
      // Counted before the tests below, so depth is the graphic's place in drawing order and
      // skipped graphics leave gaps.
      ++depth;
      if (!g->isActiveAndEnabled() || !g->raycastTarget || g->destroyRequested()) continue;
      if (!g->Raycast(point, camera)) continue;
      // Comes last because it climbs the hierarchy, which is needless for a graphic the point
      // misses.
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
  // Larger values come first, so the front is the topmost hit: order 5 at depth 1 beats order 0 at
  // depth 40 in the same layer. Full ties keep the order in which the canvases were visited.
  std::stable_sort(results.begin(), results.end(), [](const RaycastResult& a, const RaycastResult& b) {
    if (a.sortingLayer != b.sortingLayer) return a.sortingLayer > b.sortingLayer;
    if (a.sortingOrder != b.sortingOrder) return a.sortingOrder > b.sortingOrder;
    return a.depth > b.depth;
  });
}

// The selection changes between the two calls: during OnDeselect the current selection is still
// the old object, and during OnSelect it is already the new one. Selecting the same object again
// raises nothing.
void EventSystem::SetSelectedGameObject(SceneObject* object) {
  if (selected_.get() == object) return;
  BaseEventData e;
  if (SceneObject* old = selected_.get()) Execute<IDeselectHandler>(old, [&](IDeselectHandler& h) { h.OnDeselect(e); });
  selected_ = object;
  e.selectedObject = object;
  if (object) Execute<ISelectHandler>(object, [&](ISelectHandler& h) { h.OnSelect(e); });
}

// Compares the parent chains of the old and new object, so shared ancestors get neither event:
// moving from B to C, both children of A, exits B and enters C while A stays entered.
void EventSystem::HandleEnterExit(SceneObject* newEnter) {
  SceneObject* old = pointer_.pointerEnter.get();
  if (old == newEnter) return;
  auto chain = [](SceneObject* o, std::vector<SceneObject*>& out) {
    out.clear();
    for (; o;) {
      out.push_back(o);
      Transform* p = o->transform()->parent();
      o = p ? p->sceneObject() : nullptr;
    }
  };
  // The chains are members so that their storage is reused from step to step.
  chain(old, oldChain_);
  chain(newEnter, newChain_);
  // Exit the objects the pointer left, innermost first; enter the new ones, outermost first.
  for (SceneObject* o : oldChain_)
    if (std::find(newChain_.begin(), newChain_.end(), o) == newChain_.end())
      Execute<IPointerExitHandler>(o, [&](IPointerExitHandler& h) { h.OnPointerExit(pointer_); });
  // Set between the two loops: exit handlers still see the old object in pointerEnter, enter
  // handlers the new one.
  pointer_.pointerEnter = newEnter;
  for (auto it = newChain_.rbegin(); it != newChain_.rend(); ++it)
    if (std::find(oldChain_.begin(), oldChain_.end(), *it) == oldChain_.end())
      Execute<IPointerEnterHandler>(*it, [&](IPointerEnterHandler& h) { h.OnPointerEnter(pointer_); });
}

void EventSystem::Process(Vector2 point, bool pressed) {
  // Press and release are changes against the previous call, so a held button gives neither. The
  // old flag must be read before it is overwritten, as must the old position for delta.
  bool pressedNow = pressed && !wasPressed_, releasedNow = !pressed && wasPressed_;
  wasPressed_ = pressed;
  pointer_.delta = point - pointer_.position;
  pointer_.position = point;
  RaycastAll(point, hits_);
  pointer_.pointerCurrentRaycast = hits_.empty() ? RaycastResult() : hits_.front();
  // With no hit the camera of the last hit stays in place.
  if (!hits_.empty()) pointer_.enterEventCamera = hits_.front().graphic->canvas()->eventCamera();

  // The press step goes first because it sets pointerDrag for ProcessDrag, and on release clears
  // it, so no OnDrag follows OnEndDrag.
  ProcessPress(pressedNow, releasedNow);
  ProcessDrag();
  HandleEnterExit(pointer_.pointerCurrentRaycast.gameObject.get());

  // Read after the handlers above have run, as a press may have changed the selection in this same
  // step.
  if (SceneObject* s = selected_.get()) {
    BaseEventData e;
    e.selectedObject = s;
    Execute<IUpdateSelectedHandler>(s, [&](IUpdateSelectedHandler& h) { h.OnUpdateSelected(e); });
  }
}

void EventSystem::ProcessPress(bool pressedNow, bool releasedNow) {
  SceneObject* hit = pointer_.pointerCurrentRaycast.gameObject.get();
  if (pressedNow) {
    pointer_.eligibleForClick = true;
    // The jump from the last known position to the press point is not a drag, so it must not reach
    // OnDrag.
    pointer_.delta = Vector2();
    pointer_.dragging = false;
    pointer_.pressPosition = pointer_.position;
    pointer_.pointerPressRaycast = pointer_.pointerCurrentRaycast;
    pointer_.pressEventCamera = pointer_.enterEventCamera;
    // Pressing selects what is pressed (or clears the selection on empty space).
    SceneObject* selectable = hit ? GetEventHandler<ISelectHandler>(hit) : nullptr;
    SetSelectedGameObject(selectable);
    SceneObject* press = hit ? GetEventHandler<IPointerDownHandler>(hit) : nullptr;
    if (press) Execute<IPointerDownHandler>(press, [&](IPointerDownHandler& h) { h.OnPointerDown(pointer_); });
    // Without a down handler the click handler becomes the pressed object.
    if (!press && hit) press = GetEventHandler<IPointerClickHandler>(hit);
    // For a label inside a Button, pointerPress is the Button's object and rawPointerPress the
    // label. It is assigned after OnPointerDown has run.
    pointer_.pointerPress = press;
    pointer_.rawPointerPress = hit;
    pointer_.clickCount = 1;
    // Searched separately from the press, so a Button inside a ScrollRect can take the press while
    // the ScrollRect takes the drag.
    SceneObject* drag = hit ? GetEventHandler<IDragHandler>(hit) : nullptr;
    pointer_.pointerDrag = drag;
    if (drag)
      Execute<IInitializePotentialDragHandler>(
          drag, [&](IInitializePotentialDragHandler& h) { h.OnInitializePotentialDrag(pointer_); });
  }
  if (releasedNow) {
    SceneObject* press = pointer_.pointerPress.get();
    if (press) Execute<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(pointer_); });
    // A click is a release over the object that took the press.
    SceneObject* clickHandler = hit ? GetEventHandler<IPointerClickHandler>(hit) : nullptr;
    // Comparing handlers rather than hits lets a press on a button's label and a release on its
    // background count as a click. A drop is tried when there was no click and a drag was under
    // way.
    if (press && press == clickHandler && pointer_.eligibleForClick)
      Execute<IPointerClickHandler>(press, [&](IPointerClickHandler& h) { h.OnPointerClick(pointer_); });
    else if (hit && pointer_.dragging)
      if (SceneObject* drop = GetEventHandler<IDropHandler>(hit))
        Execute<IDropHandler>(drop, [&](IDropHandler& h) { h.OnDrop(pointer_); });
    pointer_.eligibleForClick = false;
    // OnDrop comes before OnEndDrag, and the fields are cleared after both, so either handler can
    // still read pointerDrag.
    if (pointer_.dragging)
      if (SceneObject* drag = pointer_.pointerDrag.get())
        Execute<IEndDragHandler>(drag, [&](IEndDragHandler& h) { h.OnEndDrag(pointer_); });
    pointer_.lastPress = press;
    pointer_.pointerPress = nullptr;
    pointer_.rawPointerPress = nullptr;
    pointer_.dragging = false;
    pointer_.pointerDrag = nullptr;
  }
}

void EventSystem::ProcessDrag() {
  SceneObject* drag = pointer_.pointerDrag.get();
  // Process has already updated wasPressed_, so here it tells whether the pointer is down in this
  // step.
  if (!drag || !wasPressed_) return;
  if (!pointer_.dragging) {
    // Squared lengths avoid a square root. With a threshold of 10, a move of (6, 7) gives 85 < 100
    // and waits; (6, 8) gives 100 and begins the drag. The distance is in screen pixels, whatever
    // the canvas scale.
    Vector2 moved = pointer_.position - pointer_.pressPosition;
    float threshold = static_cast<float>(pixelDragThreshold);
    if (pointer_.useDragThreshold && Vector2::Dot(moved, moved) < threshold * threshold) return;
    Execute<IBeginDragHandler>(drag, [&](IBeginDragHandler& h) { h.OnBeginDrag(pointer_); });
    pointer_.dragging = true;
    // A press that turned into a drag is no click.
    if (pointer_.pointerPress.get() != drag) {
      // The pressed object gets its pointer-up now, as the release will no longer find it in
      // pointerPress. If one object took both press and drag, this is skipped and a release over
      // it can still click.
      if (SceneObject* press = pointer_.pointerPress.get())
        Execute<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(pointer_); });
      pointer_.eligibleForClick = false;
      pointer_.pointerPress = nullptr;
    }
  }
  // The first OnDrag carries this step's motion, not the whole way from the press: after two moves
  // of 6 along x, the drag begins at 12 with a delta of 6. A resting pointer sends nothing.
  if (pointer_.delta.x != 0 || pointer_.delta.y != 0)
    Execute<IDragHandler>(drag, [&](IDragHandler& h) { h.OnDrag(pointer_); });
}

using namespace reflect;

// The selected object is exposed without a setter, so scripts change it through
// SetSelectedGameObject, which raises the select and deselect events.
REELWICK_REFLECT(EngineEventSystem) {
  Class<EventSystem>("Engine.EventSystem", "Delivers pointer and selection events to UI objects")
      .base<Behaviour>()
      .staticProperty("current", &EventSystem::current, nullptr, "The enabled event system")
      .field("pixelDragThreshold", &EventSystem::pixelDragThreshold, "Pixels moved before a drag begins")
      .property("currentSelectedGameObject", &EventSystem::currentSelectedGameObject, nullptr, "The selected object")
      .method("SetSelectedGameObject", &EventSystem::SetSelectedGameObject, "Selects an object (nil clears)")
      .method("IsPointerOverGameObject", &EventSystem::IsPointerOverGameObject,
              "Whether the pointer is over a graphic that takes hits");
}

}  // namespace engine
