// The demo's flat machine in its spin-and-win loop, counted frame by frame.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/core/FileSystem.h"
#include "support/CountingAllocator.h"
#include "tools/reelwick/GameSession.h"

namespace {

// Every frame allocates nothing, the win's included (the line lands on frame
// 381, where the script hands its callback to CoinFly.Fly, its banner lights on
// 382, the texts roll until about 460, the next spin stops it all on 585).

TEST(DemoAllocation, FlatMachineFrames300To600AllocateNothingWinIncluded) {
  const std::string data = engine::fs::MakeTempDirectory("demo_alloc_");
  size_t total = 0;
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
      total += n;
      EXPECT_EQ(n, 0u) << "frame " << frame;
    }
  }
  engine::fs::Remove(data);
  EXPECT_EQ(total, 0u);
}

}  // namespace
