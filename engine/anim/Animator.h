#pragma once
// The engine's clip animation, the least the library needs: a controller of
// named states, each playing one clip at a speed; clips whose curves write
// registered members of components (a float member, or one channel of a
// colour or vector member: "m_Color.a", "m_size.x"), or that swap an object
// member (a sprite) at key times. The Animator advances
// its state in the Animation phase, writes the curves, then calls
// OnDidApplyAnimationProperties on every behaviour it wrote. A skeleton
// driven by an Animator (SkeletonAnimator) plays the skeleton animation named
// like the current state's clip.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Curves.h"
#include "engine/render/Asset.h"

namespace engine {

namespace reflect {
struct Member;
struct ClassInfo;
}  // namespace reflect

// An object reference that holds from its time until the next key.
struct ObjectKeyframe {
  float time = 0;
  Ref<Object> value;
};

class AnimationClip : public Asset {
 public:
  struct Binding {
    std::string path;      // of the animated object below the Animator's ("" for its own)
    std::string type;      // registered class of the component ("CurveItem", "Engine.SpriteRenderer")
    std::string property;  // registered member, with ".r" ... ".a" / ".x" ... ".w" for one channel
    AnimationCurve curve;
    // When set, the member takes these objects instead of the curve's numbers.
    std::vector<ObjectKeyframe> objectKeys;
  };

  AnimationClip(std::string name, float length, bool loop) : Asset(std::move(name)), length(length), isLooping(loop) {}

  float length;
  bool isLooping;
  std::vector<Binding> bindings;
  void SetCurve(std::string path, std::string type, std::string property, AnimationCurve curve);
  // Keys in time order; before the first key the first object holds.
  void SetObjectCurve(std::string path, std::string type, std::string property, std::vector<ObjectKeyframe> keys);
};

class AnimatorController : public Asset {
 public:
  struct State {
    std::string name;
    Ref<AnimationClip> clip;
    float speed = 1;
  };
  explicit AnimatorController(std::string name = {}) : Asset(std::move(name)) {}

  std::vector<State> states;
  // The state an Animator starts in.
  int defaultState = 0;
  void AddState(std::string name, AnimationClip* clip, float speed = 1);
  int FindState(std::string_view name) const;
};

// Where an Animator's layer stands.
struct AnimatorStateInfo {
  std::string name;
  // Played time over the clip's length: 1.5 is half-way through the second loop.
  float normalizedTime = 0;
  float length = 0;
  float speed = 1;
  bool loop = false;
  bool IsName(std::string_view n) const { return name == n; }
};

class Animator : public Behaviour {
 public:
  Animator();
  ~Animator() override;

  AnimatorController* runtimeAnimatorController() const { return controller_.get(); }
  // Starts the controller's default state from its beginning.
  void setRuntimeAnimatorController(AnimatorController* controller);
  // Multiplies the advance of every state.
  float speed = 1;

  // Plays the state of that name; at `normalizedTime` when it is 0 or more,
  // otherwise from the start unless it already plays. Layers other than 0 and
  // -1 do not exist. Unknown names log a warning and change nothing.
  void Play(std::string_view stateName, int layer = -1, float normalizedTime = -1);
  AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer) const;
  bool HasState(int layer, std::string_view stateName) const;

  // The clip playing and the time in it (wrapped when it loops), or null.
  const AnimationClip* currentClip() const;
  float clipTime() const;
  // Seconds the current state has played, its speed included.
  double stateTime() const { return time_; }

  // One frame: advance, write the curves, notify the written behaviours.
  void Advance(float deltaTime);

  void OnEnable() override;
  void OnDisable() override;

 private:
  struct BoundCurve {
    size_t binding;  // index in the clip's bindings
    Ref<Component> target;
    const reflect::ClassInfo* cls;
    const reflect::Member* member;
    int channel;
  };
  void Bind();
  void WriteCurves();

  Ref<AnimatorController> controller_;
  int state_ = -1;
  double time_ = 0;
  std::vector<BoundCurve> bound_;
  bool registered_ = false;
};

}  // namespace engine
