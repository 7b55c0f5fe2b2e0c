/*
 * Poses a skeleton from keyed timelines. Apply evaluates each timeline at the given time and
 * blends the result into the current bone and slot values by alpha, so several animations can be
 * applied one after another and the order matters. Rotation, translation and scale keys are
 * relative to the setup pose, while colours and attachments are absolute. ResetKeyed puts the
 * targets of the timelines back to setup.
 */
#include "engine/anim/Animation.h"

#include <algorithm>

#include "engine/anim/Skeleton.h"

namespace engine {
namespace {

float Mix(float a, float b, float t) { return a + (b - a) * t; }
Vector2 Mix(Vector2 a, Vector2 b, float t) { return Vector2::Lerp(a, b, t); }
Color Mix(const Color& a, const Color& b, float t) { return Color::Lerp(a, b, t); }

// Index of the last key at or before `time`, -1 before the first.
int KeyAt(const std::vector<float>& times, float time) {
  // Times must ascend. With keys at 0, 1, 1 and 2, time 1 gives index 2, the later of the equal
  // keys.
  auto it = std::upper_bound(times.begin(), times.end(), time);
  return static_cast<int>(it - times.begin()) - 1;
}

}  // namespace

template <class V>
V KeyTimeline<V>::Evaluate(float time) const {
  int k = KeyAt(times, time);
  // Reads the first value unchecked, so the timeline must have a key; Apply skips empty ones.
  if (k < 0) return values.front();
  size_t i = static_cast<size_t>(k);
  if (i + 1 >= times.size() || curves[i] == KeyCurve::Stepped) return values[i];
  float span = times[i + 1] - times[i];
  // Keys at 1 and 3 with values 10 and 20 give t = 0.25 and the value 12.5 at time 1.5.
  float t = span > 0 ? (time - times[i]) / span : 1;
  return Mix(values[i], values[i + 1], t);
}

// Evaluate is defined in this source file, so each value type used elsewhere needs its
// instantiation here and a matching Mix.
template struct KeyTimeline<float>;
template struct KeyTimeline<Vector2>;
template struct KeyTimeline<Color>;

void Animation::Apply(Skeleton& skeleton, float time, float alpha) const {
  const auto& bones = skeleton.bones();
  const auto& slots = skeleton.slots();
  for (const RotateTimeline& tl : rotations) {
    if (tl.times.empty()) continue;
    Bone& b = *bones[static_cast<size_t>(tl.target)];
    // With setup 30, key 10 and a current rotation of 0, alpha 0.5 gives 20.
    b.rotation = Mix(b.rotation, b.data().rotation + tl.Evaluate(time), alpha);
  }
  for (const TranslateTimeline& tl : translations) {
    if (tl.times.empty()) continue;
    Bone& b = *bones[static_cast<size_t>(tl.target)];
    Vector2 v = tl.Evaluate(time);
    b.x = Mix(b.x, b.data().x + v.x, alpha);
    b.y = Mix(b.y, b.data().y + v.y, alpha);
  }
  for (const ScaleTimeline& tl : scales) {
    if (tl.times.empty()) continue;
    Bone& b = *bones[static_cast<size_t>(tl.target)];
    Vector2 v = tl.Evaluate(time);
    // Scale keys are factors, so a key of 1 means the setup scale.
    b.scaleX = Mix(b.scaleX, b.data().scaleX * v.x, alpha);
    b.scaleY = Mix(b.scaleY, b.data().scaleY * v.y, alpha);
  }
  for (const ColorTimeline& tl : colors) {
    if (tl.times.empty()) continue;
    Slot& s = *slots[static_cast<size_t>(tl.target)];
    s.color = Mix(s.color, tl.Evaluate(time), alpha);
  }
  // Attachments cannot be blended, so they switch only when this animation has more than half the
  // weight.
  if (alpha <= 0.5f) return;
  for (const AttachmentTimeline& tl : attachments) {
    if (tl.times.empty()) continue;
    Slot& s = *slots[static_cast<size_t>(tl.slot)];
    // Before the first key the slot shows its setup attachment.
    int k = KeyAt(tl.times, time);
    s.attachmentIndex = k < 0 ? s.data().attachment : tl.attachments[static_cast<size_t>(k)];
  }
}

void Animation::ResetKeyed(Skeleton& skeleton) const {
  const auto& bones = skeleton.bones();
  const auto& slots = skeleton.slots();
  for (const RotateTimeline& tl : rotations)
    bones[static_cast<size_t>(tl.target)]->rotation = bones[static_cast<size_t>(tl.target)]->data().rotation;
  for (const TranslateTimeline& tl : translations) {
    Bone& b = *bones[static_cast<size_t>(tl.target)];
    b.x = b.data().x;
    b.y = b.data().y;
  }
  for (const ScaleTimeline& tl : scales) {
    Bone& b = *bones[static_cast<size_t>(tl.target)];
    b.scaleX = b.data().scaleX;
    b.scaleY = b.data().scaleY;
  }
  for (const ColorTimeline& tl : colors)
    slots[static_cast<size_t>(tl.target)]->color = slots[static_cast<size_t>(tl.target)]->data().color;
  for (const AttachmentTimeline& tl : attachments)
    slots[static_cast<size_t>(tl.slot)]->attachmentIndex = slots[static_cast<size_t>(tl.slot)]->data().attachment;
}

}  // namespace engine
