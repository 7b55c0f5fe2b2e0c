// The main-thread dispatcher: queue order across threads, queuing during a
// drain, errors inside actions, and a many-thread stress run. These
// tests also run under ThreadSanitizer (scripts/test, build-tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "services/MainThreadDispatcher.h"

namespace {
using namespace engine;

// The queue belongs to the process and not to a dispatcher, so tests would affect each other
// through it. TearDown therefore drains it and checks that it is empty.
class MainThreadDispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatcher_ = SceneObject::Create("dispatcher")->AddComponent<MainThreadDispatcher>();
    mainThread_ = std::this_thread::get_id();
  }
  void TearDown() override {
    // The queue lives for the process: leave it empty for the next test.
    world_.Step(1.0 / 60);
    EXPECT_EQ(MainThreadDispatcher::queuedCount(), 0u);
  }

  World world_;
  ScopedLogCapture log_;
  MainThreadDispatcher* dispatcher_ = nullptr;
  // The thread that runs SetUp also calls Step, so actions are expected to run on it.
  std::thread::id mainThread_;
  std::vector<std::pair<std::string, int64_t>> ran_;
};

TEST_F(MainThreadDispatcherTest, ActionsFromAWorkerRunOnTheMainThreadInQueueOrder) {
  EXPECT_EQ(MainThreadDispatcher::instance.get(), dispatcher_);
  std::vector<std::string> ran;
  std::vector<std::thread::id> threads;
  std::thread worker([&] {
    dispatcher_->Enqueue([&] {
      ran.push_back("first");
      threads.push_back(std::this_thread::get_id());
    });
    dispatcher_->Enqueue([&] {
      ran.push_back("second");
      threads.push_back(std::this_thread::get_id());
    });
  });
  // Joining before the step means both actions are queued by then, and that the worker no longer
  // runs when the vectors are filled.
  worker.join();
  EXPECT_TRUE(ran.empty()) << "nothing runs before the drain";
  world_.Step(1.0 / 60);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(threads, (std::vector<std::thread::id>{mainThread_, mainThread_}));
}

TEST_F(MainThreadDispatcherTest, AnActionQueuedDuringTheDrainRunsInTheNextDrain) {
  // What the actions record lives in the fixture: an item a faulty drain left
  // behind still finds it when TearDown steps.
  auto& ran = ran_;
  dispatcher_->Enqueue([&] {
    ran.emplace_back("outer", Time::frameCount);
    dispatcher_->Enqueue([&] {
      ran.emplace_back("inner", Time::frameCount);
      dispatcher_->Enqueue([&] { ran.emplace_back("innermost", Time::frameCount); });
    });
  });
  dispatcher_->Enqueue([&] { ran.emplace_back("after outer", Time::frameCount); });
  world_.Step(1.0 / 60);
  const int64_t frame = Time::frameCount;
  EXPECT_EQ(ran, (std::vector<std::pair<std::string, int64_t>>{{"outer", frame}, {"after outer", frame}}));
  EXPECT_EQ(MainThreadDispatcher::queuedCount(), 1u);
  world_.Step(1.0 / 60);
  world_.Step(1.0 / 60);
  EXPECT_EQ(ran, (std::vector<std::pair<std::string, int64_t>>{
                     {"outer", frame}, {"after outer", frame}, {"inner", frame + 1}, {"innermost", frame + 2}}));
}

TEST_F(MainThreadDispatcherTest, AnActionThatQueuesItselfRunsOnceAFrame) {
  int runs = 0;
  std::function<void()> again = [&] {
    ++runs;
    if (runs < 5) dispatcher_->Enqueue(again);
  };
  dispatcher_->Enqueue(again);
  world_.Step(1.0 / 60);
  EXPECT_EQ(runs, 1);
  world_.Step(1.0 / 60);
  EXPECT_EQ(runs, 2);
  for (int i = 0; i < 3; ++i) world_.Step(1.0 / 60);
  EXPECT_EQ(runs, 5);
}

TEST_F(MainThreadDispatcherTest, AThrowingActionIsLoggedAndTheDrainGoesOn) {
  std::vector<int> ran;
  dispatcher_->Enqueue([&] { ran.push_back(1); });
  dispatcher_->Enqueue([] { throw std::runtime_error("action went wrong"); });
  dispatcher_->Enqueue([&] { ran.push_back(3); });
  world_.Step(1.0 / 60);
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
  EXPECT_TRUE(log_->contains("action went wrong", LogLevel::Error));
  // Exactly one error: the throwing action is reported once, and the actions around it add none.
  EXPECT_EQ(log_->count(LogLevel::Error), 1u);
}

// Actions run outside the lock: a worker queues at once while an action runs,
// and an action may wait for a worker that queues (this deadlocked while the
// drain held the lock). The worker's item runs in the next drain.
TEST_F(MainThreadDispatcherTest, AnActionMayWaitForAWorkerThatQueues) {
  bool lateRan = false;
  bool joined = false;
  dispatcher_->Enqueue([&] {
    std::thread worker([&] { dispatcher_->Enqueue([&] { lateRan = true; }); });
    worker.join();
    joined = true;
  });
  world_.Step(1.0 / 60);
  EXPECT_TRUE(joined);
  EXPECT_FALSE(lateRan);
  world_.Step(1.0 / 60);
  EXPECT_TRUE(lateRan);
}

