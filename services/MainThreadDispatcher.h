#pragma once
// Carries work from other threads to the main thread. Any thread may queue an
// action; every frame each dispatcher drains the one process-wide queue on the
// main thread, in queue order. An action runs as the first step of a routine
// started on the dispatcher, so an action that throws is logged by the World
// and the drain goes on.
//
// The queue is the one locked structure of the game, and the lock is held
// only to queue and to take the queue: a drain swaps the queued items out
// under the lock and runs them unlocked, so a thread that queues never waits
// on an action (or on Lua), and an action may wait for a worker that queues.
// An item queued while a drain runs waits for the next drain, so an action
// that queues itself again runs once a frame. An action that destroys the
// dispatcher draining it ends that drain; the items left go back to the front
// of the queue for the next drain.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "engine/core/Component.h"
#include "engine/core/Routine.h"

class MainThreadDispatcher : public engine::Behaviour {
 public:
  // The first dispatcher created; later ones do not replace it but drain too.
  static inline engine::Ref<MainThreadDispatcher> instance;

  MainThreadDispatcher();
  ~MainThreadDispatcher() override;

  void Awake() override;
  void Update() override;

  // From any thread: queues the action to run on the main thread.
  void Enqueue(std::function<void()> action);
  // From any thread: queues an item that starts this routine on this dispatcher.
  void Enqueue(std::unique_ptr<engine::RoutineBody> routine);
  void Enqueue(engine::Routine routine) { Enqueue(std::move(routine).intoBody()); }
  // From any thread, without touching a dispatcher object (which the main thread may
  // be destroying): the action runs on whichever dispatcher drains next.
  static void EnqueueOnAny(std::function<void()> action);

  // Items waiting for the next drain (for tests and diagnostics).
  static size_t queuedCount();

 private:
  using Item = std::function<void(MainThreadDispatcher& drainer)>;
  struct Queue {
    std::mutex lock;
    std::deque<Item> items;
  };
  // Created once for the process, never destroyed, so worker threads may
  // still queue while the process shuts down.
  static Queue& executionQueue();
  static void Push(engine::Ref<MainThreadDispatcher> target, std::unique_ptr<engine::RoutineBody> routine);
  void StartQueued(std::unique_ptr<engine::RoutineBody> routine);

  // The items of the drain running now, taken from the queue; kept between
  // drains so that taking them allocates nothing.
  std::deque<Item> draining_;
  bool drainRunning_ = false;
};
