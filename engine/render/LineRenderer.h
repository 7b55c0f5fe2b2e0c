#pragma once
// A polyline drawn as a strip facing the camera, its width and colour blended
// from start to end. Points are in world space, or in the object's space when
// useWorldSpace is off.
#include <vector>

#include "engine/render/Renderer.h"

namespace engine {

// A strip through world points facing the camera, width and colour blended
// from the first point (t = 0) to the last (t = 1). Lines and trails share it.
void EmitStrip(const RenderView& view, RenderGeometry& out, const Vector3* points, size_t count, bool loop,
               float startWidth, float endWidth, const Color& startColor, const Color& endColor);

class LineRenderer : public Renderer {
 public:
  LineRenderer();

  int positionCount() const { return static_cast<int>(positions_.size()); }
  void setPositionCount(int count);
  // IndexOutOfRangeException outside 0..positionCount-1.
  void SetPosition(int index, const Vector3& p);
  Vector3 GetPosition(int index) const;
  void SetPositions(const std::vector<Vector3>& positions) { positions_ = positions; }
  const std::vector<Vector3>& positions() const { return positions_; }

  float startWidth() const { return startWidth_; }
  void setStartWidth(float w) { startWidth_ = w; }
  float endWidth() const { return endWidth_; }
  void setEndWidth(float w) { endWidth_ = w; }
  float widthMultiplier() const { return widthMultiplier_; }
  void setWidthMultiplier(float m) { widthMultiplier_ = m; }
  const Color& startColor() const { return startColor_; }
  void setStartColor(const Color& c) { startColor_ = c; }
  const Color& endColor() const { return endColor_; }
  void setEndColor(const Color& c) { endColor_ = c; }
  bool useWorldSpace() const { return useWorldSpace_; }
  void setUseWorldSpace(bool w) { useWorldSpace_ = w; }
  bool loop() const { return loop_; }
  void setLoop(bool l) { loop_ = l; }

  Bounds bounds() const override;
  void Emit(const RenderView& view, RenderGeometry& out) override;

  static Material* defaultMaterial();

 private:
  Vector3 WorldPoint(size_t i) const;
  std::vector<Vector3> worldPoints_;  // reused each frame

  std::vector<Vector3> positions_{Vector3(0, 0, 0), Vector3(0, 0, 1)};
  float startWidth_ = 1, endWidth_ = 1, widthMultiplier_ = 1;
  Color startColor_ = Color::white(), endColor_ = Color::white();
  bool useWorldSpace_ = true;
  bool loop_ = false;
};

}  // namespace engine
