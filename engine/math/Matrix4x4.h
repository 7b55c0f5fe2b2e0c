/*
 * A 4x4 transform whose storage is indexed by column while operator() takes row and column, so
 * formulas read as on paper and the array still suits OpenGL.
 */
#pragma once
#include "engine/math/Quaternion.h"

namespace engine {

// Column-major 4x4 matrix; m[column][row], as OpenGL takes it.
struct Matrix4x4 {
  // Starts as the identity, so Ortho and Perspective write only the cells that differ.
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  bool operator==(const Matrix4x4&) const = default;

  static Matrix4x4 identity() { return {}; }
  static Matrix4x4 TRS(const Vector3& t, const Quaternion& r, const Vector3& s);
  static Matrix4x4 Translate(const Vector3& t) { return TRS(t, Quaternion::identity(), Vector3::one()); }
  static Matrix4x4 Scale(const Vector3& s) { return TRS(Vector3::zero(), Quaternion::identity(), s); }
  static Matrix4x4 Ortho(float left, float right, float bottom, float top, float zNear, float zFar);
  static Matrix4x4 Perspective(float fovDegrees, float aspect, float zNear, float zFar);

  // Swaps the indices: (0, 3) reads m[3][0], the x translation.
  float operator()(int row, int col) const { return m[col][row]; }
  float& operator()(int row, int col) { return m[col][row]; }
  Matrix4x4 operator*(const Matrix4x4& o) const;
  Vector4 operator*(const Vector4& v) const;
  Vector3 MultiplyPoint(const Vector3& p) const;       // with the perspective divide
  Vector3 MultiplyPoint3x4(const Vector3& p) const;    // affine
  Vector3 MultiplyVector(const Vector3& v) const;
  Matrix4x4 inverse() const;
  // Column 3 is the position of a TRS matrix, columns 0 to 2 its scaled axes.
  Vector3 GetColumn3(int c) const { return {m[c][0], m[c][1], m[c][2]}; }
};

}  // namespace engine
