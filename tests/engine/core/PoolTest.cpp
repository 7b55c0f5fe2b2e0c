#include <gtest/gtest.h>

#include "engine/core/BlockPool.h"
#include "engine/core/Poison.h"
#include "engine/core/Routine.h"

namespace {

using Pool = engine::BlockPool<48, 8>;

TEST(BlockPool, AFreedBlockIsTakenAgainBeforeTheHeapGrows) {
  void* a = Pool::Allocate();
  void* b = Pool::Allocate();
  EXPECT_NE(a, b);
  Pool::Free(a);
  EXPECT_EQ(Pool::Allocate(), a);
  Pool::Free(a);
  Pool::Free(b);
}

#ifdef REELWICK_HAS_ASAN
// A block back in its pool is unowned: touching it must be reported, or a
// callback or routine frame used after its release would go unseen.
TEST(PoolPoisonDeathTest, UsingABlockAfterItWentBackIsReported) {
  EXPECT_DEATH(
      {
        auto* p = static_cast<volatile unsigned char*>(Pool::Allocate());
        p[16] = 1;
        Pool::Free(const_cast<unsigned char*>(p));
        p[16] = 2;
      },
      "use-after-poison");
  EXPECT_DEATH(
      {
        auto* p = static_cast<volatile unsigned char*>(engine::routine_frames::Allocate(200));
        engine::routine_frames::Free(const_cast<unsigned char*>(p), 200);
        p[100] = 2;
      },
      "use-after-poison");
}
#endif

}  // namespace
