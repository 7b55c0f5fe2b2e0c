/*
 * Records where an object has been and draws the recorded points as a strip. Attaching a trail
 * registers it with the current World's TrailSystem, whose handler in the Animation phase calls
 * Sample on each live trail. Sample drops expired points and then may append the current position,
 * so points_ runs from oldest to newest. Emit walks it backwards to start the strip at the object.
 */
#include "engine/render/TrailRenderer.h"

#include <algorithm>
#include <string>

#include "engine/core/Errors.h"
#include "engine/core/Reflect.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/render/LineRenderer.h"

namespace engine {

TrailRenderer::TrailRenderer() { setSharedMaterial(LineRenderer::defaultMaterial()); }

void TrailRenderer::OnAttached() {
  if (World* w = World::current()) w->GetOrAddSystem<TrailSystem>().Register(this);
}

void TrailRenderer::setTime(float seconds) {
  // Written as a negated test so that NaN is refused too.
  if (!(seconds >= 0)) throw ArgumentException("a trail's time must be at least 0 seconds");
  time_ = seconds;
}

Vector3 TrailRenderer::GetPosition(int index) const {
  if (index < 0 || index >= positionCount())
    throw IndexOutOfRangeException("position " + std::to_string(index) + " is out of range for " +
                                   std::to_string(positionCount()) + " positions");
  return points_[static_cast<size_t>(index)].position;
}

// Stamps the point with the clock that TrailSystem passes to Sample, so it ages like the others.
// Neither emitting_ nor the minimum distance is checked here.
void TrailRenderer::AddPosition(const Vector3& p) { points_.push_back({p, Time::time}); }

void TrailRenderer::Age(double now) {
  // Relies on points_ being in time order: everything before the first live point is erased. With
  // time_ 5 and now 12, a point from 7 stays and one from 6.5 goes; if none is alive, the list
  // empties.
  auto alive = std::find_if(points_.begin(), points_.end(), [&](const Point& p) { return now - p.time <= time_; });
  points_.erase(points_.begin(), alive);
}

bool TrailRenderer::moved(const Vector3& p) const {
  // An empty trail accepts any position. With a minimum distance of 0, a still object adds a point
  // at each sample.
  return points_.empty() || (p - points_.back().position).magnitude() >= minVertexDistance_;
}

void TrailRenderer::Sample(double now) {
  // Comes before the early return so that a trail that stopped emitting, or whose object is
  // inactive, still fades away.
  Age(now);
  if (!emitting_ || !sceneObject() || !sceneObject()->activeInHierarchy()) return;
  const Vector3 p = transform()->position();
  if (moved(p)) points_.push_back({p, now});
}

Bounds TrailRenderer::bounds() const {
  Bounds b(transform()->position(), Vector3());
  for (const Point& p : points_) b.Encapsulate(p.position);
  // Pads by half the widest width on every axis, because a strip that turns to the camera can
  // spread in any direction. Widths 1 and 0 with multiplier 2 give a padding of 1.
  float w = std::max(startWidth_, endWidth_) * widthMultiplier_ * 0.5f;
  b.extents = b.extents + Vector3(w, w, w);
  return b;
}

void TrailRenderer::Emit(const RenderView& view, RenderGeometry& out) {
  // From the object back to the oldest point.
  strip_.clear();
  const Vector3 head = transform()->position();
  // When not emitting, the strip starts at the newest kept point, so the fading trail is no longer
  // tied to the object.
  if (emitting_) strip_.push_back(head);
  // Skips a point equal to the one before it, since a segment of length zero has no direction.
  // This is common at the head, where the newest point is often the object's present position.
  for (auto it = points_.rbegin(); it != points_.rend(); ++it)
    if (strip_.empty() || (it->position - strip_.back()).sqrMagnitude() > 0) strip_.push_back(it->position);
  EmitStrip(view, out, strip_.data(), strip_.size(), false, startWidth_ * widthMultiplier_,
            endWidth_ * widthMultiplier_, startColor_, endColor_);
}

TrailSystem::TrailSystem(World& world) : world_(world) {
  phase_ = world.AddPhaseHandler(
      Phase::Animation,
      [this] {
        std::erase_if(trails_, [](const Ref<TrailRenderer>& t) { return !t; });
        for (size_t i = 0; i < trails_.size(); ++i)
          if (TrailRenderer* t = trails_[i].get()) t->Sample(Time::time);
      },
      "trails");
}

// The handler captures `this`, so it must be removed before the system goes away.
TrailSystem::~TrailSystem() { world_.RemovePhaseHandler(phase_); }

using namespace reflect;

REELWICK_REFLECT(TrailRenderer) {
  Class<TrailRenderer>("Engine.TrailRenderer", "A fading strip left behind a moving object")
      .base<Renderer>()
      .property("time", &TrailRenderer::time, &TrailRenderer::setTime, "Seconds a point of the trail lives")
      .property("minVertexDistance", &TrailRenderer::minVertexDistance, &TrailRenderer::setMinVertexDistance,
                "Distance the object moves before a new point is kept")
      .property("emitting", &TrailRenderer::emitting, &TrailRenderer::setEmitting, "Whether new points are added")
      .property("startWidth", &TrailRenderer::startWidth, &TrailRenderer::setStartWidth, "Width at the object")
      .property("endWidth", &TrailRenderer::endWidth, &TrailRenderer::setEndWidth, "Width at the oldest point")
      .property("widthMultiplier", &TrailRenderer::widthMultiplier, &TrailRenderer::setWidthMultiplier,
                "Scales both widths")
      .property("startColor", &TrailRenderer::startColor, &TrailRenderer::setStartColor, "Colour at the object")
      .property("endColor", &TrailRenderer::endColor, &TrailRenderer::setEndColor, "Colour at the oldest point")
      .readonly("positionCount", &TrailRenderer::positionCount, "Points kept")
      .method("GetPosition", &TrailRenderer::GetPosition, "Point i, oldest first")
      .names({"index"})
      .method("AddPosition", &TrailRenderer::AddPosition, "Adds a point now")
      .names({"position"})
      .method("Clear", &TrailRenderer::Clear, "Drops every point");
}

}  // namespace engine
