#pragma once
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/core/Lifetime.h"
#include "engine/core/Routine.h"
#include "engine/core/Scene.h"

namespace engine {

// Stages of the frame that facilities above the core join (physics contacts,
// input events, tweens, animation, rendering, end-of-frame work).
enum class Phase { FixedStep, Input, Tweens, Animation, LateUpdate, Render, EndOfFrame, Count };

// A facility that lives as long as the World (tween manager, renderer ...).
class WorldSystem {
 public:
  virtual ~WorldSystem() = default;
};

// The frame loop. Step(dt) runs, in this order:
//   1. pending Starts (behaviours enabled since the last frame)
//   2. fixed steps: for each elapsed fixedDeltaTime, FixedUpdate then the FixedStep phase (contacts)
//   3. the Input phase (pointer events)
//   4. Update
//   5. routines whose wait is over (next frame, seconds, async operations)
//   6. the Tweens phase, then the Animation phase (which raises the animation-applied hook)
//   7. LateUpdate, then the LateUpdate phase (passes over many components of
//      one class, which skip a call per component)
//   8. the Render phase (per camera: OnWillRenderObject, then draw)
//   9. end of frame: routines waiting for it, the EndOfFrame phase, then deferred destroys
// Every hook, routine step and phase handler runs guarded: an exception is
// logged with the object and component names, and the frame goes on.
class World {
 public:
  enum class Clock { Virtual, Real };
  explicit World(Clock clock = Clock::Virtual);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // The World scene objects are made in; the most recently created one that still lives.
  static World* current();

  Scene& activeScene() { return *activeScene_; }
  Scene& CreateScene(std::string name);
  void SetActiveScene(Scene& scene) { activeScene_ = &scene; }
  void UnloadScene(Scene& scene);
  const std::vector<std::unique_ptr<Scene>>& scenes() const { return scenes_; }
  // Objects kept when scenes are unloaded.
  Scene& persistentScene();
  SceneObject* FindObject(std::string_view path, bool includeInactive = false) const;

  // Advances the virtual clock by dt seconds (the real clock measures it when dt < 0).
  void Step(double dt = -1);
  Clock clock() const { return clock_; }
  uint64_t frameIndex() const { return frame_; }

  using PhaseId = uint64_t;
  PhaseId AddPhaseHandler(Phase phase, std::function<void()> handler, std::string name);
  void RemovePhaseHandler(PhaseId id);

