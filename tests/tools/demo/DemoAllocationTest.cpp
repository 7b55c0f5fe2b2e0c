// The demo's machines in their loops, counted frame by frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "engine/core/FileSystem.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"
#include "host/BootBehaviour.h"
#include "runtime/GameSession.h"
#include "script/Environment.h"
#include "support/CountingAllocator.h"

namespace {

// Opens the demo at 320 x 180, steps to just before `first`, checks the machine at
// `showing` is on screen, then counts each frame's allocations through `last`:
// operator new, and the heap blocks the script state's allocator took. The
// frames that allocate are printed; the total is returned. The blocks Lua asks
// its allocator for (served from its pool) are printed too.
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
    const auto& env = BootBehaviour::scriptEnv;
    EXPECT_TRUE(env && env->state()) << "the demo has no script state";
    if (!env || !env->state()) return SIZE_MAX;
    testing_support::LuaAllocationHook lua(env->state());
    for (int frame = first; frame <= last; ++frame) {
      testing_support::AllocationScope scope;
      const size_t luaHeapBefore = lua.heapBlocks();
      session.Step(1, 1.0 / 60);
      const size_t n = scope.count(), luaHeap = lua.heapBlocks() - luaHeapBefore;
      if (n || luaHeap)
        std::printf("%s frame %d: %zu allocations (%zu of them the script state's)\n", drawing ? "drawn" : "undrawn",
                    frame, n, luaHeap);
      total += n;
    }
    std::printf("%s frames %d-%d: script state asked its pool for %zu blocks, took %zu from the heap\n",
                drawing ? "drawn" : "undrawn", first, last, lua.requests(), lua.heapBlocks());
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
