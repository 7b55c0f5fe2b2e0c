#pragma once
// Lights and reflection probes as scenes and scripts configure them. The
// renderer draws unlit (every shader of the game computes its own colour), so
// these hold their settings for scripts, scene files and a future lit pass;
// they change no pixel today.
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Vector.h"

namespace engine {

class Texture;

enum class LightType : int32_t { Spot = 0, Directional = 1, Point = 2, Area = 3 };
enum class LightShadows : int32_t { None = 0, Hard = 1, Soft = 2 };

class Light : public Behaviour {
 public:
  Light();
  ~Light() override;

  LightType type = LightType::Point;
  Color color = Color::white();
  LightShadows shadows = LightShadows::None;
  int32_t cullingMask = -1;  // layers lit

  float intensity() const { return intensity_; }
  // ArgumentException below 0, as for range and the spot angle out of 1 to 179 degrees.
  void setIntensity(float v);
  float range() const { return range_; }
  void setRange(float v);
  float spotAngle() const { return spotAngle_; }
  void setSpotAngle(float degrees);

  // The lights of the process that are enabled on active objects, in creation order.
  static std::vector<Light*> GetLights(LightType type);

 private:
  float intensity_ = 1, range_ = 10, spotAngle_ = 30;
};

enum class ReflectionProbeMode : int32_t { Baked = 0, Realtime = 1, Custom = 2 };

class ReflectionProbe : public Behaviour {
 public:
  ReflectionProbeMode mode = ReflectionProbeMode::Baked;
  Vector3 center;
  float intensity = 1;
  int32_t importance = 1;
  bool boxProjection = false;
  Ref<Texture> customBakedTexture;  // the cube the probe shows in Custom mode

  const Vector3& size() const { return size_; }
  // ArgumentException for a negative side.
  void setSize(const Vector3& s);
  int32_t resolution() const { return resolution_; }
  // A power of two from 16 to 2048, else ArgumentException.
  void setResolution(int32_t r);
  // The world box the probe covers: its size about center, moved with the object (not turned or scaled).
  Bounds bounds() const;

 private:
  Vector3 size_{10, 10, 10};
  int32_t resolution_ = 128;
};

}  // namespace engine
