#pragma once
// Canvas helpers: giving a canvas the main camera, and sizing an image to
// cover its canvas with the sprite's aspect kept.
#include "engine/core/Component.h"
#include "engine/math/Vector.h"

namespace engine {
class Canvas;
}

// Makes the main camera its canvas's world camera before the first frame.
class SetCameraForCanvas : public engine::Behaviour {
 public:
  void Start() override;
};

// The same, when the component is created.
class CanvasContainer : public engine::Behaviour {
 public:
  void Awake() override;
};

// Sizes the UI image on its object, once before the first frame, so that it
// covers the whole canvas and overflows it along one axis.
class ImageScaler : public engine::Behaviour {
 public:
  void build();
  void Start() override { build(); }

  // The covering size for a sprite of size s on a canvas of size c.
  static engine::Vector2 CoverSize(engine::Vector2 s, engine::Vector2 c);
};
