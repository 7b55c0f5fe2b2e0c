// Canvas and camera helpers: the main camera for canvases, an image covering
// its canvas, polygon hit tests in the event system, and the authoring presets.
#include <gtest/gtest.h>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/physics/Physics2D.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/RenderTestSupport.h"
#include "engine/render/Screen.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "masking/CameraEditor.h"
#include "masking/SetCameraForCanvas.h"
#include "masking/UIPolygonRaycast.h"

namespace {
using namespace engine;

// A 1920 x 1080 screen seen by a main camera of half-height 540.
struct UiWorld {
  // Members are built before this body runs, so the world already exists when the camera object is
  // created in it. The tag is what marks this camera as the main one.
  UiWorld() {
    Screen::SetSize(1920, 1080);
    SceneObject* cam = SceneObject::Create("Main Camera");
    cam->setTag("MainCamera");
    cam->transform()->setPosition(Vector3(0, 0, -10));
    camera = cam->AddComponent<Camera>();
  }
  // Screen size and the playing flag are static and outlive the world. Tests here change both, so
  // they are put back for whichever test runs next.
  ~UiWorld() {
    Screen::SetSize(1920, 1080);
    Application::SetPlaying(true);
  }
  World world;
  Camera* camera = nullptr;
};

// The two components differ in timing: CanvasContainer sets the camera while it is being added,
// SetCameraForCanvas not before the first frame.
TEST(SetCameraForCanvas, BothGiveTheMainCameraAndAMissingCanvasIsOneLine) {
  UiWorld w;
  ScopedLogCapture log;
  SceneObject* a = SceneObject::Create("A");
  auto* canvasA = a->AddComponent<Canvas>();
  a->AddComponent<SetCameraForCanvas>();
  SceneObject* b = SceneObject::Create("B");
  auto* canvasB = b->AddComponent<Canvas>();
  b->AddComponent<CanvasContainer>();
  EXPECT_EQ(canvasB->worldCamera(), w.camera);  // when created
  EXPECT_EQ(canvasA->worldCamera(), nullptr);   // before the first frame
  w.world.Step(0.1);
  EXPECT_EQ(canvasA->worldCamera(), w.camera);
  SceneObject::Create("Plain")->AddComponent<SetCameraForCanvas>();
  w.world.Step(0.1);
  EXPECT_TRUE(log->contains("SetCameraForCanvas: 'Plain' has no canvas", LogLevel::Warning));
  // A total of one also shows that the canvases A and B, which were set up properly, logged no
  // warning.
  EXPECT_EQ(log->count(LogLevel::Warning), 1u);
}

// The sprite is scaled to cover the canvas, not to fit inside it. For 400x100 the aspect is 4,
// wider than 1920/1080 = 1.78, so the height is 1080 and the width 1080 * 4 = 4320. For 100x100
// the aspect is 1, so the width is 1920 and the height 1920 / 1.
TEST(ImageScaler, CoversTheCanvasKeepingTheSpriteAspect) {
  struct Case {
    float spriteW, spriteH;
    Vector2 want;
  } cases[] = {
      {192, 108, {1920, 1080}},  // same aspect: the second branch, the canvas size
      {400, 100, {4320, 1080}},  // wider: full height
      {100, 100, {1920, 1920}},  // taller: full width
  };
  for (const Case& c : cases) {
    // A fresh world per case keeps the canvas and image of the last case out of this one.
    UiWorld w;
    SceneObject* canvas = SceneObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    SceneObject* go = SceneObject::Create("Backdrop", canvas->transform());
    auto* image = go->AddComponent<Image>();
    auto* tex = render_test::SolidTexture(static_cast<int>(c.spriteW), static_cast<int>(c.spriteH), Color32());
    image->setSprite(Sprite::Create(tex, Rect(0, 0, c.spriteW, c.spriteH), {0.5f, 0.5f}));
    go->AddComponent<ImageScaler>();
    w.world.Step(0.1);
    Vector2 size = image->rectTransform()->sizeDelta();
    EXPECT_FLOAT_EQ(size.x, c.want.x) << c.spriteW << "x" << c.spriteH;
    EXPECT_FLOAT_EQ(size.y, c.want.y) << c.spriteW << "x" << c.spriteH;
  }
}

// Each object lacks one of the two things needed: Loose has a sprite but no canvas above it, Blank
// has a canvas but no sprite.
TEST(ImageScaler, WithoutASpriteOrACanvasLogsOneLineAndLeavesTheSize) {
  UiWorld w;
  ScopedLogCapture log;
  SceneObject* loose = SceneObject::Create("Loose");  // an image on no canvas
  auto* image = loose->AddComponent<Image>();
  image->setSprite(Sprite::Create(render_test::SolidTexture(4, 2, Color32()), Rect(0, 0, 4, 2), {0.5f, 0.5f}));
  loose->AddComponent<ImageScaler>();
  SceneObject* canvas = SceneObject::Create("Canvas");
  canvas->AddComponent<Canvas>();
  SceneObject* blank = SceneObject::Create("Blank", canvas->transform());
  auto* blankImage = blank->AddComponent<Image>();
  blank->AddComponent<ImageScaler>();
  w.world.Step(0.1);
  EXPECT_EQ(log->count(LogLevel::Warning), 2u);
  EXPECT_TRUE(log->contains("ImageScaler: 'Loose' needs an image with a sprite on a canvas"));
  // The warning gives the path from the root, not just the object's own name.
  EXPECT_TRUE(log->contains("ImageScaler: 'Canvas/Blank' needs an image with a sprite on a canvas"));
  // 100x100 is the size both rectangles had before the step; a skipped scaler must not write zero
  // or a partial result.
  EXPECT_EQ(image->rectTransform()->sizeDelta(), Vector2(100, 100));
  EXPECT_EQ(blankImage->rectTransform()->sizeDelta(), Vector2(100, 100));
}

TEST(UIPolygonRaycast, TheEventSystemHitsOnlyInsideTheShape) {
  UiWorld w;
  SceneObject* canvas = SceneObject::Create("Canvas");
  canvas->AddComponent<Canvas>();
  auto* events = SceneObject::Create("EventSystem")->AddComponent<EventSystem>();
  SceneObject* button = SceneObject::Create("Triangle", canvas->transform());
  auto* image = button->AddComponent<Image>();
  image->rectTransform()->setSizeDelta(Vector2(200, 200));
  // Points are relative to the object, whose centre falls on screen point (960, 540).
  button->AddComponent<PolygonCollider2D>()->setPoints({{-100, -100}, {100, -100}, {0, 100}});
  auto* filter = button->AddComponent<UIPolygonRaycast>();
  w.world.Step(0.1);
  // Other objects on the canvas may be hit too, so the result list is searched for the button
  // alone.
  auto hits = [&](Vector2 p) {
    std::vector<RaycastResult> results;
    events->RaycastAll(p, results);
    for (const RaycastResult& r : results)
      if (r.gameObject.get() == button) return true;
    return false;
  };
  EXPECT_TRUE(hits({960, 540}));             // the centre is inside the triangle
  // Local point (80, 80) is within the 200x200 rectangle, but at y 80 the triangle's right edge
  // has come in to x = 100 - 180 / 2 = 10.
  EXPECT_FALSE(hits({960 + 80, 540 + 80}));  // in the rectangle, outside the triangle
  EXPECT_FALSE(hits({960 + 150, 540}));      // outside both

  // Without a collider nothing is inside; said once.
  ScopedLogCapture log;
  // Takes effect at once, so the calls below already find no collider. They go straight to the
  // filter, and the second one shows that the warning is not repeated.
  Object::DestroyImmediate(button->GetComponent<PolygonCollider2D>());
  EXPECT_FALSE(filter->IsRaycastLocationValid({960, 540}, nullptr));
  EXPECT_FALSE(filter->IsRaycastLocationValid({960, 540}, nullptr));
  EXPECT_EQ(log->count(LogLevel::Warning), 1u);
}

// Landscape means strictly wider than high. The square 1080x1080 therefore counts as portrait,
// with reference 1080x1920 and match 0, while 1440x1080 is landscape, with 1920x1080 and match 1.
TEST(CameraEditor, OrthographicSizePerScreenShapeWhileEditingOnly) {
  struct Case {
    int w, h;
    float size;
  } cases[] = {{1920, 1080, 540}, {1440, 1080, 555}, {1080, 1920, 1005}, {1080, 1080, 555}};
  for (const Case& c : cases) {
    UiWorld w;
    w.camera->sceneObject()->AddComponent<CameraEditor>();
    SceneObject* canvas = SceneObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    auto* scaler = canvas->AddComponent<CanvasScaler>();
    canvas->AddComponent<GameCanvasOrientationEditor>();
    w.world.GetOrAddSystem<RenderSystem>().SetTargetSize(c.w, c.h);  // the frame drawn sets the screen
    // 1 differs from the sizes expected in the table, so an unwanted write while playing cannot go
    // unnoticed.
    w.camera->setOrthographicSize(1);
    w.world.Step(0.1);
    EXPECT_FLOAT_EQ(w.camera->orthographicSize(), 1) << "playing: untouched";
    // The step before this one has drawn a frame, so the screen already has the case's size when
    // editing starts.
    Application::SetPlaying(false);
    w.world.Step(0.1);
    EXPECT_NEAR(w.camera->orthographicSize(), c.size, 1e-3) << c.w << "x" << c.h;
    const bool landscape = c.w > c.h;
    EXPECT_EQ(scaler->referenceResolution, landscape ? Vector2(1920, 1080) : Vector2(1080, 1920));
    EXPECT_EQ(scaler->matchWidthOrHeight, landscape ? 1.0f : 0.0f);
    // A perspective camera is left alone.
    w.camera->setOrthographic(false);
    // The same setup changed the size a step ago; with the projection switched, 7 must survive.
    w.camera->setOrthographicSize(7);
    w.world.Step(0.1);
    EXPECT_FLOAT_EQ(w.camera->orthographicSize(), 7);
  }
}

}  // namespace
