#pragma once
// The screen the UI tests point at: 200x100 pixels for the length of the test,
// a main camera 10 units back whose orthographic view covers it one unit a
// pixel, and a canvas drawn through that camera. Made after the World.
#include "engine/render/Camera.h"
#include "engine/render/Screen.h"
#include "engine/ui/Canvas.h"

namespace ui_test {

class UiScreen {
 public:
  UiScreen() {
    engine::Screen::SetSize(200, 100);
    engine::SceneObject* camObject = engine::SceneObject::Create("Main Camera");
    camObject->setTag("MainCamera");
    camObject->transform()->setPosition(engine::Vector3(0, 0, -10));
    camObject->AddComponent<engine::Camera>()->setOrthographicSize(50);
    canvas = engine::SceneObject::Create("Canvas")->AddComponent<engine::Canvas>();
    canvas->setRenderMode(engine::RenderMode::ScreenSpaceCamera);
  }
  ~UiScreen() { engine::Screen::SetSize(1920, 1080); }
  UiScreen(const UiScreen&) = delete;
  UiScreen& operator=(const UiScreen&) = delete;

  engine::Canvas* canvas = nullptr;
};

}  // namespace ui_test
