/*
 * Hands the main camera to a canvas, and sizes an image so that it covers its canvas. The two
 * camera components share GiveMainCamera and differ in when they run it, Awake or Start.
 * ImageScaler::build checks for image, canvas and sprite, brings the root canvas's layout up to
 * date, and then measures the canvas for CoverSize.
 */
#include "masking/SetCameraForCanvas.h"

#include "engine/core/Log.h"
#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"

using engine::Canvas;
using engine::Log;
using engine::Vector2;

namespace {

// The main camera is read at the moment of the call, so a later change of main camera is not
// passed on from here. The name in who only labels the warning.
void GiveMainCamera(engine::Behaviour& self, const char* who) {
  Canvas* canvas = self.GetComponent<Canvas>();
  if (!canvas) {
    Log::Warning(std::string(who) + ": '" + self.sceneObject()->path() + "' has no canvas");
    return;
  }
  canvas->setWorldCamera(engine::Camera::main());
}

}  // namespace

void SetCameraForCanvas::Start() { GiveMainCamera(*this, "SetCameraForCanvas"); }

void CanvasContainer::Awake() { GiveMainCamera(*this, "CanvasContainer"); }

Vector2 ImageScaler::CoverSize(Vector2 s, Vector2 c) {
  // A sprite wider in aspect than the canvas fills the height and overflows the width: 400 x 200
  // on 100 x 100 gives 200 x 100. Otherwise it fills the width: 200 x 400 gives 100 x 200. Both
  // heights, and the sprite's width, must not be zero.
  const float sa = s.x / s.y, ca = c.x / c.y;
  if (sa > ca) return {sa * c.y, c.y};
  return {c.x, s.y * c.x / s.x};
}

void ImageScaler::build() {
  auto* image = GetComponent<engine::Image>();
  Canvas* canvas = image ? image->canvas() : nullptr;
  if (!image || !canvas || !image->sprite()) {
    Log::Warning("ImageScaler: '" + sceneObject()->path() + "' needs an image with a sprite on a canvas");
    return;
  }
  // The canvas sizes itself after the frame's updates; before the first
  // frame its rectangle would still be the default one.
  canvas->rootCanvas()->UpdateLayout();
  const engine::Rect c = canvas->rectTransform()->rect();
  const engine::Rect& s = image->sprite()->rect();
  image->rectTransform()->setSizeDelta(CoverSize({s.width, s.height}, {c.width, c.height}));
}

using namespace engine::reflect;

REELWICK_REFLECT(SetCameraForCanvas) {
  Class<SetCameraForCanvas>("SetCameraForCanvas", "Gives its canvas the main camera before the first frame")
      .base<engine::Behaviour>();
  Class<CanvasContainer>("CanvasContainer", "Gives its canvas the main camera when created").base<engine::Behaviour>();
  Class<ImageScaler>("ImageScaler", "Sizes its image to cover the canvas, keeping the sprite's aspect")
      .base<engine::Behaviour>()
      .method("build", &ImageScaler::build, "Sizes the image now");
}
