#pragma once
#include "engine/math/Vector.h"

namespace engine {

// One cubic Bézier segment: from start to end, pulled by two handles.
struct BezierPath {
  Vector3 start, handle1, handle2, end;

  BezierPath() = default;
  BezierPath(const Vector3& start, const Vector3& handle1, const Vector3& handle2, const Vector3& end)
      : start(start), handle1(handle1), handle2(handle2), end(end) {}

  // The point at parameter t (0 gives start, 1 gives end); t outside [0, 1] extrapolates the curve.
  Vector3 Point(float t) const {
    float u = 1 - t;
    return start * (u * u * u) + handle1 * (3 * u * u * t) + handle2 * (3 * u * t * t) + end * (t * t * t);
  }
};

}  // namespace engine
