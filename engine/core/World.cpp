/*
 * Drives the frame: it advances time and runs starts, fixed steps, updates, routines, phases and
 * queued destroys in a fixed order. Activation puts a behaviour into lists that the hook walks go
 * through by index, and deactivation leaves a hole there. Since a hook may change what is being
 * walked, removals mostly mark, additions wait, and counters such as walking_ and runningPhases_
 * tell when cleaning up is allowed. Exceptions from hooks and routines are logged with the object
 * and hook name, so one failing behaviour does not end the frame. Time is static and shared by the
 * Worlds.
 */
#include "engine/core/World.h"

#include <algorithm>
#include <atomic>

#include "engine/core/Lifetime.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"

namespace engine {

namespace {
// The World that current() returns. Worlds nest: each remembers the one before it, and Step swaps
// itself in for the length of a frame.
World* g_current = nullptr;
constexpr double kTimeEpsilon = 1e-6;  // a wait of 0.5 s at 1/60 must end on frame 30, not 31
}  // namespace

World::World(Clock clock) : clock_(clock) {
  previous_ = g_current;
  g_current = this;
  // Time is static, so values left by an earlier World are cleared here. fixedDeltaTime and
  // maximumDeltaTime are settings and keep what was set.
  Time::deltaTime = Time::unscaledDeltaTime = 0;
  Time::time = Time::unscaledTime = Time::fixedTime = Time::realtimeSinceStartup = 0;
  Time::frameCount = 0;
  Time::timeScale = 1;
  startReal_ = lastReal_ = std::chrono::steady_clock::now();
  for (BehaviourList& list : lists_) list.items.reserve(64);
  // Room for the routines a scene keeps running, so starting them does not grow the lists.
  routines_.reserve(64);
  routinesAdded_.reserve(64);
  activeScene_ = &CreateScene("Main");
}

World::~World() {
  // Scenes go first so their OnDisable and OnDestroy hooks still see the World,
  // and their memory before the facilities their destructors unregister from.
  for (auto& s : scenes_) s->Clear();
  // Cleared after the scenes' hooks, which still stop routines through these lists.
  routines_.clear();
  routinesAdded_.clear();
  scenes_.clear();
  unloadedScenes_.clear();
  DispatchScope::ReclaimRetired();
  // Not kept while the systems go: one that looks another up from its destructor goes to the map.
  tearingDown_ = true;
  systemCache_.clear();
  systems_.clear();
  // When another World has become current since, the pointer is left alone.
  if (g_current == this) g_current = previous_;
}

World* World::current() { return g_current; }

// The counter is shared by the whole process, so a key means the same system in each World.
size_t World::NextSystemKey() {
  static std::atomic<size_t> next{0};
  return next++;
}

void World::cacheSystem(size_t key, WorldSystem* system) {
  if (tearingDown_) return;
  // Keys come from all Worlds together, so this one may see gaps. Key 5 on an empty cache makes
  // six entries, the first five null.
  if (key >= systemCache_.size()) systemCache_.resize(key + 1, nullptr);
  systemCache_[key] = system;
}

Scene& World::CreateScene(std::string name) {
  // Scenes are held by pointer, so the returned reference stays valid when the vector grows.
  scenes_.push_back(std::make_unique<Scene>(this, std::move(name)));
  return *scenes_.back();
}

// Clears the scene first, so its hooks run while it is still listed, and looks up its position
// afterwards because those hooks may create or unload scenes. The persistent scene is never
// unloaded.
void World::UnloadScene(Scene& scene) {
  if (&scene == persistentScene_) return;
  scene.Clear();
  auto it = std::find_if(scenes_.begin(), scenes_.end(), [&](auto& p) { return p.get() == &scene; });
  if (activeScene_ == &scene) activeScene_ = nullptr;
  if (it != scenes_.end()) {
    // Unloaded from inside a dispatch, the scene may still be walked by the code below.
    if (DispatchScope::active()) unloadedScenes_.push_back(std::move(*it));
    scenes_.erase(it);
  }
  // An active scene is guaranteed from here on: the first one left, or a new "Main" when none is.
  if (!activeScene_) activeScene_ = scenes_.empty() ? &CreateScene("Main") : scenes_.front().get();
}

// Created on first use and listed with the others, so FindObject searches it too.
Scene& World::persistentScene() {
  if (!persistentScene_) persistentScene_ = &CreateScene("DontDestroyOnLoad");
  return *persistentScene_;
}

// Searches the scenes in list order and returns the first hit.
SceneObject* World::FindObject(std::string_view path, bool includeInactive) const {
  for (auto& s : scenes_)
    if (SceneObject* so = s->Find(path, includeInactive)) return so;
  return nullptr;
}

// ---- lifecycle -------------------------------------------------------------

void World::onActivated(Behaviour* b) {
  // Takes a behaviour through Awake, once, and OnEnable, then queues Start for the next runStarts.
  // awakened_ is set before the call, so an activation from inside Awake does not run it again.
  if (b->destroying()) return;
  if (!b->awakened_) {
    b->awakened_ = true;
    Guard(b, "Awake", [&] { b->Awake(); });
  }
  // Awake may have disabled it, deactivated the object or destroyed it.
  if (!b->enabled_ || b->enabledState_ || b->destroyRequested() || !b->sceneObject()->activeInHierarchy()) return;
  // From here the behaviour counts as enabled; onDeactivated calls OnDisable just for those with
  // this flag, which pairs it with OnEnable.
  b->enabledState_ = true;
  for (int list = 0; list < Behaviour::ListCount; ++list) {
    // The enabled list takes every behaviour; list k > 0 those with hook bit k - 1.
    if (list != Behaviour::EnabledList && !(b->frameHooks_ & (1 << (list - 1)))) continue;
    // The slot remembers the index, so leaving the list needs no search.
    b->slots_[list] = static_cast<int>(lists_[list].items.size());
    lists_[list].items.push_back(b);
  }
  // Enabling twice before the start queues it twice; runStarts skips the second entry because
  // started_ is set by then.
  if (!b->started_) pendingStarts_.emplace_back(b);
  Guard(b, "OnEnable", [&] { b->OnEnable(); });
}

// Takes a behaviour out of its lists by nulling its entries. Erasing them would shift the others,
// breaking their slots and any walk in progress.
void World::onDeactivated(Behaviour* b) {
  if (b->enabledState_) {
    b->enabledState_ = false;
    for (int list = 0; list < Behaviour::ListCount; ++list) {
      int& slot = b->slots_[list];
      // A slot of -1 means the behaviour is not in that list.
      if (slot < 0) continue;
      lists_[list].items[static_cast<size_t>(slot)] = nullptr;
      ++lists_[list].holes;
      slot = -1;
    }
    Guard(b, "OnDisable", [&] { b->OnDisable(); });
  }
  // Routines end when their object leaves the active hierarchy, not when the component is disabled.
  if (!b->sceneObject()->activeInHierarchy()) StopRoutines(b);
  // Compacted once holes are half the list (walks skip them meanwhile), so
  // disabling many behaviours in a row (a scene torn down) is not quadratic.
  if (walking_ == 0) compactLists(true);
}

// Marks the behaviour first, so that its own OnDisable or OnDestroy cannot enable it again or
// start a routine on it. OnDestroy goes just to behaviours that had Awake, and clearing awakened_
// keeps it from running twice.
void World::onRemoved(Behaviour* b) {
  b->markDestroyRequested();
  onDeactivated(b);
  // onDeactivated stops routines just for an inactive object; a component removed from an active
  // one needs this call.
  StopRoutines(b);
  if (b->awakened_) Guard(b, "OnDestroy", [&] { b->OnDestroy(); });
  b->awakened_ = false;
}

// Closes the holes in place, keeps the order and rewrites the slots. Callers must check that no
// walk is running, since walks hold indices into these lists.
void World::compactLists(bool halfHoles) {
  for (int index = 0; index < Behaviour::ListCount; ++index) {
    BehaviourList& list = lists_[index];
    // With halfHoles, 5 holes in 10 entries are left alone and 6 are compacted.
    if (list.holes == 0 || (halfHoles && list.holes * 2 <= list.items.size())) continue;
    size_t out = 0;
    for (Behaviour* b : list.items) {
      if (!b) continue;
      b->slots_[index] = static_cast<int>(out);
      list.items[out++] = b;
    }
    list.items.resize(out);
    list.holes = 0;
  }
}

size_t World::frameHookCount(FrameHooks hook) const {
  switch (hook) {
    case kFixedUpdateHook:
      return listed(Behaviour::FixedUpdateList);
    case kUpdateHook:
      return listed(Behaviour::UpdateList);
    case kLateUpdateHook:
      return listed(Behaviour::LateUpdateList);
    default:
      return 0;
  }
}

// Runs queued Starts in rounds. The cap of 64 ends a chain in which each Start enables another
// behaviour; what is left waits for the next frame.
void World::runStarts() {
  // Starts may enable more behaviours; those start in the same pass.
  for (int round = 0; round < 64 && !pendingStarts_.empty(); ++round) {
    // Swapped so that a Start can append to pendingStarts_ while this batch is walked.
    startsRunning_.swap(pendingStarts_);
    for (auto& ref : startsRunning_) {
      Behaviour* b = ref.get();
      // One disabled before its Start is dropped here, and onActivated queues it again when it is
      // enabled.
      if (!b || b->started_ || !b->enabledState_) continue;
      b->started_ = true;
      Guard(b, "Start", [&] { b->Start(); });
    }
    startsRunning_.clear();
  }
}

// Calls one frame hook on the listed, started behaviours. A throwing hook is reported and the walk
// goes on with the next behaviour.
void World::runHook(Behaviour::List list, void (Behaviour::*hook)(), const char* name) {
  // One scope for the walk: a behaviour destroyed by a hook keeps its memory
  // until the walk ends, and its slot reads null from then on.
  DispatchScope dispatch;
  ++walking_;
  // Behaviours enabled during the walk join next frame, after their Start.
  // Indexed, not iterated: the walk's hooks may append to the list.
  std::vector<Behaviour*>& items = lists_[list].items;
  const size_t n = items.size();
  for (size_t i = 0; i < n; ++i) {
    Behaviour* b = items[i];
    // Null is a hole left by onDeactivated. One enabled after this frame's runStarts is listed but
    // not started, so it is passed over.
    if (!b || !b->started_) continue;
    HookScope scope(b, name);
    ProfileScope timing(*this, b);
    try {
      (b->*hook)();
    } catch (const std::exception& e) {
      ReportError(b, name, e.what());
    } catch (...) {
      ReportError(b, name, "unknown exception");
    }
  }
  // Walks can nest, for example when a hook calls SetApplicationPause; the outermost one cleans
  // up.
  if (--walking_ == 0) compactLists(false);
}

// Runs the handlers of one phase in the order they were added.
void World::runPhase(Phase phase) {
  DispatchScope scope;
  auto& list = phases_[static_cast<int>(phase)];
  // A handler may add or remove handlers: removal only marks while a phase
  // runs (the running handler is never freed under itself), additions run
  // from the next raise.
  ++runningPhases_;
  const size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    if (!list[i].fn) continue;
    try {
      list[i].fn();
    } catch (const std::exception& e) {
      ReportError(nullptr, list[i].name.c_str(), e.what());
    }
  }
  // A handler may remove one from another phase, so all phases are swept, once the outermost phase
  // has ended.
  if (--runningPhases_ == 0 && phaseHoles_) {
    for (auto& l : phases_) std::erase_if(l, [](const PhaseHandler& h) { return !h.fn; });
    phaseHoles_ = false;
  }
}

