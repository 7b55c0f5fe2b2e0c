/*
 * Holds the checked setters of lights and reflection probes and a process-wide list of lights.
 * Each Light adds itself on construction and removes itself on destruction, and GetLights()
 * filters that list on demand. The setters validate before they assign, so a rejected value throws
 * and leaves the old one in place. Probes are not listed anywhere here; they only check their
 * settings and compute their box.
 */
#include "engine/render/Light.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/Errors.h"
#include "engine/core/Reflect.h"
#include "engine/core/Transform.h"
#include "engine/render/Texture2D.h"

namespace engine {

namespace {
std::vector<Light*>& Lights() {
  static std::vector<Light*> lights;
  return lights;
}
}  // namespace

Light::Light() { Lights().push_back(this); }
// Erases by value and keeps the order of the rest, so GetLights() stays in creation order.
Light::~Light() { std::erase(Lights(), this); }

void Light::setIntensity(float v) {
  // Written as a negated comparison so that NaN, which fails every comparison, is rejected along
  // with negative values. The other float checks here use the same form.
  if (!(v >= 0)) throw ArgumentException("a light's intensity must be at least 0");
  intensity_ = v;
}

void Light::setRange(float v) {
  if (!(v >= 0)) throw ArgumentException("a light's range must be at least 0");
  range_ = v;
}

void Light::setSpotAngle(float degrees) {
  if (!(degrees >= 1 && degrees <= 179)) throw ArgumentException("a light's spotAngle must be 1 to 179 degrees");
  spotAngle_ = degrees;
}

// Returns a fresh vector, so the caller can create or destroy lights while looping without
// disturbing the iteration. The pointers do not own the lights. Those already marked for
// destruction are left out even though they are still in the list.
std::vector<Light*> Light::GetLights(LightType type) {
  std::vector<Light*> out;
  for (Light* l : Lights())
    if (l->type == type && l->isActiveAndEnabled() && !l->destroyRequested()) out.push_back(l);
  return out;
}

void ReflectionProbe::setSize(const Vector3& s) {
  // Zero is allowed on any side, giving a flat or empty box.
  if (!(s.x >= 0 && s.y >= 0 && s.z >= 0)) throw ArgumentException("a reflection probe's size must not be negative");
  size_ = s;
}

void ReflectionProbe::setResolution(int32_t r) {
  // A power of two has a single bit set, so r & (r - 1) is 0: 128 & 127 is 0, while 100 & 99 is 96
  // and is refused. The range test also rules out 0, which would pass the bit test.
  if (r < 16 || r > 2048 || (r & (r - 1)) != 0)
    throw ArgumentException("a reflection probe's resolution must be a power of two from 16 to 2048, not " +
                            std::to_string(r));
  resolution_ = r;
}

// The offset is added in world axes. An object at (5, 0, 0) with center (0, 1, 0) has its box
// about (5, 1, 0), whatever its rotation.
Bounds ReflectionProbe::bounds() const { return Bounds(transform()->position() + center, size_); }

using namespace reflect;

REELWICK_REFLECT(Light) {
  Enum<LightType>("Engine.LightType", "The shape of a light")
      .value("Spot", LightType::Spot)
      .value("Directional", LightType::Directional)
      .value("Point", LightType::Point)
      .value("Area", LightType::Area);
  Enum<LightShadows>("Engine.LightShadows", "The shadows a light casts")
      .value("None", LightShadows::None)
      .value("Hard", LightShadows::Hard)
      .value("Soft", LightShadows::Soft);
  // Intensity, range and spotAngle are registered through their setters, so values from scripts or
  // scene files meet the same checks as C++ callers. The plain fields are written directly.
  Class<Light>("Engine.Light", "A light's settings (the renderer draws unlit)")
      .base<Behaviour>()
      .field("type", &Light::type, "Spot, directional, point or area")
      .field("color", &Light::color, "Colour of the light")
      .field("shadows", &Light::shadows, "Shadows cast")
      .field("cullingMask", &Light::cullingMask, "Layers lit")
      .property("intensity", &Light::intensity, &Light::setIntensity, "Brightness, at least 0")
      .property("range", &Light::range, &Light::setRange, "Reach of point and spot lights")
      .property("spotAngle", &Light::spotAngle, &Light::setSpotAngle, "Cone angle of a spot light in degrees")
      .staticMethod("GetLights", &Light::GetLights, "The enabled lights of a type")
      .names({"type"});
  Enum<ReflectionProbeMode>("Engine.ReflectionProbeMode", "Where a probe's picture comes from")
      .value("Baked", ReflectionProbeMode::Baked)
      .value("Realtime", ReflectionProbeMode::Realtime)
      .value("Custom", ReflectionProbeMode::Custom);
  // Registered in Light's block, as the probe has no reflection block of its own. Only size and
  // resolution pass through checks.
  Class<ReflectionProbe>("Engine.ReflectionProbe", "A reflection probe's settings (the renderer draws unlit)")
      .base<Behaviour>()
      .field("mode", &ReflectionProbe::mode, "Baked, realtime or custom")
      .field("center", &ReflectionProbe::center, "Centre of the box, from the object")
      .field("intensity", &ReflectionProbe::intensity, "Strength of the reflection")
      .field("importance", &ReflectionProbe::importance, "Which probe wins where boxes overlap")
      .field("boxProjection", &ReflectionProbe::boxProjection, "Projects onto the box")
      .field("customBakedTexture", &ReflectionProbe::customBakedTexture, "The picture in custom mode")
      .property("size", &ReflectionProbe::size, &ReflectionProbe::setSize, "Size of the box")
      .property("resolution", &ReflectionProbe::resolution, &ReflectionProbe::setResolution,
                "Pixels per side, a power of two from 16 to 2048")
      .readonly("bounds", &ReflectionProbe::bounds, "The world box covered");
}

}  // namespace engine
