/*
 * Collects work from any thread in one process-wide queue and starts it on the main thread from
 * Update. The Enqueue overloads and EnqueueOnAny all end in Push, which wraps a routine body in an
 * item under the queue's lock. Update moves the waiting items into draining_ and runs them with
 * the lock released; each item picks the dispatcher that will own its routine and starts it
 * through StartQueued.
 */
#include "services/MainThreadDispatcher.h"

#include "engine/core/Lifetime.h"
#include "engine/core/Reflect.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"
#include "script/LuaRoutine.h"

using namespace engine;

namespace {

// Two steps: the action, then one frame's wait before the routine ends.
Routine RunAction(std::function<void()> action) {
  // The action is a by-value parameter, so it lives in the coroutine's own frame and remains valid
  // after the caller has returned. It must not be empty; both callers test for that first.
  action();
  co_await NextFrame{};
}

}  // namespace

MainThreadDispatcher::MainThreadDispatcher() = default;
MainThreadDispatcher::~MainThreadDispatcher() = default;

// The queue is created on first use, which C++ makes thread-safe, and is never deleted, so a
// thread that still enqueues while the process exits does not meet a destroyed object.
MainThreadDispatcher::Queue& MainThreadDispatcher::executionQueue() {
  static Queue* queue = new Queue();
  return *queue;
}

void MainThreadDispatcher::Awake() {
  if (!instance) instance = this;
}

// An empty action is ignored here, whereas the script-facing version below throws for nil.
void MainThreadDispatcher::Enqueue(std::function<void()> action) {
  if (!action) return;
  Enqueue(RunAction(std::move(action)));
}

void MainThreadDispatcher::Enqueue(std::unique_ptr<RoutineBody> routine) {
  if (!routine) return;
  Push(Ref<MainThreadDispatcher>(this), std::move(routine));
}

// Needs no dispatcher instance. The null target means the routine will belong to whichever
// dispatcher drains the item, and until one does, the item waits.
void MainThreadDispatcher::EnqueueOnAny(std::function<void()> action) {
  if (!action) return;
  Push(nullptr, RunAction(std::move(action)).intoBody());
}

void MainThreadDispatcher::Push(Ref<MainThreadDispatcher> target, std::unique_ptr<RoutineBody> routine) {
  // The body is shared only so that the item stays copyable for std::function.
  std::shared_ptr<RoutineBody> body(std::move(routine));
  Queue& queue = executionQueue();
  std::lock_guard lock(queue.lock);
  queue.items.emplace_back([target, body](MainThreadDispatcher& drainer) mutable {
    // Started on the dispatcher it was queued on while that one can run routines,
    // otherwise on the one draining, so nothing queued is dropped.
    MainThreadDispatcher* owner = target.get();
    // The choice is made at drain time, so a target destroyed or deactivated since the item was
    // queued is noticed. With a null target the drainer takes over.
    if (!owner || owner->destroyRequested() || !owner->sceneObject()->activeInHierarchy()) owner = &drainer;
    // StartQueued wants sole ownership of a body, but the item holds a shared one. This adapter is
    // the uniquely owned object and passes each Resume on to the shared body.
    struct Forward : RoutineBody {
      std::shared_ptr<RoutineBody> inner;
      WaitRequest Resume() override { return inner->Resume(); }
    };
    auto forward = std::make_unique<Forward>();
    // Moving the body out leaves the item empty, so an item can be run only once.
    forward->inner = std::move(body);
    owner->StartQueued(std::move(forward));
  });
}

void MainThreadDispatcher::StartQueued(std::unique_ptr<RoutineBody> routine) {
  World* world = sceneObject()->scene()->world();
  world->StartRoutine(this, std::move(routine));
}

void MainThreadDispatcher::Update() {
  if (drainRunning_) return;  // an action that asks for a drain inside one
  Queue& queue = executionQueue();
  {
    std::lock_guard lock(queue.lock);
    if (queue.items.empty()) return;
    // Swapping under the lock keeps the lock short and lets actions enqueue more work while they
    // run. That work lands in the shared queue and waits for a later drain, so an action that
    // requeues itself cannot keep this loop going forever.
    draining_.swap(queue.items);
  }
  // The scope keeps this dispatcher's memory while an action destroys it.
  DispatchScope dispatch;
  drainRunning_ = true;
  while (!draining_.empty()) {
    if (destroying() || !isActiveAndEnabled()) {
      // Gone or switched off by an action: the rest waits, in order, for the next drain.
      std::lock_guard lock(queue.lock);
      // Taking from the back and pushing to the front keeps the order: with B and C left over and
      // D queued meanwhile, C goes in first and then B, giving B, C, D.
      while (!draining_.empty()) {
        queue.items.push_front(std::move(draining_.back()));
        draining_.pop_back();
      }
      break;
    }
    // The item leaves draining_ before it runs, so one that throws is not run again.
    Item item = std::move(draining_.front());
    draining_.pop_front();
    // Exceptions are reported for each item and go no further, so the remaining items still run
    // and drainRunning_ is reset at the end.
    try {
      item(*this);
    } catch (const std::exception& e) {
      World::ReportError(this, "queued item", e.what());
    } catch (...) {
      World::ReportError(this, "queued item", "unknown exception");
    }
  }
  drainRunning_ = false;
}

// Items already taken over by a running drain are not counted; called from inside an action, this
// gives only what waits in the shared queue.
size_t MainThreadDispatcher::queuedCount() {
  Queue& queue = executionQueue();
  std::lock_guard lock(queue.lock);
  return queue.items.size();
}

using namespace engine::reflect;

REELWICK_REFLECT(MainThreadDispatcher) {
  // Enqueue is registered twice, once for a plain action and once for a routine. Both reject nil
  // with an exception, so a script's mistake is reported instead of being ignored as in the C++
  // methods.
  Class<MainThreadDispatcher>("MainThreadDispatcher", "Runs work queued from any thread on the main thread, each frame")
      .base<Behaviour>()
      .staticField("instance", &MainThreadDispatcher::instance, "The first dispatcher created")
      .method(
          "Enqueue",
          [](MainThreadDispatcher& d, std::function<void()> action) {
            if (!action) throw engine::NullReferenceException("Enqueue: nil is neither an action nor a routine");
            d.Enqueue(std::move(action));
          },
          "Queues an action to run on the main thread in the next drain")
      .names({"action"})
      .method(
          "Enqueue",
          [](MainThreadDispatcher& d, const std::shared_ptr<engine::script::PendingRoutine>& routine) {
            if (!routine) throw engine::NullReferenceException("Enqueue: nil is neither an action nor a routine");
            d.Enqueue(routine->Take());
          },
          "Queues a routine (an Engine.Routine) to start on this dispatcher in the next drain")
      .names({"routine"})
      .staticMethod(
          "EnqueueOnAny",
          [](std::function<void()> action) {
            if (!action) throw engine::NullReferenceException("EnqueueOnAny: the action is nil");
            MainThreadDispatcher::EnqueueOnAny(std::move(action));
          },
          "Queues an action for whichever dispatcher drains next")
      .names({"action"})
      .staticProperty(
          "queuedCount", [] { return static_cast<int64_t>(MainThreadDispatcher::queuedCount()); }, nullptr,
          "Items waiting for the next drain");
}