// Ids are unique across phases, so RemovePhaseHandler needs no phase.
World::PhaseId World::AddPhaseHandler(Phase phase, std::function<void()> handler, std::string name) {
  PhaseId id = nextPhaseId_++;
  phases_[static_cast<int>(phase)].push_back({id, std::move(handler), std::move(name)});
  return id;
}

void World::RemovePhaseHandler(PhaseId id) {
  for (auto& list : phases_)
    for (auto& h : list)
      if (h.id == id && h.fn) {
        // Keep the callable while a phase runs: it may be the one running.
        if (runningPhases_ > 0) removedPhaseFns_.push_back(std::move(h.fn));
        // A moved-from std::function has no specified state, so it is emptied explicitly; the
        // empty check in runPhase depends on that.
        h.fn = nullptr;
      }
  if (runningPhases_ > 0) {
    phaseHoles_ = true;
    return;
  }
  // With no phase running, the emptied entry can go at once.
  for (auto& list : phases_) std::erase_if(list, [](const PhaseHandler& h) { return !h.fn; });
}

// ---- routines --------------------------------------------------------------

RoutineHandle World::StartRoutine(Behaviour* owner, std::unique_ptr<RoutineBody> body) {
  RoutineEntry e;
  e.body = std::move(body);
  return startRoutine(owner, std::move(e));
}

