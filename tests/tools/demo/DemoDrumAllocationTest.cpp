// The demo's drum machine turning and settling, counted frame by frame.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/core/FileSystem.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"
#include "support/CountingAllocator.h"
#include "tools/reelwick/GameSession.h"

namespace {

// The drum shows from frame 720 (12 s) and makes its symbols, curves and
// shadows on its first two frames. It turns for two seconds every three:
// frames 730 to 1070 hold two turns with their settles and pauses, each frame
// bending the symbols, feeding the shade's alpha and placing the shadows.
// Drawn too, since the shade and the shadows act as cameras draw.
TEST(DemoAllocation, DrumFrames730To1070AllocateNothingDrawnOrNot) {
  for (const bool drawing : {false, true}) {
    const std::string data = engine::fs::MakeTempDirectory("demo_drum_alloc_");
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
      session.Step(729, 1.0 / 60);
      const engine::SceneObject* drum = session.world().FindObject("Demo/DrumMachine");
      ASSERT_TRUE(drum && drum->activeInHierarchy()) << "the drum is not showing";
      for (int frame = 730; frame <= 1070; ++frame) {
        testing_support::AllocationScope scope;
        session.Step(1, 1.0 / 60);
        const size_t n = scope.count();
        if (n) std::printf("%s frame %d: %zu allocations\n", drawing ? "drawn" : "undrawn", frame, n);
        total += n;
      }
    }
    engine::fs::Remove(data);
    EXPECT_EQ(total, 0u) << (drawing ? "drawn" : "not drawn");
  }
}

}  // namespace
