#include "engine/core/Routine.h"

namespace engine {

void AsyncOperation::Complete() {
  if (done_) return;
  done_ = true;
  progress_ = 1;
  auto callbacks = std::move(completed_);
  for (auto& cb : callbacks) cb(*this);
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
  WaitRequest Resume() override {
    auto h = routine_.handle_;
    if (!h || h.done()) return WaitRequest::Done();
    h.resume();
    auto& p = h.promise();
    if (p.error) {
      auto e = std::exchange(p.error, nullptr);
      std::rethrow_exception(e);
    }
    if (h.done()) return WaitRequest::Done();
    return std::move(p.wait);
  }

 private:
  Routine routine_;
};

std::unique_ptr<RoutineBody> Routine::intoBody() && { return std::make_unique<CoroutineBody>(std::move(*this)); }

}  // namespace engine
