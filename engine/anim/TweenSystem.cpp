#include "engine/anim/TweenSystem.h"

#include <cmath>

#include "engine/core/Errors.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"

namespace engine {
namespace {

// Ids pack the slot index with the low bits of its generation, so a stale id
// of a reused slot rarely matches; handles compare the full generation.
constexpr uint32_t kSlotBits = 20;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
constexpr uint32_t kMaxSlots = 1u << kSlotBits;

// A leg that is this close to its end counts as ended: frame times summed in
// float fall a hair short of round totals (60 frames of 1/60 s).
constexpr double kEndTolerance = 1e-5;

}  // namespace

using Slot = TweenDescr::Slot;

namespace {

// Calls one of the slot's callbacks moved out of the slot: the callback may
// replace itself (SetOnUpdate on its own tween) or end its tween, and the
// running callable is freed only after it returns. Put back unless replaced or ended.
template <class Fn, class... Args>
void CallHeld(Slot& s, Fn Slot::*member, Args&&... args) {
  struct Hold {
    Slot& slot;
    Fn Slot::*member;
    uint32_t generation;
    Fn fn;
    ~Hold() {
      if (!(slot.*member) && slot.generation == generation && slot.state == Slot::State::Running)
        slot.*member = std::move(fn);
    }
  } hold{s, member, s.generation, std::move(s.*member)};
  s.*member = nullptr;
  if (hold.fn) hold.fn(std::forward<Args>(args)...);
}

}  // namespace

// ---- handle ------------------------------------------------------------------

Slot* TweenDescr::slot() const {
  if (!life_ || !*life_) return nullptr;
  return (*life_)->find(slot_, generation_);
}

int TweenDescr::id() const {
  if (!life_) return 0;
  return static_cast<int>(((generation_ & ((1u << (31 - kSlotBits)) - 1)) << kSlotBits) | slot_);
}

bool TweenDescr::IsRunning() const { return slot() != nullptr; }

TweenAction TweenDescr::action() const {
  Slot* s = slot();
  return s ? s->action : TweenAction::Value;
}

float TweenDescr::delay() const {
  Slot* s = slot();
  return s ? s->delay : 0;
}

float TweenDescr::time() const {
  Slot* s = slot();
  return s ? s->duration : 0;
}

float TweenDescr::totalDuration() const {
  Slot* s = slot();
  if (!s) return 0;
  if (s->legs < 0) return std::numeric_limits<float>::infinity();
  return s->duration * static_cast<float>(s->legs);
}

TweenDescr& TweenDescr::SetDelay(float seconds) {
  if (Slot* s = slot(); s && !s->started) {
    // Only a tween that has not begun can be held back; the time already waited counts.
    s->delayLeft += seconds - s->delay;
    s->delay = seconds;
  }
  return *this;
}

TweenDescr& TweenDescr::SetEase(EaseType ease) {
  if (Slot* s = slot()) s->ease = ease;
  return *this;
}

TweenDescr& TweenDescr::SetTime(float seconds) {
  if (Slot* s = slot()) s->duration = seconds;
  return *this;
}

TweenDescr& TweenDescr::SetLoopOnce() {
  if (Slot* s = slot()) {
    s->pingPong = false;
    s->legs = 1;
  }
  return *this;
}

TweenDescr& TweenDescr::SetLoopCount(int count) {
  if (Slot* s = slot()) {
    s->pingPong = false;
    s->legs = count > 0 ? count : -1;
  }
  return *this;
}

TweenDescr& TweenDescr::SetLoopPingPong(int cycles) {
  if (Slot* s = slot()) {
    s->pingPong = true;
    s->legs = cycles > 0 ? 2 * cycles : -1;
  }
  return *this;
}

TweenDescr& TweenDescr::EndWith(Object* object) {
  Slot* s = slot();
  if (!s || s->action == TweenAction::Alpha) return *this;
  s->target = Ref<Object>(object);
  s->needsTarget = object != nullptr;
  return *this;
}

TweenDescr& TweenDescr::SetIgnoreTimeScale(bool ignore) {
  if (Slot* s = slot()) s->ignoreTimeScale = ignore;
  return *this;
}

TweenDescr& TweenDescr::SetFrom(float from) {
  if (Slot* s = slot()) {
    s->from.x = from;
    s->fromSet = true;
  }
  return *this;
}

TweenDescr& TweenDescr::SetFrom(const Vector3& from) {
  if (Slot* s = slot()) {
    s->from = Vector4(from.x, from.y, from.z, s->from.w);
    s->fromSet = true;
  }
  return *this;
}

TweenDescr& TweenDescr::SetOnComplete(std::function<void()> callback) {
  if (Slot* s = slot()) s->onComplete = std::move(callback);
  return *this;
}

TweenDescr& TweenDescr::SetOnUpdate(std::function<void(float)> callback) {
  if (Slot* s = slot()) s->onUpdateFloat = std::move(callback);
  return *this;
}

TweenDescr& TweenDescr::SetOnUpdateVector2(std::function<void(Vector2)> callback) {
  if (Slot* s = slot()) s->onUpdateVector2 = std::move(callback);
  return *this;
}

TweenDescr& TweenDescr::SetOnUpdateVector3(std::function<void(Vector3)> callback) {
  if (Slot* s = slot()) s->onUpdateVector3 = std::move(callback);
  return *this;
}

TweenDescr& TweenDescr::SetOnUpdateColor(std::function<void(Color)> callback) {
  if (Slot* s = slot()) s->onUpdateColor = std::move(callback);
  return *this;
}

void TweenDescr::Cancel(bool callOnComplete) {
  if (Slot* s = slot()) (*life_)->cancel(*s, callOnComplete);
}

// ---- system ------------------------------------------------------------------

TweenSystem::TweenSystem(World& world) : world_(world), life_(std::make_shared<TweenSystem*>(this)) {
  phase_ = world_.AddPhaseHandler(
      Phase::Tweens, [this] { Update(Time::deltaTime, Time::unscaledDeltaTime); }, "tweens");
  Reserve(64);
}

TweenSystem::~TweenSystem() {
  *life_ = nullptr;  // handles still held elsewhere go stale
  world_.RemovePhaseHandler(phase_);
}

void TweenSystem::Reserve(size_t count) {
  if (count > kMaxSlots) count = kMaxSlots;
  free_.reserve(count);
  active_.reserve(count);
  scriptHandles_.reserve(count);
  while (slots_.size() < count) {
    const auto index = static_cast<uint32_t>(slots_.size());
    free_.push_back(index);
    slots_.emplace_back();
    // Generation 0 is never handed out: the record stays stale until first used.
    scriptHandles_.push_back(std::shared_ptr<TweenDescr>(new TweenDescr(life_, index, 0)));
  }
}

std::shared_ptr<TweenDescr> TweenSystem::ScriptHandle(const TweenDescr& d) {
  if (!d.life_ || *d.life_ != this || d.slot_ >= scriptHandles_.size()) return std::make_shared<TweenDescr>(d);
  std::shared_ptr<TweenDescr>& held = scriptHandles_[d.slot_];
  if (held->generation_ == d.generation_) return held;
  // A script still holding the record of an earlier tween of this slot keeps it (stale); this tween gets its own.
  if (held.use_count() == 1) {
    *held = d;
  } else {
    held = std::make_shared<TweenDescr>(d);
  }
  return held;
}

TweenDescr TweenSystem::Start(TweenAction action, SceneObject* owner, float time) {
  if (free_.empty()) {
    if (slots_.size() >= kMaxSlots) throw InvalidOperationException("too many tweens are running");
    Reserve(slots_.size() * 2);
  }
  uint32_t index = free_.back();
  free_.pop_back();
  Slot& s = slots_[index];
  uint32_t generation = s.generation + 1;
  if (generation == 0) generation = 1;
  s = Slot{};  // every field back to its default; callbacks were released when the slot was freed
  s.generation = generation;
  s.state = Slot::State::Running;
  s.action = action;
  s.duration = time;
  s.bound = owner != nullptr;
  s.owner = Ref<SceneObject>(owner);
  active_.push_back(index);
  ++running_;
  TweenDescr d(life_, index, generation);
  s.id = d.id();
  return d;
}

Slot* TweenSystem::find(uint32_t slot, uint32_t generation) {
  if (slot >= slots_.size()) return nullptr;
  Slot& s = slots_[slot];
  return s.generation == generation && s.state == Slot::State::Running ? &s : nullptr;
}

const Slot* TweenSystem::findById(int id) const {
  if (id <= 0) return nullptr;
  uint32_t index = static_cast<uint32_t>(id) & kSlotMask;
  if (index >= slots_.size()) return nullptr;
  const Slot& s = slots_[index];
  return s.id == id && s.state == Slot::State::Running ? &s : nullptr;
}

Slot* TweenSystem::findById(int id) { return const_cast<Slot*>(std::as_const(*this).findById(id)); }

int TweenSystem::Cancel(const SceneObject* owner, bool callOnComplete) {
  if (!owner) return 0;
  int count = 0;
  // By index and as a walk: an on-complete callback may start or cancel tweens.
  ++walking_;
  for (size_t i = 0; i < active_.size(); ++i) {
    Slot& s = slots_[active_[i]];
    if (s.state == Slot::State::Running && s.bound && s.owner.get() == owner) {
      finish(s, callOnComplete);
      ++count;
    }
  }
  if (--walking_ == 0) compact();
  return count;
}

bool TweenSystem::Cancel(int id, bool callOnComplete) {
  Slot* s = findById(id);
  if (!s) return false;
  cancel(*s, callOnComplete);
  return true;
}

void TweenSystem::CancelAll(bool callOnComplete) {
  ++walking_;
  for (size_t i = 0; i < active_.size(); ++i) {
    Slot& s = slots_[active_[i]];
    if (s.state == Slot::State::Running) finish(s, callOnComplete);
  }
  if (--walking_ == 0) compact();
}

void TweenSystem::cancel(Slot& s, bool callOnComplete) {
  ++walking_;
  finish(s, callOnComplete);
  if (--walking_ == 0) compact();
}

bool TweenSystem::IsTweening(const SceneObject* owner) const {
  if (!owner) return false;
  for (uint32_t index : active_) {
    const Slot& s = slots_[index];
    if (s.state == Slot::State::Running && s.bound && s.owner.get() == owner) return true;
  }
  return false;
}

bool TweenSystem::IsTweening(int id) const { return findById(id) != nullptr; }

void TweenSystem::Update(float deltaTime, float unscaledDeltaTime) {
  // A frame of tweens inside another would step the running tween under its own callback.
  if (updating_) throw InvalidOperationException("tweens cannot be updated from inside a tween callback");
  updating_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{updating_};
  // Callbacks may destroy the objects the tweens move; their memory stays until the walk ends.
  DispatchScope dispatch;
  ++walking_;
  // Tweens started by callbacks during the walk wait for the next frame.
  size_t count = active_.size();
  for (size_t i = 0; i < count; ++i) {
    Slot& s = slots_[active_[i]];
    if (s.state == Slot::State::Running) step(s, deltaTime, unscaledDeltaTime);
  }
  if (--walking_ == 0) compact();
}

void TweenSystem::step(Slot& s, double scaled, double unscaled) {
  // A destroyed object or component takes its tweens with it, without callbacks.
  if ((s.bound && !s.owner) || (s.needsTarget && !s.target)) {
    end(s);
    return;
  }
  double dt = s.ignoreTimeScale ? unscaled : scaled;
  if (s.delayLeft > 0) {
    s.delayLeft -= dt;
    if (s.delayLeft > kEndTolerance) return;
    dt = -s.delayLeft;
    s.delayLeft = 0;
    if (dt < 0) dt = 0;
  }
  if (!s.started) {
    s.started = true;
    begin(s);
  }
  s.passed += dt;
  for (;;) {
    if (s.state != Slot::State::Running) return;  // a callback ended it
    if (s.duration > 0 && s.passed + kEndTolerance < s.duration) {
      apply(s, s.passed / s.duration);
      return;
    }
    if (s.legs == 1) {
      apply(s, 1.0);
      if (s.state == Slot::State::Running) finish(s, true);
      return;
    }
    if (s.legs > 0) --s.legs;
    if (s.pingPong) s.forward = !s.forward;
    if (s.duration <= 0) {
      // An endless tween of no length shows its turning value once per frame.
      if (s.legs < 0) {
        apply(s, 0.0);
        return;
      }
      continue;
    }
    s.passed -= s.duration;
  }
}

void TweenSystem::begin(Slot& s) {
  if (s.fromSet) return;
  Transform* t = s.owner ? s.owner->transform() : nullptr;
  switch (s.action) {
    case TweenAction::Move: {
      Vector3 p = t->position();
      s.from = Vector4(p.x, p.y, p.z, 0);
      break;
    }
    case TweenAction::MoveLocal: {
      const Vector3& p = t->localPosition();
      s.from = Vector4(p.x, p.y, p.z, 0);
      break;
    }
    case TweenAction::Scale: {
      const Vector3& p = t->localScale();
      s.from = Vector4(p.x, p.y, p.z, 0);
      break;
    }
    case TweenAction::Alpha:
      s.from.x = s.alpha->GetAlpha();
      break;
    default:
      break;
  }
}

void TweenSystem::apply(Slot& s, double ratio) {
  // Checked again here: an update callback may have destroyed the target at once, between two legs of one frame.
  if ((s.bound && !s.owner) || (s.needsTarget && !s.target)) {
    end(s);
    return;
  }
  float progress = static_cast<float>(s.forward ? ratio : 1 - ratio);
  float e = Ease(s.ease, progress);
  const Vector4& a = s.from;
  const Vector4& b = s.to;
  Vector4 v = a + (b - a) * e;
  Vector3 v3(v.x, v.y, v.z);
  SceneObject* owner = s.owner.get();
  try {
    switch (s.action) {
      case TweenAction::Value:
        CallHeld(s, &Slot::onUpdateFloat, v.x);
        break;
      case TweenAction::ValueVector2:
        CallHeld(s, &Slot::onUpdateVector2, Vector2(v.x, v.y));
        break;
      case TweenAction::ValueVector3:
        CallHeld(s, &Slot::onUpdateVector3, v3);
        break;
      case TweenAction::ValueColor:
        CallHeld(s, &Slot::onUpdateColor, Color(v.x, v.y, v.z, v.w));
        break;
      case TweenAction::Move:
      case TweenAction::MoveBezier:
        if (s.action == TweenAction::MoveBezier) v3 = s.path.Point(e);
        owner->transform()->setPosition(v3);
        CallHeld(s, &Slot::onUpdateVector3, v3);
        break;
      case TweenAction::MoveLocal:
      case TweenAction::MoveBezierLocal:
        if (s.action == TweenAction::MoveBezierLocal) v3 = s.path.Point(e);
        owner->transform()->setLocalPosition(v3);
        CallHeld(s, &Slot::onUpdateVector3, v3);
        break;
      case TweenAction::Scale:
        owner->transform()->setLocalScale(v3);
        CallHeld(s, &Slot::onUpdateVector3, v3);
        break;
      case TweenAction::Alpha:
        s.alpha->SetAlpha(v.x);
        CallHeld(s, &Slot::onUpdateFloat, v.x);
        break;
      case TweenAction::DelayedCall:
        break;
    }
  } catch (const std::exception& e) {
    World::ReportError(owner, "tween update", e.what());
  }
}

void TweenSystem::finish(Slot& s, bool callOnComplete) {
  end(s);
  if (!callOnComplete || !s.onComplete) return;
  // Ended already, so the callback is never put back: it goes once it returns.
  DispatchScope dispatch;
  try {
    CallHeld(s, &Slot::onComplete);
  } catch (const std::exception& e) {
    World::ReportError(s.owner.get(), "tween complete", e.what());
  }
}

void TweenSystem::end(Slot& s) {
  if (s.state != Slot::State::Running) return;
  s.state = Slot::State::Ended;
  --running_;
}

void TweenSystem::compact() {
  size_t kept = 0;
  for (uint32_t index : active_) {
    Slot& s = slots_[index];
    if (s.state == Slot::State::Running) {
      active_[kept++] = index;
      continue;
    }
    // Release what the callbacks hold (script functions) now, not when the slot is reused.
    s.state = Slot::State::Free;
    s.onUpdateFloat = nullptr;
    s.onUpdateVector2 = nullptr;
    s.onUpdateVector3 = nullptr;
    s.onUpdateColor = nullptr;
    s.onComplete = nullptr;
    s.owner.reset();
    s.target.reset();
    s.alpha = nullptr;
    free_.push_back(index);
  }
  active_.resize(kept);
}

}  // namespace engine
