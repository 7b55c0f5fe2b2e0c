#include "engine/anim/TweenSystem.h"

#include <cmath>
#include <optional>

#include "engine/core/Errors.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"

namespace engine {
namespace {

// Ids pack the slot index with the low bits of its generation, so a stale id
// of a reused slot rarely matches; handles compare the full generation.
constexpr uint32_t kSlotBits = 20;
// Selects the low 20 bits of an id, which are the slot index.
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
constexpr uint32_t kMaxSlots = 1u << kSlotBits;

// A leg that is this close to its end counts as ended: frame times summed in
// float fall a hair short of round totals (60 frames of 1/60 s).
constexpr double kEndTolerance = 1e-5;

int IdOf(uint32_t slot, uint32_t generation) {
  return static_cast<int>(((generation & ((1u << (31 - kSlotBits)) - 1)) << kSlotBits) | slot);
}

// The curves tweens mostly use in line; the rest through Ease.
inline float Eased(EaseType ease, float t) {
  float out;
  return detail::EaseInline(ease, t, out) ? out : Ease(ease, t);
}

}  // namespace

// ---- handle ------------------------------------------------------------------

TweenSystem* TweenDescr::running() const {
  if (!life_ || !*life_) return nullptr;
  TweenSystem* system = *life_;
  return system->find(slot_, generation_) ? system : nullptr;
}

int TweenDescr::id() const {
  if (!life_) return 0;
  return IdOf(slot_, generation_);
}

bool TweenDescr::IsRunning() const { return running() != nullptr; }

TweenAction TweenDescr::action() const {
  TweenSystem* t = running();
  return t ? t->hot_[slot_].kind() : TweenAction::Value;
}

float TweenDescr::delay() const {
  TweenSystem* t = running();
  return t && t->hot_[slot_].has(TweenSystem::kDelaySet) ? t->cold_[slot_].delay : 0;
}

float TweenDescr::time() const {
  TweenSystem* t = running();
  return t ? t->hot_[slot_].duration : 0;
}

float TweenDescr::totalDuration() const {
  TweenSystem* t = running();
  if (!t) return 0;
  const TweenSystem::Hot& s = t->hot_[slot_];
  if (s.legs < 0) return std::numeric_limits<float>::infinity();
  return s.duration * static_cast<float>(s.legs);
}

TweenDescr& TweenDescr::SetDelay(float seconds) {
  TweenSystem* t = running();
  if (!t) return *this;
  TweenSystem::Hot& s = t->hot_[slot_];
  if (s.has(TweenSystem::kStarted)) return *this;
  // Only a tween that has not begun can be held back; the time already waited counts.
  float& delay = t->cold_[slot_].delay;
  s.delayLeft += seconds - (s.has(TweenSystem::kDelaySet) ? delay : 0);
  delay = seconds;
  s.flags |= TweenSystem::kDelaySet;
  return *this;
}

TweenDescr& TweenDescr::SetEase(EaseType ease) {
  if (TweenSystem* t = running()) t->hot_[slot_].ease = static_cast<uint8_t>(ease);
  return *this;
}

TweenDescr& TweenDescr::SetTime(float seconds) {
  if (TweenSystem* t = running()) t->hot_[slot_].duration = seconds;
  return *this;
}

TweenDescr& TweenDescr::SetLoopOnce() {
  if (TweenSystem* t = running()) {
    TweenSystem::Hot& s = t->hot_[slot_];
    s.set(TweenSystem::kPingPong, false);
    s.legs = 1;
  }
  return *this;
}

TweenDescr& TweenDescr::SetLoopCount(int count) {
  if (TweenSystem* t = running()) {
    TweenSystem::Hot& s = t->hot_[slot_];
    s.set(TweenSystem::kPingPong, false);
    s.legs = count > 0 ? count : -1;
  }
  return *this;
}

TweenDescr& TweenDescr::SetLoopPingPong(int cycles) {
  if (TweenSystem* t = running()) {
    TweenSystem::Hot& s = t->hot_[slot_];
    s.set(TweenSystem::kPingPong, true);
    s.legs = cycles > 0 ? 2 * cycles : -1;
  }
  return *this;
}

TweenDescr& TweenDescr::EndWith(Object* object) {
  TweenSystem* t = running();
  if (!t) return *this;
  TweenSystem::Hot& s = t->hot_[slot_];
  if (s.kind() == TweenAction::Alpha) return *this;
  t->cold_[slot_].target = Ref<Object>(object);
  s.set(TweenSystem::kNeedsTarget, object != nullptr);
  return *this;
}

TweenDescr& TweenDescr::SetIgnoreTimeScale(bool ignore) {
  if (TweenSystem* t = running()) t->hot_[slot_].set(TweenSystem::kIgnoreTimeScale, ignore);
  return *this;
}

TweenDescr& TweenDescr::SetFrom(float from) {
  if (TweenSystem* t = running()) {
    TweenSystem::Hot& s = t->hot_[slot_];
    s.from.x = from;
    s.set(TweenSystem::kFromSet, true);
  }
  return *this;
}

TweenDescr& TweenDescr::SetFrom(const Vector3& from) {
  if (TweenSystem* t = running()) {
    TweenSystem::Hot& s = t->hot_[slot_];
    s.from = Vector4(from.x, from.y, from.z, s.from.w);
    s.set(TweenSystem::kFromSet, true);
  }
  return *this;
}

TweenDescr& TweenDescr::SetOnComplete(std::function<void()> callback) {
  if (TweenSystem* t = running()) t->setCallback(slot_, &TweenSystem::Cold::onComplete, std::move(callback));
  return *this;
}

TweenDescr& TweenDescr::SetOnUpdate(std::function<void(float)> callback) {
  if (TweenSystem* t = running()) t->setCallback(slot_, &TweenSystem::Cold::onUpdateFloat, std::move(callback));
  return *this;
}

TweenDescr& TweenDescr::SetOnUpdateVector2(std::function<void(Vector2)> callback) {
  if (TweenSystem* t = running()) t->setCallback(slot_, &TweenSystem::Cold::onUpdateVector2, std::move(callback));
  return *this;
}

TweenDescr& TweenDescr::SetOnUpdateVector3(std::function<void(Vector3)> callback) {
  if (TweenSystem* t = running()) t->setCallback(slot_, &TweenSystem::Cold::onUpdateVector3, std::move(callback));
  return *this;
}

TweenDescr& TweenDescr::SetOnUpdateColor(std::function<void(Color)> callback) {
  if (TweenSystem* t = running()) t->setCallback(slot_, &TweenSystem::Cold::onUpdateColor, std::move(callback));
  return *this;
}

void TweenDescr::Cancel(bool callOnComplete) {
  if (TweenSystem* t = running()) t->cancel(slot_, callOnComplete);
}

// ---- system ------------------------------------------------------------------

TweenSystem::TweenSystem(World& world) : world_(world), life_(TweenLife::Make(this)) {
  phase_ = world_.AddPhaseHandler(
      Phase::Tweens, [this] { Update(Time::deltaTime, Time::unscaledDeltaTime); }, "tweens");
  Reserve(64);
}

TweenSystem::~TweenSystem() {
  *life_ = nullptr;  // handles still held elsewhere go stale
  // The handler captures this, so it must not outlive the system.
  world_.RemovePhaseHandler(phase_);
}

void TweenSystem::Reserve(size_t count) {
  if (count > kMaxSlots) count = kMaxSlots;
  free_.reserve(count);
  active_.reserve(count);
  scriptHandles_.reserve(count);
  hot_.Grow(count);
  cold_.Grow(count);
  while (size_ < count) {
    free_.push_back(size_);
    // Generation 0 is never handed out: the record stays stale until first used.
    scriptHandles_.push_back(std::shared_ptr<TweenDescr>(new TweenDescr(life_, size_, 0)));
    ++size_;
  }
}

std::shared_ptr<TweenDescr> TweenSystem::ScriptHandle(const TweenDescr& d) {
  // A handle of another or destroyed system has no record here, so it gets a copy of its own.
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
    if (size_ >= kMaxSlots) throw InvalidOperationException("too many tweens are running");
    Reserve(static_cast<size_t>(size_) * 2);
  }
  uint32_t index = free_.back();
  free_.pop_back();
  Hot& s = hot_[index];
  uint32_t generation = s.generation + 1;
  if (generation == 0) generation = 1;
  // The cold record was emptied when the slot was freed; only what a start sets is written.
  s = Hot{};
  s.generation = generation;
  s.state = State::Running;
  s.action = static_cast<uint8_t>(action);
  s.duration = time;
  if (owner) {
    s.flags |= kBound;
    cold_[index].owner = Ref<SceneObject>(owner);
  }
  active_.push_back(index);
  ++running_;
  return TweenDescr(life_, index, generation);
}

