#pragma once
// A camera looks along its transform's forward (+z) with y up. Screen points
// are in pixels from the bottom-left of the frame, with z the distance in
// world units in front of the camera. Cameras draw in ascending depth order.
#include "engine/core/Component.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Ray.h"

namespace engine {

enum class CameraClearFlags { SolidColor = 2, Depth = 3, Nothing = 4 };

class Camera : public Behaviour {
 public:
  Camera();
  ~Camera() override;

  // The first enabled camera tagged "MainCamera" in the current World, or null.
  static Camera* main();
  // Every live camera of the process.
  static const std::vector<Camera*>& all();

  bool orthographic() const { return orthographic_; }
  void setOrthographic(bool o) { orthographic_ = o; }
  // Half the view's height in world units (orthographic).
  float orthographicSize() const { return orthographicSize_; }
  void setOrthographicSize(float s) { orthographicSize_ = s; }
  // Vertical field of view in degrees (perspective).
  float fieldOfView() const { return fieldOfView_; }
  void setFieldOfView(float f) { fieldOfView_ = f; }
  float nearClipPlane() const { return near_; }
  void setNearClipPlane(float n) { near_ = n; }
  float farClipPlane() const { return far_; }
  void setFarClipPlane(float f) { far_ = f; }
  float depth() const { return depth_; }
  void setDepth(float d) { depth_ = d; }
  const Color& backgroundColor() const { return background_; }
  void setBackgroundColor(const Color& c) { background_ = c; }
  CameraClearFlags clearFlags() const { return clearFlags_; }
  void setClearFlags(CameraClearFlags f) { clearFlags_ = f; }
  // Bit i set: objects on layer i are drawn.
  int cullingMask() const { return cullingMask_; }
  void setCullingMask(int m) { cullingMask_ = m; }

  int pixelWidth() const;
  int pixelHeight() const;
  float aspect() const { return static_cast<float>(pixelWidth()) / static_cast<float>(pixelHeight()); }

  Matrix4x4 worldToCameraMatrix() const;
  Matrix4x4 projectionMatrix() const;
  Matrix4x4 viewProjectionMatrix() const { return projectionMatrix() * worldToCameraMatrix(); }

  Vector3 WorldToScreenPoint(const Vector3& world) const;
  Vector3 ScreenToWorldPoint(const Vector3& screen) const;
  Vector3 WorldToViewportPoint(const Vector3& world) const;
  Vector3 ViewportToWorldPoint(const Vector3& viewport) const;
  Ray ScreenPointToRay(const Vector3& screen) const;

 private:
  bool orthographic_ = true;
  float orthographicSize_ = 540;
  float fieldOfView_ = 60;
  float near_ = 0.3f, far_ = 1000;
  float depth_ = 0;
  Color background_{0.192f, 0.302f, 0.475f, 0};
  CameraClearFlags clearFlags_ = CameraClearFlags::SolidColor;
  int cullingMask_ = -1;
  size_t registryIndex_ = 0;
};

}  // namespace engine