TEST_F(MainThreadDispatcherTest, QueuedRoutinesStartInTheDrainAndKeepRunning) {
  std::vector<int64_t> frames;
  // The captures live in this lambda object and not in the coroutine, so the lambda must outlive
  // the routine. It does, because the routine ends within the steps below.
  auto routine = [&]() -> Routine {
    for (int i = 0; i < 3; ++i) {
      frames.push_back(Time::frameCount);
      co_await NextFrame{};
    }
  };
  std::thread worker([&] { dispatcher_->Enqueue(routine()); });
  worker.join();
  // Three steps record a frame each, and the fourth resumes the routine after its last wait so
  // that it can finish.
  for (int i = 0; i < 4; ++i) world_.Step(1.0 / 60);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[1], frames[0] + 1);
  EXPECT_EQ(frames[2], frames[0] + 2);
}

TEST_F(MainThreadDispatcherTest, LaterDispatchersDoNotReplaceTheFirstButDrainToo) {
  auto* second = SceneObject::Create("second")->AddComponent<MainThreadDispatcher>();
  EXPECT_EQ(MainThreadDispatcher::instance.get(), dispatcher_);
  int ran = 0;
  dispatcher_->Enqueue([&] { ++ran; });
  // The first goes before the drain; what was queued on it still runs, on the second.
  Object::DestroyImmediate(dispatcher_->sceneObject());
  // The component went with its object, so the pointer must not be used again.
  dispatcher_ = nullptr;
  // The instance becomes empty and does not move on to the second dispatcher.
  EXPECT_FALSE(MainThreadDispatcher::instance);
  world_.Step(1.0 / 60);
  EXPECT_EQ(ran, 1);
  second->Enqueue([&] { ++ran; });
  world_.Step(1.0 / 60);
  EXPECT_EQ(ran, 2);
}

TEST_F(MainThreadDispatcherTest, StressEightThreadsLoseNothingAndKeepEachThreadsOrder) {
  constexpr int kThreads = 8;
  constexpr int kActions = 10000;
  // Neither received nor total needs a lock: the workers only queue the actions that change them,
  // and those run inside Step on this thread.
  std::vector<std::vector<int>> received(kThreads);
  size_t total = 0;
  // A starting gate: the workers report ready and then spin until go is set, so that all eight
  // queue at the same time.
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value, since the loop changes it while the thread runs.
    workers.emplace_back([&, t] {
      ready++;
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kActions; ++i)
        dispatcher_->Enqueue([&received, &total, t, i] {
          received[t].push_back(i);
          ++total;
        });
    });
  }
  while (ready < kThreads) std::this_thread::yield();
  go = true;
  // Drains run while the workers queue.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (total < size_t{kThreads} * kActions && std::chrono::steady_clock::now() < until) world_.Step(1.0 / 60);
  for (auto& w : workers) w.join();
  // Collects what is still queued if the loop above ended at its deadline.
  world_.Step(1.0 / 60);
  ASSERT_EQ(total, size_t{kThreads} * kActions);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(received[t].size(), size_t{kActions}) << "thread " << t;
    // Thread t queued 0, 1, 2 and so on, so its list must hold i at index i. Order between
    // different threads is not checked.
    for (int i = 0; i < kActions; ++i) ASSERT_EQ(received[t][i], i) << "thread " << t;
  }
  EXPECT_EQ(log_->count(LogLevel::Error), 0u);
}

// Actions that end or switch off the dispatcher draining them: the drain
// stops there, and what it had not run yet waits, in order, for the next
// dispatcher that drains; a bystander object keeps its frames.
TEST_F(MainThreadDispatcherTest, AnActionThatEndsItsDrainerLeavesTheRestForTheNextDrain) {
  struct Case {
    const char* name;
    std::function<void(MainThreadDispatcher*)> end;
  };
  const Case cases[] = {
      {"destroy at once", [](MainThreadDispatcher* d) { Object::DestroyImmediate(d->sceneObject()); }},
      {"destroy the component", [](MainThreadDispatcher* d) { Object::DestroyImmediate(d); }},
      {"destroy deferred", [](MainThreadDispatcher* d) { Object::Destroy(d->sceneObject()); }},
      {"deactivate", [](MainThreadDispatcher* d) { d->sceneObject()->SetActive(false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* drainer = SceneObject::Create("drainer")->AddComponent<MainThreadDispatcher>();
    Object::DestroyImmediate(dispatcher_->sceneObject());
    world_.Step(1.0 / 60);
    std::vector<std::string> ran;
    Ref<MainThreadDispatcher> alive(drainer);
    MainThreadDispatcher::EnqueueOnAny([&] {
      ran.push_back("ends");
      c.end(drainer);
    });
    MainThreadDispatcher::EnqueueOnAny([&] { ran.push_back("second"); });
    MainThreadDispatcher::EnqueueOnAny([&] { ran.push_back("third"); });
    world_.Step(1.0 / 60);
    const bool deferred = std::string(c.name) == "destroy deferred";
    // A deferred destroy lets the drain finish; the others stop it.
    const std::vector<std::string> all{"ends", "second", "third"}, first{"ends"};
    EXPECT_EQ(ran, deferred ? all : first);
    dispatcher_ = SceneObject::Create("next")->AddComponent<MainThreadDispatcher>();
    world_.Step(1.0 / 60);
    EXPECT_EQ(ran, all);
    EXPECT_EQ(MainThreadDispatcher::queuedCount(), 0u);
    if (alive) Object::DestroyImmediate(alive->sceneObject());
  }
  EXPECT_EQ(log_->count(LogLevel::Error), 0u);
}

}  // namespace