TweenSystem::Hot* TweenSystem::find(uint32_t slot, uint32_t generation) {
  if (slot >= size_) return nullptr;
  Hot& s = hot_[slot];
  return s.generation == generation && s.state == State::Running ? &s : nullptr;
}

int64_t TweenSystem::findById(int id) const {
  if (id <= 0) return -1;
  uint32_t index = static_cast<uint32_t>(id) & kSlotMask;
  if (index >= size_) return -1;
  const Hot& s = hot_[index];
  return s.state == State::Running && IdOf(index, s.generation) == id ? static_cast<int64_t>(index) : -1;
}

bool TweenSystem::boundTo(uint32_t index, const SceneObject* owner) const {
  const Hot& s = hot_[index];
  return s.state == State::Running && s.has(kBound) && cold_[index].owner.get() == owner;
}

int TweenSystem::Cancel(const SceneObject* owner, bool callOnComplete) {
  if (!owner) return 0;
  int count = 0;
  // By index and as a walk: an on-complete callback may start or cancel tweens.
  ++walking_;
  for (size_t i = 0; i < active_.size(); ++i) {
    if (boundTo(active_[i], owner)) {
      finish(active_[i], callOnComplete);
      ++count;
    }
  }
  if (--walking_ == 0) compact();
  return count;
}

