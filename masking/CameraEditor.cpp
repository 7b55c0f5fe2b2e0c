/*
 * Adjusts the canvas scaler and the orthographic camera to the screen's shape on each update while
 * the application is not playing. Both components look up their target in Start and do nothing
 * when it is absent.
 */
#include "masking/CameraEditor.h"

#include "engine/core/Application.h"
#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Screen.h"

using engine::Application;
using engine::Screen;

namespace {
float ScreenAspect() { return static_cast<float>(Screen::width()) / static_cast<float>(Screen::height()); }
}  // namespace

void GameCanvasOrientationEditor::Start() { mCanvasScaler = GetComponent<engine::CanvasScaler>(); }

void GameCanvasOrientationEditor::Update() {
  engine::CanvasScaler* scaler = mCanvasScaler.get();
  if (Application::isPlaying() || !scaler) return;
  // A square screen, aspect exactly 1, takes the portrait branch.
  if (ScreenAspect() > 1) {
    scaler->referenceResolution = engine::Vector2(1920, 1080);
    scaler->matchWidthOrHeight = 1;
  } else {
    scaler->referenceResolution = engine::Vector2(1080, 1920);
    scaler->matchWidthOrHeight = 0;
  }
}

float CameraEditor::OrthographicSizeFor(float a) {
  // 540 / a keeps half of the visible width at 540 units, and the second term widens the view as
  // the portrait screen gets broader. For 1080 x 1920, a is 0.5625 and the size is 960 + 45 =
  // 1005.
  if (a < 1) return 540 / a + (a - 0.5f) * 720;
  // Squarish landscape, with 1 and 1.4 included, gets slightly more height than the 540 that is
  // half of 1080.
  if (a <= 1.4f) return 555;
  return 540;
}

void CameraEditor::Start() { mCamera = GetComponent<engine::Camera>(); }

void CameraEditor::Update() {
  engine::Camera* camera = mCamera.get();
  if (Application::isPlaying() || !camera || !camera->orthographic()) return;
  camera->setOrthographicSize(OrthographicSizeFor(ScreenAspect()));
}

using namespace engine::reflect;

REELWICK_REFLECT(CameraEditor) {
  Class<GameCanvasOrientationEditor>(
      "GameCanvasOrientationEditor",
      "While editing, sets the canvas's reference resolution for the screen's orientation")
      .base<engine::Behaviour>()
      .field("mCanvasScaler", &GameCanvasOrientationEditor::mCanvasScaler, "The scaler on the same object");
  Class<CameraEditor>("CameraEditor", "While editing, sets the orthographic size for the screen's shape")
      .base<engine::Behaviour>()
      .field("mCamera", &CameraEditor::mCamera, "The camera on the same object");
}
