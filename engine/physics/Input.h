#pragma once
// The pointer as scripts poll it: the mouse position and button and the touches,
// read from the World's pointer input, which the window's mouse and touch events,
// the script player and tests all feed. Values change once per frame, in the Input
// phase, so a script reading them in Update sees one consistent frame.
#include "engine/math/Vector.h"

namespace engine {

enum class TouchPhase : int32_t { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };

struct Touch {
  int32_t fingerId = 0;
  Vector2 position;
  Vector2 deltaPosition;
  TouchPhase phase = TouchPhase::Began;
  int32_t tapCount = 1;
};

class Input {
 public:
  // Pixels from the bottom left of the frame, z 0.
  static Vector3 mousePosition();
  // Button 0 is the pointer; the others are never down. ArgumentException for a negative button.
  static bool GetMouseButton(int button);
  static bool GetMouseButtonDown(int button);
  static bool GetMouseButtonUp(int button);
  // The pointer counts as one touch from the frame it goes down to the frame it comes up.
  static int touchCount();
  // IndexOutOfRangeException outside 0..touchCount-1.
  static Touch GetTouch(int index);
  static bool touchSupported() { return true; }
  static bool multiTouchEnabled() { return false; }
};

}  // namespace engine
