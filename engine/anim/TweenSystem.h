#pragma once
// The tween runner of a World. Tweens live in pooled slots: starting one takes
// a free slot, finishing one gives it back at the end of the walk, so a game
// that keeps starting tweens allocates nothing once the pool has grown to its
// working size (callbacks must fit std::function's inline buffer for that: a
// lambda capturing up to two pointers does).
//
// Timing: every frame, in the World's Tweens phase, each running tween moves by
// Time::deltaTime (scaled; unscaled when asked). A tween first waits out its
// delay, then reads its start value (moves, scales and alphas start from where
// the object is at that moment), then runs its legs: one leg without a loop,
// n legs for a loop count of n, 2 n legs for n ping-pong cycles, endless for
// a count of 0 or less. Time left over at the end of a delay or a leg is carried
// into the next, so a 0.5 s tween with one ping-pong cycle ends after exactly
// 1 s. The last leg ends on its exact end value, then the on-complete callback runs.
//
// A tween bound to a scene object ends quietly (no update, no on-complete)
// once that object is destroyed; so does an alpha tween whose component is gone.
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "engine/anim/BezierPath.h"
#include "engine/anim/Ease.h"
#include "engine/core/AlphaTarget.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"
#include "engine/math/Vector.h"

namespace engine {

// What a tween drives.
enum class TweenAction {
  Value = 0,        // a float handed to the update callback
  ValueVector2,     // a Vector2 handed to the update callback
  ValueVector3,     // a Vector3 handed to the update callback
  ValueColor,       // a Color handed to the update callback
  Move,             // world position of the object
  MoveLocal,        // local position of the object
  Scale,            // local scale of the object
  Alpha,            // alpha of a sprite renderer or UI graphic
  MoveBezier,       // world position along a cubic Bézier path
  MoveBezierLocal,  // local position along a cubic Bézier path
  DelayedCall,      // nothing but the on-complete callback
};

class TweenSystem;

// A handle to a pooled tween, cheap to copy. Once the tween has ended (or its
// slot serves another tween) the handle goes stale: its setters do nothing and
// IsRunning() is false.
class TweenDescr : public std::enable_shared_from_this<TweenDescr> {
 public:
  // The pooled record behind the handle; only the tween runner touches it.
  struct Slot;

  // Copies share the tween (enable_shared_from_this copies no ownership).
  TweenDescr() = default;

  // The id that Tween::Cancel(id) takes; stays the tween's id after it ended (0 for an empty handle).
  int id() const;
  // Waiting out its delay or running.
  bool IsRunning() const;
  TweenAction action() const;
  float delay() const;
  float time() const;
  // Seconds of the legs still to run (all of them before it begins); infinity when endless.
  float totalDuration() const;

  TweenDescr& SetDelay(float seconds);
  TweenDescr& SetEase(EaseType ease);
  TweenDescr& SetTime(float seconds);
  // Plays once (the default).
  TweenDescr& SetLoopOnce();
  // Plays from the start value to the end value `count` times; 0 or less loops forever.
  TweenDescr& SetLoopCount(int count);
  // Forward and back `cycles` times; 0 or less loops forever.
  TweenDescr& SetLoopPingPong(int cycles = 0);
  TweenDescr& SetIgnoreTimeScale(bool ignore);
  // Overrides the start value that moves, scales and alphas would read when they begin.
  TweenDescr& SetFrom(float from);
  TweenDescr& SetFrom(const Vector3& from);
  // Also ends quietly (no update, no on-complete) once `object` is destroyed, so
  // a callback may capture a plain pointer to it; alpha tweens already end with
  // their component and ignore this.
  TweenDescr& EndWith(Object* object);
  TweenDescr& SetOnComplete(std::function<void()> callback);
  TweenDescr& SetOnUpdate(std::function<void(float)> callback);
  TweenDescr& SetOnUpdateVector2(std::function<void(Vector2)> callback);
  TweenDescr& SetOnUpdateVector3(std::function<void(Vector3)> callback);
  TweenDescr& SetOnUpdateColor(std::function<void(Color)> callback);
  // Ends the tween where it is.
  void Cancel(bool callOnComplete = false);

