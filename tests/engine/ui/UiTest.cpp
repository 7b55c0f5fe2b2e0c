// Rect transforms, the canvas scaler and the event system's dispatch.
#include <gtest/gtest.h>

#include "engine/core/World.h"
#include "engine/physics/Physics.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Screen.h"
#include "engine/render/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "support/UiScreen.h"

using namespace engine;

namespace {

// Builds small scenes in a fresh World and checks exact numbers for rectangle layout, canvas
// scaling and pointer events. The layout tests compare local rects and world corners through
// ExpectNear, which allows 1e-4 of float error per axis. The event tests share a fixture with two
// overlapping images: Press sets the pointer state and steps one frame, and a Recorder on an image
// keeps the calls that reach it in order. Tests that place pointers step the World once
// beforehand, because the canvas is laid out during a step.
void ExpectNear(const Vector3& got, const Vector3& want) {
  EXPECT_NEAR(got.x, want.x, 1e-4f);
  EXPECT_NEAR(got.y, want.y, 1e-4f);
  EXPECT_NEAR(got.z, want.z, 1e-4f);
}

TEST(RectTransformTest, WorldCornersUnderAScaledParent) {
  World world;
  SceneObject* parentObject = SceneObject::Create("parent");
  RectTransform* parent = RectTransform::Ensure(parentObject);
  parent->setSizeDelta(Vector2(200, 100));
  parent->setPosition(Vector3(10, 20, 0));
  parent->setLocalScale(Vector3(2, 3, 1));
  // The child must be created under the parent, since its anchors are fractions of the parent's
  // rect.
  RectTransform* child = RectTransform::Ensure(SceneObject::Create("child", parent));
  // Stretched over the parent's right half, inset by 10 on every side, pivot at its bottom-left.
  child->setAnchorMin(Vector2(0.5f, 0));
  child->setAnchorMax(Vector2(1, 1));
  child->setPivot(Vector2(0, 0));
  // The size delta is added to the span between the anchors. The parent's right half is 100 by
  // 100, so -20 on each axis leaves 80 by 80.
  child->setSizeDelta(Vector2(-20, -20));
  child->setAnchoredPosition(Vector2(10, 10));
  // The rect is in the child's own space, measured from its pivot. With the pivot at the
  // bottom-left it therefore starts at (0, 0), wherever the child sits.
  EXPECT_EQ(child->rect(), Rect(0, 0, 80, 80));
  Vector3 c[4];
  // The corners come out bottom-left, top-left, top-right, bottom-right.
  child->GetWorldCorners(c);
  // The child's local (0..80, 0..80) sits at parent (10..90, -40..40), scaled (2, 3) and moved (10, 20).
  ExpectNear(c[0], Vector3(10 + 2 * 10, 20 + 3 * -40, 0));
  ExpectNear(c[1], Vector3(10 + 2 * 10, 20 + 3 * 40, 0));
  ExpectNear(c[2], Vector3(10 + 2 * 90, 20 + 3 * 40, 0));
  ExpectNear(c[3], Vector3(10 + 2 * 90, 20 + 3 * -40, 0));
  // Growing the parent keeps the child's insets.
  child->hasChanged = false;
  // The right half is now 200 wide, less 20 gives 180. None of the child's own values were set,
  // yet its rect moves with the parent, so hasChanged has to be raised on it as well.
  parent->setSizeDelta(Vector2(400, 100));
  EXPECT_EQ(child->rect(), Rect(0, 0, 180, 80));
  EXPECT_EQ(child->anchoredPosition(), Vector2(10, 10));
  EXPECT_TRUE(child->hasChanged);
}

TEST(RectTransformTest, ScreenPointMeetsTheRectanglePlane) {
  World world;
  Screen::SetSize(200, 100);
  SceneObject* camObject = SceneObject::Create("cam");
  camObject->transform()->setPosition(Vector3(0, 0, -10));
  Camera* cam = camObject->AddComponent<Camera>();
  // Half the view height is 50 units, so 100 pixels show 100 units and one pixel is one unit.
  // Screen (150, 75) is 50 right of and 25 above the centre, which gives world (50, 25).
  cam->setOrthographicSize(50);
  RectTransform* rt = RectTransform::Ensure(SceneObject::Create("r"));
  rt->setPosition(Vector3(0, 0, 5));
  Vector3 w;
  ASSERT_TRUE(RectTransformUtility::ScreenPointToWorldPointInRectangle(rt, Vector2(150, 75), cam, w));
  ExpectNear(w, Vector3(50, 25, 5));
  // No size is set on the rectangle, so these two checks rest on its default extent: 40 units
  // right of centre is inside, 60 is outside.
  EXPECT_TRUE(RectTransformUtility::RectangleContainsScreenPoint(rt, Vector2(140, 60), cam));
  EXPECT_FALSE(RectTransformUtility::RectangleContainsScreenPoint(rt, Vector2(160, 60), cam));
  // A rectangle seen edge-on is never met.
  rt->setRotation(Quaternion::Euler(Vector3(0, 90, 0)));
  EXPECT_FALSE(RectTransformUtility::ScreenPointToWorldPointInRectangle(rt, Vector2(150, 75), cam, w));
  // The screen size is static and outlives the World, so it is set again for the tests that
  // follow.
  Screen::SetSize(1920, 1080);
}

// The width and height ratios are blended as powers. For 1920x540 they are 1 and 0.5, so a match
// of 0.5 gives the square root of 0.5, about 0.7071, where a plain average would give 0.75. A
// match of 0 or 1 uses one axis alone: 3840x1080 at match 1 stays at 1 although the width doubled.
TEST(CanvasScalerTest, MatchesWidthOrHeightInLogSpace) {
  CanvasScaler s;
  s.uiScaleMode = ScaleMode::ScaleWithScreenSize;
  s.referenceResolution = Vector2(1920, 1080);
  struct Case {
    float w, h, match, want;
  } cases[] = {
      {1920, 1080, 0, 1}, {960, 540, 1, 0.5f}, {1920, 540, 0, 1}, {1920, 540, 1, 0.5f}, {1920, 540, 0.5f, 0.70710678f},
      {3840, 1080, 1, 1}};
  for (const Case& c : cases) {
    s.matchWidthOrHeight = c.match;
    EXPECT_NEAR(s.ComputeScaleFactor(c.w, c.h), c.want, 1e-5f) << c.w << "x" << c.h << " match " << c.match;
  }
  s.uiScaleMode = ScaleMode::ConstantPixelSize;
  s.scaleFactor = 2;
  // In this mode the fixed factor is returned and the screen size plays no part.
  EXPECT_EQ(s.ComputeScaleFactor(100, 100), 2);
}

// Records the events it receives.
class Recorder : public Behaviour,
                 public IPointerDownHandler,
                 public IPointerUpHandler,
                 public IPointerClickHandler,
                 public IPointerEnterHandler,
                 public IPointerExitHandler,
                 public ISelectHandler,
                 public IUpdateSelectedHandler {
 public:
  // Kept in call order, so comparing the whole list also catches an extra, missing or misplaced
  // event.
  std::vector<std::string> events;
  void OnPointerDown(PointerEventData&) override { events.push_back("down"); }
  void OnPointerUp(PointerEventData&) override { events.push_back("up"); }
  void OnPointerClick(PointerEventData&) override { events.push_back("click"); }
  void OnPointerEnter(PointerEventData&) override { events.push_back("enter"); }
  void OnPointerExit(PointerEventData&) override { events.push_back("exit"); }
  void OnSelect(BaseEventData&) override { events.push_back("select"); }
  void OnUpdateSelected(BaseEventData&) override { events.push_back("updateSelected"); }
};

// Refuses each raycast until accept is set. It affects hits on its own object and on graphics
// below it in the hierarchy.
class Refuser : public Behaviour, public ICanvasRaycastFilter {
 public:
  bool accept = false;
  bool IsRaycastLocationValid(Vector2, Camera*) override { return accept; }
};

class EventSystemTest : public ::testing::Test {
 protected:
  EventSystemTest() {
    SceneObject::Create("EventSystem")->AddComponent<EventSystem>();
    // Two overlapping images; the later sibling is on top.
    bottom = AddImage("bottom", Vector2(-20, 0));
    top = AddImage("top", Vector2(20, 0));
  }

