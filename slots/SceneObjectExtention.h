#pragma once
// Helper operations on scene objects used across the machine code and by the
// scripts: deep search by name, destruction of children, alpha of drawn
// components, a volume fade, on-screen visibility and sending a web request.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/core/Transform.h"

namespace engine {
class AudioSource;
class Camera;
class SpriteRenderer;
class WebRequest;
class Image;
class RectTransform;
class SdfText;
class SdfTextUI;
}  // namespace engine

// What the visibility tests need from a rect transform: its four world-space
// corners. The UI layer's rect transform provides it.
class RectCornerSource {
 public:
  virtual ~RectCornerSource() = default;
  virtual void GetWorldCorners(std::array<engine::Vector3, 4>& corners) const = 0;
};

// What the visibility tests need from a camera: world to screen pixels, and the
// size of the screen it draws to. The render layer's camera provides it.
class ScreenPointProjector {
 public:
  virtual ~ScreenPointProjector() = default;
  virtual engine::Vector3 WorldToScreenPoint(const engine::Vector3& world) const = 0;
  virtual float screenWidth() const = 0;
  virtual float screenHeight() const = 0;
};

class SceneObjectExtention {
 public:
  // Reused by every visibility test; main thread only.
  static inline std::array<engine::Vector3, 4> objectCorners{};

  // A direct child (or relative slash path) first, then each child's subtree in sibling order; never aParent.
  static engine::Transform* FindDeepChild(engine::Transform* aParent, std::string_view aName);
  // Destroys every direct child's object at the end of the frame.
  static void DestroyAllChildren(engine::Transform* aParent);
  // Corners inside the screen rectangle [0, width) x [0, height); depth ignored.
  static int32_t CountCornersVisible(const RectCornerSource& rectTransform, const ScreenPointProjector& camera);
  static bool IsFullyVisible(const RectCornerSource& rectTransform, const ScreenPointProjector& camera) {
    return CountCornersVisible(rectTransform, camera) == 4;
  }
  static bool IsVisible(const RectCornerSource& rectTransform, const ScreenPointProjector& camera) {
    return CountCornersVisible(rectTransform, camera) > 0;
  }

  // The colour keeps red, green and blue and takes `alpha`.
  static void SetAlpha(engine::SpriteRenderer* renderer, float alpha);
  static void SetAlpha(engine::Image* image, float alpha);
  static void SetAlpha(engine::SdfTextUI* text, float alpha);
  static void SetAlpha(engine::SdfText* text, float alpha);

  // The same tests on a UI rect transform seen by a camera, against the screen's pixel size.
  static int32_t CountCornersVisible(engine::RectTransform* rectTransform, engine::Camera* camera);
  static bool IsFullyVisible(engine::RectTransform* rectTransform, engine::Camera* camera) {
    return CountCornersVisible(rectTransform, camera) == 4;
  }
  static bool IsVisible(engine::RectTransform* rectTransform, engine::Camera* camera) {
    return CountCornersVisible(rectTransform, camera) > 0;
  }

  // A value tween (default easing) from the current volume to `to` over `time`
  // seconds that writes the volume on every update. Bound to the source's
  // object, so it ends with it; the tween is not kept.
  static void VolumeTo(engine::AudioSource* audioSource, float to, float time);

  // Starts the request and returns it as the operation to await.
  static std::shared_ptr<engine::WebRequest> Send(const std::shared_ptr<engine::WebRequest>& request);
};
