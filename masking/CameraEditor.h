#pragma once
// Authoring helpers that keep a scene laid out for the 1920 x 1080 landscape
// or 1080 x 1920 portrait design while it is edited; idle while the game runs.
#include "engine/core/Component.h"
#include "engine/render/Camera.h"
#include "engine/ui/Canvas.h"

class GameCanvasOrientationEditor : public engine::Behaviour {
 public:
  engine::Ref<engine::CanvasScaler> mCanvasScaler;
  void Start() override;
  void Update() override;
};

class CameraEditor : public engine::Behaviour {
 public:
  engine::Ref<engine::Camera> mCamera;
  void Start() override;
  void Update() override;

  // The orthographic size for a screen of aspect width / height.
  static float OrthographicSizeFor(float aspect);
};
