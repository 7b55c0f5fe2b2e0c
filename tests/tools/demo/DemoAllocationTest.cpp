// The demo's machines in their loops, counted frame by frame.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/core/FileSystem.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"
#include "support/CountingAllocator.h"
#include "runtime/GameSession.h"

namespace {

// Opens the demo at 320 x 180, steps to just before `first`, checks the machine at
// `showing` is on screen, then counts each frame's allocations through `last`. The
// frames that allocate are printed; the total is returned.
size_t CountAllocations(int first, int last, bool drawing, const char* showing) {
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
    session.SetDrawing(drawing);
    session.Step(first - 1, 1.0 / 60);
    const engine::SceneObject* machine = session.world().FindObject(showing);
    EXPECT_TRUE(machine && machine->activeInHierarchy()) << showing << " is not showing";
    for (int frame = first; frame <= last; ++frame) {
      testing_support::AllocationScope scope;
      session.Step(1, 1.0 / 60);
      const size_t n = scope.count();
      if (n) std::printf("%s frame %d: %zu allocations\n", drawing ? "drawn" : "undrawn", frame, n);
      total += n;
    }
  }
  engine::fs::Remove(data);
  return total;
}

// Every frame allocates nothing, the win's included (the line lands on frame
// 381, where the script hands its callback to CoinFly.Fly and plays the win's
// sounds, its banner lights on 382, coins clink until about 470, the texts roll
// until about 460, the presentation ends and the next spin starts on 532).
TEST(DemoAllocation, FlatMachineFrames300To600AllocateNothingWinIncluded) {
  EXPECT_EQ(CountAllocations(300, 600, false, "Demo/FlatMachine"), 0u);
}

// The drum shows once the flat machine's last win has been presented (frame
// 778 on the demo's timetable) and makes its symbols, curves and shadows on
// its first two frames. It turns for two seconds every three: frames 790 to
// 1070 hold two turns with their settles and pauses, each frame bending the
// symbols, feeding the shade's alpha and placing the shadows. Drawn too, since
// the shade and the shadows act as cameras draw.
TEST(DemoAllocation, DrumFrames790To1070AllocateNothingDrawnOrNot) {
  for (const bool drawing : {false, true})
    EXPECT_EQ(CountAllocations(790, 1070, drawing, "Demo/DrumMachine"), 0u) << (drawing ? "drawn" : "not drawn");
}

}  // namespace