RoutineHandle World::StartRoutine(Behaviour* owner, Routine routine) {
  RoutineEntry e;
  e.routine = std::move(routine);
  return startRoutine(owner, std::move(e));
}

// Runs the first step right here, before the caller gets the handle. A routine that finishes in
// that step is never listed, and its handle then matches nothing.
RoutineHandle World::startRoutine(Behaviour* owner, RoutineEntry e) {
  if (owner && (owner->destroyRequested() || !owner->sceneObject() || !owner->sceneObject()->activeInHierarchy()))
    throw InvalidOperationException("cannot start a routine on '" + owner->name() + "': its object is inactive");
  e.id = nextRoutineId_++;
  e.owner = owner;
  // owner reads null both for a routine without owner and for one whose owner is gone; this flag
  // tells them apart.
  e.hasOwner = owner != nullptr;
  RoutineHandle handle{e.id};
  advanceRoutine(e);
  if (e.wait.kind == WaitRequest::Kind::Done) return handle;
  (runningRoutines_ ? routinesAdded_ : routines_).push_back(std::move(e));
  return handle;
}

// Resumes a routine for one step and records what it waits for next. A step that throws ends the
// routine.
void World::advanceRoutine(RoutineEntry& e) {
  DispatchScope dispatch;
  Behaviour* owner = e.owner.get();
  HookScope scope(owner, "routine");
  ProfileScope timing(*this, owner);
  try {
    WaitRequest next = e.body ? e.body->Resume() : e.routine.Resume();
    // A step that stopped its own routine (or destroyed its owner) ends it here.
    e.wait = e.stopped ? WaitRequest::Done() : next;
  } catch (const std::exception& ex) {
    ReportError(owner, "routine", ex.what());
    e.wait = WaitRequest::Done();
  } catch (...) {
    ReportError(owner, "routine", "unknown exception");
    e.wait = WaitRequest::Done();
  }
  // Lets routineReady hold the routine back until a later frame, even if its time has already
  // come.
  e.queuedFrame = frame_;
  switch (e.wait.kind) {
    case WaitRequest::Kind::Seconds:
      // Scaled time: a wait of 0.5 s begun at time 2.0 is due at 2.5, and a timeScale of 0 holds
      // it.
      e.resumeAt = Time::time + e.wait.seconds;
      break;
    case WaitRequest::Kind::RealSeconds:
      e.resumeAt = Time::realtimeSinceStartup + e.wait.seconds;
      break;
    default:
      break;
  }
}