bool TweenSystem::Cancel(int id, bool callOnComplete) {
  int64_t index = findById(id);
  if (index < 0) return false;
  cancel(static_cast<uint32_t>(index), callOnComplete);
  return true;
}

void TweenSystem::CancelAll(bool callOnComplete) {
  ++walking_;
  for (size_t i = 0; i < active_.size(); ++i) {
    if (hot_[active_[i]].state == State::Running) finish(active_[i], callOnComplete);
  }
  if (--walking_ == 0) compact();
}

void TweenSystem::cancel(uint32_t index, bool callOnComplete) {
  ++walking_;
  finish(index, callOnComplete);
  if (--walking_ == 0) compact();
}

bool TweenSystem::IsTweening(const SceneObject* owner) const {
  if (!owner) return false;
  for (uint32_t index : active_)
    if (boundTo(index, owner)) return true;
  return false;
}

bool TweenSystem::IsTweening(int id) const { return findById(id) >= 0; }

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
  const size_t count = active_.size();
  for (size_t i = 0; i < count; ++i) {
    const uint32_t index = active_[i];
    Hot& s = hot_[index];
    if (s.state == State::Running) step(index, s, deltaTime, unscaledDeltaTime);
  }
  if (--walking_ == 0) compact();
}

inline void TweenSystem::step(uint32_t index, Hot& s, double scaled, double unscaled) {
  // A destroyed object or component takes its tweens with it, without callbacks.
  if (s.flags & (kBound | kNeedsTarget)) {
    const Cold& c = cold_[index];
    if ((s.has(kBound) && !c.owner) || (s.has(kNeedsTarget) && !c.target)) {
      end(s);
      return;
    }
  }
  double dt = s.has(kIgnoreTimeScale) ? unscaled : scaled;
  if (s.delayLeft > 0) {
    s.delayLeft -= dt;
    if (s.delayLeft > kEndTolerance) return;
    dt = -s.delayLeft;
    s.delayLeft = 0;
    if (dt < 0) dt = 0;
  }
  if (!s.has(kStarted)) {
    s.flags |= kStarted;
    begin(s, cold_[index]);
  }
  s.passed += dt;
  // One apply a frame; nothing before it calls out, so the checks above still hold there.
  double ratio = 0;
  bool last = false;
  for (;;) {
    if (s.duration > 0 && s.passed + kEndTolerance < s.duration) {
      ratio = s.passed / s.duration;
      break;
    }
    if (s.legs == 1) {
      ratio = 1;
      last = true;
      break;
    }
    if (s.legs > 0) --s.legs;
    if (s.has(kPingPong)) s.flags ^= kForward;
    if (s.duration <= 0) {
      // An endless tween of no length shows its turning value once per frame.
      if (s.legs < 0) break;
      continue;
    }
    s.passed -= s.duration;
  }
  apply(index, s, ratio);
  if (last && s.state == State::Running) finish(index, true);
}

