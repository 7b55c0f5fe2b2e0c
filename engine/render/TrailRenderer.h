#pragma once
// A trail left behind a moving object: the object's position is sampled once a
// frame (after tweens and animation moved it), a new point is kept whenever it
// moved at least minVertexDistance from the last one, and points older than
// `time` seconds fall away. The strip runs from the object (start width and
// colour) to the oldest point (end width and colour), facing the camera.
#include <vector>

#include "engine/core/World.h"
#include "engine/render/Renderer.h"

namespace engine {

class TrailRenderer : public Renderer {
 public:
  TrailRenderer();

  // Seconds a point lives; ArgumentException below 0.
  float time() const { return time_; }
  void setTime(float seconds);
  float minVertexDistance() const { return minVertexDistance_; }
  void setMinVertexDistance(float d) { minVertexDistance_ = d < 0 ? 0 : d; }
  // When off, no new points are added and the kept ones age away.
  bool emitting() const { return emitting_; }
  void setEmitting(bool e) { emitting_ = e; }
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

  // Kept points, oldest first (the object's own position is drawn after them).
  int positionCount() const { return static_cast<int>(points_.size()); }
  // IndexOutOfRangeException outside 0..positionCount-1.
  Vector3 GetPosition(int index) const;
  // Adds a point now, as if the object had passed there.
  void AddPosition(const Vector3& p);
  // Drops every point, so a teleported object starts a fresh trail.
  void Clear() { points_.clear(); }

  // One sample of the object's position at time `now` (the World calls it each frame).
  void Sample(double now);

  Bounds bounds() const override;
  void Emit(const RenderView& view, RenderGeometry& out) override;

 protected:
  void OnAttached() override;

 private:
  struct Point {
    Vector3 position;
    double time;
  };
  void Age(double now);
  bool moved(const Vector3& p) const;

  std::vector<Point> points_;
  std::vector<Vector3> strip_;  // reused each frame
  float time_ = 5, minVertexDistance_ = 0.1f;
  bool emitting_ = true;
  float startWidth_ = 1, endWidth_ = 0, widthMultiplier_ = 1;
  Color startColor_ = Color::white(), endColor_ = Color(1, 1, 1, 0);
};

// Samples every trail of a World once a frame; destroyed trails drop out of
// its list by themselves (it holds weak handles).
class TrailSystem : public WorldSystem {
 public:
  explicit TrailSystem(World& world);
  ~TrailSystem() override;
  void Register(TrailRenderer* t) { trails_.emplace_back(t); }

 private:
  World& world_;
  World::PhaseId phase_;
  std::vector<Ref<TrailRenderer>> trails_;
};

}  // namespace engine