// Decides for the pass after Update. A step queued in frame 10 with NextFrame resumes in frame 11
// at the earliest.
bool World::routineReady(const RoutineEntry& e) const {
  switch (e.wait.kind) {
    case WaitRequest::Kind::NextFrame:
      return frame_ > e.queuedFrame;
    case WaitRequest::Kind::Seconds:
      return frame_ > e.queuedFrame && Time::time + kTimeEpsilon >= e.resumeAt;
    case WaitRequest::Kind::RealSeconds:
      return frame_ > e.queuedFrame && Time::realtimeSinceStartup + kTimeEpsilon >= e.resumeAt;
    case WaitRequest::Kind::Async:
      // No frame check here: an operation already done, or a null one, can resume the routine in
      // the same frame.
      return !e.wait.operation || e.wait.operation->isDone();
    case WaitRequest::Kind::EndOfFrame:
      // Resumed by the end-of-frame pass of runRoutines instead.
      return false;
    case WaitRequest::Kind::Done:
      return false;
  }
  return false;
}

// Called twice per frame: after Update for the ordinary waits, and at the end for EndOfFrame
// waits. An entry is visited once per pass, so one that waits for the end of frame again resumes
// in the next frame.
void World::runRoutines(bool endOfFrame) {
  runningRoutines_ = true;
  for (auto& e : routines_) {
    if (e.wait.kind == WaitRequest::Kind::Done) continue;
    // The owner was destroyed, so the routine ends without another step.
    if (e.hasOwner && !e.owner) {
      e.wait = WaitRequest::Done();
      continue;
    }
    bool ready = endOfFrame ? e.wait.kind == WaitRequest::Kind::EndOfFrame : routineReady(e);
    if (ready) advanceRoutine(e);
  }
  runningRoutines_ = false;
  std::erase_if(routines_, [](const RoutineEntry& e) { return e.wait.kind == WaitRequest::Kind::Done; });
  // Routines started during the walk were kept aside because growing the list would invalidate the
  // loop; they join now.
  for (auto& e : routinesAdded_) routines_.push_back(std::move(e));
  routinesAdded_.clear();
}

