#pragma once
// A skeletal animation: timelines of keys for bone transforms, slot
// attachments and slot colours. Every timeline is evaluated from the time
// alone, so applying at any time gives the same pose whatever came before.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/math/Vector.h"

namespace engine {

class Skeleton;

// How a key moves to the next one.
enum class KeyCurve : uint8_t { Linear = 0, Stepped = 1 };

// Keys of one value kind on one bone or slot, sorted by time.
template <class V>
struct KeyTimeline {
  int target = -1;  // bone or slot index
  std::vector<float> times;
  std::vector<V> values;
  std::vector<KeyCurve> curves;  // of each key towards the next

  // The value at `time`: the first key's before it, the last key's after it.
  V Evaluate(float time) const;
  float lastTime() const { return times.empty() ? 0 : times.back(); }
};

// Key values relative to the setup pose: rotation is added to the setup
// rotation (degrees), translation to the setup position, scale multiplies.
using RotateTimeline = KeyTimeline<float>;
using TranslateTimeline = KeyTimeline<Vector2>;
using ScaleTimeline = KeyTimeline<Vector2>;
using ColorTimeline = KeyTimeline<Color>;

// Attachment keys hold the index of an attachment of the slot, -1 for none.
struct AttachmentTimeline {
  int slot = -1;
  std::vector<float> times;
  std::vector<int> attachments;
};

class Animation {
 public:
  Animation() = default;
  Animation(std::string name, float duration) : name_(std::move(name)), duration_(duration) {}

  const std::string& name() const { return name_; }
  float duration() const { return duration_; }
  void setDuration(float d) { duration_ = d; }

  std::vector<RotateTimeline> rotations;
  std::vector<TranslateTimeline> translations;
  std::vector<ScaleTimeline> scales;
  std::vector<AttachmentTimeline> attachments;
  std::vector<ColorTimeline> colors;

  // Poses the skeleton at `time` (seconds into the animation). `alpha` mixes
  // bone and colour values from the current pose towards the keyed ones;
  // attachments switch when alpha is above one half.
  void Apply(Skeleton& skeleton, float time, float alpha = 1) const;
  // Puts back the setup values of every bone and slot this animation keys,
  // so an animation that is replaced leaves nothing of its pose behind.
  void ResetKeyed(Skeleton& skeleton) const;

 private:
  std::string name_;
  float duration_ = 0;
};

}  // namespace engine
