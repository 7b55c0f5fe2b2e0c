#pragma once
// The size of the frame being drawn, in pixels. The render system sets it
// from its target size; the default is the 1920 x 1080 landscape design.
namespace engine {

class Screen {
 public:
  static int width() { return width_; }
  static int height() { return height_; }
  // Sizes below 1 throw ArgumentException.
  static void SetSize(int width, int height);

 private:
  static inline int width_ = 1920;
  static inline int height_ = 1080;
};

}  // namespace engine
