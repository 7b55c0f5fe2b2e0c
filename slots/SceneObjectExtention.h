#pragma once
// Helper operations on scene objects used across the machine code and by the
// scripts: deep search by name, destruction of children, on-screen visibility.
#include <array>
#include <cstdint>
#include <string_view>

#include "engine/core/Transform.h"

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
};
