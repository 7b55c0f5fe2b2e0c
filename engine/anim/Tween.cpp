/*
 * Starts tweens in the current World's TweenSystem and offers them to scripts. A factory takes a
 * slot through Start, writes the end values into the slot's hot record and any path or alpha
 * target into the cold one, and hands back a descriptor for further settings. Nothing moves during
 * these calls; the system steps the records in its own update and reads the starting position,
 * scale or alpha there, on a tween's first step. A sequence does no stepping either: it adds up
 * durations and turns them into delays. The script half wraps descriptors in shared records so
 * that setters can be chained.
 */
#include "engine/anim/Tween.h"

#include <cmath>

#include "engine/core/Component.h"
#include "engine/core/Errors.h"
#include "engine/core/Reflect.h"
#include "engine/core/Transform.h"

namespace engine {
namespace {

// The system uses the owner's transform without a null test when it steps a move or scale, so a
// null object has to be refused before the tween starts. Value and DelayedCall skip this check
// because they may run unbound. The message is built from `what`, as in "Tween.Move needs a scene
// object".
SceneObject* Required(SceneObject* object, const char* what) {
  if (!object) throw NullReferenceException(std::string("Tween.") + what + " needs a scene object");
  return object;
}

// Records hold four components for all kinds of tween. With w at 0 on both ends, blending leaves
// it at 0.
Vector4 Widen(const Vector3& v) { return Vector4(v.x, v.y, v.z, 0); }

}  // namespace

// Cancel, CancelAll and IsTweening come through here as well, so they also throw when no World is
// running, and they create the system if it is not there yet.
TweenSystem& Tween::system() {
  World* world = World::current();
  if (!world) throw InvalidOperationException("tweens need a running World");
  return world->GetOrAddSystem<TweenSystem>();
}

// A new tween and its records, which Start has just filled in.
struct Tween::Started {
  TweenDescr descr;
  // These point into the system's records and are for filling in the new tween at once. Do not
  // keep them: after the tween ends, its slot is given to another one.
  TweenSystem::Hot& hot;
  TweenSystem::Cold& cold;
};

Tween::Started Tween::Start(TweenAction action, SceneObject* owner, float time) {
  TweenSystem& t = system();
  TweenDescr d = t.Start(action, owner, time);
  // Read before d is moved from. The braces below initialise the members from left to right, so d
  // has already been given away when the two references are formed.
  const uint32_t slot = d.slot_;
  return Started{std::move(d), t.hot_[slot], t.cold_[slot]};
}

TweenDescr Tween::Value(SceneObject* owner, float from, float to, float time) {
  Started s = Start(TweenAction::Value, owner, time);
  // A scalar uses x alone. From 2 to 6 with Linear easing, halfway through the leg gives 2 + (6 -
  // 2) * 0.5 = 4. The system reads no start of its own for value tweens, so what is written here
  // stands.
  s.hot.from.x = from;
  s.hot.to.x = to;
  // A member of a local is not moved implicitly on return; without the explicit move the
  // descriptor would be copied.
  return std::move(s.descr);
}

TweenDescr Tween::Value(SceneObject* owner, Vector2 from, Vector2 to, float time) {
  Started s = Start(TweenAction::ValueVector2, owner, time);
  s.hot.from = Vector4(from.x, from.y, 0, 0);
  s.hot.to = Vector4(to.x, to.y, 0, 0);
  return std::move(s.descr);
}

TweenDescr Tween::Value(SceneObject* owner, const Vector3& from, const Vector3& to, float time) {
  Started s = Start(TweenAction::ValueVector3, owner, time);
  s.hot.from = Widen(from);
  s.hot.to = Widen(to);
  return std::move(s.descr);
}

TweenDescr Tween::Value(SceneObject* owner, const Color& from, const Color& to, float time) {
  Started s = Start(TweenAction::ValueColor, owner, time);
  // Alpha travels in w, so all four channels are blended alike. The Vector3 kind drops w before
  // its callback.
  s.hot.from = Vector4(from.r, from.g, from.b, from.a);
  s.hot.to = Vector4(to.r, to.g, to.b, to.a);
  return std::move(s.descr);
}

TweenDescr Tween::Value(SceneObject* owner, float from, float to, float time, std::function<void(float)> onUpdate) {
  TweenDescr d = Value(owner, from, to, time);
  // Setting the callback after the start misses no value, because a tween is first stepped by the
  // system's update and not while it is being started.
  d.SetOnUpdate(std::move(onUpdate));
  return d;
}

// No start is written here. The system reads the world position on the first step after the delay,
// unless SetFrom gave one. An object at x = 0 that something else shifts to x = 5 during the delay
// therefore sets off from 5.
TweenDescr Tween::Move(SceneObject* object, const Vector3& to, float time) {
  Started s = Start(TweenAction::Move, Required(object, "Move"), time);
  s.hot.to = Widen(to);
  return std::move(s.descr);
}

// Like Move, but both ends are relative to the parent, so the object still follows a parent that
// moves meanwhile.
TweenDescr Tween::MoveLocal(SceneObject* object, const Vector3& to, float time) {
  Started s = Start(TweenAction::MoveLocal, Required(object, "MoveLocal"), time);
  s.hot.to = Widen(to);
  return std::move(s.descr);
}

TweenDescr Tween::Scale(SceneObject* object, const Vector3& to, float time) {
  Started s = Start(TweenAction::Scale, Required(object, "Scale"), time);
  s.hot.to = Widen(to);
  return std::move(s.descr);
}

TweenDescr Tween::MoveBezier(SceneObject* object, const BezierPath& path, float time) {
  Started s = Start(TweenAction::MoveBezier, Required(object, "MoveBezier"), time);
  // The curve holds its own start, so from and to stay unused and SetFrom has no effect. The
  // object is put on the curve at the first step, wherever it was before.
  s.cold.path = path;
  return std::move(s.descr);
}

TweenDescr Tween::MoveBezierLocal(SceneObject* object, const BezierPath& path, float time) {
  Started s = Start(TweenAction::MoveBezierLocal, Required(object, "MoveBezierLocal"), time);
  s.cold.path = path;
  return std::move(s.descr);
}

TweenDescr Tween::Alpha(Component* target, float to, float time) {
  if (!target) throw NullReferenceException("Tween.Alpha needs a component");
  // AlphaTarget is a separate base beside Component, so this is a cross-cast that needs the
  // run-time type; it gives null for a component without an alpha.
  auto* alpha = dynamic_cast<AlphaTarget*>(target);
  if (!alpha) {
    const reflect::ClassInfo* cls = target->reflectedClass();
    throw ArgumentException("Tween.Alpha: " + (cls ? cls->fullName : target->typeName()) + " on '" + target->name() +
                            "' has no colour to fade");
  }
  Started s = Start(TweenAction::Alpha, target->sceneObject(), time);
  s.hot.to.x = to;
  // Makes the system test cold.target before each step. The alpha pointer below is a raw one and
  // cannot tell that its component is gone, and the component may be destroyed while its scene
  // object lives on. The flag and the reference belong together: the reference is also released by
  // this flag when the slot is freed.
  s.hot.set(TweenSystem::kNeedsTarget, true);
  s.cold.alpha = alpha;
  s.cold.target = Ref<Object>(target);
  return std::move(s.descr);
}

TweenDescr Tween::Alpha(SceneObject* object, float to, float time) {
  Required(object, "Alpha");
  // Takes the first match in component order. One already marked for destruction is passed over,
  // as its tween would soon end without a callback.
  for (auto& c : object->components())
    if (dynamic_cast<AlphaTarget*>(c.get()) && !c->destroyRequested()) return Alpha(c.get(), to, time);
  throw ArgumentException("Tween.Alpha: '" + object->name() + "' has no component with an alpha");
}

TweenDescr Tween::DelayedCall(float delay, std::function<void()> callback) {
  // Without an owner the call outlives any object its callback uses, and Cancel(object) cannot
  // reach it. It can still be ended through its descriptor, its id or CancelAll.
  return DelayedCall(nullptr, delay, std::move(callback));
}

TweenDescr Tween::DelayedCall(SceneObject* owner, float delay, std::function<void()> callback) {
  // The wait is stored as the tween's duration, not as its delay, so delay() reports 0 and
  // totalDuration() the wait. SetDelay comes on top: a wait of 2 with SetDelay(1) fires after 3
  // seconds. TweenSequence relies on this when such a call is appended.
  TweenDescr d = system().Start(TweenAction::DelayedCall, owner, delay);
  d.SetOnComplete(std::move(callback));
  return d;
}

// Cancelling leaves the value where it is and does not jump to the end, also with callOnComplete;
// that flag just runs the completion callbacks, inside this call. Returns how many tweens ended, 0
// for a null owner.
int Tween::Cancel(SceneObject* owner, bool callOnComplete) { return system().Cancel(owner, callOnComplete); }
bool Tween::Cancel(int id, bool callOnComplete) { return system().Cancel(id, callOnComplete); }
void Tween::CancelAll(bool callOnComplete) { system().CancelAll(callOnComplete); }
// A tween still waiting out its delay counts as tweening.
bool Tween::IsTweening(SceneObject* owner) { return system().IsTweening(owner); }
bool Tween::IsTweening(int id) { return system().IsTweening(id); }

// ---- sequence ------------------------------------------------------------------

TweenSequence& TweenSequence::Append(TweenDescr& tween) {
  // A tween that has ended has no record left to delay, so it adds nothing to the sequence.
  if (!tween.IsRunning()) return *this;
  // Read first, because SetDelay replaces the delay. With end_ at 2, an own delay of 0.5 and a
  // duration of 1.5, the tween is set to wait 2.5 and end_ becomes 4. Waiting is counted from each
  // tween's own start, so items line up when the sequence is built in one go.
  float ownDelay = tween.delay();
  tween.SetDelay(end_ + ownDelay);
  // The length is taken once, here, so SetTime and the loop setters must come before Append. An
  // endless tween makes end_ infinite, and items after it are never reached.
  end_ += ownDelay + tween.totalDuration();
  return *this;
}

TweenSequence& TweenSequence::Append(float seconds) {
  // No tween is made for a pause; later items just start later.
  end_ += seconds;
  return *this;
}

TweenSequence& TweenSequence::Append(std::function<void()> callback) {
  // end_ does not change, so the next item starts at the same moment as this call. The call is
  // bound to no object and its descriptor is dropped, which leaves CancelAll as the way to stop
  // it.
  Tween::DelayedCall(end_, std::move(callback));
  return *this;
}

// ---- script surface ------------------------------------------------------------

namespace {

using reflect::Class;
using reflect::ClassKind;

// Scripts hold descriptors as shared records, so chained setters hand back the same one.
std::shared_ptr<TweenDescr> Share(const TweenDescr& d) { return Tween::system().ScriptHandle(d); }

// A script function does not show which argument it expects, so the tween's action picks the
// callback type. The match matters because the system discards a callback that its kind of tween
// would not call.
std::shared_ptr<TweenDescr> SetOnUpdateFromScript(TweenDescr& d, const reflect::Value& fn) {
  // An ended tween reports Value here, so it takes the default branch, where the setter does
  // nothing.
  switch (d.action()) {
    case TweenAction::ValueVector2:
      d.SetOnUpdateVector2(reflect::Convert<std::function<void(Vector2)>>::from(fn));
      break;
    case TweenAction::ValueVector3:
    case TweenAction::Move:
    case TweenAction::MoveLocal:
    case TweenAction::Scale:
    case TweenAction::MoveBezier:
    case TweenAction::MoveBezierLocal:
      d.SetOnUpdateVector3(reflect::Convert<std::function<void(Vector3)>>::from(fn));
      break;
    case TweenAction::ValueColor:
      d.SetOnUpdateColor(reflect::Convert<std::function<void(Color)>>::from(fn));
      break;
    // Value and Alpha pass a number. DelayedCall lands here too, but it has no update callback and
    // the system drops the function.
    default:
      d.SetOnUpdate(reflect::Convert<std::function<void(float)>>::from(fn));
      break;
  }
  // Needs d to be owned by a shared_ptr, which holds for the records handed out by Share.
  return d.shared_from_this();
}

}  // namespace

REELWICK_REFLECT(Tween) {
  // Scripts see these names, so a new action needs its own entry here and, if it passes no plain
  // number, a case in SetOnUpdateFromScript.
  reflect::Enum<TweenAction>("Engine.TweenAction", "What a tween drives")
      .value("Value", TweenAction::Value)
      .value("ValueVector2", TweenAction::ValueVector2)
      .value("ValueVector3", TweenAction::ValueVector3)
      .value("ValueColor", TweenAction::ValueColor)
      .value("Move", TweenAction::Move)
      .value("MoveLocal", TweenAction::MoveLocal)
      .value("Scale", TweenAction::Scale)
      .value("Alpha", TweenAction::Alpha)
      .value("MoveBezier", TweenAction::MoveBezier)
      .value("MoveBezierLocal", TweenAction::MoveBezierLocal)
      .value("DelayedCall", TweenAction::DelayedCall);

  Class<BezierPath>("Engine.BezierPath", "A cubic Bézier segment from start to end with two handles")
      .constructor<Vector3, Vector3, Vector3, Vector3>("A path from start (1st) to end (4th) pulled by two handles")
      .names({"start", "handle1", "handle2", "finish"})
      .field("start", &BezierPath::start, "First point")
      .field("handle1", &BezierPath::handle1, "Handle pulling away from the start")
      .field("handle2", &BezierPath::handle2, "Handle pulling towards the end")
      .field("end", &BezierPath::end, "Last point")
      .method("Point", &BezierPath::Point, "The point at parameter t in [0, 1]")
      .names({"t"});

  // The C++ setters return a plain reference, so the lambdas turn it back into the shared record
  // that scripts hold. Once the tween has ended the setters change nothing but can still be
  // chained. Ping-pong counts cycles of two legs: 3 cycles of 0.5 seconds give 6 legs and a
  // totalDuration of 3.
  Class<TweenDescr>("Engine.TweenDescr", "A running tween; its setters return it for chaining")
      .readonly("id", &TweenDescr::id, "Id for Engine.Tween.Cancel(id)")
      .readonly("action", &TweenDescr::action, "What the tween drives")
      .readonly("time", &TweenDescr::time, "Seconds of one leg")
      .readonly("delay", &TweenDescr::delay, "Seconds before it begins")
      .readonly("totalDuration", &TweenDescr::totalDuration, "Seconds of all legs (infinite when endless)")
      .method("IsRunning", &TweenDescr::IsRunning, "Waiting out its delay or running")
      .method(
          "SetDelay", [](TweenDescr& d, float s) { return d.SetDelay(s).shared_from_this(); },
          "Seconds to wait before it begins")
      .names({"seconds"})
      .method(
          "SetEase", [](TweenDescr& d, EaseType e) { return d.SetEase(e).shared_from_this(); },
          "Easing curve (default Linear)")
      .names({"ease"})
      .method(
          "SetTime", [](TweenDescr& d, float s) { return d.SetTime(s).shared_from_this(); }, "Seconds of one leg")
      .names({"seconds"})
      .method(
          "SetLoopOnce", [](TweenDescr& d) { return d.SetLoopOnce().shared_from_this(); }, "Plays once")
      .method(
          "SetLoopCount", [](TweenDescr& d, int n) { return d.SetLoopCount(n).shared_from_this(); },
          "Plays n times from the start; 0 or less loops forever")
      .names({"loops"})
      .method("SetLoopPingPong", [](TweenDescr& d, int n) { return d.SetLoopPingPong(n).shared_from_this(); },
              "Forward and back n times; 0 or less (default) loops forever", {reflect::Value(int64_t{0})})
      .names({"loops"})
      .method(
          "SetIgnoreTimeScale", [](TweenDescr& d, bool b) { return d.SetIgnoreTimeScale(b).shared_from_this(); },
          "Runs on unscaled time")
      .names({"ignore"})
      .method(
          "SetFrom", [](TweenDescr& d, float v) { return d.SetFrom(v).shared_from_this(); },
          "Start value of an alpha tween")
      .names({"from"})
      .method(
          "SetFrom", [](TweenDescr& d, const Vector3& v) { return d.SetFrom(v).shared_from_this(); },
          "Start value of a move or scale")
      .names({"from"})
      .method(
          "SetOnComplete",
          [](TweenDescr& d, std::function<void()> f) { return d.SetOnComplete(std::move(f)).shared_from_this(); },
          "Called once when the last leg ends")
      .names({"callback"})
      .method("SetOnUpdate", &SetOnUpdateFromScript,
              "Called each frame with the tweened value (number, Vector2, Vector3 or Color by kind)")
      .names({"callback"})
      .method("Cancel", &TweenDescr::Cancel, "Ends the tween where it is", {reflect::Value(false)})
      .names({"complete"});

  Class<TweenSequence>("Engine.TweenSequence", "Tweens, pauses and calls run one after another")
      .constructor<>("An empty sequence")
      .readonly("duration", &TweenSequence::duration, "Seconds to the end of the last item")
      .method(
          "Append",
          [](TweenSequence& q, const std::shared_ptr<TweenDescr>& d) {
            // A nil tween is skipped and the sequence stays as it was, so the chain goes on.
            if (d) q.Append(*d);
            return q.shared_from_this();
          },
          "Runs the tween after everything before it")
      .names({"tween"})
      .method(
          "Append", [](TweenSequence& q, float s) { return q.Append(s).shared_from_this(); }, "A pause in seconds")
      .names({"seconds"})
      .method(
          "Append", [](TweenSequence& q, std::function<void()> f) { return q.Append(std::move(f)).shared_from_this(); },
          "Calls the function when the sequence gets there")
      .names({"callback"});

  Class<Tween>("Engine.Tween", "Tweens of values, positions, scales and alphas; default easing Linear",
               ClassKind::Static)
      .staticMethod(
          "Value", [](SceneObject* o, float a, float b, float t) { return Share(Tween::Value(o, a, b, t)); },
          "Tweens a number from a to b over t seconds, bound to the object (or nil)")
      .names({"target", "from", "to", "time"})
      .staticMethod(
          "Value", [](SceneObject* o, Vector2 a, Vector2 b, float t) { return Share(Tween::Value(o, a, b, t)); },
          "Tweens a Vector2")
      .names({"target", "from", "to", "time"})
      .staticMethod(
          "Value", [](SceneObject* o, Vector3 a, Vector3 b, float t) { return Share(Tween::Value(o, a, b, t)); },
          "Tweens a Vector3")
      .names({"target", "from", "to", "time"})
      .staticMethod(
          "Value", [](SceneObject* o, Color a, Color b, float t) { return Share(Tween::Value(o, a, b, t)); },
          "Tweens a Color")
      .names({"target", "from", "to", "time"})
      .staticMethod(
          "Move", [](SceneObject* o, Vector3 to, float t) { return Share(Tween::Move(o, to, t)); },
          "Moves the object to a world position")
      .names({"target", "to", "time"})
      .staticMethod(
          "MoveLocal", [](SceneObject* o, Vector3 to, float t) { return Share(Tween::MoveLocal(o, to, t)); },
          "Moves the object to a local position")
      .names({"target", "to", "time"})
      .staticMethod(
          "Scale", [](SceneObject* o, Vector3 to, float t) { return Share(Tween::Scale(o, to, t)); },
          "Scales the object to a local scale")
      .names({"target", "to", "time"})
      .staticMethod(
          "MoveBezier",
          [](SceneObject* o, const std::shared_ptr<BezierPath>& p, float t) {
            // The path arrives as a shared pointer that may be nil, and it is dereferenced in the
            // next call. The object needs no test here because Required makes it.
            if (!p) throw NullReferenceException("Tween.MoveBezier needs a path");
            return Share(Tween::MoveBezier(o, *p, t));
          },
          "Moves the object along a world-space path")
      .names({"target", "path", "time"})
      .staticMethod(
          "MoveBezier",
          [](SceneObject* o, Vector3 a, Vector3 h1, Vector3 h2, Vector3 b, float t) {
            return Share(Tween::MoveBezier(o, BezierPath(a, h1, h2, b), t));
          },
          "Moves the object along the world-space path start, handle, handle, end")
      .names({"target", "start", "handle1", "handle2", "finish", "time"})
      .staticMethod(
          "MoveBezierLocal",
          [](SceneObject* o, Vector3 a, Vector3 h1, Vector3 h2, Vector3 b, float t) {
            return Share(Tween::MoveBezierLocal(o, BezierPath(a, h1, h2, b), t));
          },
          "Moves the object along the local-space path start, handle, handle, end")
      .names({"target", "start", "handle1", "handle2", "finish", "time"})
      .staticMethod(
          "Alpha", [](Component* c, float to, float t) { return Share(Tween::Alpha(c, to, t)); },
          "Fades a component with a colour (sprite, UI graphic, text, skeleton, particles) to an alpha")
      .names({"target", "to", "time"})
      .staticMethod(
          "Alpha", [](SceneObject* o, float to, float t) { return Share(Tween::Alpha(o, to, t)); },
          "Fades the object's first component with a colour to an alpha")
      .names({"target", "to", "time"})
      .staticMethod(
          "DelayedCall",
          [](float delay, std::function<void()> f) { return Share(Tween::DelayedCall(delay, std::move(f))); },
          "Calls the function after delay seconds")
      .names({"delay", "callback"})
      .staticMethod(
          "DelayedCall",
          [](SceneObject* o, float delay, std::function<void()> f) {
            // With a nil object this is the same as the overload without one.
            return Share(Tween::DelayedCall(o, delay, std::move(f)));
          },
          "Calls the function after delay seconds unless the object goes first")
      .names({"target", "delay", "callback"})
      .staticMethod("Cancel", [](SceneObject* o, bool complete) { return Tween::Cancel(o, complete); },
                    "Ends every tween bound to the object; returns how many", {reflect::Value(false)})
      .names({"target", "complete"})
      .staticMethod("Cancel", [](int id, bool complete) { return Tween::Cancel(id, complete); },
                    "Ends the tween with this id; true when it was running", {reflect::Value(false)})
      .names({"id", "complete"})
      .staticMethod("CancelAll", [](bool complete) { Tween::CancelAll(complete); }, "Ends every tween",
                    {reflect::Value(false)})
      .names({"complete"})
      .staticMethod(
          "IsTweening", [](SceneObject* o) { return Tween::IsTweening(o); }, "A tween bound to the object is running")
      .names({"target"})
      .staticMethod(
          "IsTweening", [](int id) { return Tween::IsTweening(id); }, "The tween with this id is running")
      .names({"id"})
      .staticMethod(
          "Sequence", [] { return std::make_shared<TweenSequence>(); }, "A new empty sequence");
}

}  // namespace engine
