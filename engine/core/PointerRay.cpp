/*
 * Publishes one function pointer through an atomic; while it is unset, callers get no ray.
 */
#include "engine/core/PointerRay.h"

#include <atomic>

namespace engine {

namespace {
std::atomic<ScreenRayFunction> mainCameraRay{nullptr};
}

void SetMainCameraRay(ScreenRayFunction function) { mainCameraRay = function; }

std::optional<Ray> MainCameraRay(const Vector2& screenPoint) {
  // Loaded once, so the test and the call use the same pointer.
  ScreenRayFunction function = mainCameraRay;
  return function ? function(screenPoint) : std::nullopt;
}

}  // namespace engine
