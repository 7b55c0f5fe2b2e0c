/*
 * Checks the seeded generator and the shared static Random built around the same state type.
 * Sequences must repeat for a seed, float ranges include both ends, and int ranges leave out the
 * maximum. The statistical checks use fixed seeds, so a given implementation passes or fails the
 * same way on each run.
 */
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <vector>

#include "engine/core/Random.h"

using namespace engine;

TEST(Random, SameSeedGivesTheSameSequence) {
  RandomGenerator a(1234), b(1234), c(1235);
  bool differs = false;
  for (int i = 0; i < 1000; ++i) {
    uint32_t x = a.NextUInt32();
    ASSERT_EQ(x, b.NextUInt32()) << "draw " << i;
    // One differing draw is enough; two streams may agree on single values by chance.
    differs |= x != c.NextUInt32();
  }
  EXPECT_TRUE(differs) << "neighbouring seeds gave the same stream";

  // The shared generator: InitState restarts the sequence, and a saved state resumes it.
  Random::InitState(42);
  std::vector<float> first;
  for (int i = 0; i < 50; ++i) first.push_back(Random::Range(-1.0f, 1.0f));
  // Taken after 50 draws, so the value drawn next is the 51st of the sequence.
  RandomGenerator::State saved = Random::state();
  int32_t next = Random::Range(0, 1000000);
  Random::InitState(42);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(Random::Range(-1.0f, 1.0f), first[i]);
  Random::SetState(saved);
  EXPECT_EQ(Random::Range(0, 1000000), next);
}

TEST(Random, FloatRangesStayWithinBothEnds) {
  RandomGenerator g(7);
  struct Case {
    float min, max;
  };
  const Case cases[] = {{0.0f, 1.0f}, {-3.5f, 2.25f}, {0.1f, 0.3f}, {5.0f, -5.0f}, {2.0f, 2.0f}, {-1e30f, 1e30f}};
  for (const Case& c : cases) {
    // The ends may come reversed, as in 5 to -5, so the bounds are sorted before checking.
    float lo = std::min(c.min, c.max), hi = std::max(c.min, c.max);
    // Each starts at the opposite end, so the first draw replaces both.
    float seenLo = hi, seenHi = lo;
    double sum = 0;
    const int draws = 100000;
    for (int i = 0; i < draws; ++i) {
      float r = g.Range(c.min, c.max);
      ASSERT_GE(r, lo) << c.min << ".." << c.max;
      ASSERT_LE(r, hi) << c.min << ".." << c.max;
      seenLo = std::min(seenLo, r);
      seenHi = std::max(seenHi, r);
      sum += r;
    }
    // Spread over the whole range, centred.
    double span = static_cast<double>(hi) - lo;
    // For 0 to 1 the lowest of 100000 draws must be below about 0.001. The added 1e-6 keeps the
    // limit above zero for the range 2 to 2, whose span is 0.
    EXPECT_LT(seenLo - lo, span * 0.001 + 1e-6);
    EXPECT_LT(hi - seenHi, span * 0.001 + 1e-6);
    EXPECT_NEAR(sum / draws, (static_cast<double>(lo) + hi) / 2, span * 0.01 + 1e-6);
  }
}

TEST(Random, FloatRangeReachesBothEndsExactly) {
  // 2^24 equally likely steps: both ends turn up within a few times 2^24 draws.
  RandomGenerator g(99);
  bool sawMin = false, sawMax = false;
  // The limit of 2^27 draws is eight times 2^24, and the loop stops once both ends have appeared.
  for (int i = 0; i < (1 << 27) && !(sawMin && sawMax); ++i) {
    float r = g.Range(0.1f, 0.3f);
    sawMin |= r == 0.1f;
    sawMax |= r == 0.3f;
  }
  EXPECT_TRUE(sawMin);
  EXPECT_TRUE(sawMax);
}

TEST(Random, IntRangeExcludesTheMaximum) {
  RandomGenerator g(3);
  std::array<int, 10> counts{};
  const int draws = 100000;
  for (int i = 0; i < draws; ++i) {
    int32_t r = g.Range(0, 10);
    // These assertions leave the test on failure, so r is a valid index into counts below.
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 10);
    counts[r]++;
  }
  for (int n : counts) EXPECT_NEAR(n, draws / 10, draws / 100);  // uniform within 10%

  for (int i = 0; i < 10000; ++i) {
    int32_t r = g.Range(-5, -2);
    ASSERT_TRUE(r >= -5 && r < -2) << r;
    ASSERT_EQ(g.Range(7, 8), 7);
    // The width of this range is 2^32 - 1, which overflows a signed 32-bit subtraction.
    int32_t wide = g.Range(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    ASSERT_NE(wide, std::numeric_limits<int32_t>::max());
  }
  // An empty or reversed range gives its minimum.
  EXPECT_EQ(g.Range(5, 5), 5);
  EXPECT_EQ(g.Range(7, 3), 7);
}

TEST(Random, ValueIsInTheUnitInterval) {
  RandomGenerator g(11);
  for (int i = 0; i < 100000; ++i) {
    float v = g.value();
    ASSERT_GE(v, 0.0f);
    ASSERT_LE(v, 1.0f);
  }
  Random::InitState(5);
  float v = Random::value();
  EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
}