 private:
  friend class TweenSystem;
  friend class Tween;
  TweenDescr(std::shared_ptr<TweenSystem*> life, uint32_t slot, uint32_t generation)
      : life_(std::move(life)), slot_(slot), generation_(generation) {}
  Slot* slot() const;

  std::shared_ptr<TweenSystem*> life_;
  uint32_t slot_ = 0;
  uint32_t generation_ = 0;
};

class TweenSystem : public WorldSystem {
 public:
  explicit TweenSystem(World& world);
  ~TweenSystem() override;

  // A new tween in a pooled slot. A null owner makes a tween bound to no object.
  TweenDescr Start(TweenAction action, SceneObject* owner, float time);

  // One frame: scaled and unscaled seconds. Callbacks may destroy or change
  // anything and start or cancel tweens (those started run from the next
  // frame); InvalidOperationException when called from inside a callback.
  void Update(float deltaTime, float unscaledDeltaTime);

  // Ends every tween bound to the object; returns how many.
  int Cancel(const SceneObject* owner, bool callOnComplete = false);
  bool Cancel(int id, bool callOnComplete = false);
  void CancelAll(bool callOnComplete = false);
  bool IsTweening(const SceneObject* owner) const;
  bool IsTweening(int id) const;

  // Tweens waiting or running.
  size_t runningCount() const { return running_; }
  // Slots made so far (the pool's high-water mark).
  size_t poolSize() const { return slots_.size(); }
  // Grows the pool ahead of use.
  void Reserve(size_t count);
  // The shared record scripts hold for the tween: each slot keeps one and hands
  // it out again once no script holds it, so scripts starting tweens allocate nothing.
  std::shared_ptr<TweenDescr> ScriptHandle(const TweenDescr& d);

 private:
  friend class TweenDescr;
  friend class Tween;
  using Slot = TweenDescr::Slot;
  Slot* find(uint32_t slot, uint32_t generation);
  Slot* findById(int id);
  const Slot* findById(int id) const;
  void step(Slot& s, double scaled, double unscaled);
  void begin(Slot& s);
  void apply(Slot& s, double ratio);
  void finish(Slot& s, bool callOnComplete);
  void cancel(Slot& s, bool callOnComplete);
  void end(Slot& s);
  void compact();

  World& world_;
  World::PhaseId phase_ = 0;
  std::shared_ptr<TweenSystem*> life_;
  std::deque<Slot> slots_;        // stable addresses: callbacks run while others start tweens
  std::vector<uint32_t> free_;    // slots ready for reuse
  std::vector<uint32_t> active_;  // slots handed out, in start order; ended ones leave at compaction
  size_t running_ = 0;
  int walking_ = 0;
  bool updating_ = false;
  // The records scripts hold, by slot.
  std::vector<std::shared_ptr<TweenDescr>> scriptHandles_;
};

// The pooled record of one tween.
struct TweenDescr::Slot {
  enum class State : uint8_t { Free, Running, Ended };
  uint32_t generation = 0;
  int id = 0;
  State state = State::Free;
  TweenAction action = TweenAction::Value;
  EaseType ease = EaseType::Linear;
  bool bound = false;
  bool needsTarget = false;
  bool started = false;
  bool fromSet = false;
  bool pingPong = false;
  bool forward = true;
  bool ignoreTimeScale = false;
  int legs = 1;     // legs left, this one included; negative: endless
  float delay = 0;  // as set
  double delayLeft = 0;
  float duration = 0;  // one leg
  double passed = 0;   // within the current leg
  Ref<SceneObject> owner;
  Ref<Object> target;  // the component an alpha tween drives
  AlphaTarget* alpha = nullptr;
  Vector4 from, to;
  BezierPath path;
  std::function<void(float)> onUpdateFloat;
  std::function<void(Vector2)> onUpdateVector2;
  std::function<void(Vector3)> onUpdateVector3;
  std::function<void(Color)> onUpdateColor;
  std::function<void()> onComplete;
};

}  // namespace engine
