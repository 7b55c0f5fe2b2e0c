/*
 * Holds the frame's size and sample count as process-wide static values, checks changes to them
 * and exposes them to reflection, along with a sleep timeout that is forwarded to Application.
 */
#include "engine/render/Screen.h"

#include <string>

#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/core/Reflect.h"

namespace engine {

void Screen::SetSize(int width, int height) {
  // Both sizes are checked before either is stored, so a refused call leaves the old size whole.
  if (width < 1 || height < 1)
    throw ArgumentException("screen size must be positive, got " + std::to_string(width) + "x" +
                            std::to_string(height));
  width_ = width;
  height_ = height;
}

void Screen::setAntiAliasing(int samples) {
  // 1 is accepted as well as 0 and is stored as given, so a reader must treat both as no
  // multisampling.
  if (samples != 0 && samples != 1 && samples != 2 && samples != 4 && samples != 8)
    throw ArgumentException("antiAliasing must be 0, 2, 4 or 8 samples, got " + std::to_string(samples));
  antiAliasing_ = samples;
}

using namespace reflect;

REELWICK_REFLECT(Screen) {
  Class<Screen>("Engine.Screen", "The size of the frame in pixels", ClassKind::Static)
      .staticProperty("width", &Screen::width, nullptr, "Frame width in pixels")
      .staticProperty("height", &Screen::height, nullptr, "Frame height in pixels")
      .staticProperty("antiAliasing", &Screen::antiAliasing, &Screen::setAntiAliasing,
                      "Multisampling: 0 (off), 2, 4 or 8 samples per pixel")
      .staticProperty(
          "sleepTimeout", [] { return Application::sleepTimeout(); },
          [](int value) { Application::SetSleepTimeout(value); },
          "Seconds without input before the screen dims, or an Engine.SleepTimeout value");
}

}  // namespace engine
