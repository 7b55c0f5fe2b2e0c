// The demo's flat machine in its spin-and-win loop, counted frame by frame.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/core/FileSystem.h"
#include "support/CountingAllocator.h"
#include "tools/reelwick/GameSession.h"

namespace {

// Frames that still allocate, each with the most it may: the win that lands on
// frame 381 starts a coin flight (16), a highlight blink (7), the skeleton star's
// animation (2), four symbol pulses (1 each) and the banner's presentation (4,
// then 15 on its first frame, and a few as it blinks and when the next spin
// stops it); the win text's glyph mesh grows its vertex arrays the first times
// the amount gains digits (about 16 over the roll). Every other frame: nothing.
struct Allowance {
  int first, last;
  size_t most;
};
constexpr Allowance kAllowed[] = {{381, 382, 49}, {383, 460, 23}, {582, 590, 2}};

TEST(DemoAllocation, FlatMachineFrames300To600AllocateOnlyInTheWinPresentation) {
  const std::string data = engine::fs::MakeTempDirectory("demo_alloc_");
  size_t allowedUsed[std::size(kAllowed)] = {};
  {
    reelwick::SessionOptions options;
    options.dataDirectory = data;
    options.width = 320;
    options.height = 180;
    reelwick::GameSession session(options);
    session.OpenPackage(REELWICK_BINARY_DIR "/examples/demo.pkg");
    session.LoadStartScene();
    session.SetDrawing(false);
    session.Step(299, 1.0 / 60);
    for (int frame = 300; frame <= 600; ++frame) {
      testing_support::AllocationScope scope;
      session.Step(1, 1.0 / 60);
      const size_t n = scope.count();
      if (n) std::printf("frame %d: %zu allocations\n", frame, n);
      bool allowed = false;
      for (size_t i = 0; i < std::size(kAllowed); ++i) {
        if (frame >= kAllowed[i].first && frame <= kAllowed[i].last) {
          allowedUsed[i] += n;
          allowed = true;
        }
      }
      if (!allowed) {
        EXPECT_EQ(n, 0u) << "frame " << frame;
      }
    }
  }
  engine::fs::Remove(data);
  for (size_t i = 0; i < std::size(kAllowed); ++i)
    EXPECT_LE(allowedUsed[i], kAllowed[i].most) << "frames " << kAllowed[i].first << "-" << kAllowed[i].last;
}

}  // namespace
