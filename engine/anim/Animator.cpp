/*
 * Plays the clips of a controller's states by writing curve values into component members through
 * reflection. A clip names its targets by path, class and property; Bind resolves those names once
 * when the state changes, and WriteCurves uses the result on later frames. Advance, the per-frame
 * step, moves the time and then writes. Since the bound list holds indexes into the current clip,
 * a change of state or controller has to rebuild it. Enabling and disabling add the animator to
 * the world's AnimationSystem and take it out again.
 */
#include "engine/anim/Animator.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/AnimationSystem.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"
#include "engine/reflect/Registry.h"

namespace engine {

// Path, type and property together are the key, so a second call for the same member replaces its
// curve in place and keeps its index. A new binding goes to the end, and an animator already
// playing the clip takes it up at its next Bind.
void AnimationClip::SetCurve(std::string path, std::string type, std::string property, AnimationCurve curve) {
  for (Binding& b : bindings)
    if (b.path == path && b.type == type && b.property == property) {
      b.curve = std::move(curve);
      return;
    }
  Binding b;
  b.path = std::move(path);
  b.type = std::move(type);
  b.property = std::move(property);
  b.curve = std::move(curve);
  bindings.push_back(std::move(b));
}

void AnimationClip::SetObjectCurve(std::string path, std::string type, std::string property,
                                   std::vector<ObjectKeyframe> keys) {
  // Passes copies of the three names, since the search below still needs them. This call makes
  // sure a matching binding exists.
  SetCurve(path, type, property, AnimationCurve());
  for (Binding& b : bindings)
    if (b.path == path && b.type == type && b.property == property) b.objectKeys = std::move(keys);
}

// Names are not checked for duplicates. FindState returns the first match, so a later state of the
// same name cannot be reached through Play.
void AnimatorController::AddState(std::string name, AnimationClip* clip, float speed) {
  states.push_back({std::move(name), clip, speed});
}

int AnimatorController::FindState(std::string_view name) const {
  for (size_t i = 0; i < states.size(); ++i)
    if (states[i].name == name) return static_cast<int>(i);
  return -1;
}

Animator::Animator() = default;
Animator::~Animator() = default;

void Animator::setRuntimeAnimatorController(AnimatorController* controller) {
  controller_ = controller;
  // The old state index and bound members belong to the former controller, so they go even when
  // the new one is null or has no states.
  state_ = -1;
  time_ = 0;
  bound_.clear();
  if (controller && !controller->states.empty()) {
    // With 3 states, a default of 5 starts state 2 and a default of -1 starts state 0.
    state_ = std::clamp(controller->defaultState, 0, static_cast<int>(controller->states.size()) - 1);
    Bind();
  }
}

void Animator::Play(std::string_view stateName, int layer, float normalizedTime) {
  AnimatorController* c = controller_.get();
  // There is a single layer, addressed as 0 or -1. Another layer number ends in the same warning
  // as an unknown name, and what plays goes on.
  int s = c && (layer == 0 || layer == -1) ? c->FindState(stateName) : -1;
  if (s < 0) {
    Log::Warning("Animator.Play: state \"" + std::string(stateName) + "\" not found on " + sceneObject()->name());
    return;
  }
  // Playing the current state again with a negative normalizedTime changes nothing, so a script
  // may call Play repeatedly without restarting the clip.
  const bool changed = s != state_;
  if (changed) {
    state_ = s;
    Bind();
  }
  if (normalizedTime >= 0) {
    const AnimationClip* clip = currentClip();
    // A normalizedTime of 0.5 in a 2 s clip sets 1 s. The members are not written here but by the
    // next Advance.
    time_ = clip ? static_cast<double>(normalizedTime) * clip->length : 0;
  } else if (changed) {
    time_ = 0;
  }
}

const AnimationClip* Animator::currentClip() const {
  AnimatorController* c = controller_.get();
  // The index is checked at each use because the controller's state list can be changed after the
  // animator picked its state.
  if (!c || state_ < 0 || static_cast<size_t>(state_) >= c->states.size()) return nullptr;
  return c->states[static_cast<size_t>(state_)].clip.get();
}

// time_ keeps growing and is brought into the clip here: at 5 s, a 2 s clip gives 1 when looping
// and 2 when not. A negative time, as a negative speed can produce, reads as 0.
float Animator::clipTime() const {
  const AnimationClip* clip = currentClip();
  if (!clip) return 0;
  double t = std::max(time_, 0.0);
  if (clip->length <= 0) return 0;
  return static_cast<float>(clip->isLooping ? std::fmod(t, clip->length) : std::min<double>(t, clip->length));
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int layer) const {
  AnimatorStateInfo info;
  AnimatorController* c = controller_.get();
  if ((layer != 0 && layer != -1) || !c || state_ < 0 || static_cast<size_t>(state_) >= c->states.size()) return info;
  const AnimatorController::State& s = c->states[static_cast<size_t>(state_)];
  info.name = s.name;
  info.speed = s.speed;
  if (const AnimationClip* clip = s.clip.get()) {
    info.length = clip->length;
    info.loop = clip->isLooping;
    // Taken from the unwrapped time, so 5 s into a looping 2 s clip gives 2.5: two full loops and
    // half of the third. A clip without length reads as finished.
    info.normalizedTime = clip->length > 0 ? static_cast<float>(time_ / clip->length) : 1;
  }
  return info;
}

bool Animator::HasState(int layer, std::string_view stateName) const {
  AnimatorController* c = controller_.get();
  return c && (layer == 0 || layer == -1) && c->FindState(stateName) >= 0;
}

// Looks up object, class, component and member by name, which would be wasteful on every frame.
// What cannot be resolved is logged and left out while the other bindings still play. Objects that
// appear later at a path are not picked up until the next Bind.
void Animator::Bind() {
  bound_.clear();
  const AnimationClip* clip = currentClip();
  if (!clip) return;
  for (size_t index = 0; index < clip->bindings.size(); ++index) {
    const AnimationClip::Binding& b = clip->bindings[index];
    Transform* t = b.path.empty() ? transform() : transform()->Find(b.path);
    const reflect::ClassInfo* cls = reflect::Registry::instance().findClass(b.type);
    if (!t || !cls) {
      Log::Warning("Animator: clip \"" + clip->name() + "\" animates " + b.type + " on \"" + b.path +
                   "\", which is missing");
      continue;
    }
    Component* comp = t->sceneObject()->GetComponent(*cls);
    std::string_view member = b.property;
    // -1 stands for the whole member and -2 for a suffix that is no channel. "m_Color.a" splits
    // into the member "m_Color" and channel 3.
    int channel = -1;
    if (size_t dot = member.find('.'); dot != std::string_view::npos) {
      std::string_view c = member.substr(dot + 1);
      channel = c == "r" || c == "x"   ? 0
                : c == "g" || c == "y" ? 1
                : c == "b" || c == "z" ? 2
                : c == "a" || c == "w" ? 3
                                       : -2;
      member = member.substr(0, dot);
    }
    const reflect::Member* m = cls->findMemberInHierarchy(member);
    // Writing one channel reads the full value first and puts it back changed, so such a member
    // needs a getter as well as a setter.
    if (!comp || !m || !m->set || channel == -2 || (channel >= 0 && !m->get)) {
      Log::Warning("Animator: clip \"" + clip->name() + "\" animates " + b.type + "." + b.property +
                   ", which cannot be written");
      continue;
    }
    // Keeps the binding's index, not a pointer, because SetCurve may grow the clip's list and move
    // its elements.
    bound_.push_back({index, comp, cls, m, channel});
  }
}

namespace {

// One channel of a vector or colour value; false for other kinds.
bool SetChannel(reflect::Value& v, int channel, float x) {
  // In each branch the value is copied, changed and assigned back, so v ends up holding a complete
  // value of its former kind.
  if (auto* c = v.tryAs<Color>()) {
    Color col = *c;
    (channel == 0 ? col.r : channel == 1 ? col.g : channel == 2 ? col.b : col.a) = x;
    v = col;
  } else if (auto* v2 = v.tryAs<Vector2>()) {
    // A Vector2 has channels 0 and 1; "z" or "w" on it returns false, and WriteCurves then leaves
    // the member as it is.
    if (channel > 1) return false;
    Vector2 p = *v2;
    (channel == 0 ? p.x : p.y) = x;
    v = p;
  } else if (auto* v3 = v.tryAs<Vector3>()) {
    if (channel > 2) return false;
    Vector3 p = *v3;
    p[channel] = x;
    v = p;
  } else if (auto* v4 = v.tryAs<Vector4>()) {
    Vector4 p = *v4;
    (channel == 0 ? p.x : channel == 1 ? p.y : channel == 2 ? p.z : p.w) = x;
    v = p;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Called from Advance, which has made sure there is a current clip.
void Animator::WriteCurves() {
  const AnimationClip* clip = currentClip();
  const float t = clipTime();
  for (size_t i = 0; i < bound_.size(); ++i) {
    BoundCurve& b = bound_[i];
    Component* comp = b.target.get();
    // The component may have been destroyed since Bind, or the clip's binding list shortened; such
    // a curve is passed over.
    if (!comp || b.binding >= clip->bindings.size()) continue;
    // The member may be declared in a base class, and its setter expects a pointer to that class,
    // not to the component's own.
    void* self = b.cls->castTo(b.cls->fromObject(comp), b.member->owner);
    const AnimationClip::Binding& binding = clip->bindings[b.binding];
    if (!binding.objectKeys.empty()) {
      // Object references are not blended: the last key at or before t holds. With keys at 0 and
      // 0.5 s, t = 0.4 gives the first. Before the first key its value is used too. The scan
      // expects keys sorted by time.
      const ObjectKeyframe* key = &binding.objectKeys.front();
      for (const ObjectKeyframe& k : binding.objectKeys)
        if (k.time <= t) key = &k;
      b.member->set(self, reflect::Value(reflect::ObjectValue{key->value.get()}));
      continue;
    }
    float x = binding.curve.Evaluate(t);
    if (b.channel < 0) {
      b.member->set(self, reflect::Value(x));
    } else {
      // Read afresh for each curve, so separate curves for "r" and "a" of one colour build on each
      // other's writes instead of undoing them.
      reflect::Value v = b.member->get(self, reflect::Owner{comp->handle(), nullptr});
      if (SetChannel(v, b.channel, x)) b.member->set(self, v);
    }
  }
  // Each written behaviour hears once that its values changed. A hook may
  // destroy this animator (then the rest hear nothing) or rebind it.
  DispatchScope dispatch;
  // The size is read again on each pass because a hook that rebinds changes bound_ while this loop
  // runs.
  for (size_t i = 0; i < bound_.size() && !destroying(); ++i) {
    auto* behaviour = dynamic_cast<Behaviour*>(bound_[i].target.get());
    if (!behaviour || !behaviour->isActiveAndEnabled()) continue;
    bool seen = false;
    // A behaviour is told at its first place in the list. With targets A, A, B, the second A finds
    // itself at index 0 and is skipped.
    for (size_t j = 0; j < i && !seen; ++j) seen = bound_[j].target.get() == behaviour;
    if (seen) continue;
    if (World* w = sceneObject()->scene()->world())
      w->Guard(behaviour, "OnDidApplyAnimationProperties", [&] { behaviour->OnDidApplyAnimationProperties(); });
  }
}

void Animator::Advance(float deltaTime) {
  const AnimationClip* clip = currentClip();
  if (!clip) return;
  // Both speeds multiply: 0.02 s at animator speed 2 and state speed 0.5 moves the clip by 0.02 s.
  // currentClip has already shown that the controller and the state index are valid.
  time_ += static_cast<double>(deltaTime) * speed * controller_->states[static_cast<size_t>(state_)].speed;
  WriteCurves();
}

// The flag keeps the animator from being added twice. State and time are left alone, so an
// animator enabled again goes on from where it stopped.
void Animator::OnEnable() {
  if (World* w = sceneObject()->scene()->world(); w && !registered_) {
    w->GetOrAddSystem<AnimationSystem>().Add(this);
    registered_ = true;
  }
}

void Animator::OnDisable() {
  // The system's list holds plain pointers, so the animator has to leave it here.
  if (World* w = sceneObject()->scene()->world(); w && registered_) w->GetOrAddSystem<AnimationSystem>().Remove(this);
  registered_ = false;
}

}  // namespace engine

// ---- script surface ---------------------------------------------------------------

#include "engine/core/Reflect.h"

namespace engine {

using namespace reflect;

REELWICK_REFLECT(Animator) {
  Class<AnimationClip>("Engine.AnimationClip", "Curves that animate members of components over a length of time")
      .base<Object>()
      .constructor([](const std::string& name, float length,
                      bool loop) { return Asset::New<AnimationClip>(name, length, loop); },
                   "A clip of a name, a length in seconds and a looping flag")
      .names({"name", "length", "loop"})
      .field("length", &AnimationClip::length, "Seconds of one play")
      .field("isLooping", &AnimationClip::isLooping, "Plays again from the start at its end")
      .method(
          "SetCurve",
          [](AnimationClip& c, const std::string& path, const std::string& type, const std::string& property,
             std::shared_ptr<AnimationCurve> curve) {
            if (!curve) throw NullReferenceException("SetCurve needs a curve");
            // The curve is copied into the clip; changing the script's curve afterwards has no
            // effect until SetCurve is called again.
            c.SetCurve(path, type, property, *curve);
          },
          "Animates a member (\"m_Color.a\" for one channel) of the component of a class on the object at a path")
      .names({"path", "type", "property", "curve"});
  // States should be added before the controller is given to an Animator. Assigned while empty, it
  // leaves the animator without a state until Play is called or the controller is set again.
  Class<AnimatorController>("Engine.AnimatorController", "Named states, each playing a clip at a speed")
      .base<Object>()
      .constructor([](const std::string& name) { return Asset::New<AnimatorController>(name); }, "An empty controller")
      .names({"name"})
      .field("defaultState", &AnimatorController::defaultState, "Index of the state an Animator starts in")
      .method("AddState",
              [](AnimatorController& c, const std::string& name, AnimationClip* clip, float speed) {
                c.AddState(name, clip, speed);
              },
              "Adds a state playing the clip", {Value(1.0)})
      .names({"name", "clip", "speed"});
  Class<AnimatorStateInfo>("Engine.AnimatorStateInfo", "Where an Animator's layer stands")
      .readonly(
          "normalizedTime", [](AnimatorStateInfo& i) { return i.normalizedTime; }, "Played time over the clip length")
      .readonly(
          "length", [](AnimatorStateInfo& i) { return i.length; }, "Seconds of the clip")
      .readonly(
          "speed", [](AnimatorStateInfo& i) { return i.speed; }, "The state's speed")
      .readonly(
          "loop", [](AnimatorStateInfo& i) { return i.loop; }, "The clip loops")
      .method(
          "IsName", [](AnimatorStateInfo& i, const std::string& n) { return i.IsName(n); }, "The state has that name")
      .names({"name"});
  Class<Animator>("Engine.Animator", "Plays the states of a controller and writes their clips' curves")
      .base<Behaviour>()
      .field("speed", &Animator::speed, "Multiplies the advance of every state")
      .property("runtimeAnimatorController", &Animator::runtimeAnimatorController,
                &Animator::setRuntimeAnimatorController, "The controller; setting it starts its default state")
      .method("Play",
              [](Animator& a, const std::string& state, int layer, float normalizedTime) {
                a.Play(state, layer, normalizedTime);
              },
              "Plays the named state (at normalizedTime when 0 or more)", {Value(-1), Value(-1.0)})
      .names({"stateName", "layer", "normalizedTime"})
      .method(
          "GetCurrentAnimatorStateInfo",
          [](Animator& a, int layer) {
            // Returns a snapshot on the heap that does not follow the animator, so a script asks
            // again on each frame it needs the time.
            return std::make_shared<AnimatorStateInfo>(a.GetCurrentAnimatorStateInfo(layer));
          },
          "Where the layer stands")
      .names({"layer"})
      .method(
          "HasState", [](Animator& a, int layer, const std::string& n) { return a.HasState(layer, n); },
          "The controller has a state of that name")
      .names({"layer", "stateName"});
}

}  // namespace engine