void TweenSystem::begin(Hot& s, Cold& c) {
  if (s.has(kFromSet)) return;
  Transform* t = c.owner ? c.owner->transform() : nullptr;
  switch (s.kind()) {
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
      s.from.x = c.alpha->GetAlpha();
      break;
    default:
      break;
  }
}

// Calls an update callback where it lives in the record. It may set a new one
// on its own tween (parked until it returns, then put in its place) or end its
// tween (then it goes once it returns, and a parked one with it).
template <class Fn, class... Args>
inline void TweenSystem::callUpdate(uint32_t index, Hot& s, Fn& fn, Args... args) {
  if (!fn) return;
  // Also on the way out of a throwing callback.
  struct Settle {
    TweenSystem& system;
    Hot& s;
    uint32_t index;
    uint32_t generation;
    Fn& fn;
    ~Settle() {
      system.calling_ = nullptr;
      if (system.parked_ || s.state != State::Running || s.generation != generation)
        system.settle(index, generation, fn);
    }
  } settle{*this, s, index, s.generation, fn};
  calling_ = &fn;
  fn(args...);
}

template <class Fn>
void TweenSystem::settle(uint32_t index, uint32_t generation, Fn& fn) {
  const Hot& s = hot_[index];
  const bool still = s.state == State::Running && s.generation == generation;
  if (parked_) {
    parked_ = false;
    Fn& parked = std::get<Fn>(park_);
    if (still) fn = std::move(parked);
    parked = nullptr;
  }
  if (!still) fn = nullptr;
}

// The update callback a tween of this kind calls.
template <class Fn>
bool TweenSystem::calls(TweenAction action) {
  switch (action) {
    case TweenAction::Value:
    case TweenAction::Alpha:
      return std::is_same_v<Fn, std::function<void(float)>>;
    case TweenAction::ValueVector2:
      return std::is_same_v<Fn, std::function<void(Vector2)>>;
    case TweenAction::ValueColor:
      return std::is_same_v<Fn, std::function<void(Color)>>;
    case TweenAction::ValueVector3:
    case TweenAction::Move:
    case TweenAction::MoveLocal:
    case TweenAction::Scale:
    case TweenAction::MoveBezier:
    case TweenAction::MoveBezierLocal:
      return std::is_same_v<Fn, std::function<void(Vector3)>>;
    case TweenAction::DelayedCall:
      break;
  }
  return false;
}

template <class Fn>
void TweenSystem::setCallback(uint32_t index, Fn Cold::*member, Fn&& fn) {
  Fn& held = cold_[index].*member;
  if constexpr (!std::is_same_v<Fn, std::function<void()>>) {
    // One the tween would never call is not kept.
    if (!calls<Fn>(hot_[index].kind())) return;
    if (&held == calling_) {
      std::get<Fn>(park_) = std::move(fn);
      parked_ = true;
      return;
    }
  }
  held = std::move(fn);
}

