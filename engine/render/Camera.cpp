/*
 * Keeps a process-wide list of the live cameras and converts points between world, viewport and
 * screen space. A world point passes through the view matrix, the projection and the divide by w;
 * the way back undoes the same steps, with z carrying the distance in front of the camera in both
 * directions. The screen versions only scale the viewport ones by the frame size. Matrices are
 * rebuilt on each call, so a changed setting or a moved transform counts from the next call on.
 */
#include "engine/render/Camera.h"

#include <cmath>
#include <memory>

#include "engine/core/PointerRay.h"
#include "engine/core/Reflect.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/math/Mathf.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Screen.h"

namespace engine {

namespace {
// The vector is allocated once and not deleted, so a camera destroyed late in process exit can
// still take itself out of it. It holds plain pointers and owns no camera.
std::vector<Camera*>& Registry() {
  static auto* all = new std::vector<Camera*>();
  return *all;
}
}  // namespace

Camera::Camera() {
  auto& r = Registry();
  // Taken before the push, so the index is the slot this camera is about to fill.
  registryIndex_ = r.size();
  r.push_back(this);
  // A World with a camera draws: the render system joins on the first one.
  if (World* w = World::current()) w->GetOrAddSystem<RenderSystem>();
}

Camera::~Camera() {
  auto& r = Registry();
  if (registryIndex_ < r.size() && r[registryIndex_] == this) {
    r.erase(r.begin() + static_cast<std::ptrdiff_t>(registryIndex_));
    // Erasing in place keeps the cameras in creation order, which decides the one main() picks.
    // Each later camera moves down a slot and must learn its new index, or its own destructor
    // would fail the check above and leave a dangling pointer in the list.
    for (size_t i = registryIndex_; i < r.size(); ++i) r[i]->registryIndex_ = i;
  }
}

// The reference is to the live list, so creating or destroying a camera during a loop over it
// invalidates the iterators.
const std::vector<Camera*>& Camera::all() { return Registry(); }

// Scans in creation order, so among several matches the oldest wins; depth plays no part. The scan
// runs on every call.
Camera* Camera::main() {
  World* w = World::current();
  for (Camera* c : Registry()) {
    SceneObject* so = c->sceneObject();
    if (!so || !c->isActiveAndEnabled() || so->tag() != "MainCamera") continue;
    // Skips cameras of another World. A camera whose object is in no scene passes, and with no
    // current World no camera is filtered out here.
    if (w && so->scene() && so->scene()->world() != w) continue;
    return c;
  }
  return nullptr;
}

// The size is that of the whole frame, so it is the same for every camera.
int Camera::pixelWidth() const { return Screen::width(); }
int Camera::pixelHeight() const { return Screen::height(); }

Matrix4x4 Camera::worldToCameraMatrix() const {
  // Camera space looks down -z as GL's does, so the forward axis flips.
  Transform* t = transform();
  // The scale is left at one so that a scaled object does not stretch the view. With the camera
  // unturned at the origin, the point (0, 0, 5) ends up at (0, 0, -5) in camera space.
  Matrix4x4 world = Matrix4x4::TRS(t->position(), t->rotation(), Vector3::one());
  return Matrix4x4::Scale(Vector3(1, 1, -1)) * world.inverse();
}

Matrix4x4 Camera::projectionMatrix() const {
  float a = aspect();
  if (orthographic_) {
    // Half the height; the width follows from the aspect. Size 540 on a 1920 by 1080 frame spans
    // -960 to 960 by -540 to 540, one world unit to a pixel.
    float h = orthographicSize_;
    return Matrix4x4::Ortho(-h * a, h * a, -h, h, near_, far_);
  }
  return Matrix4x4::Perspective(fieldOfView_, a, near_, far_);
}

Vector3 Camera::WorldToViewportPoint(const Vector3& world) const {
  Vector3 view = worldToCameraMatrix().MultiplyPoint3x4(world);
  Vector4 clip = projectionMatrix() * Vector4(view, 1);
  // Avoids dividing by zero for a point whose clip w is exactly 0; the result is then very large,
  // not infinite or NaN, for ordinary coordinates.
  float w = clip.w != 0 ? clip.w : 1e-6f;
  // Maps the range -1 to 1 onto 0 to 1, so the middle of the view is 0.5. The z is taken from
  // camera space, not from the projection, so it stays a distance in world units and is negative
  // behind the camera.
  return {(clip.x / w + 1) * 0.5f, (clip.y / w + 1) * 0.5f, -view.z};
}

Vector3 Camera::WorldToScreenPoint(const Vector3& world) const {
  Vector3 v = WorldToViewportPoint(world);
  return {v.x * static_cast<float>(pixelWidth()), v.y * static_cast<float>(pixelHeight()), v.z};
}

// Inverse of WorldToViewportPoint: it solves the projection for the camera-space x and y at
// distance d, then goes back to the world. The caller must supply that distance in z.
Vector3 Camera::ViewportToWorldPoint(const Vector3& viewport) const {
  float nx = viewport.x * 2 - 1, ny = viewport.y * 2 - 1, d = viewport.z;
  Matrix4x4 p = projectionMatrix();
  Vector3 view;
  if (orthographic_) {
    // Orthographic x and y do not depend on distance, so only the matrix's scale and offset are
    // undone.
    view = Vector3((nx - p(0, 3)) / p(0, 0), (ny - p(1, 3)) / p(1, 1), -d);
  } else {
    // The perspective divide is undone by multiplying by d, so the sideways offset grows with
    // distance. At d = 0 every viewport point gives the camera's own position.
    view = Vector3(nx * d / p(0, 0), ny * d / p(1, 1), -d);
  }
  return worldToCameraMatrix().inverse().MultiplyPoint3x4(view);
}

Vector3 Camera::ScreenToWorldPoint(const Vector3& screen) const {
  // Pixels become viewport fractions: x = 480 on a frame 1920 wide is 0.25. The distance in z
  // passes through unscaled.
  return ViewportToWorldPoint(
      Vector3(screen.x / static_cast<float>(pixelWidth()), screen.y / static_cast<float>(pixelHeight()), screen.z));
}

namespace {
// Pointer input picks colliders along this ray when no picker was installed.
[[maybe_unused]] const bool kMainCameraRaySet = (SetMainCameraRay([](const Vector2& point) -> std::optional<Ray> {
                                                   // The camera is looked up at each call, not when the
                                                   // function is installed, so a change of main camera
                                                   // is followed. With none, the result is empty.
                                                   Camera* camera = Camera::main();
                                                   if (!camera) return std::nullopt;
                                                   return camera->ScreenPointToRay(Vector3(point.x, point.y, 0));
                                                 }),
                                                 true);
}  // namespace

// The ray starts on the near plane, and the z of `screen` is ignored. Orthographic rays all run
// along the camera's forward axis; a perspective one takes its direction from two points under the
// same pixel, one unit apart in depth.
Ray Camera::ScreenPointToRay(const Vector3& screen) const {
  Vector3 origin = ScreenToWorldPoint(Vector3(screen.x, screen.y, near_));
  Vector3 direction =
      orthographic_ ? transform()->forward() : (ScreenToWorldPoint(Vector3(screen.x, screen.y, near_ + 1)) - origin);
  return {origin, direction.normalized()};
}

using namespace reflect;

// Scene files and scripts reach members by these strings, so renaming one breaks the content that
// uses it.
REELWICK_REFLECT(Camera) {
  Enum<CameraClearFlags>("Engine.CameraClearFlags", "What a camera clears before drawing")
      .value("SolidColor", CameraClearFlags::SolidColor)
      .value("Depth", CameraClearFlags::Depth)
      .value("Nothing", CameraClearFlags::Nothing);
  Class<Ray>("Engine.Ray", "A half-line from an origin along a unit direction")
      .constructor(
          [](const Vector3& o, const Vector3& d) {
            // Normalized here so that a script may pass a direction of any length and still get a
            // ray with a unit direction.
            return std::make_shared<Ray>(Ray{o, d.normalized()});
          },
          "A ray from origin along direction")
      .names({"origin", "direction"})
      .field("origin", &Ray::origin, "Start point")
      .field("direction", &Ray::direction, "Unit direction")
      .method("GetPoint", &Ray::GetPoint, "The point at a distance along the ray")
      .names({"distance"});
  Class<Camera>("Engine.Camera", "Draws the scene from its transform, orthographic or perspective")
      .base<Behaviour>()
      .staticProperty("main", &Camera::main, nullptr, "The first enabled camera tagged MainCamera")
      .property("orthographic", &Camera::orthographic, &Camera::setOrthographic, "Orthographic (else perspective)")
      .property("orthographicSize", &Camera::orthographicSize, &Camera::setOrthographicSize,
                "Half the view height in world units")
      .property("fieldOfView", &Camera::fieldOfView, &Camera::setFieldOfView, "Vertical field of view in degrees")
      .property("nearClipPlane", &Camera::nearClipPlane, &Camera::setNearClipPlane, "Nearest distance drawn")
      .property("farClipPlane", &Camera::farClipPlane, &Camera::setFarClipPlane, "Farthest distance drawn")
      .property("depth", &Camera::depth, &Camera::setDepth, "Drawing order among cameras, lowest first")
      .property("backgroundColor", &Camera::backgroundColor, &Camera::setBackgroundColor, "Clear colour")
      .property("clearFlags", &Camera::clearFlags, &Camera::setClearFlags, "What is cleared before drawing")
      .property("cullingMask", &Camera::cullingMask, &Camera::setCullingMask, "Layers drawn, one bit per layer")
      .readonly("pixelWidth", &Camera::pixelWidth, "Frame width in pixels")
      .readonly("pixelHeight", &Camera::pixelHeight, "Frame height in pixels")
      .readonly("aspect", &Camera::aspect, "Width over height")
      .method("WorldToScreenPoint", &Camera::WorldToScreenPoint, "World point to pixels (z: distance)")
      .names({"position"})
      .method("ScreenToWorldPoint", &Camera::ScreenToWorldPoint, "Pixels (z: distance) to a world point")
      .names({"position"})
      .method("WorldToViewportPoint", &Camera::WorldToViewportPoint, "World point to 0..1 viewport coordinates")
      .names({"position"})
      .method("ViewportToWorldPoint", &Camera::ViewportToWorldPoint, "0..1 viewport coordinates to a world point")
      .names({"position"})
      .method(
          "ScreenPointToRay", [](Camera& c, const Vector3& p) { return std::make_shared<Ray>(c.ScreenPointToRay(p)); },
          "The ray through a screen point")
      .names({"position"});
}

}  // namespace engine
