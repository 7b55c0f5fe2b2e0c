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
#include <tuple>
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

// The system a handle's tween lives in, shared by the system and its handles:
// null once the system is gone. Counted without atomics (tweens are main
// thread only), so making and dropping handles costs no locked instruction.
class TweenLife {
 public:
  TweenLife() = default;
  static TweenLife Make(TweenSystem* system) { return TweenLife(new Record{system, 1}); }
  TweenLife(const TweenLife& o) noexcept : record_(o.record_) {
    if (record_) ++record_->refs;
  }
  TweenLife(TweenLife&& o) noexcept : record_(o.record_) { o.record_ = nullptr; }
  TweenLife& operator=(TweenLife o) noexcept {
    std::swap(record_, o.record_);
    return *this;
  }
  ~TweenLife() {
    if (record_ && --record_->refs == 0) delete record_;
  }
  explicit operator bool() const { return record_ != nullptr; }
  TweenSystem*& operator*() const { return record_->system; }

 private:
  struct Record {
    TweenSystem* system;
    size_t refs;
  };
  explicit TweenLife(Record* record) : record_(record) {}
  Record* record_ = nullptr;
};

// A handle to a pooled tween, cheap to copy. Once the tween has ended (or its
// slot serves another tween) the handle goes stale: its setters do nothing and
// IsRunning() is false.
class TweenDescr : public std::enable_shared_from_this<TweenDescr> {
 public:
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
  // A tween calls the update callback of its own kind only (float for values
  // and alphas, Vector3 for moves, paths and scales); one of another kind is
  // dropped. Set from inside itself, the new one runs from the next frame.
  TweenDescr& SetOnUpdate(std::function<void(float)> callback);
  TweenDescr& SetOnUpdateVector2(std::function<void(Vector2)> callback);
  TweenDescr& SetOnUpdateVector3(std::function<void(Vector3)> callback);
  TweenDescr& SetOnUpdateColor(std::function<void(Color)> callback);
  // Ends the tween where it is.
  void Cancel(bool callOnComplete = false);

 private:
  friend class TweenSystem;
  friend class Tween;
  TweenDescr(TweenLife life, uint32_t slot, uint32_t generation)
      : life_(std::move(life)), slot_(slot), generation_(generation) {}
  // The running tween's system, or null once the handle is stale.
  TweenSystem* running() const;

  TweenLife life_;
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
  size_t poolSize() const { return size_; }
  // Grows the pool ahead of use.
  void Reserve(size_t count);
  // The shared record scripts hold for the tween: each slot keeps one and hands
  // it out again once no script holds it, so scripts starting tweens allocate nothing.
  std::shared_ptr<TweenDescr> ScriptHandle(const TweenDescr& d);

 private:
  friend class TweenDescr;
  friend class Tween;

  enum class State : uint8_t { Free, Running, Ended };
  enum Flag : uint8_t {
    kBound = 1,             // ends with its owner
    kNeedsTarget = 2,       // ends with its target
    kStarted = 4,           // the delay is over and the start value read
    kFromSet = 8,           // the start value was given
    kPingPong = 16,         // legs turn the direction
    kForward = 32,          // the current leg runs from the start value to the end value
    kIgnoreTimeScale = 64,  // runs on unscaled time
    kDelaySet = 128         // Cold::delay holds the delay (else none was set)
  };
  // What a frame's step of a tween reads and writes, one cache line per tween:
  // the walk over many tweens streams through these alone.
  struct alignas(64) Hot {
    double passed = 0;  // within the current leg
    double delayLeft = 0;
    float duration = 0;  // one leg
    int legs = 1;        // legs left, this one included; negative: endless
    uint32_t generation = 0;
    State state = State::Free;
    uint8_t action = 0;  // TweenAction and EaseType in a byte each
    uint8_t ease = 0;
    uint8_t flags = kForward;
    Vector4 from, to;
    TweenAction kind() const { return static_cast<TweenAction>(action); }
    bool has(Flag f) const { return (flags & f) != 0; }
    void set(Flag f, bool on) { flags = static_cast<uint8_t>(on ? flags | f : flags & ~f); }
  };
  static_assert(sizeof(Hot) == 64);
  // The rest of a tween, read when it starts, ends or calls out. A tween
  // keeps only the update callback of its own kind (the one it calls), and
  // its first line holds what value tweens and delayed calls use.
  struct alignas(64) Cold {
    std::function<void(float)> onUpdateFloat;
    std::function<void()> onComplete;
    Ref<SceneObject> owner;  // set when bound
    Ref<Object> target;      // the component an alpha tween drives, or what EndWith named
    AlphaTarget* alpha = nullptr;
    float delay = 0;  // as set, read when kDelaySet
    std::function<void(Vector3)> onUpdateVector3;
    std::function<void(Vector2)> onUpdateVector2;
    std::function<void(Color)> onUpdateColor;
    BezierPath path;
  };
  // Records in fixed blocks: their addresses stay put while callbacks start
  // tweens that grow the pool (a running callback lives in its record).
  template <class T>
  class Blocks {
   public:
    static constexpr uint32_t kShift = 6, kSize = 1u << kShift;
    T& operator[](uint32_t i) { return blocks_[i >> kShift][i & (kSize - 1)]; }
    const T& operator[](uint32_t i) const { return blocks_[i >> kShift][i & (kSize - 1)]; }
    // Room for at least n records.
    void Grow(size_t n) {
      while (blocks_.size() * kSize < n) blocks_.push_back(std::make_unique<T[]>(kSize));
    }

   private:
    std::vector<std::unique_ptr<T[]>> blocks_;
  };

  Hot* find(uint32_t slot, uint32_t generation);
  int64_t findById(int id) const;  // the slot, or -1
  void step(uint32_t index, Hot& s, double scaled, double unscaled);
  void begin(Hot& s, Cold& c);
  void apply(uint32_t index, Hot& s, double ratio);
  template <class Fn, class... Args>
  void callUpdate(uint32_t index, Hot& s, Fn& fn, Args... args);
  template <class Fn>
  void settle(uint32_t index, uint32_t generation, Fn& fn);
  template <class Fn>
  static bool calls(TweenAction action);
  template <class Fn>
  void setCallback(uint32_t index, Fn Cold::*member, Fn&& fn);
  void finish(uint32_t index, bool callOnComplete);
  void cancel(uint32_t index, bool callOnComplete);
  void end(Hot& s);
  void compact();
  bool boundTo(uint32_t index, const SceneObject* owner) const;

  World& world_;
  World::PhaseId phase_ = 0;
  TweenLife life_;
  Blocks<Hot> hot_;
  Blocks<Cold> cold_;
  uint32_t size_ = 0;
  std::vector<uint32_t> free_;    // slots ready for reuse
  std::vector<uint32_t> active_;  // slots handed out, in start order; ended ones leave at compaction
  size_t running_ = 0;
  size_t ended_ = 0;  // ended since the last compaction
  int walking_ = 0;
  bool updating_ = false;
  // The update callback running now (they never nest: a frame is never
  // stepped inside a frame). Setting the same callback from inside it parks
  // the new one here until the running one returns, so the running callable
  // is neither moved nor overwritten under itself.
  const void* calling_ = nullptr;
  bool parked_ = false;
  std::tuple<std::function<void(float)>, std::function<void(Vector2)>, std::function<void(Vector3)>,
             std::function<void(Color)>>
      park_;
  // The records scripts hold, by slot.
  std::vector<std::shared_ptr<TweenDescr>> scriptHandles_;
};

}  // namespace engine