[[gnu::always_inline]] inline void TweenSystem::apply(uint32_t index, Hot& s, double ratio) {
  const float progress = static_cast<float>(s.has(kForward) ? ratio : 1 - ratio);
  const float e = Eased(static_cast<EaseType>(s.ease), progress);
  const Vector4& a = s.from;
  const Vector4& b = s.to;
  Cold& c = cold_[index];
  SceneObject* owner = s.has(kBound) ? c.owner.get() : nullptr;
  try {
    switch (s.kind()) {
      case TweenAction::Value:
        callUpdate(index, s, c.onUpdateFloat, a.x + (b.x - a.x) * e);
        break;
      case TweenAction::ValueVector2:
        callUpdate(index, s, c.onUpdateVector2, Vector2(a.x + (b.x - a.x) * e, a.y + (b.y - a.y) * e));
        break;
      case TweenAction::ValueVector3: {
        Vector4 v = a + (b - a) * e;
        callUpdate(index, s, c.onUpdateVector3, Vector3(v.x, v.y, v.z));
        break;
      }
      case TweenAction::ValueColor: {
        Vector4 v = a + (b - a) * e;
        callUpdate(index, s, c.onUpdateColor, Color(v.x, v.y, v.z, v.w));
        break;
      }
      case TweenAction::Move:
      case TweenAction::MoveBezier: {
        Vector4 v = a + (b - a) * e;
        Vector3 v3 = s.kind() == TweenAction::MoveBezier ? c.path.Point(e) : Vector3(v.x, v.y, v.z);
        owner->transform()->setPosition(v3);
        callUpdate(index, s, c.onUpdateVector3, v3);
        break;
      }
      case TweenAction::MoveLocal:
      case TweenAction::MoveBezierLocal: {
        Vector4 v = a + (b - a) * e;
        Vector3 v3 = s.kind() == TweenAction::MoveBezierLocal ? c.path.Point(e) : Vector3(v.x, v.y, v.z);
        owner->transform()->setLocalPosition(v3);
        callUpdate(index, s, c.onUpdateVector3, v3);
        break;
      }
      case TweenAction::Scale: {
        Vector4 v = a + (b - a) * e;
        const Vector3 v3(v.x, v.y, v.z);
        owner->transform()->setLocalScale(v3);
        callUpdate(index, s, c.onUpdateVector3, v3);
        break;
      }
      case TweenAction::Alpha: {
        const float v = a.x + (b.x - a.x) * e;
        c.alpha->SetAlpha(v);
        callUpdate(index, s, c.onUpdateFloat, v);
        break;
      }
      case TweenAction::DelayedCall:
        break;
    }
  } catch (const std::exception& e) {
    World::ReportError(owner, "tween update", e.what());
  }
}

void TweenSystem::finish(uint32_t index, bool callOnComplete) {
  end(hot_[index]);
  Cold& c = cold_[index];
  if (!callOnComplete || !c.onComplete) return;
  // Ended already, so nothing can set it again while it runs; it goes once it returns.
  // A frame's walk holds a dispatch scope already.
  std::optional<DispatchScope> dispatch;
  if (!updating_) dispatch.emplace();
  try {
    c.onComplete();
  } catch (const std::exception& e) {
    World::ReportError(c.owner.get(), "tween complete", e.what());
  }
  c.onComplete = nullptr;
}

void TweenSystem::end(Hot& s) {
  if (s.state != State::Running) return;
  s.state = State::Ended;
  --running_;
  ++ended_;
}

void TweenSystem::compact() {
  if (ended_ == 0) return;
  ended_ = 0;
  size_t kept = 0;
  for (uint32_t index : active_) {
    Hot& s = hot_[index];
    if (s.state == State::Running) {
      active_[kept++] = index;
      continue;
    }
    // Release what the callbacks hold (script functions) now, not when the slot
    // is reused; a tween holds only its own kind's update callback.
    s.state = State::Free;
    Cold& c = cold_[index];
    c.onComplete = nullptr;
    switch (s.kind()) {
      case TweenAction::Value:
        c.onUpdateFloat = nullptr;
        break;
      case TweenAction::Alpha:
        c.onUpdateFloat = nullptr;
        c.alpha = nullptr;
        break;
      case TweenAction::ValueVector2:
        c.onUpdateVector2 = nullptr;
        break;
      case TweenAction::ValueColor:
        c.onUpdateColor = nullptr;
        break;
      case TweenAction::DelayedCall:
        break;
      default:
        c.onUpdateVector3 = nullptr;
        break;
    }
    if (s.has(kBound)) c.owner.reset();
    if (s.has(kNeedsTarget)) c.target.reset();
    free_.push_back(index);
  }
  active_.resize(kept);
}

}  // namespace engine