  template <class T>
  T& GetOrAddSystem() {
    const size_t key = SystemKey<T>();
    if (key < systemCache_.size() && systemCache_[key]) return static_cast<T&>(*systemCache_[key]);
    auto it = systems_.find(typeid(T));
    if (it == systems_.end()) it = systems_.emplace(typeid(T), std::make_unique<T>(*this)).first;
    cacheSystem(key, it->second.get());
    return static_cast<T&>(*it->second);
  }
  template <class T>
  T* GetSystem() const {
    const size_t key = SystemKey<T>();
    if (key < systemCache_.size() && systemCache_[key]) return static_cast<T*>(systemCache_[key]);
    auto it = systems_.find(typeid(T));
    return it == systems_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  // Routines. The first step runs at once, until the first wait.
  RoutineHandle StartRoutine(Behaviour* owner, std::unique_ptr<RoutineBody> body);
  // Kept as it is: a C++ routine needs no adapter object.
  RoutineHandle StartRoutine(Behaviour* owner, Routine routine);
  void StopRoutine(RoutineHandle handle);
  void StopRoutines(const Behaviour* owner);
  size_t routineCount() const;

  // Destruction at the end of this frame.
  void DestroyLater(Object* object);

  void SetApplicationPause(bool paused);
  void SetApplicationFocus(bool focused);

  size_t enabledBehaviourCount() const { return listed(Behaviour::EnabledList); }
  // The enabled behaviours the World calls a per-frame hook on (one of
  // kFixedUpdateHook, kUpdateHook, kLateUpdateHook).
  size_t frameHookCount(FrameHooks hook) const;

  // Where the frames' time went, measured only while profiling is on: each
  // stage of Step, and within the stages the calls made on objects (frame
  // hooks, routine steps, guarded calls such as Start and OnWillRenderObject)
  // by the object's class. A call made inside another counts with the outer
  // one. Off, it costs one test a stage and a call.
  struct Profile {
    enum Stage {
      Starts,
      Fixed,
      Input,
      Update,
      Routines,
      Tweens,
      Animation,
      LateUpdate,
      Render,
      EndOfFrame,
      StageCount
    };
    static const char* StageName(int stage);
    double stage[StageCount] = {};  // seconds
    // Seconds by class (null: an unregistered class) and stage.
    std::unordered_map<const reflect::ClassInfo*, std::array<double, StageCount>> hooks;
    uint64_t frames = 0;
  };
  void SetProfiling(bool on) { profiling_ = on; }
  bool profiling() const { return profiling_; }
  const Profile& profile() const { return profile_; }
  void ResetProfile() { profile_ = Profile(); }

  // The hook the World is running now (on this thread), so that errors caught below it,
  // such as a script callback's, can name the object and component: "'Spinner'
  // (GameLua.BaseUpdateLuaBehaviour) Update", or empty outside any hook.
  static std::string DescribeRunningHook();
  class HookScope {
   public:
    HookScope(const Object* context, const char* hook);
    ~HookScope();
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;

   private:
    const Object* context_;
    const char* hook_;
  };

  // Times a call on `context` for the profile, while profiling.
  class ProfileScope {
   public:
    ProfileScope(World& world, const Object* context) {
      if (world.profiling_ && world.profileDepth_ == 0) begin(world, context);
    }
    ~ProfileScope() {
      if (world_) end();
    }
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

   private:
    void begin(World& world, const Object* context);
    void end();
    World* world_ = nullptr;
    // Taken before the call, which may destroy the object.
    const reflect::ClassInfo* class_ = nullptr;
    std::chrono::steady_clock::time_point start_;
  };

  // Calls a hook with the World's error guard, inside a dispatch scope.
  template <class F>
  void Guard(const Object* context, const char* hook, F&& f) {
    DispatchScope dispatch;
    HookScope scope(context, hook);
    ProfileScope timing(*this, context);
    try {
      f();
    } catch (const std::exception& e) {
      ReportError(context, hook, e.what());
    } catch (...) {
      ReportError(context, hook, "unknown exception");
    }
  }
  static void ReportError(const Object* context, const char* hook, const char* message);

  // Lifecycle plumbing used by SceneObject and Behaviour.
  void onActivated(Behaviour* b);
  void onDeactivated(Behaviour* b);
  void onRemoved(Behaviour* b);

 private:
  template <class F>
  void timed(Profile::Stage stage, F&& f);
  struct RoutineEntry {
    uint64_t id = 0;
    Ref<Behaviour> owner;
    bool hasOwner = false;
    std::unique_ptr<RoutineBody> body;
    Routine routine;  // used when body is null
    WaitRequest wait;
    double resumeAt = 0;
    uint64_t queuedFrame = 0;
    bool stopped = false;  // stopped while its step ran: the step's wait is not kept
  };
  struct PhaseHandler {
    PhaseId id;
    std::function<void()> fn;
    std::string name;
  };

  void runStarts();
  void runHook(Behaviour::List list, void (Behaviour::*hook)(), const char* name);
  template <class F>
  void forEachEnabled(const char* hook, F&& f);
  void advanceRoutine(RoutineEntry& e);
  RoutineHandle startRoutine(Behaviour* owner, RoutineEntry e);
  void runRoutines(bool endOfFrame);
  static void stop(RoutineEntry& e);
  void runPhase(Phase phase);
  // Removes the holes of every list (halfHoles: of the lists that are half holes).
  void compactLists(bool halfHoles);
  size_t listed(Behaviour::List list) const { return lists_[list].items.size() - lists_[list].holes; }
  void destroyPending();
  bool routineReady(const RoutineEntry& e) const;

  Clock clock_;
  bool profiling_ = false;
  Profile profile_;
  Profile::Stage profileStage_ = Profile::Starts;
  int profileDepth_ = 0;
  std::chrono::steady_clock::time_point startReal_, lastReal_;
  uint64_t frame_ = 0;
  double virtualRealtime_ = 0;

  std::vector<std::unique_ptr<Scene>> scenes_;
  Scene* activeScene_ = nullptr;
  Scene* persistentScene_ = nullptr;

  // The enabled behaviours, and per frame hook those whose class has it, each
  // in enabling order. A behaviour leaving leaves a null hole (a walk may be
  // on the list); holes are compacted when no walk runs.
  struct BehaviourList {
    std::vector<Behaviour*> items;
    size_t holes = 0;
  };
  BehaviourList lists_[Behaviour::ListCount];
  int walking_ = 0;
  std::vector<Ref<Behaviour>> pendingStarts_;
  std::vector<Ref<Behaviour>> startsRunning_;

  std::vector<RoutineEntry> routines_;
  std::vector<RoutineEntry> routinesAdded_;  // started while the runner walks
  bool runningRoutines_ = false;
  uint64_t nextRoutineId_ = 1;

  std::vector<PhaseHandler> phases_[static_cast<int>(Phase::Count)];
  PhaseId nextPhaseId_ = 1;
  int runningPhases_ = 0;
  bool phaseHoles_ = false;
  std::vector<std::function<void()>> removedPhaseFns_;  // removed while running; freed at the frame's end
  std::vector<std::unique_ptr<Scene>> unloadedScenes_;  // unloaded inside a dispatch; freed likewise
  bool stepping_ = false;
  std::unordered_map<std::type_index, std::unique_ptr<WorldSystem>> systems_;
  // The systems again by a small number each type takes on first use, so a
  // lookup (every Tween call makes one) hashes no type name. The map owns
  // them: a type given two numbers (one per shared library) finds the same system.
  static size_t NextSystemKey();
  template <class T>
  static size_t SystemKey() {
    static const size_t key = NextSystemKey();
    return key;
  }
  void cacheSystem(size_t key, WorldSystem* system);
  std::vector<WorldSystem*> systemCache_;
  bool tearingDown_ = false;

  std::vector<Ref<Object>> destroyQueue_;
  std::vector<Ref<Object>> destroyRunning_;
  World* previous_ = nullptr;
};

}  // namespace engine
