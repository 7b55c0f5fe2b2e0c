#pragma once
// A grid of small copies of the saved frames, each with its frame number and
// the milliseconds its step took written under it.
#include <string>
#include <vector>

#include "engine/gles/Image.h"

namespace reelwick {

class ContactSheet {
 public:
  // Frames are shrunk to `thumbWidth` pixels across, `columns` a row.
  explicit ContactSheet(int thumbWidth = 320, int columns = 6) : thumbWidth_(thumbWidth), columns_(columns) {}
  void Add(const engine::gles::Image& frame, unsigned long long number, double milliseconds);
  bool empty() const { return thumbs_.empty(); }
  engine::gles::Image Compose() const;

 private:
  struct Thumb {
    engine::gles::Image image;
    std::string caption;
  };
  int thumbWidth_;
  int columns_;
  std::vector<Thumb> thumbs_;
};

}  // namespace reelwick
