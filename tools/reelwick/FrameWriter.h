#pragma once
// Writes frames as PNG on a thread of its own so that encoding overlaps the next
// frames' stepping. At most a few frames wait; Submit blocks beyond that.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/gles/Image.h"

namespace reelwick {

class FrameWriter {
 public:
  explicit FrameWriter(engine::gles::Image::PngOptions options);
  ~FrameWriter();  // finishes what is queued
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  void Submit(engine::gles::Image frame, std::string path);
  // Waits for every queued frame; returns the paths written and the failures since the last call.
  struct Report {
    std::vector<std::string> written;
    std::vector<std::string> failures;  // "cannot write 'PATH': reason"
  };
  Report Drain();

 private:
  void Work();

  static constexpr size_t kMaxQueued = 3;
  engine::gles::Image::PngOptions options_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<engine::gles::Image, std::string>> queue_;
  size_t busy_ = 0;
  bool stopping_ = false;
  Report report_;
  std::thread worker_;
};

}  // namespace reelwick