// Done makes the runner and routineCount pass over the entry. The flag is needed as well when a
// routine stops itself, because advanceRoutine then overwrites wait with the step's result.
void World::stop(RoutineEntry& e) {
  e.wait = WaitRequest::Done();
  e.stopped = true;
}

void World::StopRoutine(RoutineHandle handle) {
  // Stopping only marks: the runner may be walking the list.
  for (auto* list : {&routines_, &routinesAdded_})
    for (auto& e : *list)
      if (e.id == handle.id) stop(e);
}

// hasOwner keeps routines without owner out of the match, even for a null argument.
void World::StopRoutines(const Behaviour* owner) {
  for (auto* list : {&routines_, &routinesAdded_})
    for (auto& e : *list)
      if (e.hasOwner && e.owner.get() == owner) stop(e);
}

// Marked entries stay listed until the next cleanup, so the list sizes would count too many.
size_t World::routineCount() const {
  size_t n = 0;
  for (auto* list : {&routines_, &routinesAdded_})
    for (auto& e : *list) n += e.wait.kind != WaitRequest::Kind::Done;
  return n;
}

// ---- destruction -----------------------------------------------------------

void World::DestroyLater(Object* object) {
  // The mark shows at once, while the destruction waits for destroyPending. The object must not be
  // null.
  object->markDestroyRequested();
  destroyQueue_.emplace_back(object);
}

// Works in rounds like runStarts, with the same cap of 64; leftovers wait for the next call.
void World::destroyPending() {
  DispatchScope scope;
  // Destroys may queue more (an OnDestroy that destroys others); those go too.
  for (int round = 0; round < 64 && !destroyQueue_.empty(); ++round) {
    destroyRunning_.swap(destroyQueue_);
    // An entry reads null if its object went away earlier, for instance along with another one in
    // this batch.
    for (auto& ref : destroyRunning_)
      if (Object* o = ref.get(); o && o->beginDestroy()) o->DestroyNow();
    destroyRunning_.clear();
  }
  // Step gets here after its last phase, so the callables and scenes kept back during the frame
  // can be freed.
  removedPhaseFns_.clear();
  unloadedScenes_.clear();
}

