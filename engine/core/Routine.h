#pragma once
// Frame-stepped routines. A routine runs a step, then waits for the next frame,
// a number of seconds, an asynchronous operation or the end of the frame. C++
// routines are C++20 coroutines; script coroutines implement RoutineBody too.
#if __has_include(<coroutine>)
#include <coroutine>
#else
// libc++ 14 (the browser build's) has coroutines only under experimental/.
#include <experimental/coroutine>
namespace std {
using std::experimental::coroutine_handle;
using std::experimental::noop_coroutine;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace std
#endif
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

// Something that finishes later (a file load, a download).
class AsyncOperation {
 public:
  virtual ~AsyncOperation() {
    if (completing_) *completing_ = true;
  }
  bool isDone() const { return done_; }
  float progress() const { return done_ ? 1.0f : progress_; }
  // Marks the operation finished and calls the completion callbacks once, in
  // the order they were added; a callback that destroys the operation ends it.
  void Complete();
  void setProgress(float p) { progress_ = p; }
  void OnCompleted(std::function<void(AsyncOperation&)> callback);

 private:
  bool done_ = false;
  float progress_ = 0;
  std::vector<std::function<void(AsyncOperation&)>> completed_;
  bool* completing_ = nullptr;  // set while Complete runs; the destructor marks it
};

// A shared wait of a fixed number of scaled seconds.
class WaitForSeconds {
 public:
  explicit WaitForSeconds(float seconds = 0) : seconds_(seconds) {}
  float seconds() const { return seconds_; }

 private:
  float seconds_;
};

struct NextFrame {};
struct EndOfFrame {};
struct WaitForSecondsRealtime {
  float seconds;
};

// What a suspended routine waits for.
struct WaitRequest {
  enum class Kind { NextFrame, Seconds, RealSeconds, Async, EndOfFrame, Done };
  Kind kind = Kind::Done;
  double seconds = 0;
  std::shared_ptr<AsyncOperation> operation;

  static WaitRequest Next() { return {Kind::NextFrame, 0, nullptr}; }
  static WaitRequest Done() { return {Kind::Done, 0, nullptr}; }
  static WaitRequest Seconds(double s) { return {Kind::Seconds, s, nullptr}; }
  static WaitRequest Realtime(double s) { return {Kind::RealSeconds, s, nullptr}; }
  static WaitRequest EndOfFrame() { return {Kind::EndOfFrame, 0, nullptr}; }
  static WaitRequest Async(std::shared_ptr<AsyncOperation> op) { return {Kind::Async, 0, std::move(op)}; }
};

// One resumable routine: runs until its next wait and says what it waits for.
class RoutineBody {
 public:
  virtual ~RoutineBody() = default;
  virtual WaitRequest Resume() = 0;  // throws what the routine throws
};

// Coroutine frames come from a pool of blocks by size class: a routine that
// ends gives its block back, so starting the same routines again allocates
// nothing once the pool holds as many blocks as ever ran at once.
namespace routine_frames {
void* Allocate(std::size_t bytes);
void Free(void* block, std::size_t bytes) noexcept;
// Free blocks kept for frames of this size.
std::size_t FreeCount(std::size_t bytes);
}  // namespace routine_frames

// The return type of C++ routine coroutines:
//   Routine Blink() { for (;;) { Toggle(); co_await WaitForSeconds(0.5f); } }
class Routine {
 public:
  struct promise_type {
    WaitRequest wait;
    std::exception_ptr error;

    static void* operator new(std::size_t bytes) { return routine_frames::Allocate(bytes); }
    static void operator delete(void* block, std::size_t bytes) noexcept { routine_frames::Free(block, bytes); }

    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() { wait = WaitRequest::Done(); }
    void unhandled_exception() { error = std::current_exception(); }

    std::suspend_always await_transform(NextFrame) { return suspendFor(WaitRequest::Next()); }
    std::suspend_always await_transform(EndOfFrame) { return suspendFor(WaitRequest::EndOfFrame()); }
    std::suspend_always await_transform(const WaitForSeconds& w) {
      return suspendFor(WaitRequest::Seconds(w.seconds()));
    }
    std::suspend_always await_transform(const std::shared_ptr<WaitForSeconds>& w) {
      return suspendFor(WaitRequest::Seconds(w ? w->seconds() : 0));
    }
    std::suspend_always await_transform(WaitForSecondsRealtime w) {
      return suspendFor(WaitRequest::Realtime(w.seconds));
    }
    template <class Op>
    requires std::is_base_of_v<AsyncOperation, Op> std::suspend_always await_transform(const std::shared_ptr<Op>& op) {
      return suspendFor(WaitRequest::Async(op));
    }

   private:
    std::suspend_always suspendFor(WaitRequest w) {
      wait = std::move(w);
      return {};
    }
  };

  Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, nullptr)) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      destroy();
      handle_ = std::exchange(o.handle_, nullptr);
    }
    return *this;
  }
  ~Routine() { destroy(); }

  // Adapts the coroutine to a runner of RoutineBody objects.
  std::unique_ptr<RoutineBody> intoBody() &&;
  // Runs to the next wait and says what it waits for (Done once finished); throws what the routine throws.
  WaitRequest Resume();
  explicit operator bool() const { return handle_ != nullptr; }
  Routine() = default;

 private:
  explicit Routine(std::coroutine_handle<promise_type> h) : handle_(h) {}
  void destroy() {
    if (handle_) handle_.destroy();
    handle_ = nullptr;
  }
  friend class CoroutineBody;
  std::coroutine_handle<promise_type> handle_{};
};

// A started routine, for stopping it.
struct RoutineHandle {
  uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
};

}  // namespace engine
