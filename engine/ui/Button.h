#pragma once
// A clickable graphic: raises onClick on a click while interactable. And the
// least scroll view: dragging moves its content by the pointer's motion.
#include <functional>
#include <memory>
#include <vector>

#include "engine/ui/EventSystem.h"

namespace engine {

class Graphic;
class RectTransform;

// A list of parameterless listeners, invoked in the order they were added.
class UIEvent {
 public:
  void AddListener(std::function<void()> f) { listeners_.push_back(std::move(f)); }
  void RemoveAllListeners() { listeners_.clear(); }
  int listenerCount() const { return static_cast<int>(listeners_.size()); }
  // A listener added during the call runs from the next one.
  void Invoke();

 private:
  std::vector<std::function<void()>> listeners_;
};

class Button : public Behaviour, public IPointerClickHandler, public ISelectHandler {
 public:
  Button() : onClick(std::make_shared<UIEvent>()) {}
  bool interactable = true;
  std::shared_ptr<UIEvent> onClick;
  Graphic* targetGraphic() const;
  void OnPointerClick(PointerEventData& e) override;
  void OnSelect(BaseEventData& e) override {}

 private:
  Ref<Graphic> target_;
};

class ScrollRect : public Behaviour, public IBeginDragHandler, public IDragHandler, public IEndDragHandler {
 public:
  bool horizontal = true;
  bool vertical = true;
  RectTransform* content() const { return content_.get(); }
  void setContent(RectTransform* c) { content_ = c; }
  void OnBeginDrag(PointerEventData& e) override {}
  void OnDrag(PointerEventData& e) override;
  void OnEndDrag(PointerEventData& e) override {}

 private:
  Ref<RectTransform> content_;
};

}  // namespace engine
