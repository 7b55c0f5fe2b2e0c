#pragma once
// The tween library's entry points, run by the current World's TweenSystem.
//
//   Tween::Value(go, 0.0f, 1.0f, 0.5f).SetLoopPingPong(1).SetOnUpdate([this](float v) { SetAlpha(v); });
//   Tween::MoveBezier(coin, BezierPath(a, c, c, b), 1.5f).SetEase(EaseType::EaseInOutQuad).SetDelay(0.12f);
//   Tween::Cancel(go);
//
// The default easing is Linear. A tween bound to a scene object (the first
// argument of Value and DelayedCall, the moved or scaled object, the object of
// the alpha component) is cancelled with that object by Cancel(object) and ends
// quietly when the object is destroyed; pass null to bind a value tween to nothing.
#include <functional>
#include <memory>

#include "engine/anim/TweenSystem.h"

namespace engine {

class Component;

class TweenSequence;

class Tween {
 public:
  static TweenDescr Value(SceneObject* owner, float from, float to, float time);
  static TweenDescr Value(SceneObject* owner, Vector2 from, Vector2 to, float time);
  static TweenDescr Value(SceneObject* owner, const Vector3& from, const Vector3& to, float time);
  static TweenDescr Value(SceneObject* owner, const Color& from, const Color& to, float time);
  // Start and callback in one call.
  static TweenDescr Value(SceneObject* owner, float from, float to, float time, std::function<void(float)> onUpdate);

  static TweenDescr Move(SceneObject* object, const Vector3& to, float time);
  static TweenDescr MoveLocal(SceneObject* object, const Vector3& to, float time);
  static TweenDescr Scale(SceneObject* object, const Vector3& to, float time);
  static TweenDescr MoveBezier(SceneObject* object, const BezierPath& path, float time);
  static TweenDescr MoveBezierLocal(SceneObject* object, const BezierPath& path, float time);
  // Alpha of a component that implements AlphaTarget.
  static TweenDescr Alpha(Component* target, float to, float time);
  // Alpha of the first component of the object that implements AlphaTarget.
  static TweenDescr Alpha(SceneObject* object, float to, float time);

  // Calls `callback` after `delay` seconds.
  static TweenDescr DelayedCall(float delay, std::function<void()> callback);
  static TweenDescr DelayedCall(SceneObject* owner, float delay, std::function<void()> callback);

  static int Cancel(SceneObject* owner, bool callOnComplete = false);
  static bool Cancel(int id, bool callOnComplete = false);
  static void CancelAll(bool callOnComplete = false);
  static bool IsTweening(SceneObject* owner);
  static bool IsTweening(int id);

  // The TweenSystem of the current World (made on first use).
  static TweenSystem& system();

 private:
  struct Started;
  static Started Start(TweenAction action, SceneObject* owner, float time);
};

// Tweens run one after another: each appended item starts when everything
// appended before it has ended.
class TweenSequence : public std::enable_shared_from_this<TweenSequence> {
 public:
  TweenSequence() = default;

  // Holds the tween back until the sequence reaches it (its own delay is added); an endless tween ends the sequence.
  TweenSequence& Append(TweenDescr& tween);
  // A pause.
  TweenSequence& Append(float seconds);
  TweenSequence& Append(std::function<void()> callback);
  // Seconds from the start of the sequence to the end of its last item.
  float duration() const { return end_; }

 private:
  float end_ = 0;
};

}  // namespace engine
