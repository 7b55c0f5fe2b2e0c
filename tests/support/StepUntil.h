#pragma once
#include <chrono>
#include <thread>

#include "engine/core/World.h"

namespace testing_support {

// Steps frames, with a short real pause so the network moves, until done()
// holds or a few real seconds pass.
template <class F>
bool StepUntil(engine::World& world, F done, double seconds = 5) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    world.Step(1.0 / 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace testing_support
