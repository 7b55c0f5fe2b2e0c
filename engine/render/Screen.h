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
  // Samples per pixel of the frame (0 or 1: none; 2, 4, 8): smooth edges on
  // rotated sprites. The driver's limit caps it. Other values throw ArgumentException.
  static int antiAliasing() { return antiAliasing_; }
  static void setAntiAliasing(int samples);

 private:
  static inline int antiAliasing_ = 0;
  static inline int width_ = 1920;
  static inline int height_ = 1080;
};

}  // namespace engine
