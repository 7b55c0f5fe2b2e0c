/*
 * Steps coroutines from one wait to the next, recycles their frames through mutex-guarded free
 * lists, and runs the callbacks of asynchronous operations once they complete.
 */
#include "engine/core/Routine.h"

#include <mutex>
#include <new>

#include "engine/core/Poison.h"

namespace engine {

namespace routine_frames {
namespace {

// Blocks of 64-byte steps up to 4 KiB; larger frames go straight to the heap.
constexpr std::size_t kStep = 64;
// The index is the size in steps, so 4032 bytes (class 63) is the largest pooled frame; 4033
// rounds up to 64 and goes to the heap.
constexpr std::size_t kClasses = 64;

struct FreeBlock {
  FreeBlock* next;
};

struct Pool {
  std::mutex mutex;
  FreeBlock* heads[kClasses] = {};
  std::size_t counts[kClasses] = {};
};

// Never destroyed: frames may be freed by static destructors after any pool would be gone.
Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

// Rounds up: 64 bytes give class 1, 100 give class 2.
std::size_t ClassOf(std::size_t bytes) { return (bytes + kStep - 1) / kStep; }

}  // namespace

void* Allocate(std::size_t bytes) {
  const std::size_t c = ClassOf(bytes);
  if (c >= kClasses) return ::operator new(bytes);
  Pool& p = pool();
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    if (FreeBlock* b = p.heads[c]) {
      // Must precede the read of next, because Free poisons the block after writing that link.
      UnpoisonPooled(b, c * kStep);
      p.heads[c] = b->next;
      --p.counts[c];
      return b;
    }
  }
  // Allocates the full class size, so that any frame of the class can reuse the block.
  return ::operator new(c* kStep);
}

void Free(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  // bytes must be the size passed to Allocate, as it alone selects the list.
  const std::size_t c = ClassOf(bytes);
  if (c >= kClasses) {
    ::operator delete(block);
    return;
  }
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  auto* b = static_cast<FreeBlock*>(block);
  b->next = p.heads[c];
  p.heads[c] = b;
  ++p.counts[c];
  PoisonPooled(b, c * kStep);
}

std::size_t FreeCount(std::size_t bytes) {
  const std::size_t c = ClassOf(bytes);
  if (c >= kClasses) return 0;
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  return p.counts[c];
}

}  // namespace routine_frames

void AsyncOperation::Complete() {
  if (done_) return;
  // Set before the callbacks run, so a nested Complete returns at once and a callback added
  // meanwhile runs immediately.
  done_ = true;
  progress_ = 1;
  // Held locally, so the running callback survives the operation's destruction.
  auto callbacks = std::move(completed_);
  bool destroyed = false;
  completing_ = &destroyed;
  struct Leave {
    AsyncOperation& op;
    bool& destroyed;
    ~Leave() {
      // Also runs when a callback throws; otherwise completing_ would point at a dead local.
      if (!destroyed) op.completing_ = nullptr;
    }
  } leave{*this, destroyed};
  for (auto& cb : callbacks) {
    cb(*this);
    if (destroyed) return;
  }
}

void AsyncOperation::OnCompleted(std::function<void(AsyncOperation&)> callback) {
  if (done_) {
    callback(*this);
  } else {
    completed_.push_back(std::move(callback));
  }
}

class CoroutineBody : public RoutineBody {
 public:
  explicit CoroutineBody(Routine r) : routine_(std::move(r)) {}
  WaitRequest Resume() override { return routine_.Resume(); }

 private:
  Routine routine_;
};

WaitRequest Routine::Resume() {
  auto h = handle_;
  if (!h || h.done()) return WaitRequest::Done();
  h.resume();
  auto& p = h.promise();
  if (p.error) {
    // Clearing the error makes it surface once; later calls find the coroutine done.
    auto e = std::exchange(p.error, nullptr);
    std::rethrow_exception(e);
  }
  if (h.done()) return WaitRequest::Done();
  return std::move(p.wait);
}

std::unique_ptr<RoutineBody> Routine::intoBody() && { return std::make_unique<CoroutineBody>(std::move(*this)); }

}  // namespace engine
