#pragma once
// The UI event system. Each frame (in its Update, after the World's input
// phase) it reads the pointer from PointerInput, raycasts the graphics of all
// canvases (topmost first: canvas sorting layer and order, then drawing order;
// every raycast filter on the hit object and its parents up to its canvas must
// accept the point), and delivers enter, exit, down, up, click, drag and
// select events to the nearest component up the hierarchy that handles each,
// then update-selected to the selected object. Handlers are components that
// implement the interfaces below.
#include <array>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/math/Vector.h"

namespace engine {

class Camera;
class Graphic;
class SceneObject;

struct RaycastResult {
  Ref<SceneObject> gameObject;
  Ref<Graphic> graphic;
  Vector2 screenPosition;
  Vector3 worldPosition;
  int depth = 0;
  int sortingLayer = 0;
  int sortingOrder = 0;
  bool isValid() const { return gameObject.get() != nullptr; }
};

struct BaseEventData {
  bool used = false;
  void Use() { used = true; }
  Ref<SceneObject> selectedObject;
};

struct PointerEventData : BaseEventData {
  Vector2 position, delta, pressPosition;
  int button = 0;  // left
  int clickCount = 0;
  bool dragging = false;
  bool eligibleForClick = false;
  bool useDragThreshold = true;
  Ref<SceneObject> pointerEnter, pointerPress, rawPointerPress, pointerDrag, lastPress;
  RaycastResult pointerCurrentRaycast, pointerPressRaycast;
  Ref<Camera> enterEventCamera;
  Ref<Camera> pressEventCamera;
};

class IEventSystemHandler {
 public:
  virtual ~IEventSystemHandler() = default;
};
class IPointerEnterHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnPointerEnter(PointerEventData& e) = 0;
};
class IPointerExitHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnPointerExit(PointerEventData& e) = 0;
};
class IPointerDownHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnPointerDown(PointerEventData& e) = 0;
};
class IPointerUpHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnPointerUp(PointerEventData& e) = 0;
};
class IPointerClickHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnPointerClick(PointerEventData& e) = 0;
};
class IInitializePotentialDragHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnInitializePotentialDrag(PointerEventData& e) = 0;
};
class IBeginDragHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnBeginDrag(PointerEventData& e) = 0;
};
class IDragHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnDrag(PointerEventData& e) = 0;
};
class IEndDragHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnEndDrag(PointerEventData& e) = 0;
};
class IDropHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnDrop(PointerEventData& e) = 0;
};
class ISelectHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnSelect(BaseEventData& e) = 0;
};
class IDeselectHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnDeselect(BaseEventData& e) = 0;
};
class IUpdateSelectedHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnUpdateSelected(BaseEventData& e) = 0;
};

// Asked before a pointer hit lands on a graphic of the object it sits on (or
// on one of that object's children).
class ICanvasRaycastFilter {
 public:
  virtual ~ICanvasRaycastFilter() = default;
  virtual bool IsRaycastLocationValid(Vector2 screenPoint, Camera* eventCamera) = 0;
};

class EventSystem : public Behaviour {
 public:
  // The enabled event system, or null.
  static EventSystem* current();

  // Pixels the pointer must move while pressed before a drag begins.
  int pixelDragThreshold = 10;

  SceneObject* currentSelectedGameObject() const { return selected_.get(); }
  void SetSelectedGameObject(SceneObject* object);
  // Whether the pointer is over a graphic that takes hits.
  bool IsPointerOverGameObject() const { return pointer_.pointerEnter.get() != nullptr; }

  // Every hit at the point, topmost first.
  void RaycastAll(Vector2 screenPoint, std::vector<RaycastResult>& results);
  // One step of pointer processing with the given pointer state. Handlers may
  // destroy anything, this event system included: each stage reads its targets
  // again by Ref, and a destroyed event system stops. A step asked for from
  // inside a handler is not taken.
  void Process(Vector2 screenPoint, bool pressed);

  // The nearest object from `object` up that has a handler of type H.
  template <class H>
  static SceneObject* GetEventHandler(SceneObject* object);
  // Calls f on every enabled handler of type H on the object; true when there
  // was one. The handlers are those there when it starts, each called while it
  // and the object still live and are active: a handler may destroy, deactivate,
  // add or remove any of them.
  template <class H, class F>
  static bool Execute(SceneObject* object, F&& f);

  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  void HandleEnterExit(SceneObject* newEnter);
  void ProcessPress(bool pressedNow, bool releasedNow);
  void ProcessDrag();
  const PointerEventData& pointer() const { return pointer_; }

  PointerEventData pointer_;
  Ref<SceneObject> selected_;
  bool wasPressed_ = false;
  std::vector<RaycastResult> hits_;
  std::vector<Ref<SceneObject>> oldChain_, newChain_;
  bool processing_ = false;
};

template <class H>
SceneObject* EventSystem::GetEventHandler(SceneObject* object) {
  for (SceneObject* o = object; o;) {
    for (const auto& c : o->components()) {
      auto* b = dynamic_cast<Behaviour*>(c.get());
      if (b && b->isActiveAndEnabled() && !b->destroyRequested() && dynamic_cast<H*>(b)) return o;
    }
    Transform* p = o->transform()->parent();
    o = p ? p->sceneObject() : nullptr;
  }
  return nullptr;
}

}  // namespace engine

#include "engine/core/World.h"

namespace engine {

template <class H, class F>
bool EventSystem::Execute(SceneObject* object, F&& f) {
  if (!object || object->destroying()) return false;
  DispatchScope dispatch;
  // Inline room for the usual few, so an event costs no allocation.
  std::array<Ref<Behaviour>, 8> inlineTargets;
  std::vector<Ref<Behaviour>> moreTargets;
  size_t count = 0;
  for (const auto& c : object->components()) {
    auto* b = dynamic_cast<Behaviour*>(c.get());
    if (!b || !b->isActiveAndEnabled() || b->destroyRequested() || !dynamic_cast<H*>(b)) continue;
    if (count < inlineTargets.size())
      inlineTargets[count] = b;
    else
      moreTargets.emplace_back(b);
    ++count;
  }
  World* w = World::current();
  for (size_t i = 0; i < count; ++i) {
    if (object->destroying() || !object->activeInHierarchy()) break;
    Behaviour* b = (i < inlineTargets.size() ? inlineTargets[i] : moreTargets[i - inlineTargets.size()]).get();
    if (!b || !b->isActiveAndEnabled()) continue;
    H* h = dynamic_cast<H*>(b);
    if (w)
      w->Guard(b, "event", [&] { f(*h); });
    else
      f(*h);
  }
  return count > 0;
}

}  // namespace engine