// ---- the frame -------------------------------------------------------------

void World::Step(double dt) {
  // A frame inside a frame would resume routines and walks that are running.
  if (stepping_)
    throw InvalidOperationException("a frame cannot be stepped from inside a frame (a hook, routine or callback)");
  stepping_ = true;
  // Resets the flag also when an exception leaves the frame; otherwise later frames would be
  // refused.
  struct SteppingReset {
    bool& flag;
    ~SteppingReset() { flag = false; }
  } steppingReset{stepping_};
  DispatchScope scope;
  World* outer = g_current;
  g_current = this;
  // A negative dt asks the World's clock. On the real clock a pause of 2 s counts as
  // maximumDeltaTime, 1/3 s by default; otherwise a frame is 1/60 s. A dt of 0 or more is taken as
  // given.
  if (dt < 0) {
    if (clock_ == Clock::Real) {
      auto now = std::chrono::steady_clock::now();
      dt = std::min<double>(std::chrono::duration<double>(now - lastReal_).count(), Time::maximumDeltaTime);
      lastReal_ = now;
    } else {
      dt = 1.0 / 60.0;
    }
  }
  ++frame_;
  ++Time::frameCount;
  Time::unscaledDeltaTime = static_cast<float>(dt);
  Time::deltaTime = static_cast<float>(dt * Time::timeScale);
  Time::unscaledTime += dt;
  Time::time += dt * Time::timeScale;
  if (clock_ == Clock::Real) {
    Time::realtimeSinceStartup = std::chrono::duration<double>(std::chrono::steady_clock::now() - startReal_).count();
  } else {
    // Adds up the steps, so without the real clock the result depends on the dt values alone.
    virtualRealtime_ += dt;
    Time::realtimeSinceStartup = virtualRealtime_;
  }

  timed(Profile::Starts, [this] { runStarts(); });

  // Kept because the fixed steps overwrite Time::deltaTime with their own length.
  const float frameDelta = Time::deltaTime;
  timed(Profile::Fixed, [this] {
    // Catches up with scaled time in whole steps. At 60 frames a second and 0.02 s, frame 1 runs
    // none and frames 2 to 6 one each; a frame of 1/3 s from zero runs 16. A fixedDeltaTime of 0
    // would loop forever, hence the check.
    while (Time::fixedDeltaTime > 0 && Time::fixedTime + Time::fixedDeltaTime <= Time::time + kTimeEpsilon) {
      Time::fixedTime += Time::fixedDeltaTime;
      Time::deltaTime = Time::fixedDeltaTime;
      runHook(Behaviour::FixedUpdateList, &Behaviour::FixedUpdate, "FixedUpdate");
      runPhase(Phase::FixedStep);
    }
  });
  Time::deltaTime = frameDelta;

  timed(Profile::Input, [this] { runPhase(Phase::Input); });
  timed(Profile::Update, [this] { runHook(Behaviour::UpdateList, &Behaviour::Update, "Update"); });
  // After Update, so a routine sees this frame's updates, and before tweens, animation and
  // LateUpdate.
  timed(Profile::Routines, [this] { runRoutines(false); });
  timed(Profile::Tweens, [this] { runPhase(Phase::Tweens); });
  timed(Profile::Animation, [this] { runPhase(Phase::Animation); });
  timed(Profile::LateUpdate, [this] {
    runHook(Behaviour::LateUpdateList, &Behaviour::LateUpdate, "LateUpdate");
    runPhase(Phase::LateUpdate);
  });
  timed(Profile::Render, [this] { runPhase(Phase::Render); });
  // Destroys come last, so an object queued during the frame lasts through its remaining stages.
  timed(Profile::EndOfFrame, [this] {
    runRoutines(true);
    runPhase(Phase::EndOfFrame);
    destroyPending();
  });
  if (profiling_) ++profile_.frames;
  g_current = outer ? outer : this;
}

