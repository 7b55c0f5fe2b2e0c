// The pointer as scripts poll it, frame by frame, fed through the World's pointer input.
#include <gtest/gtest.h>

#include "engine/core/Errors.h"
#include "engine/physics/Input.h"
#include "engine/physics/Physics.h"

namespace {
using namespace engine;

// Steps the World through one press, drag and release and checks the polled state after each
// frame. Button 0 and touch 0 are two views of the same pointer.
TEST(Input, ReportsThePointerAndItsTouchFrameByFrame) {
  World world;
  // Before anything feeds the pointer there is none.
  world.Step(1.0f / 60);
  EXPECT_EQ(Input::touchCount(), 0);
  EXPECT_FALSE(Input::GetMouseButton(0));

  auto& pointer = world.GetOrAddSystem<PointerInput>();
  // The fields at and pressed are fed in; the rest is expected after the step. Rows depend on the
  // ones before: the drag's delta is (15 - 10, 18 - 20) = (5, -2), so reordering rows changes the
  // results.
  struct Frame {
    const char* what;
    Vector2 at;
    bool pressed;
    bool held, down, up;
    int touches;
    TouchPhase phase;
    Vector2 delta;
  } frames[] = {
      {"press", {10, 20}, true, true, true, false, 1, TouchPhase::Began, {0, 0}},
      {"drag", {15, 18}, true, true, false, false, 1, TouchPhase::Moved, {5, -2}},
      {"hold still", {15, 18}, true, true, false, false, 1, TouchPhase::Stationary, {0, 0}},
      {"release", {16, 18}, false, false, false, true, 1, TouchPhase::Ended, {1, 0}},
      {"hover", {30, 40}, false, false, false, false, 0, TouchPhase::Began, {0, 0}},
  };
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.what);
    const Vector3 before = Input::mousePosition();
    pointer.SetPointer(f.at, f.pressed);
    // Nothing changes until the next frame's input phase.
    EXPECT_EQ(Input::mousePosition(), before);
    // One step takes in the new pointer state. The down and up flags last for that frame only, as
    // the "hold still" row shows.
    world.Step(1.0f / 60);
    EXPECT_EQ(Input::mousePosition(), Vector3(f.at.x, f.at.y, 0));
    EXPECT_EQ(Input::GetMouseButton(0), f.held);
    EXPECT_EQ(Input::GetMouseButtonDown(0), f.down);
    EXPECT_EQ(Input::GetMouseButtonUp(0), f.up);
    EXPECT_FALSE(Input::GetMouseButton(1));
    ASSERT_EQ(Input::touchCount(), f.touches);
    // The touch outlives the button by one frame: on release the button is no longer held, but the
    // touch is still there with phase Ended. With no touches, the row's phase and delta are
    // ignored.
    if (f.touches) {
      Touch t = Input::GetTouch(0);
      EXPECT_EQ(t.fingerId, 0);
      EXPECT_EQ(t.phase, f.phase);
      EXPECT_EQ(t.position, f.at);
      EXPECT_EQ(t.deltaPosition, f.delta);
    } else {
      EXPECT_THROW(Input::GetTouch(0), IndexOutOfRangeException);
    }
  }
  EXPECT_THROW(Input::GetMouseButton(-1), ArgumentException);
}

}  // namespace