  // With the canvas centre at screen (100, 50), bottom spans x 40 to 120 and top x 80 to 160, both
  // y 20 to 80.
  Image* AddImage(const char* name, Vector2 at) {
    SceneObject* go = SceneObject::Create(name, canvas->transform());
    Image* image = go->AddComponent<Image>();
    image->rectTransform()->setSizeDelta(Vector2(80, 60));
    image->rectTransform()->setAnchoredPosition(at);
    return image;
  }
  // One call is one frame with one button state, so a click takes two calls: down, then up.
  void Press(Vector2 p, bool down) {
    world.GetOrAddSystem<PointerInput>().SetPointer(p, down);
    world.Step(1.0 / 60);
  }
  // Members are built in this order, so the World exists before the screen and its canvas, and the
  // constructor body can already use all of them.
  World world;
  ui_test::UiScreen screen;
  Canvas* canvas = screen.canvas;
  Image* bottom = nullptr;
  Image* top = nullptr;
};

TEST_F(EventSystemTest, ClickGoesToTheTopmostImage) {
  auto* b = bottom->sceneObject()->AddComponent<Recorder>();
  auto* t = top->sceneObject()->AddComponent<Recorder>();
  world.Step(1.0 / 60);  // lays the canvas out
  // Screen (100, 50) is the canvas centre: both images cover it.
  Press(Vector2(100, 50), true);
  Press(Vector2(100, 50), false);
  // The first four events belong to the press frame and the last three to the release frame.
  // Selection comes before the down event, and updateSelected closes each frame.
  EXPECT_EQ(t->events,
            (std::vector<std::string>{"select", "down", "enter", "updateSelected", "up", "click", "updateSelected"}));
  EXPECT_TRUE(b->events.empty());
  // Over the bottom image alone: the pointer leaves the top one.
  t->events.clear();
  Press(Vector2(45, 50), false);
  // Leaving the image does not deselect it, so updateSelected continues after the exit.
  EXPECT_EQ(t->events, (std::vector<std::string>{"exit", "updateSelected"}));
  EXPECT_EQ(b->events, (std::vector<std::string>{"enter"}));
}

TEST_F(EventSystemTest, RaycastFilterRefusesAndTheHitFallsThrough) {
  auto* b = bottom->sceneObject()->AddComponent<Recorder>();
  auto* t = top->sceneObject()->AddComponent<Recorder>();
  auto* filter = top->sceneObject()->AddComponent<Refuser>();
  world.Step(1.0 / 60);
  Press(Vector2(100, 50), true);
  Press(Vector2(100, 50), false);
  // Only the target of the click matters here, so the rest of the recorded events are not
  // compared.
  EXPECT_TRUE(std::find(t->events.begin(), t->events.end(), "click") == t->events.end());
  EXPECT_TRUE(std::find(b->events.begin(), b->events.end(), "click") != b->events.end());
  // A filter on a parent counts too; an accepting one lets the hit land.
  filter->accept = true;
  top->raycastTarget = true;
  t->events.clear();
  Press(Vector2(100, 50), true);
  Press(Vector2(100, 50), false);
  EXPECT_TRUE(std::find(t->events.begin(), t->events.end(), "click") != t->events.end());
  // This second filter keeps its default refusal. Sitting on the canvas it covers both images, so
  // the click reaches neither, even though the filter on the top image accepts.
  canvas->sceneObject()->AddComponent<Refuser>();
  t->events.clear();
  b->events.clear();
  Press(Vector2(100, 50), true);
  Press(Vector2(100, 50), false);
  EXPECT_TRUE(std::find(t->events.begin(), t->events.end(), "click") == t->events.end());
  EXPECT_TRUE(std::find(b->events.begin(), b->events.end(), "click") == b->events.end());
}

TEST_F(EventSystemTest, ButtonClicksOnlyWhenReleasedOverIt) {
  auto* button = top->sceneObject()->AddComponent<Button>();
  int clicks = 0;
  button->onClick->AddListener([&] { ++clicks; });
  world.Step(1.0 / 60);
  Press(Vector2(120, 50), true);
  Press(Vector2(120, 50), false);
  EXPECT_EQ(clicks, 1);
  Press(Vector2(120, 50), true);
  // The press began on the button, but (10, 95) lies outside both images, so the release does not
  // count as a click.
  Press(Vector2(10, 95), false);  // released outside
  EXPECT_EQ(clicks, 1);
  button->interactable = false;
  Press(Vector2(120, 50), true);
  Press(Vector2(120, 50), false);
  EXPECT_EQ(clicks, 1);
  // Images that do not take hits are passed by.
  button->interactable = true;
  // The button has no hit area of its own: it depends on its image, and stops receiving clicks
  // once that image takes no hits.
  top->raycastTarget = false;
  Press(Vector2(120, 50), true);
  Press(Vector2(120, 50), false);
  EXPECT_EQ(clicks, 1);
}

TEST_F(EventSystemTest, ScreenCameraCanvasFillsTheView) {
  world.Step(1.0 / 60);
  // The rect is centred on the pivot, so a 200 by 100 screen starts at (-100, -50).
  EXPECT_EQ(canvas->rectTransform()->rect(), Rect(-100, -50, 200, 100));
  Vector3 c[4];
  canvas->rectTransform()->GetWorldCorners(c);
  // The camera shows 100 units of height at any distance: one unit per pixel here.
  ExpectNear(c[0], Vector3(-100, -50, 90));
  ExpectNear(c[2], Vector3(100, 50, 90));
}

}  // namespace