// Runs a stage and, when profiling, adds its duration. profileStage_ also tells ProfileScope::end
// which stage to book hook time under.
template <class F>
void World::timed(Profile::Stage stage, F&& f) {
  if (!profiling_) {
    f();
    return;
  }
  profileStage_ = stage;
  const auto start = std::chrono::steady_clock::now();
  f();
  profile_.stage[stage] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void World::ProfileScope::begin(World& world, const Object* context) {
  world_ = &world;
  // Read now because the hook may destroy the object before end(); null stands for a routine
  // without owner.
  class_ = context ? context->reflectedClass() : nullptr;
  ++world.profileDepth_;
  start_ = std::chrono::steady_clock::now();
}

void World::ProfileScope::end() {
  --world_->profileDepth_;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  world_->profile_.hooks[class_][world_->profileStage_] += seconds;
}

// The names are looked up by stage number, so their order must follow the Stage values.
const char* World::Profile::StageName(int stage) {
  static constexpr const char* kNames[StageCount] = {"starts", "fixed steps", "input",      "Update", "routines",
                                                     "tweens", "animation",   "LateUpdate", "render", "end of frame"};
  return stage >= 0 && stage < StageCount ? kNames[stage] : "?";
}

// Like runHook, but over the enabled list and without asking for started_, so it also reaches
// behaviours still waiting for Start.
template <class F>
void World::forEachEnabled(const char* hook, F&& f) {
  DispatchScope scope;
  ++walking_;
  std::vector<Behaviour*>& items = lists_[Behaviour::EnabledList].items;
  const size_t n = items.size();
  for (size_t i = 0; i < n; ++i)
    if (Behaviour* b = items[i]) Guard(b, hook, [&] { f(*b); });
  if (--walking_ == 0) compactLists(false);
}

// Passes on each call, even if the value is the same as last time.
void World::SetApplicationPause(bool paused) {
  forEachEnabled("OnApplicationPause", [&](Behaviour& b) { b.OnApplicationPause(paused); });
}

void World::SetApplicationFocus(bool focused) {
  forEachEnabled("OnApplicationFocus", [&](Behaviour& b) { b.OnApplicationFocus(focused); });
}

namespace {

// Names the source of a message: a component called Reel1 of class Game.Spinner gives "'Reel1'
// (Game.Spinner) Update". Without a context just the hook name is left.
std::string DescribeHook(const Object* context, const char* hook) {
  if (auto* c = dynamic_cast<const Component*>(context)) {
    const reflect::ClassInfo* cls = c->reflectedClass();
    return "'" + c->name() + "' (" + (cls ? cls->fullName : c->typeName()) + ") " + hook;
  }
  if (context) return "'" + context->name() + "' " + hook;
  return hook;
}

struct RunningHook {
  const Object* context = nullptr;
  const char* hook = nullptr;
};
// One per thread, so hooks on different threads do not overwrite each other's entry.
thread_local RunningHook t_runningHook;

}  // namespace

// Saves the entry it replaces and the destructor puts it back, so after a nested hook the outer
// one is named again. The pointers are not copies: the hook name must outlive the scope.
World::HookScope::HookScope(const Object* context, const char* hook)
    : context_(t_runningHook.context), hook_(t_runningHook.hook) {
  t_runningHook = {context, hook};
}

World::HookScope::~HookScope() { t_runningHook = {context_, hook_}; }

// Empty when no hook is running on this thread.
std::string World::DescribeRunningHook() {
  if (!t_runningHook.hook) return {};
  return DescribeHook(t_runningHook.context, t_runningHook.hook);
}

// A null context is allowed; runPhase uses it with the handler's name as the hook.
void World::ReportError(const Object* context, const char* hook, const char* message) {
  Log::Error(DescribeHook(context, hook) + ": " + message);
}

}  // namespace engine
