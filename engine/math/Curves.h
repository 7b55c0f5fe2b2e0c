#pragma once
// Keyed curves of a float and of a colour, joined by straight lines. The first
// and last keys hold outside them. Evaluation never allocates, so per-frame
// paths (animation, particles) may call it freely.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "engine/math/Vector.h"

namespace engine {

struct Keyframe {
  float time = 0;
  float value = 0;
};

struct AnimationCurve {
  std::vector<Keyframe> keys;

  AnimationCurve() = default;
  explicit AnimationCurve(std::vector<Keyframe> k) : keys(std::move(k)) {}
  static AnimationCurve Linear(float timeStart, float valueStart, float timeEnd, float valueEnd) {
    return AnimationCurve({{timeStart, valueStart}, {timeEnd, valueEnd}});
  }
  static AnimationCurve Constant(float timeStart, float timeEnd, float value) {
    return Linear(timeStart, value, timeEnd, value);
  }
  // Keeps the keys in time order.
  void AddKey(float time, float value) {
    auto it = std::upper_bound(keys.begin(), keys.end(), time, [](float t, const Keyframe& k) { return t < k.time; });
    keys.insert(it, {time, value});
  }
  int length() const { return static_cast<int>(keys.size()); }
  // Both return false for an index outside the keys; MoveKey keeps the time order.
  bool RemoveKey(int index) {
    if (index < 0 || index >= length()) return false;
    keys.erase(keys.begin() + index);
    return true;
  }
  bool MoveKey(int index, const Keyframe& key) {
    if (!RemoveKey(index)) return false;
    AddKey(key.time, key.value);
    return true;
  }
  float Evaluate(float time) const { return EvaluateKeys(keys.data(), keys.size(), time); }
  // The same over a bare key array, for readers that hold on to it for many reads;
  // always in line, as per-particle loops call it several times a particle.
  [[gnu::always_inline]] static float EvaluateKeys(const Keyframe* keys, size_t count, float time) {
    if (count == 0) return 0;
    if (time <= keys[0].time) return keys[0].value;
    if (time >= keys[count - 1].time) return keys[count - 1].value;
    // The first key after `time`; curves have a handful of keys, so a forward scan.
    const Keyframe* b = keys + 1;
    const Keyframe* last = keys + count - 1;
    while (b != last && !(time < b->time)) ++b;  // bounded: a NaN time compares false throughout
    const Keyframe& a = *(b - 1);
    float span = b->time - a.time;
    return span > 0 ? a.value + (b->value - a.value) * (time - a.time) / span : b->value;
  }
};

struct GradientColorKey {
  Color color = Color::white();
  float time = 0;
};

struct GradientAlphaKey {
  float alpha = 1;
  float time = 0;
};

// Colour and alpha keyed apart, as artists author them; no keys reads as opaque white.
struct Gradient {
  std::vector<GradientColorKey> colorKeys;
  std::vector<GradientAlphaKey> alphaKeys;

  void AddColorKey(float time, const Color& color) {
    auto it = std::upper_bound(colorKeys.begin(), colorKeys.end(), time,
                               [](float t, const GradientColorKey& k) { return t < k.time; });
    colorKeys.insert(it, {color, time});
  }
  void AddAlphaKey(float time, float alpha) {
    auto it = std::upper_bound(alphaKeys.begin(), alphaKeys.end(), time,
                               [](float t, const GradientAlphaKey& k) { return t < k.time; });
    alphaKeys.insert(it, {alpha, time});
  }
  Color Evaluate(float time) const {
    return EvaluateKeys(colorKeys.data(), colorKeys.size(), alphaKeys.data(), alphaKeys.size(), time);
  }
  // The same over bare key arrays, for readers that hold on to them for many reads;
  // in line, so the colour stays in registers (a returned Color read back as a
  // vector stalls on the store).
  [[gnu::always_inline]] static Color EvaluateKeys(const GradientColorKey* colors, size_t colorCount,
                                                   const GradientAlphaKey* alphas, size_t alphaCount, float time) {
    Color c = Color::white();
    if (colorCount > 0) {
      // The first key after `time`, by a forward scan over the few keys a gradient has.
      const GradientColorKey* it = colors;
      const GradientColorKey* end = colors + colorCount;
      while (it != end && !(time < it->time)) ++it;
      if (it == colors) {
        c = it->color;
      } else if (it == end) {
        c = end[-1].color;
      } else {
        const GradientColorKey& a = *(it - 1);
        float span = it->time - a.time;
        c = span > 0 ? Color::Lerp(a.color, it->color, (time - a.time) / span) : it->color;
      }
    }
    float alpha = 1;
    if (alphaCount > 0) {
      const GradientAlphaKey* it = alphas;
      const GradientAlphaKey* end = alphas + alphaCount;
      while (it != end && !(time < it->time)) ++it;
      if (it == alphas) {
        alpha = it->alpha;
      } else if (it == end) {
        alpha = end[-1].alpha;
      } else {
        const GradientAlphaKey& a = *(it - 1);
        float span = it->time - a.time;
        alpha = span > 0 ? a.alpha + (it->alpha - a.alpha) * (time - a.time) / span : it->alpha;
      }
    }
    c.a = alpha;
    return c;
  }
};

}  // namespace engine
