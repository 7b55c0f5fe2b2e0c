/*
 * Answers mouse and touch queries from the current World's PointerInput and exposes them to
 * scripts. No state is kept here: each query looks the system up again through Pointer(). The one
 * pointer serves both as mouse button 0 and as the single touch. With no World or no PointerInput,
 * positions are zero, buttons are up and there are no touches.
 */
#include "engine/physics/Input.h"

#include <string>

#include "engine/core/Errors.h"
#include "engine/core/Reflect.h"
#include "engine/physics/Physics.h"

namespace engine {

namespace {

const PointerInput* Pointer() {
  World* world = World::current();
  return world ? world->GetSystem<PointerInput>() : nullptr;
}

// Negative buttons are a caller's error and throw; buttons from 1 up are accepted and read as not
// pressed.
void CheckButton(int button) {
  if (button < 0) throw ArgumentException("mouse button " + std::to_string(button) + " is negative");
}

}  // namespace

Vector3 Input::mousePosition() {
  const PointerInput* p = Pointer();
  return p ? Vector3(p->framePosition().x, p->framePosition().y, 0) : Vector3();
}

bool Input::GetMouseButton(int button) {
  CheckButton(button);
  const PointerInput* p = Pointer();
  return button == 0 && p && p->frameDown();
}

bool Input::GetMouseButtonDown(int button) {
  CheckButton(button);
  const PointerInput* p = Pointer();
  return button == 0 && p && p->pressedThisFrame();
}

bool Input::GetMouseButtonUp(int button) {
  CheckButton(button);
  const PointerInput* p = Pointer();
  return button == 0 && p && p->releasedThisFrame();
}

// The frame of the release still counts as one touch, otherwise a caller looping over touchCount()
// would miss the Ended phase.
int Input::touchCount() {
  const PointerInput* p = Pointer();
  return p && (p->frameDown() || p->releasedThisFrame()) ? 1 : 0;
}

Touch Input::GetTouch(int index) {
  if (index < 0 || index >= touchCount())
    throw IndexOutOfRangeException("touch " + std::to_string(index) + " is out of range for " +
                                   std::to_string(touchCount()) + " touches");
  // Needs no null test: an index that passed the check means touchCount() was 1, which takes a
  // PointerInput.
  const PointerInput* p = Pointer();
  Touch t;
  t.position = p->framePosition();
  // On the frame of the press there is no earlier point of this touch to measure from, so the
  // movement is zero.
  t.deltaPosition = p->pressedThisFrame() ? Vector2() : p->frameDelta();
  // The release is tested first, so a tap that goes down and up within one frame reports Ended,
  // not Began. Without either, a delta of (4, 0) gives Moved and (0, 0) gives Stationary.
  if (p->releasedThisFrame())
    t.phase = TouchPhase::Ended;
  else if (p->pressedThisFrame())
    t.phase = TouchPhase::Began;
  else if (t.deltaPosition.x != 0 || t.deltaPosition.y != 0)
    t.phase = TouchPhase::Moved;
  else
    t.phase = TouchPhase::Stationary;
  return t;
}

using namespace reflect;

// GetTouch gives scripts a Touch of their own on the heap, a snapshot that does not change with
// later frames. Canceled is exposed, though GetTouch does not produce it.
REELWICK_REFLECT(Input) {
  Enum<TouchPhase>("Engine.TouchPhase", "The stage of a touch")
      .value("Began", TouchPhase::Began)
      .value("Moved", TouchPhase::Moved)
      .value("Stationary", TouchPhase::Stationary)
      .value("Ended", TouchPhase::Ended)
      .value("Canceled", TouchPhase::Canceled);
  Class<Touch>("Engine.Touch", "One finger on the screen in this frame")
      .field("fingerId", &Touch::fingerId, "Which finger")
      .field("position", &Touch::position, "Pixels from the bottom left")
      .field("deltaPosition", &Touch::deltaPosition, "Movement since the last frame")
      .field("phase", &Touch::phase, "Began, Moved, Stationary, Ended or Canceled")
      .field("tapCount", &Touch::tapCount, "Taps in quick succession");
  Class<Input>("Engine.Input", "The pointer and touches of this frame", ClassKind::Static)
      .staticProperty("mousePosition", &Input::mousePosition, nullptr, "The pointer in pixels from the bottom left")
      .staticMethod("GetMouseButton", &Input::GetMouseButton, "Whether the button is held")
      .names({"button"})
      .staticMethod("GetMouseButtonDown", &Input::GetMouseButtonDown, "Whether the button went down this frame")
      .names({"button"})
      .staticMethod("GetMouseButtonUp", &Input::GetMouseButtonUp, "Whether the button came up this frame")
      .names({"button"})
      .staticProperty("touchCount", &Input::touchCount, nullptr, "Touches in this frame")
      .staticMethod(
          "GetTouch", [](int i) { return std::make_shared<Touch>(Input::GetTouch(i)); }, "Touch i of this frame")
      .names({"index"})
      .staticProperty("touchSupported", &Input::touchSupported, nullptr, "Whether the device has a touch screen")
      .staticProperty("multiTouchEnabled", &Input::multiTouchEnabled, nullptr,
                      "Whether more than one touch is reported");
}

}  // namespace engine
