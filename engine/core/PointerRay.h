#pragma once
// The ray into the scene under a screen point, through the main camera.
// Rendering knows cameras and sets it; pointer input, which sits below
// rendering, asks it which collider the pointer is over when no picker was
// installed, so mouse hooks on colliders fire from real input.
#include <optional>

#include "engine/math/Ray.h"
#include "engine/math/Vector.h"

namespace engine {

using ScreenRayFunction = std::optional<Ray> (*)(const Vector2& screenPoint);
void SetMainCameraRay(ScreenRayFunction function);
// Empty without a main camera, or while no rendering layer is loaded.
std::optional<Ray> MainCameraRay(const Vector2& screenPoint);

}  // namespace engine
