/*
 * Passes frames from the calling thread to one encoding worker through a bounded queue under one
 * mutex. Submit, Drain and the worker wait on the same condition variable for different
 * conditions, so changes are announced to all waiters. Outcomes gather in a report that Drain
 * hands over and empties.
 */
#include "tools/reelwick/FrameWriter.h"

namespace reelwick {

// worker_ is the last member declared, so its thread starts only once the mutex, queue and flags
// exist.
FrameWriter::FrameWriter(engine::gles::Image::PngOptions options) : options_(options), worker_([this] { Work(); }) {}

FrameWriter::~FrameWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void FrameWriter::Submit(engine::gles::Image frame, std::string path) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queue_.size() < kMaxQueued; });
  queue_.emplace_back(std::move(frame), std::move(path));
  changed_.notify_all();
}

FrameWriter::Report FrameWriter::Drain() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
  return std::exchange(report_, {});
}

void FrameWriter::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping with nothing left
    auto [frame, path] = std::move(queue_.front());
    queue_.pop_front();
    // Counted before the lock is released, so Drain cannot take an empty queue for finished work
    // while this frame is being encoded.
    ++busy_;
    changed_.notify_all();
    lock.unlock();
    std::string failure;
    try {
      frame.SavePng(path, options_);
    } catch (const std::exception& e) {
      failure = "cannot write '" + path + "': " + e.what();
    }
    lock.lock();
    --busy_;
    if (failure.empty())
      report_.written.push_back(std::move(path));
    else
      report_.failures.push_back(std::move(failure));
    changed_.notify_all();
  }
}

}  // namespace reelwick
