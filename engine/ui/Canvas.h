#pragma once
// The root of a UI tree. In the screen-space modes the canvas sizes its
// rectangle to the screen divided by its scale factor. A ScreenSpaceCamera
// canvas stands at the plane distance in front of its world camera (or the
// main camera) so that the rectangle fills the view. A ScreenSpaceOverlay
// canvas (and a camera one with no camera to stand before) belongs to the screen: its world units are screen pixels,
// and the render system draws it over every camera's picture, whatever the cameras do. World-space canvases are placed
// like any object. Each frame the canvas numbers its graphics in hierarchy order so that later siblings draw on top,
// and sorts as one unit by its sorting layer and order.
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/render/Camera.h"
#include "engine/render/Renderer.h"

namespace engine {

class Camera;
class Graphic;
class RectTransform;
class SortingGroup;

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

class Canvas : public Behaviour {
 public:
  Canvas();
  ~Canvas() override;

  RenderMode renderMode() const { return renderMode_; }
  void setRenderMode(RenderMode m) { renderMode_ = m; }
  Camera* worldCamera() const { return worldCamera_.get(); }
  void setWorldCamera(Camera* c) { worldCamera_ = c; }
  float planeDistance() const { return planeDistance_; }
  void setPlaneDistance(float d) { planeDistance_ = d; }
  float scaleFactor() const { return scaleFactor_; }
  void setScaleFactor(float f) { scaleFactor_ = f > 0 ? f : 1; }
  float referencePixelsPerUnit() const { return referencePixelsPerUnit_; }
  void setReferencePixelsPerUnit(float v) { referencePixelsPerUnit_ = v; }
  const std::string& sortingLayerName() const { return sortingLayerName_; }
  void setSortingLayerName(std::string name);
  int sortingOrder() const { return sortingOrder_; }
  void setSortingOrder(int order);
  bool isRootCanvas() const;
  // Whether it is drawn in screen pixels over the cameras' pictures.
  bool isScreenOverlay() const;
  Canvas* rootCanvas();

  // The camera its events are seen through: null for none (points are then its world units).
  Camera* eventCamera() const;
  RectTransform* rectTransform() const;
  // Its graphics in drawing order, as of the last layout; one destroyed since reads null.
  const std::vector<Ref<Graphic>>& graphicsInOrder() const { return graphics_; }

  // Sizes and places the canvas, numbers its graphics and rebuilds the dirty ones.
  void UpdateLayout();

  static const std::vector<Canvas*>& all();

  void Awake() override;
  void LateUpdate() override;

 private:
  void Collect(class Transform* t, int& order, bool overlay);
  void WarnIfDeaf();
  Camera* screenCamera() const;
  size_t CountGraphics(class Transform* t) const;
  RenderMode renderMode_ = RenderMode::ScreenSpaceOverlay;
  Ref<Camera> worldCamera_;
  float planeDistance_ = 100;
  float scaleFactor_ = 1;
  float referencePixelsPerUnit_ = 1;
  std::string sortingLayerName_ = "Default";
  int sortingOrder_ = 0;
  Ref<SortingGroup> group_;
  std::vector<Ref<Graphic>> graphics_;
  size_t checkedGraphics_ = static_cast<size_t>(-1);
};

enum class ScaleMode { ConstantPixelSize = 0, ScaleWithScreenSize = 1, ConstantPhysicalSize = 2 };
enum class ScreenMatchMode { MatchWidthOrHeight = 0, Expand = 1, Shrink = 2 };

// Sets its canvas's scale factor from the screen size.
class CanvasScaler : public Behaviour {
 public:
  ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
  float scaleFactor = 1;
  Vector2 referenceResolution{800, 600};
  ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
  // 0 matches width, 1 height, between blends the two in log space.
  float matchWidthOrHeight = 0;
  float referencePixelsPerUnit = 1;

  // The factor for a screen of this size.
  float ComputeScaleFactor(float screenWidth, float screenHeight) const;
  // Applies it to the canvas on this object.
  void Handle();
  void Update() override { Handle(); }
};

}  // namespace engine
